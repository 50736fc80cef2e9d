#pragma once

// How the client connection waits for a library call that can take long
// (connecting to the PBX, logging on): the log-on dialog installs a waiter
// that runs the call on a thread of its own and keeps the user-interface
// thread handling events meanwhile, so the dialog paints and its Cancel
// works while the PBX has not answered. Without a waiter the call runs
// where it was made.
//
// A wait the user abandons returns at once; the call runs on to its end on
// its own thread and then runs its "late" step there (to undo what a late
// success left behind). Such calls are still running until
// JoinAbandonedLibraryCalls has cancelled and waited for them; the
// connection's library lock is held by them meanwhile, so nothing may
// destroy the connection before that.

#include <chrono>
#include <functional>

class ILibraryCallWaiter
{
public:
    // User-interface thread. True once call returned; false when the wait
    // was abandoned first (late then runs after call, on call's thread).
    // call and late must not touch the caller's stack: they outlive the
    // wait when it is abandoned.
    virtual bool Wait(std::function<void()> call, std::function<void()> late) = 0;

protected:
    ~ILibraryCallWaiter() = default;
};

// The waiter of the current log-on dialog, or null. User-interface thread.
ILibraryCallWaiter* LibraryCallWaiter();
// Installs the waiter (null: none) and returns the previous one.
ILibraryCallWaiter* SetLibraryCallWaiter(ILibraryCallWaiter* waiter);

// Runs call through the installed waiter, or at once without one; false
// when the wait was abandoned.
bool WaitForLibraryCall(std::function<void()> call, std::function<void()> late);

// Whether abandoned calls are still running (or not yet joined).
bool AbandonedLibraryCallsPending();
// Cancels every abandoned call (its socket waits in the client library
// end at once; its late step still runs in full) and waits for each to
// end.
void JoinAbandonedLibraryCalls();
// The program's end, also from inside a wait (its Exit is served there):
// the calls waited for are cancelled too and awaited (at most a second
// each, for a call no cancel reaches), then the abandoned ones are
// joined. The wait then returns as for any call that returned. User-
// interface thread.
void CancelLibraryCalls();
// Work on a thread of its own that the user-interface thread does not wait
// for, such as the directory refresh: it holds the client library and the
// address book, so the program's end (CancelLibraryCalls) stops it too,
// asked to stop at its next step and, when a request the PBX holds keeps
// it longer than the bound, by cancelling that request's socket wait.
class ICancellableLibraryWork
{
public:
    // Returns once the work's thread stopped. User-interface thread.
    virtual void StopWithin(std::chrono::milliseconds bound) = 0;

protected:
    ~ICancellableLibraryWork() = default;
};
// Listed from start to end of the work. User-interface thread.
void AddCancellableLibraryWork(ICancellableLibraryWork* work);
void RemoveCancellableLibraryWork(ICancellableLibraryWork* work);

// The waiter that keeps the user-interface thread's events going: a
// thread per call, a local event loop until the call returned or Abandon
// was called. Created, used and destroyed on the user-interface thread.
class TResponsiveCallWaiter final : public ILibraryCallWaiter
{
public:
    TResponsiveCallWaiter() = default;
    TResponsiveCallWaiter(const TResponsiveCallWaiter&) = delete;
    TResponsiveCallWaiter& operator=(const TResponsiveCallWaiter&) = delete;

    bool Wait(std::function<void()> call, std::function<void()> late) override;
    // Ends the wait in progress (and makes the next one end at once,
    // until Reset): for Cancel.
    void Abandon();
    void Reset() { FAbandoned = false; }
    bool Waiting() const { return FWaiting; }

private:
    bool FAbandoned = false;
    bool FWaiting = false;
};
