#pragma once

// XRPC over TCP, serving side: a listening server with one thread per
// accepted connection, and the connection thread that serves one socket.
//
// XRPC_TCP_Connection reads call records from its socket and dispatches
// them, one after another, on its own thread, with its own dispatcher (so
// each connection has its own servants). It runs until the peer closes, a
// transport or protocol error occurs, or it is asked to stop; then it
// closes its socket and is finished. Destroying it stops its thread and
// waits for it.
//
// XRPC_TCP_Server accepts connections on a port and keeps them; finished
// connections are deleted by the listening thread as soon as they end.
// Destroying the server stops the listening thread and every connection
// thread and closes all their sockets.

#include <vector>

#include "ESL_Config.h"
#include "ESL_Event.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "XRPC_Dispatcher.h"

class TCP_Socket;

typedef ESL_Pointer_Vector<const XRPC_Module_Def> XRPC_Module_List;

// Decides, on the listening thread, whether an accepted connection is
// served; a refused one is closed at once without being read.
typedef bool (*XRPC_Peer_Filter)(TCP_Socket& accepted);

class XRPC_TCP_Connection final : public ESL_Thread
{
public:
    // Serves an already connected socket (owned from here on) with the
    // listed modules; the list ends with a null pointer. The thread starts
    // at once. The creator deletes the connection.
    XRPC_TCP_Connection(TCP_Socket* socket, const XRPC_Module_Def* def, ...);
    // For a server: the server's module list (not owned, outlives the
    // connection); finished_event is set when the thread ends. read_ahead:
    // bytes of the socket that its previous reader had already taken
    // (XRPC_TCP_Stream::take_read_ahead), served first.
    XRPC_TCP_Connection(TCP_Socket* socket, const XRPC_Module_List* modules, ESL_Event* finished_event,
                        std::vector<unsigned char> read_ahead = {});
    ~XRPC_TCP_Connection() override;

    bool finished();

protected:
    void execute() override;

private:
    ESL_Thread_Mutex lock_;            // guards socket ownership and finished_
    TCP_Socket* socket_;
    bool owns_socket_ = true;
    XRPC_Module_List own_modules_;
    const XRPC_Module_List* modules_;
    ESL_Event* finished_event_ = nullptr;
    std::vector<unsigned char> read_ahead_;
    bool finished_ = false;
    ESL_UINT32 peer_address_;
    ESL_UINT16 peer_port_;
};

class XRPC_TCP_Server final : public ESL_Thread
{
public:
    // Bound to port (0: the system chooses) on address (IPv4, host order;
    // 0: any address), listening, its thread running. The definitions are
    // not owned and must outlive the server. Throws Socket_Error when the
    // port cannot be had. With a filter, only the connections it accepts
    // are served.
    XRPC_TCP_Server(ESL_UINT16 port, const XRPC_Module_Def* const* definitions, ESL_UINT32 count,
                    XRPC_Peer_Filter filter = nullptr, ESL_UINT32 address = 0);
    ~XRPC_TCP_Server() override;

    ESL_UINT16 port() const;

protected:
    void execute() override;

private:
    void add_connection(TCP_Socket* socket);
    void remove_finished(); // under lock_

    TCP_Socket* listen_socket_;
    ESL_Thread_Mutex lock_;                      // guards connections_
    ESL_Pointer_Vector<XRPC_TCP_Connection> connections_;
    XRPC_Module_List modules_;
    ESL_Event connection_finished_;              // auto-reset; wakes the listener to reap
    XRPC_Peer_Filter filter_;
};

// What the library holds of a server.
class XRPC_Server_Handle
{
public:
    explicit XRPC_Server_Handle(XRPC_TCP_Server* server) : server_(server) {}
    XRPC_Server_Handle(const XRPC_Server_Handle&) = delete;
    XRPC_Server_Handle& operator=(const XRPC_Server_Handle&) = delete;

    // Virtual slots in this order.
    virtual void destroy();            // deletes the handle and the server
    virtual ESL_UINT16 port();         // the listening socket's local port
    virtual ~XRPC_Server_Handle();

private:
    XRPC_TCP_Server* server_;
};

// A server for count module definitions on port (the library passes 0 and
// publishes port()). Throws Socket_Error when the port cannot be had.
XRPC_Server_Handle* XRPC_Create_TCP_Server(ESL_UINT16 port, const XRPC_Module_Def* const* definitions,
                                           ESL_UINT32 count);
