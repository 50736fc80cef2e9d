#include "Update_Check.h"

#include <string.h>

#include "Application_Connections.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "IPC_UI_Update.h"
#include "QVOR_Update_Info.h"
#include "Request_Timeout.h"
#include "WinTCPClientConnection.h"

namespace
{

// After a refusal. The preparation step decides whether an update is
// offered; the download and the installer start are not part of this
// build, so the version stays refused whatever it answers.
bool Check(ClientUpdateConnection& connection, Update_Info& info)
{
    IPC_UI_Update::t_client_version version;
    // The proxy only reads the text.
    version.version = const_cast<char*>(info.version());
    if (connection.proxy().CheckVersion(&version))
        return true;
    ESL_UINT8 dialog_shown = 0;
    info.prepare(dialog_shown);
    return false;
}

} // namespace

ClientUpdateConnection::ClientUpdateConnection(ESL_UINT32 server_address)
    : connection_(new WinTCPClientConnection(server_address, AT_FILE_MANAGER, false)),
      proxy_(new UI_Update_Proxy(connection_.get()))
{
}

// The proxy goes first: its destructor still tells the connection.
ClientUpdateConnection::~ClientUpdateConnection()
{
    proxy_.reset();
    connection_.reset();
}

bool update_if_incompatible(ESL_UINT32 server_address, Update_Info& info, bool& compatible)
{
    compatible = true;
    try
    {
        // The value of a name that did not resolve: never connected to.
        if (server_address == 0xFFFFFFFFu)
            throw ESL_Exception("no PBX address");
        Request_Timeout_Guard timeout(Request_Timeout::update);
        ClientUpdateConnection connection(server_address);
        compatible = Check(connection, info);
    }
    catch (...)
    {
        ESL_Debug_Printf("Unable to create ClientUpdateConnection\n");
        return false;
    }
    return true;
}
