#include "LocalEvent.h"

namespace qvkernel
{

LocalEvent::LocalEvent(bool manual_reset, bool signalled)
    : KernelObject(ObjectKind::event), manual_reset_(manual_reset), signalled_(signalled)
{
}

bool LocalEvent::ready(const Caller&)
{
    if (set_at_ && std::chrono::steady_clock::now() >= *set_at_)
    {
        set_at_.reset();
        signalled_ = true;
    }
    return signalled_;
}

bool LocalEvent::acquire(const Caller&)
{
    // An auto-reset event lets exactly one waiter through per SetEvent.
    if (!manual_reset_)
        signalled_ = false;
    return false;
}

void LocalEvent::set()
{
    signalled_ = true;
    wake_waiters();
}

void LocalEvent::reset()
{
    signalled_ = false;
}

void LocalEvent::set_at(std::optional<std::chrono::steady_clock::time_point> at)
{
    set_at_ = at;
    // Sleeping waits take their wake-up time anew.
    wake_waiters();
}

} // namespace qvkernel
