#pragma once

// The two registration handlers that keep the phone registered once the
// start-up has ended: one for the primary and one for the backup
// registrar, each owned by the main phone thread object. A handler is due
// on the engine's timer (ScheduleRegistration); when it fires it only
// hands the attempt to a registration thread of its own, so that an
// attempt, which may wait up to a minute for the registrar, pauses between
// candidates and waits for the calls to end, never holds up a timer
// worker: ring, forward and subscription timers keep firing meanwhile.
//
// Threads: Fire on a timer worker; Run on the handler's registration
// thread ("PrimaryReg", "BackupReg"), made on the first Fire; Schedule from
// the start-up and from Run; Stop from the engine's stop.

#include <atomic>
#include <memory>

#include "ESL_Config.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"
#include "KP_Timer_Gate.h"

class KPH7phone;

class KPRegistrationHandler
{
public:
    KPRegistrationHandler(KPH7phone& phone, const char* thread_name);
    virtual ~KPRegistrationHandler();
    KPRegistrationHandler(const KPRegistrationHandler&) = delete;
    KPRegistrationHandler& operator=(const KPRegistrationHandler&) = delete;

    // The timer's call: asks the registration thread for one run (a request
    // while a run is under way is kept as one).
    void Fire();
    // Makes the handler due after the seconds on the phone's timer; nothing
    // once stopped.
    void Schedule(ESL_INT64 seconds);
    // Takes the due handler off the timer, ends the registration thread
    // after its current run and waits for it. Runs after the quit flag was
    // set end at their next failed attempt. Final: once it has returned, no
    // timer entry of the handler calls it, even one that a running timer
    // was firing meanwhile.
    void Stop();

    // Completed runs (tests and the debug console).
    int Runs() const { return runs_.load(std::memory_order_acquire); }

protected:
    // One run: the attempts until a success or the end of a failed round.
    virtual void Run() = 0;

    KPH7phone& phone_;

private:
    void thread_body();

    const char* thread_name_;
    KP::Monitor monitor_; // guards the five below
    bool requested_ = false;
    bool stopped_ = false;
    ESL_INT32 event_id_ = 0;
    std::unique_ptr<KP::Thread_Adaptor<KPRegistrationHandler>> thread_;
    std::atomic<int> runs_{0};
    KP::TimerGate gate_; // the timer's entries reach Fire through it
};

class PrimaryRegistrationHandler final : public KPRegistrationHandler
{
public:
    explicit PrimaryRegistrationHandler(KPH7phone& phone) : KPRegistrationHandler(phone, "PrimaryReg") {}

protected:
    void Run() override;
};

class BackupRegistrationHandler final : public KPRegistrationHandler
{
public:
    explicit BackupRegistrationHandler(KPH7phone& phone) : KPRegistrationHandler(phone, "BackupReg") {}

protected:
    void Run() override;
};
