#include "Alsa_Stream.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

namespace
{

const unsigned period_ms = 20;
const unsigned playback_lead_periods = 3;

void print_error(const std::string& device, const char* what, int error)
{
    char text[512];
    std::snprintf(text, sizeof text, "ALSA: %s on \"%s\" failed: %s\n", what, device.c_str(), snd_strerror(error));
    OutputDebugStringA(text);
}

} // namespace

Alsa_Stream::Alsa_Stream(snd_pcm_t* pcm, const Audio_Stream_Params& params)
    : Audio_Stream(params), pcm_(pcm), device_(params.device.empty() ? "default" : params.device),
      period_frames_(params.format.rate * period_ms / 1000 > 0 ? params.format.rate * period_ms / 1000 : 1)
{
}

Alsa_Stream::~Alsa_Stream()
{
    stop();
    snd_pcm_close(pcm_);
}

int Alsa_Stream::start()
{
    if (thread_)
        return 0;
    const int prepared = snd_pcm_prepare(pcm_);
    if (prepared < 0)
    {
        print_error(device_, "snd_pcm_prepare", prepared);
        return prepared;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Alsa_Stream::thread_main, this, 0, nullptr));
    if (!thread_)
    {
        OutputDebugStringA("ALSA: no thread for the stream\n");
        return -EAGAIN;
    }
    return 0;
}

void Alsa_Stream::stop()
{
    if (!thread_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    snd_pcm_drop(pcm_);
}

bool Alsa_Stream::running() const
{
    return thread_ != nullptr;
}

unsigned Alsa_Stream::thread_main(void* self)
{
    const bool capture = static_cast<Alsa_Stream*>(self)->direction() == Audio_Direction::capture;
    pthread_setname_np(pthread_self(), capture ? "alsa_capture" : "alsa_playback");
    static_cast<Alsa_Stream*>(self)->run();
    return 0;
}

template <class Time> bool Alsa_Stream::wait_until(Time deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_until(lock, deadline, [this] { return stopping_; });
}

void Alsa_Stream::run()
{
    using Clock = std::chrono::steady_clock;
    const Audio_Format& audio = format();
    const uint32_t period_bytes = static_cast<uint32_t>(period_frames_) * audio.block_align();
    const bool capture = direction() == Audio_Direction::capture;
    const uint64_t lead_frames = capture ? 0 : playback_lead_periods * period_frames_;
    std::vector<unsigned char> period(period_bytes);
    const Clock::time_point begin = Clock::now();
    uint64_t frames = 0;
    bool reported = false;

    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        snd_pcm_sframes_t done;
        if (capture)
        {
            // The null device and some plug-ins leave the buffer untouched.
            std::fill(period.begin(), period.end(), static_cast<unsigned char>(audio.bits == 8 ? 0x80 : 0));
            done = snd_pcm_readi(pcm_, period.data(), period_frames_);
        }
        else
        {
            transfer(period.data(), period_bytes);
            done = snd_pcm_writei(pcm_, period.data(), period_frames_);
        }
        if (done < 0)
        {
            if (done == -EPIPE)
                count_underrun();
            const int recovered = snd_pcm_recover(pcm_, static_cast<int>(done), 1);
            if (recovered < 0 && !reported)
            {
                print_error(device_, capture ? "snd_pcm_readi" : "snd_pcm_writei", static_cast<int>(done));
                reported = true;
            }
        }
        if (capture)
            transfer(period.data(), period_bytes);
        frames += period_frames_;

        const uint64_t due = frames > lead_frames ? frames - lead_frames : 0;
        const auto deadline = begin + std::chrono::microseconds(due * 1000000 / audio.rate);
        if (wait_until(deadline))
            return;
    }
}
