/*
 * Implements a read/write lock with recursive writing and with upgrading from read to write. The
 * counters and writer_, which holds the writer's thread id or 0, are guarded by the spin lock
 * lock_; it is dropped while a thread sleeps on the event or a semaphore. Upgraders go before
 * writers, and writers before new readers.
 */
#include "ESL_RW_Lock.h"

#include "ESL_Assert.h"
#include "ESL_Guard.h"
#include "ESL_OS.h"

ESL_RW_Lock::ESL_RW_Lock()
    : readers_event_(true), writers_semaphore_(0x7FFFFFFF, 0), upgraders_semaphore_(0x7FFFFFFF, 0)
{
}

ESL_RW_Lock::~ESL_RW_Lock()
{
    ESL_ASSERT(readers_ == 0);
    ESL_ASSERT(readers_waiting_ == 0);
    ESL_ASSERT(upgraders_waiting_ == 0);
    ESL_ASSERT(writer_ == 0);
    ESL_ASSERT(writer_reqursion_ == 0);
    ESL_ASSERT(writers_waiting_ == 0);
}

void ESL_RW_Lock::wait_for_readers_event()
{
    ESL_Reverse_Guard<ESL_Spin_Lock> unlocked(lock_);
    readers_event_.wait(0xFFFFFFFF);
}

// The spin lock is free during the wait, so the state may have changed on return and callers test
// their condition again in a loop.
void ESL_RW_Lock::wait_for(ESL_Semaphore& semaphore)
{
    ESL_Reverse_Guard<ESL_Spin_Lock> unlocked(lock_);
    semaphore.acquire();
}

// A waiting writer already keeps new readers out, so a thread that holds a read share must not ask
// for a second one: both would wait for each other.
void ESL_RW_Lock::acquire_read()
{
    ESL_Guard<ESL_Spin_Lock> guard(lock_);
    ESL_ASSERT(writer_ != ESL_OS::current_thread_id());
    ++readers_waiting_;
    // The reset happens under the spin lock and every set too, so a set
    // that comes after it is never missed.
    while (writers_waiting_ > 0 || upgraders_waiting_ > 0 || writer_ != 0)
    {
        readers_event_.reset();
        wait_for_readers_event();
    }
    --readers_waiting_;
    ++readers_;
}

void ESL_RW_Lock::acquire_write()
{
    const ESL_UINT32 self = ESL_OS::current_thread_id();
    ESL_Guard<ESL_Spin_Lock> guard(lock_);
    // The current writer skips the wait and just raises the recursion count. A reader must call
    // upgrade instead, as its own share would keep readers_ above 0 here.
    if (writer_ != self)
    {
        ++writers_waiting_;
        while (readers_ > 0 || upgraders_waiting_ > 0 || writer_ != 0)
            wait_for(writers_semaphore_);
        --writers_waiting_;
        writer_ = self;
    }
    ++writer_reqursion_;
    readers_event_.reset();
}

void ESL_RW_Lock::upgrade()
{
    const ESL_UINT32 self = ESL_OS::current_thread_id();
    ESL_Guard<ESL_Spin_Lock> guard(lock_);
    if (writer_ == self)
        return;
    ESL_ASSERT(readers_ > 0);
    // Gives up its own share first, so two upgrading readers do not block each other. With A and B
    // reading, A waits at readers_ 1, then B brings it to 0 and writes first; A must therefore not
    // rely on what it read before.
    --readers_;
    ++upgraders_waiting_;
    while (readers_ > 0 || writer_ != 0)
        wait_for(upgraders_semaphore_);
    --upgraders_waiting_;
    writer_ = self;
    ++writer_reqursion_;
    readers_event_.reset();
}

void ESL_RW_Lock::release()
{
    ESL_Guard<ESL_Spin_Lock> guard(lock_);
    if (writer_ == 0)
    {
        ESL_ASSERT(readers_ > 0);
        if (readers_ == 0)
            return;   // an unmatched release (reported above) must not wrap the count
        // Ends a read share; the last reader wakes one waiter.
        --readers_;
        if (readers_ == 0)
        {
            if (upgraders_waiting_ > 0)
                upgraders_semaphore_.release(1);
            else if (writers_waiting_ > 0)
                writers_semaphore_.release(1);
        }
        return;
    }
    ESL_ASSERT(writer_ == ESL_OS::current_thread_id());
    ESL_ASSERT(writer_reqursion_ > 0);
    if (writer_reqursion_ == 0)
        return;
    --writer_reqursion_;
    if (writer_reqursion_ == 0)
    {
        writer_ = 0;
        // Waiting readers are woken only when no upgrader or writer waits.
        if (upgraders_waiting_ > 0)
            upgraders_semaphore_.release(1);
        else if (writers_waiting_ > 0)
            writers_semaphore_.release(1);
        else if (readers_waiting_ > 0)
            readers_event_.set();
    }
}
