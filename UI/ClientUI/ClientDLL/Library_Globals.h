#pragma once

// The library's long-lived services of one process: the server of the
// notification channel, the telephony-provider adapter while this process
// holds the provider role, and the provider thread. Created by UDLL_Init
// and destroyed by UDLL_Fini (the client program's main thread); between
// the two, instance() is the object, before and after it is null.
//
//   if (Library_Globals* globals = Library_Globals::instance())
//       globals->set_notify_server(server);
//
// Destruction runs in the reverse order of the members: the provider thread
// is stopped and joined first, then the adapter goes, then the notification
// server.
//
// Threads: the notification server is set by the connection holder under
// its own lock. The adapter is set by the provider thread and read by the
// notification threads; it is reached only through TSP_Adapter_Access,
// which holds the adapter lock, so an adapter is never destroyed while a
// holder of an access uses it.

#include <atomic>

#include "ESL_Auto_Ptr.h"
#include "ESL_Guard.h"
#include "ESL_Thread_Mutex.h"
#include "TSP_Provider_Thread.h"

class TSP_Adapter;
class XRPC_TCP_Connection;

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

    // The notification-channel server, or null. Setting one (null included)
    // destroys the previous one, which closes its socket and ends its
    // thread; never call it from that server's own thread.
    XRPC_TCP_Connection* notify_server() const { return notify_server_.get(); }
    void set_notify_server(XRPC_TCP_Connection* server);

    // Takes the adapter (null removes it). The previous one is destroyed
    // after the adapter lock has been released, so that its threads can
    // finish what they do with it.
    void set_tsp_adapter(TSP_Adapter* adapter);

    TSP_Provider_Thread& provider_thread() { return provider_thread_; }

    Library_Globals(const Library_Globals&) = delete;
    Library_Globals& operator=(const Library_Globals&) = delete;

private:
    friend class TSP_Adapter_Access;

    Library_Globals();
    ~Library_Globals();

    ESL_Auto_Ptr<XRPC_TCP_Connection> notify_server_;
    ESL_Thread_Mutex adapter_lock_; // guards tsp_adapter_
    ESL_Auto_Ptr<TSP_Adapter> tsp_adapter_;
    TSP_Provider_Thread provider_thread_;

    static std::atomic<Library_Globals*> instance_;
};

// Scoped access to the provider adapter of the library's globals: holds
// the adapter lock for its lifetime, so keep it short and never wait in it
// for the provider thread. get() is null when there is no adapter.
class TSP_Adapter_Access final
{
public:
    explicit TSP_Adapter_Access(Library_Globals& globals)
        : guard_(globals.adapter_lock_), adapter_(globals.tsp_adapter_.get())
    {
    }

    TSP_Adapter* get() const { return adapter_; }

    TSP_Adapter_Access(const TSP_Adapter_Access&) = delete;
    TSP_Adapter_Access& operator=(const TSP_Adapter_Access&) = delete;

private:
    ESL_Guard<ESL_Thread_Mutex> guard_;
    TSP_Adapter* adapter_;
};
