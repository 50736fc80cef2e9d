#include "Update_Check.h"

#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "Application_Connections.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "IPC_UI_Update.h"
#include "Installer_Start.h"
#include "Installer_Store.h"
#include "QVOR_Update_Info.h"
#include "QVUILibU.h"
#include "Request_Timeout.h"
#include "WinTCPClientConnection.h"

namespace
{

// A decoded t_read_data, freed at the end of the scope.
class Read_Data final
{
public:
    Read_Data() = default;
    ~Read_Data() { IPC_UI_Update::t_read_data_Free(&data_); }
    IPC_UI_Update::t_read_data* get() { return &data_; }
    const IPC_UI_Update::t_read_data& operator*() const { return data_; }

    Read_Data(const Read_Data&) = delete;
    Read_Data& operator=(const Read_Data&) = delete;

private:
    IPC_UI_Update::t_read_data data_{};
};

void Read_File(ClientUpdateConnection& connection, const std::string& name, Read_Data& data)
{
    IPC_UI_Update::t_path path;
    // The proxy only reads the text.
    path.path = const_cast<char*>(name.c_str());
    connection.proxy().ReadFile(data.get(), &path);
}

// Download, check and start; the update result (1, 4, 5 or 6).
int Download_And_Start(ClientUpdateConnection& connection, Update_Info& info, const std::string& local_path)
{
    const std::string installer = info.installer_name().c_str();
    Read_Data data;
    Read_File(connection, installer, data);
    if (!(*data).ok)
        return 1;
    const Installer_Store::Stored stored =
        Installer_Store::store(local_path, (*data).data.data, (*data).data.length);
    if (stored.empty())
        return 4;
    // The signature beside it on the PBX; none means the file never runs.
    Read_Data signature;
    try
    {
        Read_File(connection, installer + ".sig", signature);
    }
    catch (...)
    {
        // Never checked, so never kept.
        std::error_code ignored;
        std::filesystem::remove(stored.temporary, ignored);
        throw;
    }
    const bool signed_file = (*signature).ok;
    return Installer_Start::verify_and_start(stored, signed_file ? (*signature).data.data : nullptr,
                                             signed_file ? (*signature).data.length : 0, info.version());
}

// After the version check: false when the version may not connect.
bool Check(ClientUpdateConnection& connection, Update_Info& info)
{
    IPC_UI_Update::t_client_version version;
    version.version = const_cast<char*>(info.version());
    if (connection.proxy().CheckVersion(&version))
        return true;
    ESL_UINT8 dialog_shown = 0;
    if (!info.prepare(dialog_shown))
        return false;
    // After the waiting dialog, and always in companion mode, nobody is asked.
    if (dialog_shown == 0 && !CMN_Is_DCX_Mode(nullptr))
    {
        if (info.ask(info.caption().c_str(), info.question().c_str()) != 6)
            return false;
    }
    const std::string local_path = Installer_Store::local_path(info.local_installer_name().c_str());
    const int result = local_path.empty() ? 4 : Download_And_Start(connection, info, local_path);
    if (result != 6)
        info.show_error(info.error_text(result).c_str());
    return false;
}

// The value of a name that did not resolve: never connected to.
void Require_Address(ESL_UINT32 server_address)
{
    if (server_address == 0xFFFFFFFFu)
        throw ESL_Exception("no PBX address");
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
        Require_Address(server_address);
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

bool forced_update(ESL_UINT32 server_address, Update_Info& info)
{
    try
    {
        Require_Address(server_address);
        Request_Timeout_Guard timeout(Request_Timeout::update);
        ClientUpdateConnection connection(server_address);
        const std::string local_path = Installer_Store::local_path(info.local_installer_name().c_str());
        // The outcome is not reported: nothing is shown, the answer is true.
        if (!local_path.empty())
            Download_And_Start(connection, info, local_path);
    }
    catch (...)
    {
        ESL_Debug_Printf("Unable to create ClientUpdateConnection\n");
        return false;
    }
    return true;
}
