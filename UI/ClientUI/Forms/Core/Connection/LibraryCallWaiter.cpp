#include "LibraryCallWaiter.h"

#include "qvplatform/win_kernel.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
ILibraryCallWaiter* GWaiter = nullptr;

// One call's hand-over between its thread and the waiter: whichever of
// "returned" and "abandoned" comes second decides who runs the late step.
struct TCallState
{
    std::mutex Lock;
    std::condition_variable Ended;
    bool Returned = false;
    bool Abandoned = false;
};

// A call a waiter is waiting for, with its cancel event (owned by the wait).
struct TWaitedCall
{
    std::shared_ptr<TCallState> State;
    HANDLE CancelEvent = nullptr;
};

// An abandoned call's thread and its cancel event (owned here).
struct TAbandonedCall
{
    std::thread Thread;
    HANDLE CancelEvent = nullptr;
};

std::mutex GAbandonedLock;
std::list<TAbandonedCall> GAbandoned;
std::list<TWaitedCall> GWaited; // under GAbandonedLock
std::list<ICancellableLibraryWork*> GWorks; // user-interface thread

// How long the program's end waits for a cancelled call: a socket wait
// ends at once; a call that no cancel reaches is left to end by itself.
constexpr std::chrono::milliseconds CancelledCallBound{1000};
} // namespace

ILibraryCallWaiter* LibraryCallWaiter()
{
    return GWaiter;
}

ILibraryCallWaiter* SetLibraryCallWaiter(ILibraryCallWaiter* waiter)
{
    ILibraryCallWaiter* previous = GWaiter;
    GWaiter = waiter;
    return previous;
}

bool WaitForLibraryCall(std::function<void()> call, std::function<void()> late)
{
    if (GWaiter != nullptr)
        return GWaiter->Wait(std::move(call), std::move(late));
    call();
    return true;
}

bool AbandonedLibraryCallsPending()
{
    std::lock_guard<std::mutex> guard(GAbandonedLock);
    return !GAbandoned.empty();
}

void JoinAbandonedLibraryCalls()
{
    std::list<TAbandonedCall> calls;
    {
        std::lock_guard<std::mutex> guard(GAbandonedLock);
        calls.swap(GAbandoned);
    }
    // Nobody waits for their answers any more: their socket waits end now
    // instead of at the library's request time-out (a minute).
    for (TAbandonedCall& call : calls)
        SetEvent(call.CancelEvent);
    for (TAbandonedCall& call : calls)
    {
        call.Thread.join();
        CloseHandle(call.CancelEvent);
    }
}

void CancelLibraryCalls()
{
    std::list<TWaitedCall> waited;
    {
        std::lock_guard<std::mutex> guard(GAbandonedLock);
        waited = GWaited;
    }
    const std::list<ICancellableLibraryWork*> works = GWorks;
    for (ICancellableLibraryWork* work : works)
        work->StopWithin(CancelledCallBound);
    for (const TWaitedCall& call : waited)
        SetEvent(call.CancelEvent);
    for (const TWaitedCall& call : waited)
    {
        std::unique_lock<std::mutex> guard(call.State->Lock);
        call.State->Ended.wait_for(guard, CancelledCallBound, [&] { return call.State->Returned; });
    }
    JoinAbandonedLibraryCalls();
}

void AddCancellableLibraryWork(ICancellableLibraryWork* work)
{
    GWorks.push_back(work);
}

void RemoveCancellableLibraryWork(ICancellableLibraryWork* work)
{
    GWorks.remove(work);
}

bool TResponsiveCallWaiter::Wait(std::function<void()> call, std::function<void()> late)
{
    if (FAbandoned)
        return false;
    auto state = std::make_shared<TCallState>();
    const HANDLE cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (cancelEvent == nullptr)
        throw std::runtime_error("no cancel event for a library call");
    std::thread worker([state, cancelEvent, call = std::move(call), late = std::move(late)] {
        // The client library's socket waits on this thread end when the
        // event is set; the late step (a log-out) is never cut short.
        QvSetThreadCancelEvent(cancelEvent);
        call();
        QvSetThreadCancelEvent(nullptr);
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> guard(state->Lock);
            state->Returned = true;
            abandoned = state->Abandoned;
            state->Ended.notify_all();
        }
        if (abandoned && late)
            late();
    });

    // Listed while waited for: the program's end cancels it from inside
    // the loop below (CancelLibraryCalls).
    std::list<TWaitedCall>::iterator waited;
    {
        std::lock_guard<std::mutex> guard(GAbandonedLock);
        waited = GWaited.insert(GWaited.end(), TWaitedCall{state, cancelEvent});
    }
    // The loop looks for the call's end every 20 ms: no cross-thread
    // wake-up to go wrong when the waiter's caller goes first.
    FWaiting = true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        std::lock_guard<std::mutex> guard(state->Lock);
        if (state->Returned || FAbandoned)
            loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::AllEvents);
    FWaiting = false;
    {
        std::lock_guard<std::mutex> guard(GAbandonedLock);
        GWaited.erase(waited);
    }

    bool returned = false;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        returned = state->Returned;
        if (!returned)
            state->Abandoned = true;
    }
    // The loop also ends when the application quits (a close request of
    // the update procedure): that abandons the wait too.
    if (!returned)
        FAbandoned = true;
    if (returned)
    {
        worker.join();
        CloseHandle(cancelEvent);
        return true;
    }
    std::lock_guard<std::mutex> guard(GAbandonedLock);
    GAbandoned.push_back(TAbandonedCall{std::move(worker), cancelEvent});
    return false;
}

void TResponsiveCallWaiter::Abandon()
{
    FAbandoned = true;
}
