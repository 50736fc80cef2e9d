#include "Installer_Start.h"

#include <filesystem>
#include <system_error>

#include "ESL_Assert.h"
#include "Installer_Store.h"
#include "Update_Master.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_process.h"
#include "qvplatform/win_registry.h"

namespace
{
namespace fs = std::filesystem;

const char* const keyring_value = "UpdateKeyring";
const char* const default_keyring = "update-keyring.gpg";

std::string Keyring_Setting(const char* version)
{
    const std::string key = std::string("Software\\Kovrin\\QVOR\\") + (version ? version : "");
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::string();
    char value[MAX_PATH + 1] = {};
    DWORD size = sizeof(value) - 1;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExA(opened, keyring_value, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::string();
    return std::string(value);
}

bool Check_Signature(const std::string& path, const unsigned char* signature, ESL_UINT32 length,
                     const char* version)
{
    const std::string keyring = Installer_Start::keyring_path(version);
    if (keyring.empty() || signature == nullptr || length == 0)
        return false;
    const std::string signature_path = path + ".sig";
    if (!Installer_Store::write_file(signature_path, signature, length))
        return false;
    const bool good = QvVerifyDetachedSignature(path.c_str(), signature_path.c_str(), keyring.c_str()) != FALSE;
    std::error_code ignored;
    fs::remove(signature_path, ignored);
    return good;
}

} // namespace

namespace Installer_Start
{

std::string keyring_path(const char* version)
{
    std::string keyring = Keyring_Setting(version);
    if (keyring.empty())
    {
        const std::string executable = Current_Executable_Path();
        if (executable.empty())
            return std::string();
        keyring = fs::path(executable).parent_path().string() + "/" + default_keyring;
    }
    std::error_code error;
    if (keyring[0] != '/' || !fs::is_regular_file(keyring, error))
        return std::string();
    return keyring;
}

int verify_and_start(const Installer_Store::Stored& stored, const unsigned char* signature,
                     ESL_UINT32 signature_length, const char* version)
{
    std::error_code error;
    if (!fs::exists(stored.temporary, error))
    {
        ESL_Debug_Printf("File %s doesn't exist.\n", stored.temporary.c_str());
        return 4;
    }
    if (!Check_Signature(stored.temporary, signature, signature_length, version))
    {
        fs::remove(stored.temporary, error);
        return 5;
    }
    fs::rename(stored.temporary, stored.path, error);
    if (error)
    {
        std::error_code ignored;
        fs::remove(stored.temporary, ignored);
        return 4;
    }
    fs::permissions(stored.path, fs::perms::owner_exec, fs::perm_options::add, error);
    if (error)
        return 5;
    DWORD process = 0;
    if (!QvStartProcess(stored.path.c_str(), &process))
    {
        ESL_Debug_Printf("CreateProcess error %d\n", static_cast<int>(GetLastError()));
        return 5;
    }
    return 6;
}

} // namespace Installer_Start
