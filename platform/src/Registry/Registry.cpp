// The registry calls over the file-backed hives (format and places in
// RegistryStore.h). Key handles are numbers of this process's own table,
// apart from the predefined root keys.

#include "qvplatform/win_registry.h"

#include "RegistryStore.h"

#include <string.h>

#include <algorithm>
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
            *key = OpenKey{KeyPath{hive, {}, std::nullopt}, KEY_ALL_ACCESS};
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

// The key sub_key names below an open key, found by place (any key there).
LSTATUS path_below(const OpenKey& open, LPCSTR sub_key, KeyPath* path)
{
    std::vector<std::string> folders, originals;
    const LSTATUS rc = folder_names(sub_key, &folders, &originals);
    if (rc != ERROR_SUCCESS)
        return rc;
    *path = open.path;
    if (folders.empty())
        return ERROR_SUCCESS; // the open key itself, with its identity
    path->id.reset();
    for (std::string& f : folders)
        path->folders.push_back(std::move(f));
    return ERROR_SUCCESS;
}

// Copies a name with its terminating zero into a buffer of *size characters.
LSTATUS copy_name(const std::string& text, LPSTR name, LPDWORD size)
{
    if (text.size() >= *size)
    {
        *size = static_cast<DWORD>(text.size() + 1);
        return ERROR_MORE_DATA;
    }
    memcpy(name, text.c_str(), text.size() + 1);
    *size = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

void set_filetime(ULONGLONG value, LPFILETIME time)
{
    if (time == nullptr)
        return;
    time->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// The open key of a handle that was opened with every right in access.
LSTATUS open_with(HKEY key, REGSAM access, OpenKey* open)
{
    if (!KeyTable::instance().find(key, open))
        return ERROR_INVALID_HANDLE;
    if ((open->access & access) != access)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// What the key of a handle opened with access holds.
LSTATUS contents_with(HKEY key, REGSAM access, KeyContents* contents)
{
    OpenKey open;
    const LSTATUS rc = open_with(key, access, &open);
    if (rc != ERROR_SUCCESS)
        return rc;
    return list_key(open.path, contents);
}

// Deletes the key sub_key names below an open key that still stands; with
// tree, all below it too.
LSTATUS delete_below(const OpenKey& open, LPCSTR sub_key, bool tree)
{
    LSTATUS rc = check_key(open.path);
    if (rc != ERROR_SUCCESS)
        return rc;
    KeyPath path;
    rc = path_below(open, sub_key, &path);
    if (rc != ERROR_SUCCESS)
        return rc;
    return delete_key(path, tree);
}

// Copies a value's data into a buffer of *size bytes; with no buffer, only
// says how large the data is.
LSTATUS copy_data(const Value& value, LPBYTE data, LPDWORD size)
{
    const auto needed = static_cast<DWORD>(value.data.size());
    if (data != nullptr && *size < needed)
    {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && needed != 0)
        memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Keys have no class.
LSTATUS no_class(LPSTR cls, LPDWORD cls_size)
{
    if (cls != nullptr && cls_size == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (cls != nullptr && *cls_size == 0)
        return ERROR_MORE_DATA;
    if (cls != nullptr)
        cls[0] = '\0';
    if (cls_size != nullptr)
        *cls_size = 0;
    return ERROR_SUCCESS;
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
    OpenKey opened{KeyPath{}, sam};
    rc = create_key(parent.path, folders, originals, &created, &opened.path);
    if (rc != ERROR_SUCCESS)
        return rc;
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
    rc = check_key(parent.path);
    if (rc != ERROR_SUCCESS)
        return rc;
    OpenKey opened{parent.path, sam};
    for (std::string& f : folders)
        opened.path.folders.push_back(std::move(f));
    rc = open_key(&opened.path);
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

LSTATUS RegFlushKey(HKEY key)
{
    OpenKey open;
    if (!KeyTable::instance().find(key, &open))
        return ERROR_INVALID_HANDLE;
    return flush_key(open.path);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    OpenKey open;
    const LSTATUS rc = open_with(key, KEY_SET_VALUE, &open);
    if (rc != ERROR_SUCCESS)
        return rc;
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
    LSTATUS rc = open_with(key, KEY_QUERY_VALUE, &open);
    if (rc != ERROR_SUCCESS)
        return rc;
    Value value;
    rc = read_value(open.path, value_name != nullptr ? value_name : "", &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != nullptr)
        *type = value.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    return copy_data(value, data, size);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name)
{
    OpenKey open;
    const LSTATUS rc = open_with(key, KEY_SET_VALUE, &open);
    if (rc != ERROR_SUCCESS)
        return rc;
    return delete_value(open.path, value_name != nullptr ? value_name : "");
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key)
{
    if (sub_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (!KeyTable::instance().find(key, &open))
        return ERROR_INVALID_HANDLE;
    return delete_below(open, sub_key, false);
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR sub_key)
{
    OpenKey open;
    const REGSAM needed = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | (sub_key == nullptr ? KEY_SET_VALUE : 0);
    const LSTATUS rc = open_with(key, needed, &open);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (sub_key == nullptr)
        return delete_contents(open.path);
    return delete_below(open, sub_key, true);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR cls,
                      LPDWORD cls_size, LPFILETIME last_write)
{
    if (name == nullptr || name_size == nullptr || reserved != nullptr || (cls != nullptr && cls_size == nullptr))
        return ERROR_INVALID_PARAMETER;
    KeyContents contents;
    LSTATUS rc = contents_with(key, KEY_ENUMERATE_SUB_KEYS, &contents);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (index >= contents.sub_keys.size())
        return ERROR_NO_MORE_ITEMS;
    const SubKey& sub = contents.sub_keys[index];
    rc = copy_name(sub.name, name, name_size);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = no_class(cls, cls_size);
    if (rc != ERROR_SUCCESS)
        return rc;
    set_filetime(sub.last_write, last_write);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size)
{
    if (name == nullptr || name_size == nullptr || reserved != nullptr || (data != nullptr && data_size == nullptr))
        return ERROR_INVALID_PARAMETER;
    KeyContents contents;
    LSTATUS rc = contents_with(key, KEY_QUERY_VALUE, &contents);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (index >= contents.values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = contents.values[index];
    rc = copy_name(value.name, name, name_size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != nullptr)
        *type = value.type;
    if (data_size == nullptr)
        return ERROR_SUCCESS;
    return copy_data(value, data, data_size);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD cls_size, LPDWORD reserved, LPDWORD sub_keys,
                         LPDWORD max_sub_key_length, LPDWORD max_class_length, LPDWORD values,
                         LPDWORD max_value_name_length, LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         LPFILETIME last_write)
{
    if (reserved != nullptr || (cls != nullptr && cls_size == nullptr))
        return ERROR_INVALID_PARAMETER;
    KeyContents contents;
    LSTATUS rc = contents_with(key, KEY_QUERY_VALUE, &contents);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = no_class(cls, cls_size);
    if (rc != ERROR_SUCCESS)
        return rc;
    size_t longest_key = 0, longest_name = 0, longest_data = 0;
    for (const SubKey& sub : contents.sub_keys)
        longest_key = std::max(longest_key, sub.name.size());
    for (const Value& value : contents.values)
    {
        longest_name = std::max(longest_name, value.name.size());
        longest_data = std::max(longest_data, value.data.size());
    }
    const auto set = [](LPDWORD out, size_t value) {
        if (out != nullptr)
            *out = static_cast<DWORD>(value);
    };
    set(sub_keys, contents.sub_keys.size());
    set(max_sub_key_length, longest_key);
    set(max_class_length, 0);
    set(values, contents.values.size());
    set(max_value_name_length, longest_name);
    set(max_value_length, longest_data);
    set(security_descriptor_size, 0);
    set_filetime(contents.last_write, last_write);
    return ERROR_SUCCESS;
}
