#pragma once

// Private: a thread started by _beginthreadex. Waitable; signalled when the
// thread has ended. The handle table and the running thread each hold a
// reference, so closing the handle of a running thread detaches it.
// State under the kernel lock.

#include "KernelObject.h"

#include <condition_variable>

namespace qvkernel
{

class ThreadObject final : public KernelObject
{
public:
    ThreadObject(unsigned (*start)(void*), void* argument, bool suspended);

    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;

    // Runs on the new thread: waits to be resumed, runs the start routine,
    // abandons the mutexes it still owns, then signals the handle.
    void run(std::unique_lock<KernelLock>& lock);

    // Kernel lock held for all of these.
    DWORD resume(); // the previous suspend count
    bool ended() const { return ended_; }
    DWORD exit_code() const { return exit_code_; }
    DWORD thread_id() const { return thread_id_; }
    int priority() const { return priority_; }
    void set_priority(int priority) { priority_ = priority; }
    bool started() const { return thread_id_ != 0; }
    // The creator waits here until the thread id is known.
    std::condition_variable_any& started_signal() { return started_; }

private:
    unsigned (*const start_)(void*);
    void* const argument_;
    DWORD suspend_count_;
    DWORD thread_id_ = 0;
    bool ended_ = false;
    DWORD exit_code_ = 0;
    int priority_ = 0;
    std::condition_variable_any started_;
    std::condition_variable_any resumed_;
};

} // namespace qvkernel
