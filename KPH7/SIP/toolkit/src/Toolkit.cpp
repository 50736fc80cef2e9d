// Start, close and settings of the toolkit.

#include "Internal.h"

#include <chrono>
#include <new>
#include <thread>

using sdf::fail;
using sdf::ok;

namespace
{
// Guards g_running, g_services and the two retransmission counts. It is not recursive, so nothing
// called while it is held may ask for one of them again.
std::mutex g_lock;
bool g_running = false;
Sdf_st_toolkitServices g_services{};
// Atomic, so it is read and written without g_lock.
std::atomic<Sdf_ty_u32bit> g_traceLevel{0};
// The engine's default counts 6 and 10 less one: both end about 32 s after
// the first send, as RFC 3261's timers B and F do.
Sdf_ty_u32bit g_inviteRetrans = 5;
Sdf_ty_u32bit g_nonInviteRetrans = 9;
} // namespace

Sdf_ty_retVal sdf_ivk_uaInitToolkit(const Sdf_st_toolkitServices* services, Sdf_st_error* err)
{
    // These three are required because the transaction code calls them without testing each
    // pointer. resendToNetwork may be null; the timer handler checks it before use.
    if (!services || !services->sendToNetwork || !services->startTimer || !services->stopTimer)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_running)
        return fail(err, Sdf_en_invalidParamError);
    sdf::ensureParserInit();
    g_services = *services;
    g_running = true;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaCloseToolkit(void)
{
    {
        // The inner block lets go of g_lock before forgetAll. Dropping transactions can reach
        // stopRetrans, which asks for the services and would lock g_lock a second time.
        std::lock_guard<std::mutex> guard(g_lock);
        g_running = false;
        g_services = Sdf_st_toolkitServices{};
    }
    // Transactions still waiting for an ACK or a retransmission let go of
    // their calls.
    sdf::forgetAll();
    return Sdf_co_success;
}

Sdf_ty_bool sdf_ivk_uaIsToolkitRunning(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_running ? Sdf_co_true : Sdf_co_false;
}

const Sdf_st_toolkitServices* sdf_ivk_uaGetToolkitServices(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The services are set once before any call is made and cleared after
    // the last: readers after start see a stable record.
    return g_running ? &g_services : nullptr;
}

Sdf_ty_retVal sdf_ivk_uaSetTraceLevel(Sdf_ty_u32bit level, Sdf_st_error* err)
{
    // Levels 0 to 7 are taken; 8 or more is refused and the stored level stays.
    if (level > 7)
        return fail(err, Sdf_en_invalidParamError);
    g_traceLevel = level;
    return ok(err);
}

Sdf_ty_u32bit sdf_ivk_uaGetTraceLevel(void)
{
    return g_traceLevel;
}

Sdf_ty_retVal sdf_ivk_uaSetErrorLevel(Sdf_ty_u32bit, Sdf_st_error* err)
{
    return fail(err, Sdf_en_notSupportedError);
}

Sdf_ty_retVal sdf_ivk_uaSetStatsLevel(Sdf_ty_u32bit, Sdf_st_error* err)
{
    return fail(err, Sdf_en_notSupportedError);
}

Sdf_ty_retVal sdf_ivk_uaSetRetransCount(Sdf_ty_u32bit inviteCount, Sdf_ty_u32bit nonInviteCount,
                                        Sdf_st_error* err)
{
    // One lock covers both counts, so a reader gets a matching pair. A transaction copies its
    // count when it is armed, so a change affects later sends, not timers already running.
    std::lock_guard<std::mutex> guard(g_lock);
    g_inviteRetrans = inviteCount;
    g_nonInviteRetrans = nonInviteCount;
    return ok(err);
}

void sdf::retransCounts(Sdf_ty_u32bit* invite, Sdf_ty_u32bit* nonInvite)
{
    sdf_ivk_uaGetRetransCount(invite, nonInvite);
}

void sdf_ivk_uaGetRetransCount(Sdf_ty_u32bit* inviteCount, Sdf_ty_u32bit* nonInviteCount)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Either pointer may be null when the caller wants just the other count.
    if (inviteCount)
        *inviteCount = g_inviteRetrans;
    if (nonInviteCount)
        *nonInviteCount = g_nonInviteRetrans;
}

Sdf_ty_retVal sdf_fn_uaInitMutex(Sdf_st_mutex* mutex, Sdf_st_error* err)
{
    if (!mutex)
        return fail(err, Sdf_en_invalidParamError);
    // A recursive mutex lets the holding thread lock again; it must unlock as often as it locked.
    // Failed allocation leaves pImpl null and reports no memory.
    mutex->pImpl = new (std::nothrow) std::recursive_mutex;
    return mutex->pImpl ? ok(err) : fail(err, Sdf_en_noMemoryError);
}

void sdf_fn_uaLockMutex(Sdf_st_mutex* mutex)
{
    static_cast<std::recursive_mutex*>(mutex->pImpl)->lock();
}

void sdf_fn_uaUnlockMutex(Sdf_st_mutex* mutex)
{
    static_cast<std::recursive_mutex*>(mutex->pImpl)->unlock();
}

void sdf_fn_uaDestroyMutex(Sdf_st_mutex* mutex)
{
    if (!mutex)
        return;
    delete static_cast<std::recursive_mutex*>(mutex->pImpl);
    // Cleared so that a second destroy deletes null, which does nothing.
    mutex->pImpl = nullptr;
}

void sdf_fn_uaSleep(Sdf_ty_u32bit seconds, Sdf_ty_u32bit microseconds)
{
    // Widened to 64 bits before multiplying, so large second counts do not wrap. Microseconds are
    // cut to whole milliseconds: 1 s and 1500 us sleep for 1001 ms, and 999 us adds nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(uint64_t(seconds) * 1000 +
                                                          microseconds / 1000));
}
