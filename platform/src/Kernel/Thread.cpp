// _beginthreadex and the thread calls on its handles.
//
// Priorities: the value is kept per handle and returned as set. The
// thread's nice level follows it as far as the process may: a refused
// level gives way to the best one allowed (RLIMIT_NICE decides; lower
// priorities need no privilege). Time-critical is the top of normal
// scheduling, never a real-time class, even where the process is granted
// one: a thread's own priority does not reach the real-time range, a busy
// thread cannot starve its CPU, and a real-time sender makes the kernel
// wake each local receiver on another, idle CPU (an interrupt a packet).

#include "qvplatform/win_kernel.h"

#include "HandleTable.h"
#include "ThreadObject.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qvkernel;

namespace
{
struct StartBlock
{
    std::shared_ptr<ThreadObject> thread;
};

void* thread_main(void* argument)
{
    std::shared_ptr<ThreadObject> thread = std::move(static_cast<StartBlock*>(argument)->thread);
    delete static_cast<StartBlock*>(argument);
    std::unique_lock<KernelLock> lock(kernel_lock());
    thread->run(lock);
    lock.unlock();
    return nullptr;
}

bool valid_priority(int priority)
{
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

int nice_of(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

// errno is kept.
void apply_priority(id_t thread_id, int priority)
{
    const int saved = errno;
    int nice = nice_of(priority);
    while (setpriority(PRIO_PROCESS, thread_id, nice) != 0 && nice < 19)
        ++nice;
    errno = saved;
}

// Kernel lock held.
std::shared_ptr<ThreadObject> thread_of(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = object_of(handle);
    if (object == nullptr)
        return nullptr;
    if (object->kind() != ObjectKind::thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<ThreadObject>(object);
}
} // namespace

uintptr_t _beginthreadex(void*, unsigned stack_size, QV_THREAD_START start, void* argument,
                         unsigned init_flags, unsigned* thread_id)
{
    if (start == nullptr)
    {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto thread = std::make_shared<ThreadObject>(start, argument, (init_flags & CREATE_SUSPENDED) != 0);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0)
    {
        size_t size = stack_size < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stack_size;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }

    std::unique_lock<KernelLock> lock(kernel_lock());
    HANDLE handle = HandleTable::instance().insert(thread);
    if (handle == nullptr)
    {
        pthread_attr_destroy(&attr);
        errno = EAGAIN;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto* block = new StartBlock{thread};
    pthread_t id;
    const int rc = pthread_create(&id, &attr, thread_main, block);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        delete block;
        HandleTable::instance().remove(handle);
        lock.unlock();
        errno = rc;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The id is known when we return, also for a suspended thread.
    thread->started_signal().wait(lock, [&] { return thread->started(); });
    if (thread_id != nullptr)
        *thread_id = thread->thread_id();
    lock.unlock();
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<uintptr_t>(handle);
}

DWORD ResumeThread(HANDLE handle)
{
    std::lock_guard<KernelLock> guard(kernel_lock());
    std::shared_ptr<ThreadObject> thread = thread_of(handle);
    if (thread == nullptr)
        return static_cast<DWORD>(-1);
    return thread->resume();
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code)
{
    if (exit_code == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<KernelLock> guard(kernel_lock());
    std::shared_ptr<ThreadObject> thread = thread_of(handle);
    if (thread == nullptr)
        return FALSE;
    *exit_code = thread->ended() ? thread->exit_code() : STILL_ACTIVE;
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    std::lock_guard<KernelLock> guard(kernel_lock());
    std::shared_ptr<ThreadObject> thread = thread_of(handle);
    if (thread == nullptr)
        return THREAD_PRIORITY_ERROR_RETURN;
    return thread->priority();
}

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    if (!valid_priority(priority))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<KernelLock> guard(kernel_lock());
    std::shared_ptr<ThreadObject> thread = thread_of(handle);
    if (thread == nullptr)
        return FALSE;
    thread->set_priority(priority);
    // Under the kernel lock a thread not marked ended still runs (it takes
    // the lock to mark itself), so its id cannot have been reused. On Linux
    // the nice value is per thread (setpriority on a thread id).
    if (!thread->ended())
        apply_priority(static_cast<id_t>(thread->thread_id()), priority);
    return TRUE;
}
