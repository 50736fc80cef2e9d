#pragma once

// One attempt to bring back the lost link to the PBX. The attempt blocks as
// long as the client library needs to reconnect, so it runs on a thread of
// its own, TRestorationThread, which reports only by posting the given
// message to the given window: WPARAM 0, LPARAM 1 when trying again is
// allowed, 0 when the PBX says this client version can no longer connect.
// A link that comes back is reported separately by the client library's
// connection-restored message.
//
// The main window arms the next attempt only after the previous one has
// reported, so at most one thread runs at a time. A post to a window that
// is gone meanwhile is lost; the thread still ends and frees itself.

#include "qvplatform/win_types.h"

#include <functional>

// The blocking restore call; sets retry to false for an incompatible
// client version. Called on the restoration thread.
using TRestoreConnectionCall = std::function<void(bool& retry)>;

// Installs the call (empty restores the default, the client connection's
// RestoreConnection) and returns the previous one (empty for the
// default). Set it while no attempt runs.
TRestoreConnectionCall SetRestoreConnectionCall(TRestoreConnectionCall call);

class TRestorationThread final
{
public:
    // Starts at once; the object deletes itself when Execute ends.
    static void Start(HWND window, UINT message);

    TRestorationThread(const TRestorationThread&) = delete;
    TRestorationThread& operator=(const TRestorationThread&) = delete;

private:
    TRestorationThread(HWND window, UINT message);
    void Execute();

    HWND FWindow;
    UINT FMessage;
};

// Logs the attempt and starts one TRestorationThread.
void TryToRestoreConnection(HWND window, UINT message);

// The attempts that have not yet ended (for shut-down and tests).
int RunningRestorationThreads();
// Waits until every attempt has ended, at most timeoutMs; true when none
// is left.
bool WaitForRestorationThreads(int timeoutMs);
