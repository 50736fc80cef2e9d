// The registry calls over the file-backed hives (format and places in
// RegistryStore.h). Key handles are numbers of this process's own table,
// apart from the predefined root keys.

#include "qvplatform/win_registry.h"

#include "RegistryStore.h"

#include <string.h>

#include <memory>
#include <mutex>
#include <unordered_map>

using namespace qvregistry;

namespace
{
struct OpenKey
{
    KeyPath path;
    REGSAM access;
};

class KeyTable final
{
public:
    static KeyTable& instance()
    {
        static KeyTable* table = new KeyTable; // lives for the process
        return *table;
    }

    HKEY insert(OpenKey key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        uintptr_t value;
        do
        {
            value = next_;
            next_ = next_ + 4 >= 0x7FFFFF00u ? 0x10000 : next_ + 4;
        } while (keys_.count(value) != 0);
        keys_.emplace(value, std::move(key));
        return reinterpret_cast<HKEY>(value);
    }

    // The key of a handle: a predefined root (all access) or an open key.
    bool find(HKEY handle, OpenKey* key)
    {
        const std::string hive = hive_folder(handle);
        if (!hive.empty())
        {
            *key = OpenKey{KeyPath{hive, {}}, KEY_ALL_ACCESS};
            return true;
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == keys_.end())
            return false;
        *key = it->second;
        return true;
    }

    bool remove(HKEY handle)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return keys_.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
    }

private:
    std::mutex lock_;
    std::unordered_map<uintptr_t, OpenKey> keys_;
    uintptr_t next_ = 0x10000;
};

bool is_predefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}
} // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM sam, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition)
{
    if (result == nullptr || sub_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    if (!KeyTable::instance().find(key, &parent))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> folders, originals;
    LSTATUS rc = folder_names(sub_key, &folders, &originals);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool created = false;
    rc = create_key(parent.path, folders, originals, &created);
    if (rc != ERROR_SUCCESS)
        return rc;
    OpenKey opened{parent.path, sam};
    for (std::string& f : folders)
        opened.path.folders.push_back(std::move(f));
    *result = KeyTable::instance().insert(std::move(opened));
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM sam, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    if (!KeyTable::instance().find(key, &parent))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> folders, originals;
    LSTATUS rc = folder_names(sub_key, &folders, &originals);
    if (rc != ERROR_SUCCESS)
        return rc;
    OpenKey opened{parent.path, sam};
    for (std::string& f : folders)
        opened.path.folders.push_back(std::move(f));
    rc = key_exists(opened.path);
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = KeyTable::instance().insert(std::move(opened));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (is_predefined(key))
        return ERROR_SUCCESS;
    return KeyTable::instance().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    OpenKey open;
    if (!KeyTable::instance().find(key, &open))
        return ERROR_INVALID_HANDLE;
    if ((open.access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = value_name != nullptr ? value_name : "";
    value.type = type;
    if (size != 0)
        value.data.assign(data, data + size);
    return write_value(open.path, value);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size)
{
    if (reserved != nullptr || (data != nullptr && size == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (!KeyTable::instance().find(key, &open))
        return ERROR_INVALID_HANDLE;
    if ((open.access & KEY_QUERY_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    Value value;
    const LSTATUS rc = read_value(open.path, value_name != nullptr ? value_name : "", &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    const auto needed = static_cast<DWORD>(value.data.size());
    if (type != nullptr)
        *type = value.type;
    if (data == nullptr)
    {
        if (size != nullptr)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed)
    {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed != 0)
        memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}
