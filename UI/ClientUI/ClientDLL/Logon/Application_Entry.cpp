#include "Application_Entry.h"

#include "Application_Connections.h"
#include "ConnectionStubHolder.h"
#include "WinTCPClientConnection.h"
#include "XRPC_Errors.h"

Application_Entry::Application_Entry(ConnectionStubHolder* holder, t_app_type app) : holder_(holder), app_(app) {}

Application_Entry::~Application_Entry()
{
    if (holder_ != nullptr)
    {
        Holder_Lock lock(holder_->lock());
        holder_->connections().drop(app_);
    }
    connection_.reset();
}

XRPC_Connection* Application_Entry::connection()
{
    if (connection_)
        return connection_.get();
    if (holder_ == nullptr)
        throw XRPC_Communication_Error();
    Holder_Lock lock(holder_->lock());
    // After a loss the table has no system controller to look entries up
    // with; that is a communication error, not a broken invariant.
    if (!holder_->is_alive())
        throw XRPC_Communication_Error();
    connection_ = holder_->connections().take(app_);
    return connection_.get();
}
