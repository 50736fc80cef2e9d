#pragma once

// Private: an unnamed mutex, owned recursively by one thread. A thread that
// ends while owning it leaves it abandoned: the next wait takes it and
// reports WAIT_ABANDONED_0 + i. State under the kernel lock.

#include "KernelObject.h"

namespace qvkernel
{

class LocalMutex final : public KernelObject
{
public:
    LocalMutex();

    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;

    // Fails with ERROR_NOT_OWNER when the caller does not own it.
    bool release(const Caller& caller);
    // The owner thread ended without releasing.
    void abandon(DWORD thread_id);

private:
    DWORD owner_ = 0; // thread id, 0 when free
    DWORD recursion_ = 0;
    bool abandoned_ = false;
};

} // namespace qvkernel
