#include "ConnectionRestore.h"

#include "ClientConnect.h"
#include "QVUserGlobals.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
const QString Channel = QStringLiteral("ConnectionLost");

// One started attempt, until its thread is joined.
struct TAttempt
{
    std::thread Thread;
    HANDLE StopEvent = nullptr;
    bool Ended = false; // guarded by StateLock
};

std::mutex StateLock;
std::condition_variable ThreadsEnded;
TRestoreConnectionCall RestoreCall; // guarded by StateLock

// Guarded by StateLock. Never destroyed: a joinable thread must not meet a
// static destructor at exit.
std::list<TAttempt>& Attempts()
{
    static auto* attempts = new std::list<TAttempt>;
    return *attempts;
}

bool AllEnded()
{
    for (const TAttempt& attempt : Attempts())
        if (!attempt.Ended)
            return false;
    return true;
}

// Takes the attempts that ended out of the list; StateLock held.
std::list<TAttempt> TakeEnded()
{
    std::list<TAttempt> ended;
    auto& attempts = Attempts();
    for (auto it = attempts.begin(); it != attempts.end();)
    {
        const auto next = std::next(it);
        if (it->Ended)
            ended.splice(ended.end(), attempts, it);
        it = next;
    }
    return ended;
}

// Outside StateLock: an ended thread has only its return left.
void Join(std::list<TAttempt>& attempts)
{
    for (TAttempt& attempt : attempts)
    {
        attempt.Thread.join();
        CloseHandle(attempt.StopEvent);
    }
    attempts.clear();
}

void ConnectionRestoreLog(const char* text)
{
    DebugPrint(Channel, 2, QString::fromLatin1(text));
}

TRestoreConnectionCall CurrentRestoreCall()
{
    std::lock_guard<std::mutex> guard(StateLock);
    return RestoreCall;
}

// The library sets the byte to true and clears it only for an
// incompatible client version; its function result is not used.
bool DoRestoreConnection()
{
    ConnectionRestoreLog("restoring connection");
    bool retry = true;
    if (const TRestoreConnectionCall call = CurrentRestoreCall())
        call(retry);
    else
        TClientConnection::Instance().RestoreConnection(retry);
    return retry;
}
} // namespace

TRestoreConnectionCall SetRestoreConnectionCall(TRestoreConnectionCall call)
{
    std::lock_guard<std::mutex> guard(StateLock);
    TRestoreConnectionCall previous = std::move(RestoreCall);
    RestoreCall = std::move(call);
    return previous;
}

TRestorationThread::TRestorationThread(HWND window, UINT message, HANDLE stopEvent)
    : FWindow(window), FMessage(message), FStopEvent(stopEvent)
{
    ConnectionRestoreLog("RestorationThread.Create");
}

void TRestorationThread::Start(HWND window, UINT message)
{
    const HANDLE stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr)
        throw std::runtime_error("no stop event for the restoration thread");
    auto* thread = new TRestorationThread(window, message, stopEvent);
    std::list<TAttempt> ended;
    {
        std::lock_guard<std::mutex> guard(StateLock);
        ended = TakeEnded();
        TAttempt& attempt = Attempts().emplace_back();
        attempt.StopEvent = stopEvent;
        try
        {
            attempt.Thread = std::thread(
                [thread, &attempt]
                {
                    thread->Execute();
                    std::lock_guard<std::mutex> guard(StateLock);
                    attempt.Ended = true;
                    ThreadsEnded.notify_all();
                });
        }
        catch (...)
        {
            Attempts().pop_back();
            CloseHandle(stopEvent);
            delete thread;
            throw;
        }
    }
    Join(ended);
}

void TRestorationThread::Execute()
{
    // The client library's socket waits on this thread end when the stop
    // event is set.
    QvSetThreadCancelEvent(FStopEvent);
    ConnectionRestoreLog("RestorationThread.Execute");
    bool retry = true;
    try
    {
        retry = DoRestoreConnection();
    }
    catch (...)
    {
        // Nothing may leave the thread; the window then simply tries again.
    }
    PostMessageA(FWindow, FMessage, 0, retry ? 1 : 0);
    QvSetThreadCancelEvent(nullptr);
    delete this;
}

void TryToRestoreConnection(HWND window, UINT message)
{
    ConnectionRestoreLog("TryToRestoreConnection");
    TRestorationThread::Start(window, message);
}

int RunningRestorationThreads()
{
    std::lock_guard<std::mutex> guard(StateLock);
    int running = 0;
    for (const TAttempt& attempt : Attempts())
        if (!attempt.Ended)
            ++running;
    return running;
}

bool WaitForRestorationThreads(int timeoutMs)
{
    std::list<TAttempt> ended;
    bool none;
    {
        std::unique_lock<std::mutex> guard(StateLock);
        none = ThreadsEnded.wait_for(guard, std::chrono::milliseconds(timeoutMs), AllEnded);
        ended = TakeEnded();
    }
    Join(ended);
    return none;
}

void StopRestorationThreads(int timeoutMs)
{
    std::list<TAttempt> ended;
    bool none;
    {
        std::unique_lock<std::mutex> guard(StateLock);
        for (const TAttempt& attempt : Attempts())
            if (!attempt.Ended)
                SetEvent(attempt.StopEvent);
        none = ThreadsEnded.wait_for(guard, std::chrono::milliseconds(timeoutMs), AllEnded);
        ended = TakeEnded();
    }
    Join(ended);
    // A stopped attempt ends at once unless the library waits in a place no
    // cancel reaches; it stays listed (never destroyed) and ends by itself.
    if (!none)
        ConnectionRestoreLog("StopRestorationThreads: an attempt did not end in time");
}
