#pragma once

// The SIP toolkit's timer service: one-shot timers for retransmissions and
// transaction time-outs, run on the SIP timer thread.
//
// There is one KPSipTimer (KPSipTimer::instance) for the life of the engine
// library. StartSipTimer and StopSipTimer are the toolkit's start and stop
// services; SipTimerThread runs SipTimerLoop between the session manager's
// start-up and shut-down. Every timer callback runs on the timer thread with
// the timer lock held; the lock is re-entrant, so a callback may start and
// stop timers.

#include <atomic>
#include <vector>

#include "KP_Monitor.h"
#include "KP_Thread.h"
#include "KP_Utils.h"
#include "sdf/sdf_hash.h"
#include "sdf/sdf_lifecycle.h"

// One running timer; its key is the table's (one reference), its context
// the element's (one reference).
struct KPSipTimerElement
{
    KP::TimeValue reference; // from which remaining counts
    int remaining;           // milliseconds
    Sdf_ty_u8bit flag;       // kept for the toolkit, not used
    Sdf_ty_timerHandler callback;
    Sdf_st_txnContext* context;
    Sdf_st_txnKey* key;
};

class KPSipTimer
{
public:
    KPSipTimer();
    // Runs at library unload, after the timer thread was joined.
    virtual ~KPSipTimer();
    KPSipTimer(const KPSipTimer&) = delete;
    KPSipTimer& operator=(const KPSipTimer&) = delete;

    static KPSipTimer& instance();

    bool AddTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag, Sdf_ty_timerHandler callback,
                  Sdf_st_txnContext* context, Sdf_st_txnKey* key, Sdf_st_error* err);
    bool RemoveTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                     Sdf_st_txnContext** stoppedContext, Sdf_st_error* err);
    // The smallest remaining time of the running timers; -1 when none runs.
    int GetNextTimeout();
    // Running timers.
    int Count();
    // Wake-ups of the loop so far: a test moving a fake clock waits for the
    // loop to have seen the move.
    unsigned long Passes() const { return passes_.load(); }

    // The timer thread's body: returns once Stop was asked.
    void Loop();
    // Asks Loop to return; it does so after the pass or callback it runs.
    void Stop();
    // Lets the next Loop run again (after its thread was joined).
    void Rearm();

private:
    // A timer taken from the table, with references of its own to key and
    // context, waiting for its callback.
    struct DueTimer
    {
        Sdf_ty_timerHandler callback;
        Sdf_st_txnKey* key;
        Sdf_st_txnContext* context;
    };
    // One pass over the table: takes out what is due. With the lock held.
    std::vector<DueTimer> TakeDue();
    // Runs the callbacks of the timers taken out, without the lock: a
    // callback takes call and transaction locks, which other threads hold
    // while they start or stop timers.
    static void Fire(const std::vector<DueTimer>& due);

    Sdf_st_hash table_;
    // The timer lock (recursive) and the loop's wake-up.
    KP::Monitor monitor_;
    bool stopping_ = false; // guarded by monitor_
    std::atomic<unsigned long> passes_{0};
};

Sdf_ty_bool StartSipTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag, Sdf_ty_timerHandler callback,
                          Sdf_st_txnContext* context, Sdf_st_txnKey* key, Sdf_st_error* err);
Sdf_ty_bool StopSipTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                         Sdf_st_txnContext** stoppedContext, Sdf_st_error* err);
// Runs the one KPSipTimer until it is stopped.
void SipTimerLoop();

// The SIP timer thread: stopped by asking the loop and joining it, never by
// cancelling (a callback may be sending or logging under the timer lock).
class KPSipTimerThread final : public KP::Thread
{
public:
    KPSipTimerThread();
    // Stops the loop and waits for the thread.
    void Shutdown();

protected:
    void execute() override;
    void on_stop() override;
};
