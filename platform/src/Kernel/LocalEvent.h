#pragma once

// Private: an unnamed event, manual or auto reset, that may also be set by
// the clock at a given time (QvSetEventAt). State under the kernel lock.

#include "KernelObject.h"

#include <chrono>
#include <optional>

namespace qvkernel
{

class LocalEvent final : public KernelObject
{
public:
    LocalEvent(bool manual_reset, bool signalled);

    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;
    std::optional<std::chrono::steady_clock::time_point> due() const override { return set_at_; }

    void set();
    void reset();
    // Set when the steady clock reaches at; none: no such time.
    void set_at(std::optional<std::chrono::steady_clock::time_point> at);

private:
    const bool manual_reset_;
    bool signalled_;
    std::optional<std::chrono::steady_clock::time_point> set_at_;
};

} // namespace qvkernel
