#pragma once

// Base class of every worker thread of the libraries. A subclass supplies
// execute(); the thread is created suspended and runs once start() is
// called. Blocking work in execute() watches stop_event() (the socket layer
// gives up its waits when the calling thread's stop event is set).
//
// States: ts_waiting (created) -> start -> ts_running -> stop ->
// ts_stopping -> execute returns -> ts_stopped. A stop before start lets the
// thread run execute once with the stop event already set.
//
// Ending a thread, one of:
//   stop_and_wait(), then delete the object (or stop_and_delete());
//   wait() for an execute that returns by itself, then delete;
//   stop_and_release(): the object deletes itself when execute returns; the
//     caller must not touch it afterwards (a thread may do this to itself).
// Destroying the object while its thread runs stops the process.
//
// An exception escaping execute is printed and gives the exit code
// 0xDEADBEEF; a self-deleting thread that returned normally exits with
// 0xDEADFACE, any other with 0.
//
// start, stop and the queries may be called from any thread; they serialise
// on the object's mutex. on_stop runs on the thread that asks for the stop,
// outside that mutex, so it may take other locks (for example to close a
// socket the thread blocks on).

#include <atomic>

#include "ESL_Config.h"
#include "ESL_Event.h"
#include "ESL_Thread_Mutex.h"
#include "ESL_Win32_Kernel_Object.h"

class ESL_Thread : public ESL_Win32_Kernel_Object
{
public:
    enum State
    {
        ts_waiting = 0,
        ts_running = 1,
        ts_stopping = 2,
        ts_stopped = 3
    };

    // Names longer than 19 characters are cut. stack_size 0: the default.
    // Throws ESL_Win32_Error when the thread cannot be created.
    explicit ESL_Thread(const char* name, int priority = 0, unsigned stack_size = 0);
    virtual ~ESL_Thread();

    void start();
    void stop();               // asks for the end and returns at once
    void stop_and_wait();
    void wait();               // until execute has returned; asks nothing
    void stop_and_delete();
    void stop_and_release();

    bool is_stopping();
    bool is_stopped();         // not for self-deleting threads

    ESL_Event& stop_event() { return stop_event_; }   // manual-reset
    ESL_UINT32 id() const { return id_; }
    const char* name() const { return name_; }
    int get_priority();
    void set_priority(int priority);

protected:
    virtual void execute() = 0;
    virtual void on_stop() {}

private:
    static unsigned thread_proc(void* argument);

    // Called and returning with mutex_ held; gives it up around on_stop.
    void request_stop_locked();
    // Releases mutex_ and, when the thread ended during a stop request and
    // left its own deletion to the last requester, deletes the object.
    void release_and_finish_call();
    // Called with mutex_ held: requests the stop, then releases mutex_ as
    // release_and_finish_call does, also when the request throws.
    void request_stop_and_release();

    ESL_Thread_Mutex mutex_;    // guards state_, auto_delete_ and the two below
    ESL_UINT32 id_ = 0;
    char name_[20];
    // Changed only under mutex_; atomic so that is_stopping() may read it
    // without: a serving thread asks before every request it handles.
    std::atomic<State> state_{ts_waiting};
    ESL_Event stop_event_;
    bool auto_delete_ = false;
    // A self-deleting thread may end while another thread is inside stop()
    // (in on_stop, with mutex_ given up). The deletion then waits for the
    // last such call to leave instead of pulling the object from under it.
    ESL_UINT32 stop_calls_ = 0;
    bool delete_pending_ = false;
};
