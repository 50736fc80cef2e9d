#pragma once

// A stream on an open ALSA PCM, moved by a thread of its own while it runs,
// or by its owner's service() calls when the owner paces it (Alsa_Backend.h
// tells how either keeps pace).

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Audio_Stream.h"
#include "Stream_Stop_Signal.h"

class Alsa_Stream final : public Audio_Stream
{
public:
    // Takes the PCM, configured for params.format.
    Alsa_Stream(snd_pcm_t* pcm, const Audio_Stream_Params& params);
    ~Alsa_Stream() override;

    using Clock = std::chrono::steady_clock;

    int start() override;
    void stop() override;
    bool running() const override;
    void service() override;
    std::optional<Clock::time_point> events_due() const override;

private:
    static unsigned thread_main(void* self);
    void run();
    // One period between the device and the ring; false when the device
    // had no room (playback) or nothing (capture) yet and nothing moved.
    // wait: the device may block until it can.
    bool move_period(bool wait);
    // When the period after `frames` frames is due by the clock.
    Clock::time_point due_after(uint64_t frames) const;
    void fill_silence();

    snd_pcm_t* const pcm_;
    const std::string device_;
    const snd_pcm_uframes_t period_frames_;
    const bool capture_;
    const bool paced_by_owner_;
    const bool clock_sets_events_;
    const uint64_t lead_frames_; // playback runs this far ahead of the clock
    std::vector<unsigned char> period_;
    bool reported_ = false; // the first error of a run went out

    // The start time and the frames moved since, kept by the stream's
    // thread or, paced by the owner, by its calls (serviced_: started so).
    bool serviced_ = false;
    Clock::time_point begin_;
    uint64_t frames_ = 0;
    Clock::time_point armed_at_; // the capture events' time last set

    // The platform's thread: std::thread's state classes would reach the
    // libraries' export tables.
    HANDLE thread_ = nullptr;
    Stream_Stop_Signal stop_;
};
