#include "Notify_Server_Slot.h"

#include "ESL_Assert.h"
#include "XRPC_TCP_Server.h"

std::atomic<Notify_Server_Slot*> Notify_Server_Slot::instance_{nullptr};

Notify_Server_Slot* Notify_Server_Slot::instance()
{
    return instance_.load(std::memory_order_acquire);
}

Notify_Server_Slot::Notify_Server_Slot()
{
    ESL_ASSERT(!instance());
    instance_.store(this, std::memory_order_release);
}

Notify_Server_Slot::~Notify_Server_Slot()
{
    server_ = nullptr;
    instance_.store(nullptr, std::memory_order_release);
}

void Notify_Server_Slot::set(XRPC_TCP_Connection* server)
{
    server_ = server;
}
