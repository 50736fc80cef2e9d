#pragma once

// Private: an unnamed event, manual or auto reset. State under the kernel
// lock.

#include "KernelObject.h"

namespace qvkernel
{

class LocalEvent final : public KernelObject
{
public:
    LocalEvent(bool manual_reset, bool signalled);

    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;

    void set();
    void reset();

private:
    const bool manual_reset_;
    bool signalled_;
};

} // namespace qvkernel
