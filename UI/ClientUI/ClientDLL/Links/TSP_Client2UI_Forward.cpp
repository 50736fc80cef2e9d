#include "TSP_Client2UI_Forward.h"

#include "ESL_Config.h"
#include "IPC_Client2UI.h"
#include "TSP_Adapter.h"
#include "TSP_Adapter_Slot.h"

namespace
{

// The back connection the last forward of this thread went through (its
// serial number in the adapter); the notification channel has one thread.
thread_local ESL_UINT64 last_forward_serial = 0;

} // namespace

void TSP_Client2UI_Forward::forward(const std::function<void(Client2UI&)>& call)
{
    last_forward_serial = 0;
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        return;
    // Both locks are held for the call: the adapter cannot go and the back
    // connection cannot be replaced while the notification is on its way.
    TSP_Adapter_Access access(*slot);
    TSP_Adapter* adapter = access.get();
    if (!adapter)
        return;
    // A failed call leaves the serial for drop_broken.
    adapter->with_back_connection([&](Client2UI& provider) { call(provider); }, &last_forward_serial);
}

void TSP_Client2UI_Forward::drop_broken()
{
    const ESL_UINT64 serial = last_forward_serial;
    last_forward_serial = 0;
    if (serial == 0)
        return;
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        return;
    TSP_Adapter_Access access(*slot);
    if (access.get())
        access.get()->drop_back_connection(serial);
}
