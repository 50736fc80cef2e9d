#pragma once

// A stream on an open ALSA PCM, moved by a thread of its own while it runs
// (Alsa_Backend.h tells how it keeps pace).

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "Audio_Stream.h"

class Alsa_Stream final : public Audio_Stream
{
public:
    // Takes the PCM, configured for params.format.
    Alsa_Stream(snd_pcm_t* pcm, const Audio_Stream_Params& params);
    ~Alsa_Stream() override;

    int start() override;
    void stop() override;
    bool running() const override;

private:
    static unsigned thread_main(void* self);
    void run();
    // Whether stop() was asked before the deadline.
    template <class Time> bool wait_until(Time deadline);

    snd_pcm_t* const pcm_;
    const std::string device_;
    const snd_pcm_uframes_t period_frames_;
    // The platform's thread: std::thread's state classes would reach the
    // libraries' export tables.
    HANDLE thread_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};
