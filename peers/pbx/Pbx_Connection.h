#pragma once

// One accepted connection of a stand-in application: its own thread reads
// call records from the socket and dispatches them with the application's
// modules, until the peer closes, an error occurs or it is stopped; then it
// closes the socket and is finished.
//
// A servant running on the connection's thread may ask for the connection
// to be handed over after the current reply (the client gate's cookie
// connection): the thread then stops reading, keeps the socket open and
// passes it to the hand-over target; the connection is finished without a
// close.
//
// Construct, then start() (once the owner counts the connection, so that
// a reply never precedes it); stop() from any thread; destroy from the
// owner's thread (stops and waits).

#include <functional>
#include <memory>

#include "ESL_Event.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "XRPC_TCP_Server.h"

class TCP_Socket;

// The state of a client's session on one connection, kept by the
// servants of that connection (they all run on its thread).
struct Pbx_Session
{
    int user = -1;              // fixture user index once logged on
    unsigned client_id = 0;     // the TID hash handed out at log-on
};

class Pbx_Connection final : public ESL_Thread
{
public:
    using Hand_Over = std::function<void(std::unique_ptr<TCP_Socket>)>;

    // socket: owned from here on; modules: the application's, outliving the
    // connection; finished_event is set when the thread ends. A client that
    // sends nothing for idle_seconds is closed (its socket wait times out).
    Pbx_Connection(TCP_Socket* socket, const XRPC_Module_List* modules, ESL_Event* finished_event,
                   unsigned idle_seconds = 60);
    ~Pbx_Connection() override;

    bool finished();
    // True when the connection ended by handing its socket over.
    bool handed_over();

    // The connection whose thread calls (null on any other thread).
    static Pbx_Connection* current();
    // On the connection's own thread: after this reply, give the socket to
    // target instead of reading on.
    void hand_over_after_reply(Hand_Over target);

    Pbx_Session& session() { return session_; }

    // The socket's ends as accepted (host order).
    ESL_UINT32 peer_address() const { return peer_address_; }
    ESL_UINT16 peer_port() const { return peer_port_; }
    ESL_UINT32 local_address() const { return local_address_; }
    ESL_UINT16 local_port() const { return local_port_; }

protected:
    void execute() override;

private:
    ESL_Thread_Mutex lock_; // guards finished_, handed_over_
    std::unique_ptr<TCP_Socket> socket_;
    const XRPC_Module_List* modules_;
    ESL_Event* finished_event_;
    const unsigned idle_seconds_;
    bool finished_ = false;
    bool handed_over_ = false;
    Hand_Over hand_over_; // connection thread only
    Pbx_Session session_; // connection thread only
    ESL_UINT32 peer_address_, local_address_;
    ESL_UINT16 peer_port_, local_port_;
};
