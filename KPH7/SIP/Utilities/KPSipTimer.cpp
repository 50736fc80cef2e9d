/*
 * Runs the timers of the SIP transactions: a hash table keyed by transaction key holds them, and
 * one thread calls their callbacks when they are due. AddTimer and RemoveTimer change the table
 * from other threads under the monitor; Loop sleeps on that monitor until the nearest timer,
 * collects with TakeDue and calls back with Fire. Keys and contexts are reference-counted, and
 * each path has to give back exactly the references it took. The monitor must be re-entrant, as
 * Loop holds it while GetNextTimeout enters it again.
 */
#include "KPSipTimer.h"

#include <new>

#include "KP_Debug_Groups.h"
#include "KP_Log.h"
#include "sdf/sdf_transaction.h"
#include "sip_utils.h"

namespace
{
// A prime number above kMaxTimers, so even a full table has on average less than one timer per
// bucket.
constexpr Sdf_ty_u32bit kBuckets = 509;
constexpr Sdf_ty_u32bit kMaxTimers = 500;

KP::KLog& Log()
{
    static KP::KLog log(KP::GetDebugGroup(KP::DG_SIP));
    return log;
}

void SetError(Sdf_st_error* err, Sdf_ty_errorCode code)
{
    if (err)
        err->errCode = code;
}

// Whole milliseconds from reference to now, truncated toward zero.
ESL_INT64 ElapsedMs(const KP::TimeValue& reference, const KP::TimeValue& now)
{
    // The seconds make up for a smaller microsecond part: from 1 s 900000 us to 2 s 100000 us is
    // 1000 - 800 = 200 ms.
    return (now.tv_sec - reference.tv_sec) * 1000 + (now.tv_usec - reference.tv_usec) / 1000;
}
} // namespace

KPSipTimer::KPSipTimer()
{
    Sdf_st_error err{};
    sdf_ivk_uaHashInit(&table_, HashTimerKey, CompareTimerKeys, FreeTimerElement, sip_freeTxnKey,
                       kBuckets, kMaxTimers, &err);
}

KPSipTimer::~KPSipTimer()
{
    sdf_ivk_uaHashFree(&table_);
}

KPSipTimer& KPSipTimer::instance()
{
    static KPSipTimer timer;
    return timer;
}

// Takes its own references to key and context first and gives them back if the timer is not added.
// A key that is already in the table is refused: the running timer stays as it is, and err is left
// untouched.
bool KPSipTimer::AddTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag, Sdf_ty_timerHandler callback,
                          Sdf_st_txnContext* context, Sdf_st_txnKey* key, Sdf_st_error* err)
{
    sip_addRefTxnKey(key);
    sip_addRefTxnContext(context);
    bool added = false;
    {
        KP::Monitor::Guard guard(monitor_);
        if (sdf_ivk_uaHashFetch(&table_, key))
        {
            // Balances the successful fetch, which was only a test for the key.
            sdf_ivk_uaHashRelease(&table_, key);
        }
        else if (auto* element = new (std::nothrow) KPSipTimerElement{})
        {
            element->remaining = static_cast<int>(duration);
            element->flag = flag;
            element->callback = callback;
            element->context = context;
            element->key = key;
            KP::GetTimeOfDay(&element->reference);
            Sdf_st_error hashErr{};
            if (sdf_ivk_uaHashAdd(&table_, element, key, &hashErr))
            {
                added = true;
                // The loop may sleep past this timer's due time.
                guard.notifyAll();
            }
            else
            {
                Log().error("Duplicate key received in Sip Timer.");
                // The table did not take the element over, so it still belongs to this method.
                delete element;
            }
        }
        else
        {
            SetError(err, Sdf_en_noMemoryError);
        }
    }
    if (!added)
    {
        sip_freeTxnContext(context);
        sip_freeTxnKey(key);
        return false;
    }
    Log().diag("Added timer element.");
    SetError(err, Sdf_en_noUaError);
    return true;
}

// False means the timer is no longer in the table. That includes a timer TakeDue has already
// removed, whose callback may still be about to run. On success the caller owns a reference to
// whatever it asked for through stoppedKey and stoppedContext, and has to free it.
bool KPSipTimer::RemoveTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                             Sdf_st_txnContext** stoppedContext, Sdf_st_error* err)
{
    KP::Monitor::Guard guard(monitor_);
    auto* element = static_cast<KPSipTimerElement*>(sdf_ivk_uaHashFetch(&table_, key));
    if (!element)
    {
        SetError(err, Sdf_en_noExistError);
        const char* method = sip_getMethodFromTxnKey(key);
        const char* callId = sip_getCallIdFromTxnKey(key);
        Log().info("Timer not found: method %s; callId=%s", method ? method : "",
                   callId ? callId : "");
        return false;
    }
    // The caller's references: the table's own go with the removed entry.
    Sdf_st_txnKey* storedKey = element->key;
    Sdf_st_txnContext* context = element->context;
    // Must come before the removal, which may drop the last other reference to them.
    sip_addRefTxnKey(storedKey);
    sip_addRefTxnContext(context);
    if (stoppedKey)
        *stoppedKey = storedKey;
    if (stoppedContext)
        *stoppedContext = context;
    sdf_ivk_uaHashRelease(&table_, key);
    Sdf_st_error hashErr{};
    sdf_ivk_uaHashRemove(&table_, key, &hashErr);
    // A part the caller did not ask for has nobody to free it later, so its reference goes back
    // here.
    if (!stoppedKey)
        sip_freeTxnKey(storedKey);
    if (!stoppedContext)
        sip_freeTxnContext(context);
    SetError(err, Sdf_en_noUaError);
    return true;
}

int KPSipTimer::GetNextTimeout()
{
    KP::Monitor::Guard guard(monitor_);
    if (sdf_ivk_uaHashCount(&table_) == 0)
        return -1;
    // Upper limit of one sleep, in milliseconds. A timer of 20000000 just gets a pass in between,
    // which lowers its remaining time.
    int next = 10000000;
    Sdf_st_hashIterator it{};
    for (sdf_ivk_uaHashInitIterator(&table_, &it); it.pCurrentElement;
         sdf_ivk_uaHashNext(&table_, &it))
    {
        auto* element = static_cast<KPSipTimerElement*>(it.pCurrentElement->pElement);
        if (element->remaining < next)
            next = element->remaining;
    }
    return next;
}

int KPSipTimer::Count()
{
    KP::Monitor::Guard guard(monitor_);
    return static_cast<int>(sdf_ivk_uaHashCount(&table_));
}

// The caller must hold the monitor; no guard is taken here. Due timers leave the table before
// their callbacks run, so a callback can start a timer with the same key again.
std::vector<KPSipTimer::DueTimer> KPSipTimer::TakeDue()
{
    std::vector<DueTimer> due;
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    Sdf_st_hashIterator it{};
    sdf_ivk_uaHashInitIterator(&table_, &it);
    while (it.pCurrentElement)
    {
        auto* element = static_cast<KPSipTimerElement*>(it.pCurrentElement->pElement);
        const ESL_INT64 elapsed = ElapsedMs(element->reference, now);
        // The reference stays where it is, so short passes add up: two passes 0.6 ms apart count 0
        // and then 1 ms, not 0 twice.
        if (elapsed < 1)
        {
            sdf_ivk_uaHashNext(&table_, &it);
            continue;
        }
        element->remaining -= static_cast<int>(elapsed);
        if (element->remaining > 0)
        {
            // Remaining time and reference move together: 500 ms with 200 ms elapsed becomes 300
            // ms counted from now.
            element->reference = now;
            sdf_ivk_uaHashNext(&table_, &it);
            continue;
        }
        // Our own references: the removal gives the table's back, and the
        // callback needs key and context after that.
        DueTimer timer{element->callback, element->key, element->context};
        sip_addRefTxnKey(timer.key);
        sip_addRefTxnContext(timer.context);
        // Step on first, since the removal below frees the entry the iterator stands on.
        sdf_ivk_uaHashNext(&table_, &it);
        Sdf_st_error err{};
        if (sdf_ivk_uaHashRemove(&table_, timer.key, &err) && timer.callback)
        {
            due.push_back(timer);
            continue;
        }
        // Without a callback, or if the removal failed, nobody will fire this timer, so the
        // references just taken are returned.
        sip_freeTxnKey(timer.key);
        sip_freeTxnContext(timer.context);
    }
    return due;
}

void KPSipTimer::Fire(const std::vector<DueTimer>& due)
{
    for (const DueTimer& timer : due)
    {
        timer.callback(timer.key, timer.context);
        sip_freeTxnKey(timer.key);
        sip_freeTxnContext(timer.context);
    }
}

void KPSipTimer::Loop()
{
    KP::Monitor::Guard guard(monitor_);
    while (!stopping_)
    {
        // With no timer running, asleep until one starts (AddTimer wakes the
        // loop) or the stop: no pass in between.
        const int timeout = GetNextTimeout();
        // A wait of 0 has no time limit, which is why a timeout of 0 skips the wait.
        if (timeout < 0)
            guard.wait(0);
        else if (timeout > 0)
            guard.wait(static_cast<ESL_UINT32>(timeout));
        if (stopping_)
            break;
        const std::vector<DueTimer> due = TakeDue();
        if (!due.empty())
        {
            // Callbacks run without the monitor, so other threads can start and stop timers
            // meanwhile. A notifyAll sent during that time wakes nobody, but the next
            // GetNextTimeout finds the new timer.
            monitor_.leave();
            Fire(due);
            monitor_.enter();
        }
        ++passes_;
    }
}

void KPSipTimer::Stop()
{
    KP::Monitor::Guard guard(monitor_);
    // Stays set until Rearm, so a stop that comes before Loop has started still ends it at once.
    stopping_ = true;
    guard.notifyAll();
}

void KPSipTimer::Rearm()
{
    KP::Monitor::Guard guard(monitor_);
    stopping_ = false;
}

Sdf_ty_bool StartSipTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag, Sdf_ty_timerHandler callback,
                          Sdf_st_txnContext* context, Sdf_st_txnKey* key, Sdf_st_error* err)
{
    return KPSipTimer::instance().AddTimer(duration, flag, callback, context, key, err)
               ? Sdf_co_true
               : Sdf_co_false;
}

Sdf_ty_bool StopSipTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                         Sdf_st_txnContext** stoppedContext, Sdf_st_error* err)
{
    return KPSipTimer::instance().RemoveTimer(key, stoppedKey, stoppedContext, err) ? Sdf_co_true
                                                                                    : Sdf_co_false;
}

void SipTimerLoop()
{
    KPSipTimer::instance().Loop();
}

KPSipTimerThread::KPSipTimerThread() : KP::Thread("SIP_timer") {}

void KPSipTimerThread::Shutdown()
{
    stop_and_wait();
    // Only after the thread has ended; clearing the flag earlier could hide the stop from Loop.
    // Timers left in the table stay there for the next start.
    KPSipTimer::instance().Rearm();
}

void KPSipTimerThread::execute()
{
    SipTimerLoop();
}

void KPSipTimerThread::on_stop()
{
    KPSipTimer::instance().Stop();
}
