#pragma once

// The library's long-lived services of one process: where the server of
// the notification channel is kept, where the telephony-provider adapter
// is kept while this process holds the provider role, and the provider
// thread. Created by UDLL_Init and destroyed by UDLL_Fini (the client
// program's main thread); between the two, instance() is the object,
// before and after it is null.
//
// The library's folders below reach each service through its own
// instance() (Notify_Server_Slot, TSP_Adapter_Slot), which is there as
// long as these globals; the notification servant forwards through the
// provider link's forward, which these globals install for that time
// (Client2UI_impl::set_process_forward).
//
// Destruction: the provider thread is stopped and joined first, then the
// adapter goes, then the notification server.

#include <atomic>

#include "Notify_Server_Slot.h"
#include "TSP_Adapter_Slot.h"
#include "TSP_Provider_Thread.h"

class Library_Globals final
{
public:
    // The object between create() and destroy(), else null. Any thread.
    static Library_Globals* instance();

    // Builds the object and starts the provider thread, then publishes it.
    // An error while building (ESL_Exception) leaves nothing behind and the
    // pointer null, and reaches the caller. Asserts that none exists.
    static void create();
    // Takes the object down (order above), then clears the pointer. Nothing
    // when there is none.
    static void destroy();

    Notify_Server_Slot& notify_server() { return notify_server_; }
    TSP_Adapter_Slot& tsp_adapter() { return tsp_adapter_; }
    TSP_Provider_Thread& provider_thread() { return provider_thread_; }

    Library_Globals(const Library_Globals&) = delete;
    Library_Globals& operator=(const Library_Globals&) = delete;

private:
    Library_Globals();
    ~Library_Globals();

    Notify_Server_Slot notify_server_;
    TSP_Adapter_Slot tsp_adapter_;
    TSP_Provider_Thread provider_thread_;

    static std::atomic<Library_Globals*> instance_;
};
