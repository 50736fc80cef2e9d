#pragma once

// Where the process keeps its telephony-provider adapter while it holds the
// provider role: the provider thread sets it, the notification threads and
// the provider's servants read it. One object per process, kept by the
// library's globals, which build it before their provider thread and take
// it down after; instance() is the object in between, null before and
// after.
//
//   if (TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance())
//   {
//       TSP_Adapter_Access access(*slot);
//       if (TSP_Adapter* adapter = access.get()) ...
//   }
//
// Threads: the adapter is reached only through TSP_Adapter_Access, which
// holds the adapter lock, so an adapter is never destroyed while a holder
// of an access uses it.

#include <atomic>

#include "ESL_Auto_Ptr.h"
#include "ESL_Guard.h"
#include "ESL_Thread_Mutex.h"

class TSP_Adapter;

class TSP_Adapter_Slot final
{
public:
    // The object, else null. Any thread.
    static TSP_Adapter_Slot* instance();

    // Empty, and instance() from here on. Asserts that none exists.
    TSP_Adapter_Slot();
    // Destroys the adapter left, then clears instance().
    ~TSP_Adapter_Slot();

    // Takes the adapter (null removes it). The previous one is destroyed
    // after the adapter lock has been released, so that its threads can
    // finish what they do with it.
    void set(TSP_Adapter* adapter);

    TSP_Adapter_Slot(const TSP_Adapter_Slot&) = delete;
    TSP_Adapter_Slot& operator=(const TSP_Adapter_Slot&) = delete;

private:
    friend class TSP_Adapter_Access;

    ESL_Thread_Mutex lock_; // guards adapter_
    ESL_Auto_Ptr<TSP_Adapter> adapter_;

    static std::atomic<TSP_Adapter_Slot*> instance_;
};

// Scoped access to the adapter of the slot: holds the adapter lock for its
// lifetime, so keep it short and never wait in it for the provider thread.
// get() is null when there is no adapter.
class TSP_Adapter_Access final
{
public:
    explicit TSP_Adapter_Access(TSP_Adapter_Slot& slot) : guard_(slot.lock_), adapter_(slot.adapter_.get()) {}

    TSP_Adapter* get() const { return adapter_; }

    TSP_Adapter_Access(const TSP_Adapter_Access&) = delete;
    TSP_Adapter_Access& operator=(const TSP_Adapter_Access&) = delete;

private:
    ESL_Guard<ESL_Thread_Mutex> guard_;
    TSP_Adapter* adapter_;
};
