#include "WinTCPClientConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ESL_Thread_Manager.h"
#include "ESL_Vformatter.h"
#include "XRPC_Debug_Groups.h"
#include "qvplatform/win_kernel.h"

namespace
{

// The calls of one thread that is no ESL_Thread: listed from its first call
// until it ends, so a call costs no list lock; the entry says whether a
// call is in flight and which event its socket waits end on.
//
// A cancel must never reach a later call than the one it found in flight.
// The canceller marks itself (cancelling) before it looks at depth, and a
// call that ends lowers depth before it looks at that mark, both
// sequentially consistent: a canceller that saw the call in flight is seen
// by its end, which waits until the set is done; the next call then resets
// the event.
struct Thread_Calls
{
    std::thread::id thread = std::this_thread::get_id();
    // This layer's event for a thread that has none of its own, made at
    // its first call and kept until it ends (a platform event is no system
    // resource).
    HANDLE own_event = nullptr;
    std::atomic<HANDLE> cancel{nullptr}; // of the calls in flight
    std::atomic<int> depth{0};           // calls in flight (nested ones share the event)
    std::atomic<bool> cancelling{false};
    // Only cancel_calls_of sets own_event, and it says so here first: a
    // call resets the event only after a cancel, not on every call (a
    // reset takes the platform's kernel lock and handle look-up).
    std::atomic<bool> signalled{false};
};

// Never destroyed: a call may still end on some thread during exit.
std::mutex& calls_lock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<Thread_Calls*>& calls()
{
    static auto* entries = new std::vector<Thread_Calls*>;
    return *entries;
}

// Plain values in static TLS, reached without an initialisation check (the
// client library may be loaded at run time); the owner takes the entry out
// of the list and closes its event when the thread ends, after which the
// thread's calls are no longer listed.
#define WCONN_STATIC_TLS __attribute__((tls_model("initial-exec")))
thread_local Thread_Calls* thread_calls WCONN_STATIC_TLS = nullptr;
thread_local bool thread_calls_closed WCONN_STATIC_TLS = false;
#undef WCONN_STATIC_TLS

struct Thread_Calls_Owner
{
    ~Thread_Calls_Owner()
    {
        Thread_Calls* entry = thread_calls;
        thread_calls = nullptr;
        thread_calls_closed = true;
        if (!entry)
            return;
        {
            std::lock_guard<std::mutex> guard(calls_lock());
            std::vector<Thread_Calls*>& entries = calls();
            entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
        }
        if (entry->own_event)
            CloseHandle(entry->own_event);
        delete entry;
    }
};
thread_local Thread_Calls_Owner thread_calls_owner;

Thread_Calls* calls_of_this_thread()
{
    if (!thread_calls && !thread_calls_closed)
    {
        (void)&thread_calls_owner; // registers the owner's destructor for this thread
        auto* entry = new Thread_Calls;
        std::lock_guard<std::mutex> guard(calls_lock());
        calls().push_back(entry);
        thread_calls = entry;
    }
    return thread_calls;
}

// Marks the call of this thread in flight for its duration.
class Call_In_Flight final
{
public:
    Call_In_Flight()
    {
        if (ESL_Thread_Manager::instance()->current_thread())
            return;
        Thread_Calls* entry = calls_of_this_thread();
        if (!entry)
            return;
        HANDLE cancel = QvGetThreadCancelEvent();
        if (!cancel)
        {
            if (!entry->own_event)
                entry->own_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (!entry->own_event)
                return;
            // A cancel of an earlier call: done before that call ended.
            if (entry->signalled.exchange(false, std::memory_order_acquire))
                ResetEvent(entry->own_event);
            QvSetThreadCancelEvent(entry->own_event);
            installed_ = true;
            cancel = entry->own_event;
        }
        entry->cancel.store(cancel, std::memory_order_seq_cst);
        entry->depth.fetch_add(1, std::memory_order_seq_cst);
        entry_ = entry;
    }
    ~Call_In_Flight()
    {
        if (entry_ && entry_->depth.fetch_sub(1, std::memory_order_seq_cst) == 1)
            while (entry_->cancelling.load(std::memory_order_seq_cst))
                std::this_thread::yield(); // a canceller between its look and its set: a moment
        if (installed_)
            QvSetThreadCancelEvent(nullptr);
    }

    Call_In_Flight(const Call_In_Flight&) = delete;
    Call_In_Flight& operator=(const Call_In_Flight&) = delete;

private:
    Thread_Calls* entry_ = nullptr;
    bool installed_ = false;
};

} // namespace

WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse)
    : WinTCPClientConnection(address, port, reuse, nullptr)
{
}

WinTCPClientConnection::WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse,
                                               const char* name)
    : socket_(0, 0, reuse), adapter_(&socket_), client_(&adapter_)
{
    socket_.open(address, port, -1, 0);
    if (name)
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_win_tcp_client(), 2,
                                            "WinTCPClientConnection: connecting to %s at %pa\n", name,
                                            address));
    else
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_win_tcp_client(), 2,
                                            "WinTCPClientConnection: connecting to port %d at %pa\n",
                                            (int)port, address));
}

int WinTCPClientConnection::call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine,
                                 void* args, xdrproc args_routine, ESL_UINT32 flags)
{
    if (const ESL_Debug_Group& log = XRPC_Debug_wconn(); log.accepts(2))
        ESL_Debug_Print(log, 2, "call(0x%x, hash 0x%x)\n", id, hash);
    const Call_In_Flight in_flight;
    return client_.call(id, hash, result, result_routine, args, args_routine, flags);
}

int WinTCPClientConnection::cancel_calls_of(std::thread::id thread)
{
    // Under the list's lock: an entry and its event outlive their place in
    // the list.
    std::lock_guard<std::mutex> guard(calls_lock());
    int cancelled = 0;
    for (Thread_Calls* entry : calls())
        if (entry->thread == thread)
        {
            entry->cancelling.store(true, std::memory_order_seq_cst);
            const int depth = entry->depth.load(std::memory_order_seq_cst);
            if (depth > 0)
            {
                const HANDLE cancel = entry->cancel.load(std::memory_order_seq_cst);
                if (cancel == entry->own_event)
                    entry->signalled.store(true, std::memory_order_release);
                SetEvent(cancel);
                cancelled += depth;
            }
            entry->cancelling.store(false, std::memory_order_seq_cst);
        }
    if (cancelled)
        ESL_Debug_Print(XRPC_Debug_wconn(), 1, "cancelled %d call(s) in flight\n", cancelled);
    return cancelled;
}

ESL_UINT16 XRPC_Application_Port(ESL_UINT32 app_type)
{
    const ESL_UINT16 well_known = static_cast<ESL_UINT16>(7100 + app_type);
    char name[32];
    snprintf(name, sizeof(name), "QV_APP_PORT_%u", app_type);
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return well_known;
    char* end = nullptr;
    const unsigned long port = std::strtoul(value, &end, 10);
    if (*end != '\0' || port == 0 || port > 65535)
        return well_known;
    return static_cast<ESL_UINT16>(port);
}
