#pragma once

// The version check at every connect and the update procedure after a
// refusal: the client's version text goes to the PBX's update service
// (UI_Update on AT_FILE_MANAGER, at the PBX address on the application's
// well-known port) over an update connection of its own, which exists only
// for one check or forced update. A refused version runs the descriptor's
// preparation step, asks the user (not after the waiting dialog, never in
// companion mode), downloads the installer and its detached signature,
// stores the installer, checks and starts it (Installer_Store,
// Installer_Start), and shows the descriptor's error text for any result
// but 6 (started). Update results: 1 the PBX refused the download, 4 the
// local file could not be prepared or written, 5 not verified or not
// started, 6 started.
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

// The administrator program's update: download, check and start its
// installer; no version check, preparation, question or error text. True
// whatever the result; false, with "Unable to create
// ClientUpdateConnection\n", when the PBX could not be reached or a call
// failed. Raises nothing.
bool forced_update(ESL_UINT32 server_address, Update_Info& info);
