#pragma once

// Where a downloaded installer is stored, and storing it. The installer
// goes beside the running executable; when that folder cannot be written,
// into "Kovrin/Temp/" of the temporary folder ($XDG_CACHE_HOME). Bytes are
// written to a temporary name in the chosen folder and then renamed over
// the installer's name, without the execute bit (that is set only once the
// signature has been checked).
//
// Thread: the connecting thread (the update procedure).

#include <string>

#include "ESL_Config.h"

namespace Installer_Store
{
// The installer path beside the executable: the executable's folder joined
// with local_name. Empty when the executable's path cannot be read, is
// empty or longer than 260 characters, or the joined path does not fit in
// 260 characters with its terminating zero (result 4).
std::string local_path(const char* local_name);

// Stores the bytes at path, or, when path's folder cannot be written, at
// the same name in the fallback folder; returns the path written, empty
// when neither could be written.
std::string store(const std::string& path, const unsigned char* data, ESL_UINT32 length);

// Writes the bytes to exactly this path (temporary name, then rename);
// false when that fails. The file is readable and writable by the user only.
bool write_file(const std::string& path, const unsigned char* data, ESL_UINT32 length);
} // namespace Installer_Store
