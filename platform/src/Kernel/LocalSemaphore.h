#pragma once

// Private: an unnamed counting semaphore. State under the kernel lock.

#include "KernelObject.h"

namespace qvkernel
{

class LocalSemaphore final : public KernelObject
{
public:
    LocalSemaphore(LONG initial_count, LONG maximum_count);

    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;

    // Adds count (> 0); fails with ERROR_TOO_MANY_POSTS, count unchanged,
    // when the maximum would be passed.
    bool release(LONG count, LONG* previous);

private:
    LONG count_;
    const LONG maximum_;
};

} // namespace qvkernel
