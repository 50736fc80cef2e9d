#pragma once

// The client library's connection to one XRPC server (a PBX application,
// the telephony service provider's notification port, the PBX notification
// channel): one TCP socket, its transport adapter and an XRPC client over
// it. Connected from construction to destruction; there is no reconnect
// inside. Destruction closes the socket.
//
// Any thread may call; calls are serialised (XRPC_TCP_Client).
//
// Every call in flight is listed with its thread and the cancel event its
// socket waits end on, so another thread can end it (cancel_calls_of): a
// thread of the client program without a cancel event of its own waits
// with one of this layer's for the call's duration. The calls of an
// ESL_Thread wait on its stop event, which stops the thread, so they are
// not listed.

#include <thread>

#include "ESL_Config.h"
#include "TCP_Socket.h"
#include "XRPC_Interface.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"

enum t_app_type : ESL_INT32;

class WinTCPClientConnection final : public XRPC_Connection
{
public:
    // Connects to address:port (host order) from a socket bound to any
    // address and port; reuse sets SO_REUSEADDR. The connect waits at most
    // the calling thread's Socket_Timeout and is cancelled by its stop
    // event; a failure leaves the constructor as Socket_Error.
    WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse);
    // The same to the well-known port of a PBX application type
    // (XRPC_Application_Port), without asking the system controller; the
    // log line names the application. Defined with the application
    // connections (it needs the application names).
    WinTCPClientConnection(ESL_UINT32 address, t_app_type app, bool reuse);

    void on_release() override {}
    // Logs "call(0x%x, hash 0x%x)" on "wconn" (level 2) and calls.
    int call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
             xdrproc args_routine, ESL_UINT32 flags) override;

    // Ends the calls in flight on the thread at once: their cancel event is
    // set, which shuts the socket's receiving side down (a socket waits
    // like a cancel of their own), so each fails with a communication
    // error. A thread with a cancel event of its own is cancelled through
    // it, as its owner would. Answers how many calls were cancelled.
    static int cancel_calls_of(std::thread::id thread);

    TCP_Socket& socket() { return socket_; }
    // Before socket() is released to another reader: the bytes read ahead
    // beyond the last reply, which belong to that reader.
    std::vector<unsigned char> take_read_ahead() { return client_.take_read_ahead(); }

private:
    // Connects; the log line names the peer as `name` when given, else by
    // its port.
    WinTCPClientConnection(ESL_UINT32 address, ESL_UINT16 port, bool reuse, const char* name);

    TCP_Socket socket_;
    XRPC_TCP_Socket_Adapter adapter_;
    XRPC_TCP_Client client_;
};

// The port of the PBX application of a type: 7100 + type. Tests move one
// application with the environment variable QV_APP_PORT_<type> (1-65535);
// any other value is ignored.
ESL_UINT16 XRPC_Application_Port(ESL_UINT32 app_type);
