#include "DirectoryRefreshRun.h"

#include "AppNotifications.h"
#include "RefreshQVDirectoryThread.h"

#include <QMetaObject>

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// The worker may send to this thread's windows while it ends: those sends
// are served meanwhile. True when the event came within the bound.
bool WaitServingSentMessages(HANDLE event, std::chrono::milliseconds bound)
{
    const auto due = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        const DWORD result =
            MsgWaitForMultipleObjects(1, &event, FALSE, static_cast<DWORD>(std::max<long long>(0, left.count())),
                                      QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_QS_SENDMESSAGE);
    }
}
} // namespace

TDirectoryRefreshRun::TDirectoryRefreshRun(TGenericAddressBook& root, IDirectoryBlockSource& source,
                                           TQVEntityDynArray serviceGroups, std::function<void()> ended)
    : FCancelEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      FThread(std::make_unique<TRefreshQVDirectoryThread>(root, source, std::move(serviceGroups))),
      FEnded(std::move(ended))
{
    if (FCancelEvent == nullptr)
        throw std::runtime_error("no cancel event for the directory refresh");
    FThread->SetCancelEvent(FCancelEvent);
    // Posted from the worker: a run freed before it is delivered takes the
    // posted call with it, and the worker is joined before that.
    FThread->SetFinishedCallback(
        [this] { QMetaObject::invokeMethod(this, [this] { WorkerEnded(); }, Qt::QueuedConnection); });
}

TDirectoryRefreshRun::~TDirectoryRefreshRun()
{
    StopWithin(std::chrono::milliseconds(0));
    FThread.reset(); // joins
    CloseHandle(FCancelEvent);
}

void TDirectoryRefreshRun::Start()
{
    FRunning = true;
    AddCancellableLibraryWork(this);
    FThread->Start();
}

void TDirectoryRefreshRun::StopWithin(std::chrono::milliseconds bound)
{
    RemoveCancellableLibraryWork(this);
    FStopped = true;
    FRunning = false;
    FThread->Terminate();
    // A PBX that answers ends the listing at the next block, the connection
    // intact for what follows (the log-off); one that holds the request
    // has its socket wait cancelled.
    if (!WaitServingSentMessages(FThread->FinishedEvent(), bound))
        FThread->Cancel();
    FThread->WaitForServingSentMessages();
}

void TDirectoryRefreshRun::WorkerEnded()
{
    if (FStopped)
        return;
    RemoveCancellableLibraryWork(this);
    FThread->WaitFor();
    FRunning = false;
    NotifyAddressBookChanged(nullptr);
    const std::function<void()> ended = std::move(FEnded);
    FEnded = nullptr;
    if (ended)
        ended();
}
