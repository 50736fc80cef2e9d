#pragma once

// Where a downloaded installer is stored, and storing it. The installer
// goes beside the running executable; when that folder cannot be written,
// into "Kovrin/Temp/" of the temporary folder ($XDG_CACHE_HOME). Bytes are
// written to a temporary name in the chosen folder ("<name>.<pid>.part",
// readable and writable by the user only) and keep it until the signature
// has been checked: only an accepted installer takes the installer's name
// (Installer_Start), so a refused download never replaces an earlier file.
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

// An installer written under its temporary name, and the name it takes
// once accepted; both empty when nothing could be written.
struct Stored
{
    std::string temporary;
    std::string path;
    bool empty() const { return temporary.empty(); }
};

// Stores the bytes under the temporary name of path, or, when path's folder
// cannot be written, of the same name in the fallback folder.
Stored store(const std::string& path, const unsigned char* data, ESL_UINT32 length);

// Writes the bytes to exactly this path (temporary name, then rename);
// false when that fails. The file is readable and writable by the user only.
bool write_file(const std::string& path, const unsigned char* data, ESL_UINT32 length);
} // namespace Installer_Store
