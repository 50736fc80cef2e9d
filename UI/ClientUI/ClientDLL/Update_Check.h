#pragma once

// The version check at every connect: the client's version text goes to
// the PBX's update service (UI_Update on AT_FILE_MANAGER, at the PBX
// address on the application's well-known port) over an update connection
// of its own, which exists only for the check.
//
// Thread: the connecting thread, under the connection holder's lock.

#include <memory>

#include "ESL_Config.h"
#include "IPC_UI_Update.h"
#include "WinTCPClientConnection.h"

class Update_Info;

// The update connection and its proxy; destruction destroys the proxy,
// then closes the connection. Raises what the connect raises.
class ClientUpdateConnection final
{
public:
    explicit ClientUpdateConnection(ESL_UINT32 server_address);
    ~ClientUpdateConnection();

    UI_Update_Proxy& proxy() { return *proxy_; }

    ClientUpdateConnection(const ClientUpdateConnection&) = delete;
    ClientUpdateConnection& operator=(const ClientUpdateConnection&) = delete;

private:
    std::unique_ptr<WinTCPClientConnection> connection_;
    std::unique_ptr<UI_Update_Proxy> proxy_;
};

// Asks the PBX at server_address (host order) whether the descriptor's
// version may connect, under the update time-out, and writes the verdict
// into compatible (true first). A refused version then goes to the
// update procedure, which still answers incompatible. False, with
// "Unable to create ClientUpdateConnection\n" on the debugger output and
// compatible as it was, when the PBX could not be asked. Raises nothing.
bool update_if_incompatible(ESL_UINT32 server_address, Update_Info& info, bool& compatible);
