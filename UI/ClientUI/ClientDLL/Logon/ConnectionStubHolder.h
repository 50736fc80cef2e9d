#pragma once

// The library's one logical connection to one PBX: the PBX address with
// its table of application connections, the proxies of the gate
// interfaces while the connection counts as alive, and the lock that
// serialises every request of the client program.
//
// One object per process (instance(), null when there is none). CLC_Create
// builds it, CLC_Destroy takes it down; both run when no other thread uses
// the connection exports. Every request runs the gate-request frame:
//
//   bool alive = Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies& gate) {
//       value = gate.client_gate().Dial(&info);
//   });
//
// or, where a frame differs, holds the lock itself and calls the pieces:
//
//   ConnectionStubHolder* holder = ConnectionStubHolder::instance();
//   Holder_Lock lock(holder->lock());
//   if (holder->is_alive()) { Request_Timeout_Guard timeout(Request_Timeout::request); ... }
//
// Lock order: this lock, then a client connection's call lock, then a
// socket's locks. The lock is re-entrant. A Gate_Proxies reference is valid
// only while its user holds the lock. A wait for it that its thread's cancel
// event may end (CLC_RestoreConnection) ends the owner's call in flight on
// the way (Holder_Mutex::acquire_unless_cancelled).
//
// Loss: any ESL_Exception of a gate call declares the whole connection lost
// (connection_lost): gate proxies, companion registration, every
// application connection and the notification channel go, and one
// DLLMSG_CONNECTION_LOST is posted. A notification channel that the PBX
// closes unasked is reported the same way, once.

#include <atomic>
#include <memory>

#include "Companion_Registration.h"
#include "ESL_Assert.h"
#include "ESL_Config.h"
#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "Holder_Mutex.h"
#include "IPC_Client2UI.h"
#include "IPC_ClientGate.h"
#include "Request_Timeout.h"

class Application_Connections;
class XRPC_Connection;

typedef ESL_Guard<Holder_Mutex> Holder_Lock;

// The four gate proxies, all on the one client connection of
// AT_CLIENT_GATE, which they do not own. Built in this order and destroyed
// in the reverse order.
class Gate_Proxies final
{
public:
    explicit Gate_Proxies(XRPC_Connection* connection);

    ClientGate_Proxy& client_gate() { return client_gate_; }
    ClientGate_Blocks_Proxy& blocks() { return blocks_; }
    IMS_Node_Proxy& ims_node() { return ims_node_; }
    CallLog_Proxy& call_log() { return call_log_; }

    Gate_Proxies(const Gate_Proxies&) = delete;
    Gate_Proxies& operator=(const Gate_Proxies&) = delete;

private:
    ClientGate_Proxy client_gate_;
    ClientGate_Blocks_Proxy blocks_;
    IMS_Node_Proxy ims_node_;
    CallLog_Proxy call_log_;
};

class ConnectionStubHolder final
{
public:
    // The instance or null; never creates one. Read without a lock.
    static ConnectionStubHolder* instance();

    // A new holder for server_address (IPv4, host order), not connected.
    // Asserts that none exists. May raise what building the table raises.
    static void create(ESL_UINT32 server_address);
    // DestroyConnectionStubHolder: takes the instance away under its lock,
    // then destroys it outside. Leaves the notification channel alone. With
    // no instance it prints a line and returns.
    static void destroy_instance();

    Holder_Mutex& lock() { return lock_; }

    // The table of application connections. Caller holds the lock (file
    // transfers document their own exception to this rule).
    Application_Connections& connections() { return *connections_; }

    // The gate proxies; ESL_Exception "ClientGate interface still not
    // created" when the connection is not alive. Caller holds the lock.
    Gate_Proxies& gate();

    // Takes the lock; whether the gate proxies exist.
    bool is_alive();

    // The loss handling (takes the lock): drops the gate proxies, the
    // companion registration, every application connection (table marked
    // stale) and the notification channel, then posts
    // DLLMSG_CONNECTION_LOST. Posts on every call; the frames call it only
    // after a failed gate call, and a lost connection makes no more calls.
    void connection_lost();

    // The connect sequence: version check, system controller (every
    // connection made anew, so the companion registration goes first), gate
    // proxies, Ping. Takes the lock. compatible is written by the version check
    // (true unless the PBX refused this client version). Never raises.
    bool establish_connect(bool& compatible);

    // The administrator program's forced update against the PBX address
    // (Admin_Update_Info, forced_update). Takes the lock; true once the
    // procedure ran to its end, false when the update connection failed.
    bool check_forced_update();

    // After an accepted log-on: the cookie handshake on a second connection
    // to the gate, that socket served by the notification servants, the
    // channel attached at the PBX. The caller holds the lock and handles
    // the errors (ESL_Exception); the answer is the PBX's.
    bool attach_notify_channel();

    // The companion-application registration, owned from here on (null
    // drops it). Caller holds the lock.
    void set_companion_registration(Companion_Registration* registration);
    Companion_Registration* companion_registration() const { return companion_registration_.get(); }

    ConnectionStubHolder(const ConnectionStubHolder&) = delete;
    ConnectionStubHolder& operator=(const ConnectionStubHolder&) = delete;

private:
    explicit ConnectionStubHolder(ESL_UINT32 server_address);
    ~ConnectionStubHolder();

    void drop_gate();

    Holder_Mutex lock_; // re-entrant; guards everything below
    std::unique_ptr<Application_Connections> connections_;
    std::unique_ptr<Gate_Proxies> gate_;
    std::unique_ptr<Companion_Registration> companion_registration_;

    static std::atomic<ConnectionStubHolder*> instance_;
};

// "CLC Exception: %s\n" with the error's text on the debugger output.
void Print_CLC_Exception(const ESL_Exception& error);
// "ERROR: ConnectionStub is not created !!!!!" on the debugger output.
void Print_No_ConnectionStub();

// The common frame of a gate request, from any thread of the client
// program: no holder prints Print_No_ConnectionStub and answers false;
// otherwise, under the holder lock, when the connection is alive, call
// runs with the proxies under the time-out (Request_Timeout::none sets
// none); an ESL_Exception from it is printed and declares the connection
// lost. The answer is whether the connection is alive at the end. Other
// exceptions pass (none of the library's own are of another family).
template <class Call> bool Run_Gate_Request(Request_Timeout timeout, Call&& call)
{
    ConnectionStubHolder* holder = ConnectionStubHolder::instance();
    if (!holder)
    {
        Print_No_ConnectionStub();
        return false;
    }
    Holder_Lock guard(holder->lock());
    if (holder->is_alive())
    {
        try
        {
            Request_Timeout_Guard time_out(timeout);
            call(holder->gate());
        }
        catch (const ESL_Exception& error)
        {
            Print_CLC_Exception(error);
            holder->connection_lost();
        }
    }
    return holder->is_alive();
}
