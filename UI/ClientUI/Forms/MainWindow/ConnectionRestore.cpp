#include "ConnectionRestore.h"

#include "ClientConnect.h"
#include "QVUserGlobals.h"

#include "qvplatform/win_messages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
const QString Channel = QStringLiteral("ConnectionLost");

std::mutex StateLock;
std::condition_variable ThreadsEnded;
int RunningThreads = 0;             // guarded by StateLock
TRestoreConnectionCall RestoreCall; // guarded by StateLock

void Log(const char* text)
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
    Log("restoring connection");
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

TRestorationThread::TRestorationThread(HWND window, UINT message)
    : FWindow(window), FMessage(message)
{
    Log("RestorationThread.Create");
}

void TRestorationThread::Start(HWND window, UINT message)
{
    auto* thread = new TRestorationThread(window, message);
    {
        std::lock_guard<std::mutex> guard(StateLock);
        ++RunningThreads;
    }
    try
    {
        std::thread([thread] { thread->Execute(); }).detach();
    }
    catch (...)
    {
        delete thread;
        std::lock_guard<std::mutex> guard(StateLock);
        --RunningThreads;
        ThreadsEnded.notify_all();
        throw;
    }
}

void TRestorationThread::Execute()
{
    Log("RestorationThread.Execute");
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
    delete this;
    std::lock_guard<std::mutex> guard(StateLock);
    --RunningThreads;
    ThreadsEnded.notify_all();
}

void TryToRestoreConnection(HWND window, UINT message)
{
    Log("TryToRestoreConnection");
    TRestorationThread::Start(window, message);
}

int RunningRestorationThreads()
{
    std::lock_guard<std::mutex> guard(StateLock);
    return RunningThreads;
}

bool WaitForRestorationThreads(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(StateLock);
    return ThreadsEnded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [] { return RunningThreads == 0; });
}
