#include "ThreadObject.h"

#include "OwnedMutexes.h"
#include "qvplatform/win_kernel.h"

namespace qvkernel
{

ThreadObject::ThreadObject(unsigned (*start)(void*), void* argument, bool suspended)
    : KernelObject(ObjectKind::thread), start_(start), argument_(argument), suspend_count_(suspended ? 1 : 0)
{
}

bool ThreadObject::ready(const Caller&)
{
    return ended_;
}

bool ThreadObject::acquire(const Caller&)
{
    return false;
}

DWORD ThreadObject::resume()
{
    const DWORD previous = suspend_count_;
    if (suspend_count_ > 0 && --suspend_count_ == 0)
        resumed_.notify_all();
    return previous;
}

void ThreadObject::run(std::unique_lock<KernelLock>& lock)
{
    thread_id_ = GetCurrentThreadId();
    started_.notify_all();
    resumed_.wait(lock, [this] { return suspend_count_ == 0; });
    lock.unlock();

    const DWORD code = start_(argument_);
    // Before the handle is signalled, so that whoever waited for the thread
    // finds its mutexes abandoned already.
    abandon_owned_mutexes();

    lock.lock();
    exit_code_ = code;
    ended_ = true;
    wake_waiters();
}

} // namespace qvkernel
