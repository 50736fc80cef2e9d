#pragma once

// Reader-writer lock with upgrade and write recursion, in-process.
//
// Policy: an upgrade goes before a waiting writer, a writer before new
// readers; a read request waits as soon as any writer or upgrader waits.
// Waiting readers are let in together, writers and upgraders one at a time.
// The write holder may nest acquire_write (one release each) but must not
// ask for a read hold. upgrade turns the caller's read hold into the write
// hold; it may wait, and the data may change while it does.
//
// Any thread; release is called by the thread that holds (the write holder,
// or any reader). Destroying the lock while it is held or waited for is an
// assertion.

#include "ESL_Config.h"
#include "ESL_Event.h"
#include "ESL_Semaphore.h"
#include "ESL_Spin_Lock.h"

class ESL_RW_Lock final
{
public:
    ESL_RW_Lock();
    ~ESL_RW_Lock();

    ESL_RW_Lock(const ESL_RW_Lock&) = delete;
    ESL_RW_Lock& operator=(const ESL_RW_Lock&) = delete;

    void acquire_read();
    void acquire_write();
    void upgrade();
    void release();

private:
    friend struct ESL_RW_Lock_Probe;   // tests read the counters

    // Each wait gives the spin lock back, waits without limit and takes it
    // again; the caller re-tests its condition.
    void wait_for_readers_event();
    void wait_for(ESL_Semaphore& semaphore);

    ESL_Spin_Lock lock_;
    ESL_Event readers_event_;          // manual-reset
    ESL_Semaphore writers_semaphore_;
    ESL_Semaphore upgraders_semaphore_;
    ESL_UINT32 readers_ = 0;
    ESL_UINT32 readers_waiting_ = 0;
    ESL_UINT32 upgraders_waiting_ = 0;
    ESL_UINT32 writer_ = 0;            // thread id of the write holder
    ESL_UINT32 writer_reqursion_ = 0;  // the holder's nesting depth
    ESL_UINT32 writers_waiting_ = 0;
};

// A read hold for a scope.
class ESL_Read_Hold final
{
public:
    explicit ESL_Read_Hold(ESL_RW_Lock& lock) : lock_(lock) { lock_.acquire_read(); }
    ~ESL_Read_Hold() { lock_.release(); }
    ESL_Read_Hold(const ESL_Read_Hold&) = delete;
    ESL_Read_Hold& operator=(const ESL_Read_Hold&) = delete;

private:
    ESL_RW_Lock& lock_;
};

// The write hold for a scope.
class ESL_Write_Hold final
{
public:
    explicit ESL_Write_Hold(ESL_RW_Lock& lock) : lock_(lock) { lock_.acquire_write(); }
    ~ESL_Write_Hold() { lock_.release(); }
    ESL_Write_Hold(const ESL_Write_Hold&) = delete;
    ESL_Write_Hold& operator=(const ESL_Write_Hold&) = delete;

private:
    ESL_RW_Lock& lock_;
};
