#include "Alsa_Stream.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>

#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

namespace
{

const unsigned period_ms = 20;
const unsigned playback_lead_periods = 3;
// Paced by the owner: a capture device this far behind the clock has
// stalled, and silence keeps the stream's time; one less far behind is
// looked at again after retry_ms.
const unsigned stalled_periods = 3;
const unsigned retry_ms = 2;

void stream_print_error(const std::string& device, const char* what, int error)
{
    char text[512];
    std::snprintf(text, sizeof text, "ALSA: %s on \"%s\" failed: %s\n", what, device.c_str(), snd_strerror(error));
    OutputDebugStringA(text);
}

} // namespace

Alsa_Stream::Alsa_Stream(snd_pcm_t* pcm, const Audio_Stream_Params& params)
    : Audio_Stream(params), pcm_(pcm), device_(params.device.empty() ? "default" : params.device),
      period_frames_(params.format.rate * period_ms / 1000 > 0 ? params.format.rate * period_ms / 1000 : 1),
      capture_(params.direction == Audio_Direction::capture), paced_by_owner_(params.paced_by_owner),
      clock_sets_events_(params.clock_sets_events),
      lead_frames_(capture_ ? 0 : playback_lead_periods * period_frames_),
      period_(static_cast<size_t>(period_frames_) * params.format.block_align())
{
}

Alsa_Stream::~Alsa_Stream()
{
    stop();
    snd_pcm_close(pcm_);
}

int Alsa_Stream::start()
{
    if (running())
        return 0;
    const int prepared = snd_pcm_prepare(pcm_);
    if (prepared < 0)
    {
        stream_print_error(device_, "snd_pcm_prepare", prepared);
        return prepared;
    }
    reported_ = false;
    if (paced_by_owner_)
    {
        // The owner's calls must never wait for the device.
        snd_pcm_nonblock(pcm_, 1);
        begin_ = Clock::now();
        frames_ = 0;
        serviced_ = true;
        if (capture_)
        {
            // A capture device starts at its first read otherwise, and
            // this one reads only what it has.
            const int started = snd_pcm_start(pcm_);
            if (started < 0)
                stream_print_error(device_, "snd_pcm_start", started);
            armed_at_ = due_after(0);
            if (clock_sets_events_)
                arm_notifications(static_cast<uint32_t>(period_.size()), armed_at_);
        }
        service();
        return 0;
    }
    stop_.reset();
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
    if (serviced_)
    {
        serviced_ = false;
        snd_pcm_drop(pcm_);
        snd_pcm_nonblock(pcm_, 0);
        return;
    }
    if (!thread_)
        return;
    stop_.raise();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    snd_pcm_drop(pcm_);
}

bool Alsa_Stream::running() const
{
    return thread_ != nullptr || serviced_;
}

unsigned Alsa_Stream::thread_main(void* self)
{
    pthread_setname_np(pthread_self(), static_cast<Alsa_Stream*>(self)->capture_ ? "alsa_capture" : "alsa_playback");
    static_cast<Alsa_Stream*>(self)->run();
    return 0;
}

Alsa_Stream::Clock::time_point Alsa_Stream::due_after(uint64_t frames) const
{
    const uint64_t due = frames + period_frames_ > lead_frames_ ? frames + period_frames_ - lead_frames_ : 0;
    return begin_ + std::chrono::microseconds(due * 1000000 / format().rate);
}

bool Alsa_Stream::move_period(bool wait)
{
    const uint32_t period_bytes = static_cast<uint32_t>(period_.size());
    if (!wait)
    {
        // Only a whole period, and only when the device can take or give
        // it now.
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0)
        {
            if (avail == -EPIPE)
                count_underrun();
            snd_pcm_recover(pcm_, static_cast<int>(avail), 1);
            if (capture_)
                snd_pcm_start(pcm_);
            avail = snd_pcm_avail_update(pcm_);
        }
        if (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < period_frames_)
            return false;
    }
    snd_pcm_sframes_t done;
    if (capture_)
    {
        // The null device and some plug-ins leave the buffer untouched.
        fill_silence();
        done = snd_pcm_readi(pcm_, period_.data(), period_frames_);
    }
    else
    {
        transfer(period_.data(), period_bytes);
        done = snd_pcm_writei(pcm_, period_.data(), period_frames_);
    }
    if (done < 0)
    {
        if (done == -EPIPE)
            count_underrun();
        const int recovered = snd_pcm_recover(pcm_, static_cast<int>(done), 1);
        if (recovered < 0 && !reported_)
        {
            stream_print_error(device_, capture_ ? "snd_pcm_readi" : "snd_pcm_writei", static_cast<int>(done));
            reported_ = true;
        }
    }
    if (capture_)
    {
        if (paced_by_owner_)
            transfer_quietly(period_.data(), period_bytes);
        else
            transfer(period_.data(), period_bytes);
    }
    return true;
}

void Alsa_Stream::fill_silence()
{
    std::fill(period_.begin(), period_.end(), static_cast<unsigned char>(format().bits == 8 ? 0x80 : 0));
}

void Alsa_Stream::run()
{
    begin_ = Clock::now();
    frames_ = 0;
    while (!stop_.raised())
    {
        move_period(true);
        const Clock::time_point next = due_after(frames_);
        frames_ += period_frames_;
        if (stop_.sleep_until(next))
            return;
    }
}

std::optional<Alsa_Stream::Clock::time_point> Alsa_Stream::events_due() const
{
    if (!serviced_ || !capture_)
        return std::nullopt;
    return armed_at_;
}

void Alsa_Stream::service()
{
    if (!serviced_)
        return;
    const Clock::time_point now = Clock::now();
    bool waiting_for_device = false;
    while (due_after(frames_) <= now)
    {
        if (!move_period(false))
        {
            // Behind the clock: a capture device that stalled still keeps
            // the stream's time, with silence.
            const bool stalled = capture_ && due_after(frames_ + stalled_periods * period_frames_) <= now;
            if (!stalled)
            {
                waiting_for_device = true;
                break;
            }
            fill_silence();
            transfer_quietly(period_.data(), static_cast<uint32_t>(period_.size()));
        }
        frames_ += period_frames_;
    }
    if (capture_)
    {
        // The events of the next period go off when it is due, or soon
        // when the device is late with one already due.
        Clock::time_point at = due_after(frames_);
        if (waiting_for_device)
            at = now + std::chrono::milliseconds(retry_ms);
        // A reader calls more than once a period; once armed is enough.
        if (at != armed_at_)
        {
            if (clock_sets_events_)
                arm_notifications(static_cast<uint32_t>(period_.size()), at);
            armed_at_ = at;
        }
    }
}
