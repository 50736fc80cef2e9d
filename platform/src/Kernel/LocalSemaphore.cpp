#include "LocalSemaphore.h"

#include "qvplatform/win_kernel.h"

namespace qvkernel
{

LocalSemaphore::LocalSemaphore(LONG initial_count, LONG maximum_count)
    : KernelObject(ObjectKind::semaphore), count_(initial_count), maximum_(maximum_count)
{
}

bool LocalSemaphore::ready(const Caller&)
{
    return count_ > 0;
}

bool LocalSemaphore::acquire(const Caller&)
{
    --count_;
    return false;
}

bool LocalSemaphore::release(LONG count, LONG* previous)
{
    // Compared without overflow: maximum_ - count_ is never negative.
    if (count > maximum_ - count_)
    {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previous != nullptr)
        *previous = count_;
    count_ += count;
    wake_waiters();
    return true;
}

} // namespace qvkernel
