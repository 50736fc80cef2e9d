#pragma once

// The stand-in's update service (UI_Update on AT_FILE_MANAGER's port):
// CheckVersion accepts the fixture's versions, ReadFile hands out the bytes
// of the fixture's files by name (no other file can be named). Journals
// every call. One servant per connection, on that connection's thread.

#include "IPC_UI_Update.h"

class Pbx_Update_Servant final : public UI_Update
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher* dispatcher);
    void on_release() override { delete this; }

    bool CheckVersion(IPC_UI_Update::t_client_version* argument) override;
    void ReadFile(IPC_UI_Update::t_read_data* result, IPC_UI_Update::t_path* argument) override;
};
