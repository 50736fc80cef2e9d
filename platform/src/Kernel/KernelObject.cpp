#include "KernelObject.h"

#include "qvplatform/win_kernel.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace qvkernel
{

namespace
{
void futex_wake_one(std::atomic<uint32_t>* word)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
} // namespace

KernelLock& kernel_lock()
{
    static KernelLock* lock = new KernelLock; // lives for the process: used from thread exits
    return *lock;
}

void KernelLock::wake_after_unlock(std::atomic<uint32_t>* word)
{
    if (pending_count_ < in_place)
        pending_[pending_count_++] = word;
    else
        more_pending_.push_back(word);
}

void KernelLock::unlock()
{
    if (pending_count_ == 0)
    {
        mutex_.unlock();
        return;
    }
    std::atomic<uint32_t>* words[in_place];
    const size_t count = pending_count_;
    std::copy(pending_, pending_ + count, words);
    pending_count_ = 0;
    std::vector<std::atomic<uint32_t>*> more;
    more.swap(more_pending_);
    mutex_.unlock();
    for (size_t i = 0; i < count; ++i)
        futex_wake_one(words[i]);
    for (std::atomic<uint32_t>* word : more)
        futex_wake_one(word);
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
