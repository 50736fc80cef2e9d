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

struct Call_Entry
{
    std::thread::id thread;
    HANDLE cancel;
    // The flag of this layer's own event (null for a thread's own event):
    // set before the event, so the next call knows it must reset it.
    std::atomic<bool>* signalled;
};

// Never destroyed: a call may still end on some thread during exit.
std::mutex& calls_lock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<Call_Entry>& calls()
{
    static auto* entries = new std::vector<Call_Entry>;
    return *entries;
}

// The cancel event of a thread that has none of its own, made at its first
// call and kept until it ends (a platform event is no system resource).
struct Thread_Call_Event
{
    HANDLE handle = nullptr;
    // Only cancel_calls_of sets the event, and it says so here first: a
    // call resets the event only after a cancel, not on every call (a
    // reset takes the platform's kernel lock and handle look-up).
    std::atomic<bool> signalled{false};
    ~Thread_Call_Event()
    {
        if (handle)
            CloseHandle(handle);
    }
};
thread_local Thread_Call_Event call_event;

// Lists the call of this thread for its duration.
class Call_In_Flight final
{
public:
    Call_In_Flight()
    {
        if (ESL_Thread_Manager::instance()->current_thread())
            return;
        HANDLE cancel = QvGetThreadCancelEvent();
        std::atomic<bool>* signalled = nullptr;
        if (!cancel)
        {
            if (!call_event.handle)
                call_event.handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (!call_event.handle)
                return;
            // A cancel that came while the last call was ending is not for
            // this one. Its flag was set under the list's lock, before that
            // call's entry left the list (under the same lock), so it is
            // seen here.
            if (call_event.signalled.exchange(false, std::memory_order_acquire))
                ResetEvent(call_event.handle);
            QvSetThreadCancelEvent(call_event.handle);
            installed_ = true;
            cancel = call_event.handle;
            signalled = &call_event.signalled;
        }
        std::lock_guard<std::mutex> guard(calls_lock());
        calls().push_back({std::this_thread::get_id(), cancel, signalled});
        cancel_ = cancel;
    }
    ~Call_In_Flight()
    {
        if (cancel_)
        {
            std::lock_guard<std::mutex> guard(calls_lock());
            std::vector<Call_Entry>& entries = calls();
            const std::thread::id self = std::this_thread::get_id();
            const auto it = std::find_if(entries.rbegin(), entries.rend(), [&](const Call_Entry& e) {
                return e.thread == self && e.cancel == cancel_;
            });
            if (it != entries.rend())
                entries.erase(std::next(it).base());
        }
        if (installed_)
            QvSetThreadCancelEvent(nullptr);
    }

    Call_In_Flight(const Call_In_Flight&) = delete;
    Call_In_Flight& operator=(const Call_In_Flight&) = delete;

private:
    HANDLE cancel_ = nullptr;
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
    // Under the list's lock: an entry's event outlives its entry.
    std::lock_guard<std::mutex> guard(calls_lock());
    int cancelled = 0;
    for (const Call_Entry& entry : calls())
        if (entry.thread == thread)
        {
            if (entry.signalled)
                entry.signalled->store(true, std::memory_order_release);
            SetEvent(entry.cancel);
            ++cancelled;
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
