#pragma once

// Single values in the registry. Each call opens its own key and closes it
// again, so any thread may call them; they report failure by their result
// (reads also print a line on the debugger output, see below).

#include "ESL_Config.h"
#include "ESL_String.h"

#include "qvplatform/win_types.h"

struct ESL_Registry
{
    // Creates the subkey below root when needed and stores text as REG_SZ
    // (with its NUL).
    static bool write_string(const char* name, const char* text, HKEY root, const char* subkey);
    // The same with a REG_DWORD of 4 bytes.
    static bool write_dword(const char* name, ESL_UINT32 value, HKEY root, const char* subkey);

    // The value as text (empty first, so empty on failure). Values of up to
    // 1024 bytes are read; a longer one fails. A value of another type than
    // REG_SZ is still taken (with a message) and read as text up to its
    // first NUL; the text always ends inside the 1024 bytes.
    static bool read_string(const char* name, ESL_String& text, HKEY root, const char* subkey);
    // The value's bytes (at most 4) in value, 0 first. A value of up to 4
    // bytes of another type is taken with a message; a longer one fails.
    static bool read_dword(const char* name, ESL_UINT32& value, HKEY root, const char* subkey);
};
