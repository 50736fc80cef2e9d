#pragma once

// The telephony-provider server of the process that holds the provider
// role: exists exactly while this process holds it, owned by the
// process's TSP_Adapter_Slot. Created and destroyed by the provider thread.
//
// It serves the provider gate (module 0x47, TSP_Client_impl) on a port of
// the system's choice, to local peers of the same user only, and holds the
// one provider session: its servant and, once the provider has logged on,
// the back connection to the provider's notification server.
//
// Threads: the servant and back connection are replaced by the server's
// connection threads and read by the notification thread, which forwards
// through the back connection while holding the back lock; so a forward
// finds a whole back connection or none, and a back connection is never
// destroyed while a forward runs through it. Destruction (provider thread,
// after the adapter has left its slot) ends the server, and with it
// every serving thread, first.

#include "ESL_Auto_Ptr.h"
#include "ESL_Config.h"
#include "ESL_Guard.h"
#include "ESL_String.h"
#include "ESL_Thread_Mutex.h"
#include "TSP_BackConnect.h"

class Client2UI;
class TCP_Socket;
class TSP_Client_impl;
class XRPC_TCP_Server;

class TSP_Adapter final
{
public:
    // Listening and serving at once; Socket_Error when no port can be had.
    TSP_Adapter();
    // The server, then the servant (which drops the back connection), then
    // the back connection.
    ~TSP_Adapter();

    ESL_UINT16 port() const;

    // The servant of the provider session, or null. Setting one (null
    // included) destroys the previous one.
    TSP_Client_impl* client() const { return client_.get(); }
    void set_client(TSP_Client_impl* client);

    // Takes the back connection (null drops it). The previous one is
    // destroyed once no forward runs through it.
    void set_back_connection(TSP_BackConnect* back);
    // Whether one is held; for diagnostics and tests.
    bool has_back_connection();

    // Runs call with the back connection's proxy, holding the back lock,
    // when there is a back connection. *serial is the back connection's
    // serial number, written before the call (0 when there is none); an
    // error of the call passes through.
    template <class Call> void with_back_connection(Call&& call, ESL_UINT64* serial)
    {
        ESL_Guard<ESL_Thread_Mutex> guard(back_lock_);
        *serial = back_connection_.get() ? back_serial_ : 0;
        if (back_connection_.get())
            call(back_connection_->proxy());
    }
    // Drops the back connection when it is still the one of that serial
    // number (a forward through it failed), never a newer one.
    void drop_back_connection(ESL_UINT64 serial);

    TSP_Adapter(const TSP_Adapter&) = delete;
    TSP_Adapter& operator=(const TSP_Adapter&) = delete;

private:
    ESL_Auto_Ptr<XRPC_TCP_Server> server_;
    ESL_Auto_Ptr<TSP_Client_impl> client_;
    ESL_String text_; // not used
    ESL_Thread_Mutex back_lock_; // guards back_connection_ and back_serial_
    ESL_Auto_Ptr<TSP_BackConnect> back_connection_;
    ESL_UINT64 back_serial_ = 0;
};

// The provider server serves only peers on this host (loopback or an
// address of its own) whose socket belongs to the same user.
bool TSP_Peer_Accepted(TCP_Socket& accepted);
