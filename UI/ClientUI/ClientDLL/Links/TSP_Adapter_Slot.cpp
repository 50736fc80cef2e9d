#include "TSP_Adapter_Slot.h"

#include "ESL_Assert.h"
#include "TSP_Adapter.h"

std::atomic<TSP_Adapter_Slot*> TSP_Adapter_Slot::instance_{nullptr};

TSP_Adapter_Slot* TSP_Adapter_Slot::instance()
{
    return instance_.load(std::memory_order_acquire);
}

TSP_Adapter_Slot::TSP_Adapter_Slot()
{
    ESL_ASSERT(!instance());
    instance_.store(this, std::memory_order_release);
}

TSP_Adapter_Slot::~TSP_Adapter_Slot()
{
    // The adapter's threads may still look for it while it goes.
    set(nullptr);
    instance_.store(nullptr, std::memory_order_release);
}

void TSP_Adapter_Slot::set(TSP_Adapter* adapter)
{
    ESL_Auto_Ptr<TSP_Adapter> previous;
    {
        ESL_Guard<ESL_Thread_Mutex> guard(lock_);
        if (adapter == adapter_.get())
            return;
        previous = adapter_.release();
        adapter_ = adapter;
    }
}
