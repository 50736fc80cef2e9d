#include "TAudio.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "ESL_Singleton.h"
#include "KP_Debug_Groups.h"
#include "KP_RTPManager.h"
#include "TAecLink.h"
#include "TAudioM.h"
#include "qvplatform/win_kernel.h"

namespace
{

constexpr int64_t kLongSync = 15000;    // us
constexpr int64_t kLongSleep = 25000;   // us
constexpr int64_t kPollSleep = 1000;    // us
constexpr int64_t kFramePeriod = 20000; // us
// A safety net only: the hardware's event ends the wait for each frame.
constexpr DWORD kFrameWaitMs = 100;

// The process-wide audio thread over the process-wide hardware.
struct TAudioHolder
{
    TAudioHolder()
    {
        THardware* hardware = THardware::Instance();
        hardware->Start();
        audio = std::make_unique<TAudio>(*hardware->Get(), TAudioClock::System());
    }
    std::unique_ptr<TAudio> audio;
};

} // namespace

TAudio::TAudio(TAbstractHardware& hardware, TAudioClock& clock, TAudioM* manager)
    : KP::Thread("audio"), KP::KLog(KP::GetDebugGroup(KP::DG_audio)), hardware_(hardware), clock_(clock),
      manager_(manager)
{
    memset(buffer_, kUlawSilence, sizeof buffer_);
    memset(silence_, kUlawSilence, sizeof silence_);
}

TAudio::~TAudio() { Stop(); }

TAudio* TAudio::Instance() { return ESL_Singleton<TAudioHolder>::instance()->audio.get(); }

void TAudio::Start()
{
    if (running_)
        return;
    running_ = true;
    stop_.reset();
    start();
}

void TAudio::Stop()
{
    if (!running_)
        return;
    stop_and_wait();
    running_ = false;
}

void TAudio::GetHiResTime(long& seconds, long& microseconds)
{
    const int64_t now = clock_.Microseconds();
    seconds = static_cast<long>(now / 1000000);
    microseconds = static_cast<long>(now % 1000000);
}

bool TAudio::capture()
{
    std::lock_guard<std::mutex> guard(mutex_);
    const int got = hardware_.RecordPacket(buffer_[current_] + fill_, kAudioFrame - fill_);
    fill_ += got > 0 ? got : 0;
    if (fill_ < kAudioFrame)
        return false;
    const unsigned char* b = buffer_[current_];
    diag("Audio: Rx %x %x %x %x %x %x %x %x\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    ready_half_ = current_;
    frame_ready_ = true;
    current_ ^= 1;
    fill_ = 0;
    return true;
}

int TAudio::Read(unsigned char frame[kAudioFrame])
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!frame_ready_)
        return 0;
    memcpy(frame, buffer_[ready_half_], kAudioFrame);
    frame_ready_ = false;
    return kAudioFrame;
}

bool TAudio::Write(const unsigned char frame[kAudioFrame])
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (written_)
    {
        error("Audio: Unauthorized write\n");
        return false;
    }
    written_ = true;
    const bool underflow = hardware_.GetPlayStatus() == 3;
    if (underflow && !underflow_reported_)
        warning("Audio: Tx Underflow\n");
    underflow_reported_ = underflow;
    hardware_.PlayPacket(frame, kAudioFrame);
    return true;
}

void TAudio::cycle()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        written_ = false;
    }
    const int64_t begin = clock_.Microseconds();
    cycling_ = true;
    if (manager_)
        manager_->Process();
    const int64_t took = clock_.Microseconds() - begin;
    if (took > kLongSync)
        warning("Long SYNC %ld.%03ld\n", static_cast<long>(took / 1000), static_cast<long>(took % 1000));
    std::lock_guard<std::mutex> guard(mutex_);
    if (!written_)
    {
        hardware_.PlayPacket(silence_, kAudioFrame);
        written_ = true;
    }
}

void TAudio::execute()
{
    if (!manager_)
    {
        info("AudioManager Init\n");
        KP::GetRTPManager();
        manager_ = ESL_Singleton<TAudioM>::instance();
        ESL_Singleton<TToneBank>::instance();
        ESL_Singleton<TAecLink>::instance();
    }
    set_priority(THREAD_PRIORITY_TIME_CRITICAL);
    info("AUDIO started\n");
    int frames = 0;
    while (!is_stopping())
    {
        // After a frame, with the capture clock's next time still ahead, no
        // record can complete another: straight to the sleep.
        if (frames > 0)
        {
            const std::optional<std::chrono::steady_clock::time_point> due = hardware_.RecordDue();
            if (due && *due > std::chrono::steady_clock::now())
            {
                frames = 0;
                if (!sleep(due))
                    break;
                continue;
            }
        }
        if (capture())
        {
            if (++frames > 2)
                warning("Multiple READ %d\n", frames);
        }
        else
            frames = 0;
        if (frames > 0)
            cycle();
        else if (!sleep(hardware_.RecordDue()))
            break;
    }
}

void TAudio::on_stop() { stop_.raise(); }

bool TAudio::sleep(const std::optional<std::chrono::steady_clock::time_point>& record_due)
{
    // Until the hardware has the next frame, when it tells; else a
    // millisecond. Either way a sleep that overran its due time by more
    // than a frame is reported.
    HANDLE record = hardware_.RecordEvent();
    const int64_t begin = clock_.Microseconds();
    int64_t due = kPollSleep;
    if (record_due)
    {
        // The time the clock would set the record event: no wait on the
        // event (the general wait's table look-ups and waiter lists, each
        // frame) for what a timed sleep does.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
        if (stop_.sleep_until(std::min(*record_due, limit)))
            return false;
        due = kFramePeriod;
    }
    else if (record)
    {
        HANDLE events[2] = {stop_event().handle(), record};
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, kFrameWaitMs);
        if (woken == WAIT_OBJECT_0)
            return false;
        due = woken == WAIT_TIMEOUT ? kFrameWaitMs * 1000 : kFramePeriod;
        // No frame for that long: the device is off, the cycles have
        // ended (the RTP sessions are read without them again).
        if (woken == WAIT_TIMEOUT && cycling_)
        {
            cycling_ = false;
            if (manager_)
                manager_->CyclesEnded();
        }
    }
    else if (stop_event().wait(1))
        return false;
    const int64_t slept = clock_.Microseconds() - begin;
    if (slept - due > kLongSleep - kPollSleep)
        warning("Long SLEEP %ld.%03ld\n", static_cast<long>(slept / 1000), static_cast<long>(slept % 1000));
    return true;
}
