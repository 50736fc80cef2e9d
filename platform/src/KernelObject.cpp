#include "KernelObject.h"

#include "qvplatform/win_kernel.h"

#include <algorithm>

namespace qvkernel
{

std::mutex& kernel_lock()
{
    static std::mutex* lock = new std::mutex; // lives for the process: used from thread exits
    return *lock;
}

Caller current_caller()
{
    return Caller{GetCurrentThreadId()};
}

void KernelObject::add_waiter(Waiter* waiter)
{
    waiters_.push_back(waiter);
}

void KernelObject::remove_waiter(Waiter* waiter)
{
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end())
        waiters_.erase(it);
}

void KernelObject::wake_waiters()
{
    for (Waiter* waiter : waiters_)
        waiter->wake();
}

} // namespace qvkernel
