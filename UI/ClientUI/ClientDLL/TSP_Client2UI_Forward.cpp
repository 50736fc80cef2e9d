#include "TSP_Client2UI_Forward.h"

#include "Library_Globals.h"
#include "TSP_Adapter.h"

void TSP_Client2UI_Forward::forward(const std::function<void(Client2UI&)>& call)
{
    (void)call;
    Library_Globals* globals = Library_Globals::instance();
    if (!globals)
        return;
    TSP_Adapter_Access access(*globals);
    if (!access.get())
        return;
    // The adapter has no back connection to the provider yet; the provider
    // link adds it, with the Client2UI proxy that call is to run on, read
    // under the back connection's lock.
}

void TSP_Client2UI_Forward::drop_broken()
{
    // Nothing to give up while the adapter holds no back connection.
}
