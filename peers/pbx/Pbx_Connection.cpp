#include "Pbx_Connection.h"

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "Socket_Timeout.h"
#include "TCP_Socket.h"
#include "XRPC_Dispatcher.h"
#include "XRPC_TCP_Socket_Adapter.h"
#include "XRPC_TCP_Stream.h"

namespace
{
thread_local Pbx_Connection* current_connection = nullptr;
typedef ESL_Guard<ESL_Thread_Mutex> Lock;
} // namespace

Pbx_Connection::Pbx_Connection(TCP_Socket* socket, const XRPC_Module_List* modules, ESL_Event* finished_event,
                               unsigned idle_seconds)
    : ESL_Thread("Pbx_Connection"), socket_(socket), modules_(modules), finished_event_(finished_event),
      idle_seconds_(idle_seconds),
      peer_address_(socket->peer_address()), local_address_(socket->local_address()),
      peer_port_(socket->peer_port()), local_port_(socket->local_port())
{
}

Pbx_Connection::~Pbx_Connection()
{
    stop_and_wait();
}

bool Pbx_Connection::finished()
{
    Lock guard(lock_);
    return finished_;
}

bool Pbx_Connection::handed_over()
{
    Lock guard(lock_);
    return handed_over_;
}

Pbx_Connection* Pbx_Connection::current()
{
    return current_connection;
}

void Pbx_Connection::hand_over_after_reply(Hand_Over target)
{
    hand_over_ = std::move(target);
}

void Pbx_Connection::execute()
{
    current_connection = this;
    // Every wait of this thread on the socket, the one for the next call
    // above all, ends after the idle time.
    Socket_Timeout_Guard idle(static_cast<ESL_INT32>(idle_seconds_));
    {
        XRPC_Dispatcher dispatcher;
        try
        {
            for (ESL_UINT32 i = 0; i < modules_->size(); ++i)
                if ((*modules_)[i])
                    dispatcher.register_module((*modules_)[i]);
            XRPC_TCP_Socket_Adapter adapter(socket_.get());
            XRPC_TCP_Stream stream(&adapter);
            while (!is_stopping() && !hand_over_)
                dispatcher.dispatch(&stream);
        }
        catch (const ESL_Exception&)
        {
            // The peer closed, the stop, or a broken record: the end either way.
        }
        // The dispatcher releases the servants here, before the socket moves.
    }
    bool handed = false;
    if (hand_over_ && !is_stopping())
    {
        hand_over_(std::move(socket_));
        handed = true;
    }
    else
        socket_->close();
    {
        Lock guard(lock_);
        handed_over_ = handed;
        finished_ = true;
    }
    current_connection = nullptr;
    if (finished_event_)
        finished_event_->set();
}
