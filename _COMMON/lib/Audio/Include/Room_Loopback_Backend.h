#pragma once

// A sound system for end-to-end tests of the echo canceller: what the
// playback streams play comes back on the capture streams through a
// synthesised room (a bulk delay, then an exponentially decaying random
// impulse response), on a clock of its own at 8000 frames a second. 16-bit
// streams of any channel count; the room hears a playback stream's first
// channel, and every capture channel carries the room's sound.
//
// Threads: any thread may open; the backend's own thread moves the
// running streams every few milliseconds.

#include <memory>
#include <string>

#include "Audio_Backend.h"

class Room_Loopback_Backend final : public Audio_Backend
{
public:
    struct Room
    {
        int bulk_ms = 0;        // before the impulse response starts
        int length_ms = 40;     // of the impulse response
        double gain_db = -6.0;  // energy gain of the whole response
    };

    // The room of a text "bulk_ms:length_ms:gain_db" (as in the environment
    // variable QV_AUDIO_ROOM); false when it is not of that form.
    static bool Parse(const std::string& text, Room& room);

    explicit Room_Loopback_Backend(const Room& room);
    ~Room_Loopback_Backend() override;

    std::vector<Audio_Device> capture_devices() override;
    int open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream) override;

    class Loop;   // the clock, the room and the streams; the source's own

private:
    std::unique_ptr<Loop> loop_;
};
