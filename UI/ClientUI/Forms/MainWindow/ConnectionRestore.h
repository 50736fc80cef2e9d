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
//
// Each thread has a stop event, which is its cancel event for the client
// library's socket waits: StopRestorationThreads ends a stuck attempt at
// once instead of waiting out the library's time-outs. Ended threads are
// joined, by the next start or by the stop; one that a stop cannot end in
// its bound is left to end by itself.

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
    TRestorationThread(HWND window, UINT message, HANDLE stopEvent);
    void Execute();

    HWND FWindow;
    UINT FMessage;
    HANDLE FStopEvent; // owned by the list of running attempts
};

// Logs the attempt and starts one TRestorationThread.
void TryToRestoreConnection(HWND window, UINT message);

// The attempts that have not yet ended (for shut-down and tests).
int RunningRestorationThreads();
// Waits until every attempt has ended, at most timeoutMs; true when none
// is left.
bool WaitForRestorationThreads(int timeoutMs);
// Sets the stop event of every attempt and returns once all have ended,
// or after timeoutMs with the rest still running (the program's close: a
// stuck attempt holds the client library; the close must not hang on one).
// Called on the thread that starts attempts.
void StopRestorationThreads(int timeoutMs = 1000);
