#pragma once

// One PBX application's client connection for one file transfer or
// listing. The connection is taken out of the connection holder's
// application-connection table on first use, under the holder's lock, so
// it belongs to this entry alone: neither another transfer's drop of the
// same slot nor the holder's loss handling (drop_all) can pull it from
// under a call. The end drops that application's slot, again under the
// lock (it is empty afterwards either way), and then closes the
// connection outside the lock.
//
// Lives on the stack of one export, on the caller's thread.

#include <memory>

#include "IPC_SystemTypes.h"

class ConnectionStubHolder;
class WinTCPClientConnection;
class XRPC_Connection;

class Application_Entry final
{
public:
    // holder: the connection holder, which outlives the entry (the file
    // exports run between CLC_Create and CLC_Destroy).
    Application_Entry(ConnectionStubHolder* holder, t_app_type app);
    ~Application_Entry();

    // The application's connection, made on first use. Without a holder,
    // or while the holder's connection is not alive, XRPC_Communication_Error
    // without touching the table; otherwise what the table raises.
    XRPC_Connection* connection();

    Application_Entry(const Application_Entry&) = delete;
    Application_Entry& operator=(const Application_Entry&) = delete;

private:
    ConnectionStubHolder* holder_;
    t_app_type app_;
    std::unique_ptr<WinTCPClientConnection> connection_;
};
