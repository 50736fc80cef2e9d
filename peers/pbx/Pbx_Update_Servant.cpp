#include "Pbx_Update_Servant.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Peer_Journal.h"
#include "Pbx_Services.h"
#include "Pbx_State.h"
#include "Pbx_Update.h"
#include "XRPC_Memory.h"

XRPC_Interface* Pbx_Update_Servant::create(XRPC_Dispatcher*)
{
    return new Pbx_Update_Servant;
}

bool Pbx_Update_Servant::CheckVersion(IPC_UI_Update::t_client_version* argument)
{
    Pbx_Services& services = Pbx_Services::get();
    const std::string version = argument->version ? argument->version : "";
    services.update->stall_point("UI_Update.CheckVersion", services.journal);
    const bool accepted = services.update->accepts(version);
    services.journal->write("AT_FILE_MANAGER call UI_Update.CheckVersion \"" +
                            Peer_Journal::printable(argument->version) + "\" -> " + (accepted ? "true" : "false"));
    return accepted;
}

void Pbx_Update_Servant::ReadFile(IPC_UI_Update::t_read_data* result, IPC_UI_Update::t_path* argument)
{
    Pbx_Services& services = Pbx_Services::get();
    const std::string name = argument->path ? argument->path : "";
    const std::string line =
        "AT_FILE_MANAGER call UI_Update.ReadFile \"" + Peer_Journal::printable(argument->path) + "\" -> ";

    services.update->stall_point("UI_Update.ReadFile", services.journal);
    if (services.update->read_fails())
    {
        services.journal->write(line + "false (injected)");
        result->ok = false;
        return;
    }
    const auto& files = services.state->fixture().files;
    const auto found = files.find(name);
    std::vector<char> bytes;
    bool ok = false;
    if (found != files.end())
    {
        std::ifstream in(found->second, std::ios::binary);
        if (in)
        {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            ok = !in.bad() && bytes.size() <= XRPC_MEM_MAX_SIZE;
        }
    }
    if (!ok)
    {
        services.journal->write(line + "not found");
        result->ok = false;
        return;
    }
    result->ok = true;
    result->data.length = static_cast<ESL_UINT32>(bytes.size());
    if (!bytes.empty())
    {
        // The skeleton's result holder frees the block after the reply.
        result->data.data = static_cast<unsigned char*>(XRPC_MemAlloc(bytes.size()));
        std::memcpy(result->data.data, bytes.data(), bytes.size());
    }
    services.journal->write(line + std::to_string(bytes.size()) + " bytes");
}
