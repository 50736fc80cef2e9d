#pragma once

// The playback singleton of the SND_* playback family: one WAVE source at
// a time, played as a streaming sound (Streaming_Sound.h) on the default
// device. For a source of rate R and block alignment B the unit is
// R x 3 x B / 16 bytes (3/16 s) rounded down to B, and the buffer holds 16
// units with one notification at the end of each.
//
// Source states: none, open, playing, done (stopped itself at the end).
// Opening stops and drops the previous source first.
//
// Threads: no lock of its own. The window thread initialises, opens and
// starts before the playback worker waits on the event; the worker then
// handles notifications, asks whether it is done and stops.

#include <memory>

#include "ESL_Event.h"
#include "qvplatform/win_com.h"

class Audio_Backend;
class Sound_Stream;
class Streaming_Sound;
struct Wave_Region;

class Sound_Player final
{
public:
    static constexpr int notification_count = 16;

    Sound_Player();
    ~Sound_Player();

    static Sound_Player& instance();

    // The sound manager: the backend of the sources opened from now on.
    HRESULT init();
    // Drops the source.
    HRESULT fini();
    HANDLE notification_event() const { return event_.handle(); }

    HRESULT open_file(const char* name);
    // The WAVE image in [start, start + length) of the stream.
    HRESULT open_stream(Sound_Stream* stream, DWORD start, DWORD length);
    // Without a source E_FAIL.
    HRESULT start(bool repeat);
    // Without a source S_FALSE; else stops, resets and drops it.
    HRESULT stop();
    bool is_done() const;
    bool is_playing() const;
    HRESULT handle_notification(bool looped);
    // Hundredths of a decibel.
    HRESULT volume(LONG* volume) const;
    // percent 0 to 100 (DSERR_INVALIDPARAM else), by volume_of_percent.
    HRESULT set_volume(LONG percent);
    HRESULT length(DWORD* bytes) const;

    // 0 gives -10000 (silence); p gives
    // floor(5000 x ln(1 + (2.718281828 - 1) x p / 100)) - 5000.
    static LONG volume_of_percent(LONG percent);
    static DWORD unit_of(DWORD rate, DWORD block_align);

    Sound_Player(const Sound_Player&) = delete;
    Sound_Player& operator=(const Sound_Player&) = delete;

private:
    HRESULT open(const char* name, const Wave_Region* region);

    // Before the sound, which signals it until it goes.
    ESL_Event event_;
    Audio_Backend* backend_ = nullptr;
    std::unique_ptr<Streaming_Sound> sound_;
};
