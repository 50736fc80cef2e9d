#pragma once

// TAudio: the "audio" thread, the engine's real-time clock. It pulls
// captured microphone audio from the hardware and, each time a whole 20 ms
// frame has arrived, runs one routing cycle of the audio manager, which
// plays at most one frame back through Write; a cycle that played nothing
// plays silence, so playback never starves. Between frames it sleeps until
// the time the hardware's capture clock gives for the next frame, where it
// gives one (a plain timed sleep, which a stop cuts short); else on the
// hardware's record event, or it polls each millisecond where the hardware
// has neither.
//
// Threads: the thread body captures and runs the cycles; Read and Write are
// called from inside the cycle (the manager's monitor held). The mutex
// guards the double buffer and the flags. Lock order: the manager's
// monitor, this mutex, the hardware's monitor.

#include <chrono>
#include <mutex>
#include <optional>

#include "KP_Log.h"
#include "KP_Thread.h"
#include "Stream_Stop_Signal.h"
#include "THardware.h"

class TAudioM;

class TAudio final : public KP::Thread, public KP::KLog
{
public:
    // Not owned. Without a manager the thread's start-up makes the
    // engine's (RTP manager, audio manager, tone bank, echo-canceller
    // link).
    TAudio(TAbstractHardware& hardware, TAudioClock& clock, TAudioM* manager = nullptr);
    ~TAudio() override;

    // The manager whose cycles the thread runs; before Start.
    void SetManager(TAudioM* manager) { manager_ = manager; }
    // Once; later calls do nothing.
    void Start();
    // Stops the thread and waits for it.
    void Stop();

    // The ready captured frame: 160, or 0 when none.
    int Read(unsigned char frame[kAudioFrame]);
    // Plays one frame; a second write in the same cycle is dropped.
    bool Write(const unsigned char frame[kAudioFrame]);

    // The high-resolution time, seconds and microseconds.
    void GetHiResTime(long& seconds, long& microseconds);

    static TAudio* Instance();

protected:
    void execute() override;
    void on_stop() override;

private:
    // One capture step; true when a frame completed.
    bool capture();
    void cycle();
    // Waits for the next frame, until record_due where the hardware gave
    // it (RecordDue); false when the thread is to stop.
    bool sleep(const std::optional<std::chrono::steady_clock::time_point>& record_due);

    TAbstractHardware& hardware_;
    TAudioClock& clock_;
    TAudioM* manager_;
    bool running_ = false;
    unsigned char buffer_[2][kAudioFrame];
    int fill_ = 0;
    int current_ = 0;
    int ready_half_ = 0;
    bool frame_ready_ = false;
    bool written_ = false;
    bool underflow_reported_ = false;
    bool cycling_ = false; // cycles ran since a frame wait last timed out (the thread's)
    std::mutex mutex_;
    unsigned char silence_[kAudioFrame];
    Stream_Stop_Signal stop_; // raised with the thread's stop, ends a timed sleep
};
