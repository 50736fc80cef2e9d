#pragma once

// The timer service: a KP::Timer keeps timer events ordered by due time and
// fires them on up to 16 worker threads. The engine's one timer in practice
// is the global timer, ESL_Singleton<KP::Timer>::instance(), whose start-up
// starts two workers named "Global_tmr0" and "Global_tmr1".
//
//   KP::Timer* timer = ESL_Singleton<KP::Timer>::instance();
//   ESL_INT32 id = timer->AddTimerEvent(
//       new KP::TimerEventT<Session>(5000, session, &Session::OnRingTimer));
//   timer->RemoveTimerEvent(id);
//
// Ownership: the timer owns every event in its queue and deletes a one-shot
// event after firing it; a periodic event (Reschedule true) goes back into
// the queue under the same id. An event due within 100 ms fires: events fire
// up to 99 ms early. Fire runs on a worker without the timer's lock, so a
// handler may add and remove events; events due together may fire at once
// on different workers. Times come from the engine clock (KP_Clock.h).
//
// Lock order: a timer's monitor, then the timer registry's lock.

#include <map>
#include <vector>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Object.h"
#include "KP_Thread.h"
#include "KP_Utils.h"

namespace KP
{

// Milliseconds arithmetic on time values, truncated toward zero.
TimeValue AddMilliseconds(const TimeValue& time, ESL_INT64 milliseconds);
ESL_INT64 DifferenceMilliseconds(const TimeValue& a, const TimeValue& b);   // a - b

// The engine clock's time of day plus the delay.
TimeValue TimeFromNow(ESL_INT64 milliseconds);

class TimerEvent : public Object
{
public:
    // Due that many milliseconds from now.
    explicit TimerEvent(ESL_INT64 delay_ms);
    // Due at that time of day.
    TimerEvent(ESL_INT64 seconds, ESL_INT32 microseconds);
    ~TimerEvent() override = default;

    // True: fire again (the event has moved its due time); false: once.
    virtual bool Reschedule() { return false; }
    virtual void Fire() = 0;

    const TimeValue& due() const { return due_; }
    ESL_INT32 id() const { return id_; }

protected:
    TimeValue due_;

private:
    friend class Timer;
    ESL_INT32 id_ = 0;   // 0 until first added, then its id for good
};

// Fires every interval milliseconds; the period counts from the due time,
// not from the end of the callback, so it does not drift.
class StaticIntervalTimerEvent final : public TimerEvent
{
public:
    typedef void (*Callback)();

    StaticIntervalTimerEvent(ESL_UINT32 interval_ms, Callback callback);

    bool Reschedule() override;
    void Fire() override { callback_(); }

private:
    Callback callback_;
    ESL_UINT32 interval_;
};

// Calls a member function of a handler once; the handler is not owned and
// must outlive the event (or remove it first).
template <class Handler> class TimerEventT final : public TimerEvent
{
public:
    typedef void (Handler::*Method)();

    TimerEventT(ESL_INT64 delay_ms, Handler* handler, Method method)
        : TimerEvent(delay_ms), handler_(handler), method_(method)
    {
    }

    void Fire() override { (handler_->*method_)(); }

private:
    Handler* handler_;
    Method method_;
};

class Timer : public KLog, public Monitor
{
public:
    static constexpr int MaxWorkers = 16;

    // Running from construction: events added before any worker starts wait
    // in the queue.
    Timer();
    // Stops the workers and deletes every queued event without firing it.
    ~Timer() override;

    // Takes the event and schedules it; returns its id (the first add gives
    // it one from a process-wide counter, later adds keep it).
    ESL_INT32 AddTimerEvent(TimerEvent* event);
    // Deletes a scheduled event; nothing for an unknown id or an event that
    // is firing.
    void RemoveTimerEvent(ESL_INT32 id);

    // Stops the current workers, then starts min(count, 16), named name +
    // "_tmr" + index. Not from a worker of this timer.
    void StartTimerThreads(int count, const char* name);
    // Returns once every worker has left its loop and ended. Not from a
    // worker of this timer.
    void StopTimerThreads();

    bool IsEmpty();

    // Moves the due time of every scheduled event of every live timer by a
    // signed time value (a change of the clock).
    static void ShiftDueTimes(const TimeValue& shift);

private:
    struct Later
    {
        bool operator()(const TimerEvent* a, const TimerEvent* b) const
        {
            return DifferenceMilliseconds(a->due(), b->due()) > 0;
        }
    };

    void worker_loop();
    // Under the monitor: the next event to fire, or null once stopped.
    TimerEvent* take_next_locked();
    void push_locked(TimerEvent* event);
    void rebuild_queue_locked();
    void shift_locked(const TimeValue& shift);

    std::vector<TimerEvent*> queue_;              // heap, earliest on top
    std::map<ESL_INT32, TimerEvent*> scheduled_;  // the same events by id
    bool running_ = true;
    Thread_Adaptor<Timer>* workers_[MaxWorkers] = {};
    int worker_count_ = 0;
    int active_ = 0;   // workers inside their loop
};

} // namespace KP
