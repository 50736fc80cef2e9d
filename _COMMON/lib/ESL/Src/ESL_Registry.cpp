/*
 * Reads and writes single string and 32-bit values under a registry key, opening and closing the
 * key within each call. Both writers go through write_value, which creates a missing key. Both
 * readers empty their result first and return false when the key or value can't be read. A value
 * of another type is reported through ESL_Debug_Printf but still returned if it fits the buffer.
 */
#include "ESL_Registry.h"

#include "ESL_Assert.h"

#include "qvplatform/win_registry.h"

#include <string.h>

namespace
{

bool write_value(const char* name, DWORD type, const BYTE* data, DWORD size, HKEY root,
                 const char* subkey)
{
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, subkey, 0, 0, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, 0, &key,
                        &disposition) != ERROR_SUCCESS)
        return false;
    bool stored = RegSetValueExA(key, name, 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return stored;
}

} // namespace

bool ESL_Registry::write_string(const char* name, const char* text, HKEY root, const char* subkey)
{
    // The stored size counts the NUL: "hello" is written as 6 bytes.
    return write_value(name, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1, root, subkey);
}

bool ESL_Registry::write_dword(const char* name, ESL_UINT32 value, HKEY root, const char* subkey)
{
    return write_value(name, REG_DWORD, (const BYTE*)&value, sizeof(value), root, subkey);
}

bool ESL_Registry::read_string(const char* name, ESL_String& text, HKEY root, const char* subkey)
{
    text.reset();
    HKEY key = 0;
    if (RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    char buffer[1024];
    DWORD type = 0;
    // On input size is the room in the buffer, on return the bytes stored; a value above 1024
    // bytes fails the query.
    DWORD size = sizeof(buffer);
    bool read = RegQueryValueExA(key, name, 0, &type, (LPBYTE)buffer, &size) == ERROR_SUCCESS;
    if (!read)
        ESL_Debug_Printf("Failed to read the registry key %s", name);
    else if (type != REG_SZ)
        ESL_Debug_Printf("Invalid type of registry key %s -> %d inplace of %d\n", name, (int)type, 1);
    RegCloseKey(key);
    if (read)
    {
        // The stored bytes need not end with a NUL (another type, or a
        // string stored without it): always end the text inside the buffer.
        buffer[size < sizeof(buffer) ? size : sizeof(buffer) - 1] = '\0';
        text = buffer;
    }
    return read;
}

bool ESL_Registry::read_dword(const char* name, ESL_UINT32& value, HKEY root, const char* subkey)
{
    value = 0;
    HKEY key = 0;
    if (RegOpenKeyExA(root, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    // Starts at 0 because a shorter value fills only its first bytes: "ab" takes 3 bytes with its
    // NUL, and the fourth stays 0.
    ESL_UINT32 bytes = 0;
    DWORD type = 0;
    DWORD size = sizeof(bytes);
    bool read = RegQueryValueExA(key, name, 0, &type, (LPBYTE)&bytes, &size) == ERROR_SUCCESS;
    if (read && type != REG_DWORD)
        ESL_Debug_Printf("Invalid type of registry key %s -> %d inplace of %d\n", name, (int)type, 4);
    RegCloseKey(key);
    // After a failed query the buffer's contents are undefined: keep 0.
    if (read)
        value = bytes;
    return read;
}
