#include "KP_Timer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <typeinfo>

#include "ESL_Guard.h"
#include "ESL_RW_Lock.h"
#include "ESL_Thread_Mutex.h"
#include "KP_Debug_Groups.h"

namespace KP
{
namespace
{

// The live timers. lock: the clock is read and the id maps change under it
// (shared); the set changes under it held exclusively. membership: held by
// set changes and by ShiftDueTimes across the timers' monitors, so a timer
// cannot go away under a shift; nobody takes it while holding a monitor.
struct TimerRegistry
{
    ESL_RW_Lock lock;
    ESL_Thread_Mutex membership;
    std::vector<Timer*> timers;
};

TimerRegistry& registry()
{
    // Made on first use and never destroyed: timers may outlive static
    // destruction.
    static TimerRegistry* instance = new TimerRegistry;
    return *instance;
}

// Shared by every timer; the first id is 1.
std::atomic<ESL_INT32> last_id{0};

constexpr int DebugLevel = 4;

TimeValue normalised(ESL_INT64 seconds, ESL_INT64 microseconds)
{
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    if (microseconds < 0)
    {
        microseconds += 1000000;
        --seconds;
    }
    return TimeValue{seconds, (ESL_INT32)microseconds};
}

} // namespace

TimeValue AddMilliseconds(const TimeValue& time, ESL_INT64 milliseconds)
{
    return normalised(time.tv_sec + milliseconds / 1000,
                      (ESL_INT64)time.tv_usec + (milliseconds % 1000) * 1000);
}

ESL_INT64 DifferenceMilliseconds(const TimeValue& a, const TimeValue& b)
{
    return (a.tv_sec - b.tv_sec) * 1000 + ((ESL_INT64)a.tv_usec - (ESL_INT64)b.tv_usec) / 1000;
}

TimeValue TimeFromNow(ESL_INT64 milliseconds)
{
    TimeValue now;
    {
        ESL_Read_Hold hold(registry().lock);
        GetTimeOfDay(&now);
    }
    return AddMilliseconds(now, milliseconds);
}

// ---- events -------------------------------------------------------------

TimerEvent::TimerEvent(ESL_INT64 delay_ms) : due_(TimeFromNow(delay_ms)) {}

TimerEvent::TimerEvent(ESL_INT64 seconds, ESL_INT32 microseconds)
    : due_(normalised(seconds, microseconds))
{
}

StaticIntervalTimerEvent::StaticIntervalTimerEvent(ESL_UINT32 interval_ms, Callback callback)
    : TimerEvent((ESL_INT64)interval_ms), callback_(callback), interval_(interval_ms)
{
}

bool StaticIntervalTimerEvent::Reschedule()
{
    due_ = AddMilliseconds(due_, interval_);
    return true;
}

// ---- timer --------------------------------------------------------------

Timer::Timer() : KLog(GetDebugGroup(DG_Timer))
{
    TimerRegistry& r = registry();
    ESL_Guard<ESL_Thread_Mutex> membership(r.membership);
    ESL_Write_Hold hold(r.lock);
    r.timers.push_back(this);
}

Timer::~Timer()
{
    {
        TimerRegistry& r = registry();
        ESL_Guard<ESL_Thread_Mutex> membership(r.membership);
        ESL_Write_Hold hold(r.lock);
        r.timers.erase(std::remove(r.timers.begin(), r.timers.end(), this), r.timers.end());
    }
    StopTimerThreads();
    {
        Guard guard(*this);
        for (TimerEvent* event : queue_)
            delete event;
        queue_.clear();
        scheduled_.clear();
    }
    diag("destoryed");
}

void Timer::push_locked(TimerEvent* event)
{
    queue_.push_back(event);
    std::push_heap(queue_.begin(), queue_.end(), Later());
    ESL_Read_Hold hold(registry().lock);
    scheduled_[event->id_] = event;
}

void Timer::rebuild_queue_locked()
{
    queue_.clear();
    for (auto& entry : scheduled_)
        queue_.push_back(entry.second);
    std::make_heap(queue_.begin(), queue_.end(), Later());
}

ESL_INT32 Timer::AddTimerEvent(TimerEvent* event)
{
    Guard guard(*this);
    if (event->id_ == 0)
        event->id_ = ++last_id;
    const bool logging = group() && group()->accepts(DebugLevel);
    const ESL_String name = logging ? event->ClassName() : ESL_String();
    const ESL_INT32 id = event->id_;
    if (logging)
        debug("Adding event: %s id= %ld.", name.c_str(), (long)id);
    push_locked(event);
    // A new earliest event: waiting workers recompute how long to wait.
    if (queue_.front() == event)
        notifyAll();
    if (logging)
        debug("Event added: %s id= %ld.", name.c_str(), (long)id);
    return id;
}

void Timer::RemoveTimerEvent(ESL_INT32 id)
{
    Guard guard(*this);
    TimerEvent* event;
    {
        ESL_Read_Hold hold(registry().lock);
        auto found = scheduled_.find(id);
        if (found == scheduled_.end())
            return;
        event = found->second;
        scheduled_.erase(found);
    }
    delete event;
    // A worker waiting for the removed event wakes at its time and finds
    // the next one.
    rebuild_queue_locked();
}

bool Timer::IsEmpty()
{
    Guard guard(*this);
    return scheduled_.empty();
}

TimerEvent* Timer::take_next_locked()
{
    while (running_)
    {
        if (queue_.empty())
        {
            wait(0);
            continue;
        }
        TimerEvent* top = queue_.front();
        const ESL_INT64 until = DifferenceMilliseconds(top->due(), TimeFromNow(0));
        if (until < 100)
        {
            std::pop_heap(queue_.begin(), queue_.end(), Later());
            queue_.pop_back();
            ESL_Read_Hold hold(registry().lock);
            scheduled_.erase(top->id_);
            return top;
        }
        // Until the 100 ms window before the due time opens.
        const ESL_INT64 wait_ms = until - 99;
        wait(wait_ms > 0x7FFFFFFF ? 0x7FFFFFFFu : (ESL_UINT32)wait_ms);
    }
    return nullptr;
}

void Timer::worker_loop()
{
    {
        Guard guard(*this);
        ++active_;
    }
    // Leaves the count right also when a handler throws out of the worker.
    struct Leave
    {
        Timer& timer;
        ~Leave()
        {
            Guard guard(timer);
            if (--timer.active_ == 0)
                timer.notifyAll();
        }
    } leave{*this};

    for (;;)
    {
        TimerEvent* event;
        {
            Guard guard(*this);
            if (!running_)
                break;
            event = take_next_locked();
            if (!running_)
            {
                // Stopped meanwhile: not fired; back into the queue for a
                // later start, or for the destructor to delete.
                if (event)
                    push_locked(event);
                break;
            }
        }
        if (!event)
            continue;
        const bool logging = group() && group()->accepts(DebugLevel);
        const ESL_String name = logging ? event->ClassName() : ESL_String();
        const long id = event->id();
        if (logging)
            debug("event: %s id= %ld started.", name.c_str(), id);
        if (event->Reschedule())
        {
            event->Fire();
            // From here on the event may be removed by another thread.
            AddTimerEvent(event);
        }
        else
        {
            std::unique_ptr<TimerEvent> once(event);
            once->Fire();
        }
        if (logging)
            debug("event: %s id= %ld finished.", name.c_str(), id);
    }
}

void Timer::StartTimerThreads(int count, const char* name)
{
    StopTimerThreads();
    const int started = std::max(0, std::min(count, MaxWorkers));
    Guard guard(*this);
    // Running before the workers start, or they would find the timer
    // stopped and leave at once.
    running_ = true;
    for (int i = 0; i < started; ++i)
    {
        ESL_String worker_name;
        worker_name.format("%s_tmr%d", name ? name : "", i);
        workers_[i] = new Thread_Adaptor<Timer>(this, &Timer::worker_loop, worker_name.c_str());
        worker_count_ = i + 1;
        workers_[i]->start();
    }
    const ESL_String type = DemangledTypeName(typeid(*this).name());
    if (count > MaxWorkers)
        warning("(%s) started on %d threads.", type.c_str(), started);
    else
        diag("(%s) started on %d threads.", type.c_str(), started);
}

void Timer::StopTimerThreads()
{
    Thread_Adaptor<Timer>* stopping[MaxWorkers];
    int count;
    {
        Guard guard(*this);
        if (!running_ && active_ == 0 && worker_count_ == 0)
            return;
        running_ = false;
        notifyAll();
        while (active_ > 0)
            wait(0);
        count = worker_count_;
        for (int i = 0; i < count; ++i)
        {
            stopping[i] = workers_[i];
            workers_[i] = nullptr;
        }
        worker_count_ = 0;
    }
    // Joined without the lock: a worker may still be on its way out of it.
    for (int i = 0; i < count; ++i)
    {
        stopping[i]->stop_and_wait();
        delete stopping[i];
    }
    diag("stopped");
}

void Timer::shift_locked(const TimeValue& shift)
{
    for (auto& entry : scheduled_)
    {
        TimeValue& due = entry.second->due_;
        due = normalised(due.tv_sec + shift.tv_sec, (ESL_INT64)due.tv_usec + shift.tv_usec);
    }
    rebuild_queue_locked();
    notifyAll();
}

void Timer::ShiftDueTimes(const TimeValue& shift)
{
    TimerRegistry& r = registry();
    ESL_Guard<ESL_Thread_Mutex> membership(r.membership);
    for (Timer* timer : r.timers)
    {
        Guard guard(*timer);
        timer->shift_locked(shift);
    }
}

} // namespace KP
