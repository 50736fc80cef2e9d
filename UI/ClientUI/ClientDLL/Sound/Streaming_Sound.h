#pragma once

// A looping playback buffer of a fixed number of units that is refilled
// from a Wave_Source as it plays: the player's streaming sound.
//
// Each notification (one at the end of every unit) refills the units played
// since the last one. When the source runs out the rest is silence, or,
// looped, the source again from its start. Once the amount played since the
// start reaches the source's size after silence began, the sound stops
// itself and is done.
//
// Threads: no lock of its own (Sound_Player.h); only the device thread runs
// beside it, behind the buffer's lock.

#include <cstdint>
#include <memory>

#include "qvplatform/win_com.h"

class Audio_Backend;
class Audio_Stream;
class Wave_Source;

class Streaming_Sound final
{
public:
    // unit bytes, units of them, one notification each on event. A failure
    // of the device layer is returned as an HRESULT.
    static HRESULT create(Audio_Backend& backend, std::unique_ptr<Wave_Source> source, DWORD unit, int units,
                          HANDLE event, std::unique_ptr<Streaming_Sound>& sound);
    ~Streaming_Sound();

    // Source rewound, progress and write offset cleared, buffer at 0.
    HRESULT reset();
    // The whole buffer from the source's start; repeat fills a short
    // source again and again, else silence follows it.
    HRESULT fill(bool repeat);
    HRESULT play();
    void stop();
    HRESULT handle_notification(bool looped);

    bool done() const { return done_; }
    bool playing() const;
    DWORD source_size() const;
    void set_volume(LONG volume);
    LONG volume() const;

    Streaming_Sound(const Streaming_Sound&) = delete;
    Streaming_Sound& operator=(const Streaming_Sound&) = delete;

private:
    Streaming_Sound(std::unique_ptr<Wave_Source> source, DWORD unit);
    // n bytes at offset from the source (or silence); false on a read error.
    bool fill_region(DWORD offset, DWORD n, bool repeat);

    std::unique_ptr<Wave_Source> source_;
    std::unique_ptr<Audio_Stream> buffer_;
    const DWORD unit_;
    unsigned char silence_byte_;
    DWORD last_play_position_ = 0;
    DWORD next_write_offset_ = 0;
    uint64_t play_progress_ = 0;
    bool silence_began_ = false;
    bool done_ = false;
};
