#include "XRPC_TCP_Server.h"

#include <stdarg.h>

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "ESL_Vformatter.h"
#include "Socket_Error.h"
#include "TCP_Socket.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Dispatcher.h"
#include "XRPC_TCP_Socket_Adapter.h"
#include "XRPC_TCP_Stream.h"
#include "qvplatform/win_errors.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

typedef ESL_Guard<ESL_Thread_Mutex> Lock;

namespace
{

// Failures of accept that pass: the process or the system is out of
// descriptors or buffer memory for a while (a flood of half-open
// connections), or a peer gave up before its connection was taken. The
// listener waits this long and accepts again.
bool accept_failure_passes(ESL_UINT32 code)
{
    return code == WSAEMFILE || code == WSAENOBUFS || code == WSAECONNABORTED;
}
const DWORD accept_retry_ms = 100;

} // namespace

// ---- connection ---------------------------------------------------------------

XRPC_TCP_Connection::XRPC_TCP_Connection(TCP_Socket* socket, const XRPC_Module_Def* def, ...)
    : ESL_Thread("XRPC_TCP_Connection"), socket_(socket), modules_(&own_modules_),
      peer_address_(socket->peer_address()), peer_port_(socket->peer_port())
{
    va_list args;
    va_start(args, def);
    for (const XRPC_Module_Def* d = def; d; d = va_arg(args, const XRPC_Module_Def*))
        own_modules_.push_back(d);
    va_end(args);
    start();
}

XRPC_TCP_Connection::XRPC_TCP_Connection(TCP_Socket* socket, const XRPC_Module_List* modules,
                                         ESL_Event* finished_event, std::vector<unsigned char> read_ahead)
    : ESL_Thread("XRPC_TCP_Connection"), socket_(socket), modules_(modules), finished_event_(finished_event),
      read_ahead_(std::move(read_ahead)), peer_address_(socket->peer_address()), peer_port_(socket->peer_port())
{
    start();
}

XRPC_TCP_Connection::~XRPC_TCP_Connection()
{
    stop_and_wait();
    delete socket_;
}

bool XRPC_TCP_Connection::finished()
{
    Lock guard(lock_);
    return finished_;
}

void XRPC_TCP_Connection::execute()
{
    ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "%pa:%d thread started\n", peer_address_,
                                        (int)peer_port_));
    XRPC_Dispatcher dispatcher;
    try
    {
        for (ESL_UINT32 i = 0; i < modules_->size(); ++i)
            if ((*modules_)[i])
                dispatcher.register_module((*modules_)[i]);
        XRPC_TCP_Socket_Adapter adapter(socket_);
        XRPC_TCP_Stream stream(&adapter);
        stream.give_read_ahead(read_ahead_);
        while (!is_stopping())
            dispatcher.dispatch(&stream);
    }
    catch (const ESL_Exception& e)
    {
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "%pa:%d ESL_Exception '%s'\n",
                                            peer_address_, (int)peer_port_, e.what()));
    }
    catch (...)
    {
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 0, "%pa:%d unexpected exception\n",
                                            peer_address_, (int)peer_port_));
    }
    {
        Lock guard(lock_);
        if (owns_socket_)
            socket_->close();
        finished_ = true;
        ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "%pa:%d thread stopped\n",
                                            peer_address_, (int)peer_port_));
    }
    if (finished_event_)
        finished_event_->set();
}

// ---- server -------------------------------------------------------------------

XRPC_TCP_Server::XRPC_TCP_Server(ESL_UINT16 port, const XRPC_Module_Def* const* definitions,
                                 ESL_UINT32 count, XRPC_Peer_Filter filter, ESL_UINT32 address)
    : ESL_Thread("XRPC_TCP_Server"), listen_socket_(new TCP_Socket(port, address, false)), connections_(false),
      connection_finished_(false), filter_(filter)
{
    try
    {
        for (ESL_UINT32 i = 0; i < count; ++i)
        {
            ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "%d, module to register 0x%x\n", (int)port,
                            (unsigned)(uintptr_t)definitions[i]);
            modules_.push_back(definitions[i]);
        }
        listen_socket_->listen();
    }
    catch (...)
    {
        delete listen_socket_;
        throw;
    }
    start();
}

XRPC_TCP_Server::~XRPC_TCP_Server()
{
    stop_and_wait();
    {
        Lock guard(lock_);
        for (ESL_UINT32 i = 0; i < connections_.size(); ++i)
            delete connections_[i];
        connections_.clear();
    }
    delete listen_socket_;
}

ESL_UINT16 XRPC_TCP_Server::port() const
{
    return listen_socket_->local_port();
}

void XRPC_TCP_Server::remove_finished()
{
    for (ESL_UINT32 i = 0; i < connections_.size(); ++i)
    {
        XRPC_TCP_Connection* c = connections_[i];
        if (c && c->finished())
        {
            connections_.remove(c);
            delete c; // its thread has only its own return left
            ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 3, "removed connection\n");
        }
    }
}

void XRPC_TCP_Server::add_connection(TCP_Socket* socket)
{
    Lock guard(lock_);
    XRPC_TCP_Connection* c;
    try
    {
        c = new XRPC_TCP_Connection(socket, &modules_, &connection_finished_);
    }
    catch (...)
    {
        delete socket;
        throw;
    }
    connections_.insert(c);
    remove_finished();
}

void XRPC_TCP_Server::execute()
{
    ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "listen thread started\n");
    try
    {
        for (;;)
        {
            if (is_stopping())
                break;
            // Wake for a connection, a stop, or a connection that ended and
            // is to be reaped now rather than at the next accept.
            HANDLE objects[2] = {stop_event().handle(), connection_finished_.handle()};
            const DWORD r = QvSocketWait(listen_socket_->handle(), QV_SOCKET_READABLE, 2, objects, INFINITE);
            if (r == WAIT_OBJECT_0 + 1)
            {
                Lock guard(lock_);
                remove_finished();
                continue;
            }
            // Readable, stopped or failed: accept takes a waiting connection at
            // once and otherwise reports the stop (closing the listening
            // socket) as its own cancel.
            TCP_Socket* accepted;
            try
            {
                accepted = listen_socket_->accept(-1, 0, 0, 0);
            }
            catch (const Socket_Error& e)
            {
                if (!accept_failure_passes(e.code()))
                    throw;
                ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 0,
                                "listen thread, accept failed, error %u, accepting again\n", e.code());
                stop_event().wait(accept_retry_ms);
                continue;
            }
            if (filter_ && !filter_(*accepted))
            {
                ESL_NO_FORMAT_CHECK(ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "%pa:%d connection refused\n",
                                                    accepted->peer_address(), (int)accepted->peer_port()));
                delete accepted; // closes it
                continue;
            }
            add_connection(accepted);
        }
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "listen thread, ESL_Exception '%s'\n", e.what());
    }
    catch (...)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 0, "listen thread, unexpected exception\n");
    }
    ESL_Debug_Print(XRPC_Debug_xrpc_tcp_srv(), 2, "listen thread stopped\n");
}

// ---- handle -------------------------------------------------------------------

void XRPC_Server_Handle::destroy()
{
    delete this;
}

ESL_UINT16 XRPC_Server_Handle::port()
{
    return server_->port();
}

XRPC_Server_Handle::~XRPC_Server_Handle()
{
    delete server_;
}

XRPC_Server_Handle* XRPC_Create_TCP_Server(ESL_UINT16 port, const XRPC_Module_Def* const* definitions,
                                           ESL_UINT32 count)
{
    XRPC_TCP_Server* server = new XRPC_TCP_Server(port, definitions, count);
    return new XRPC_Server_Handle(server);
}
