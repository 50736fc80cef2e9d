#include "LocalMutex.h"

#include "OwnedMutexes.h"
#include "qvplatform/win_kernel.h"

namespace qvkernel
{

LocalMutex::LocalMutex() : KernelObject(ObjectKind::mutex) {}

bool LocalMutex::ready(const Caller& caller)
{
    return owner_ == 0 || owner_ == caller.thread_id;
}

bool LocalMutex::acquire(const Caller& caller)
{
    const bool was_abandoned = abandoned_;
    abandoned_ = false;
    if (owner_ == 0)
    {
        owner_ = caller.thread_id;
        recursion_ = 1;
        note_owned_local(std::static_pointer_cast<LocalMutex>(shared_from_this()));
    }
    else
    {
        ++recursion_;
    }
    return was_abandoned;
}

bool LocalMutex::release(const Caller& caller)
{
    if (owner_ == 0 || owner_ != caller.thread_id)
    {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--recursion_ == 0)
    {
        owner_ = 0;
        note_released_local(this);
        wake_waiters();
    }
    return true;
}

void LocalMutex::abandon(DWORD thread_id)
{
    if (owner_ != thread_id || owner_ == 0)
        return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
    wake_waiters();
}

} // namespace qvkernel
