#pragma once

// Private: the file-backed registry hives.
//
// Layout on disk. A hive is a folder:
//   HKEY_CURRENT_USER  $QV_REGISTRY_HKCU, else
//                      $XDG_CONFIG_HOME/Kovrin/registry/HKEY_CURRENT_USER
//   HKEY_LOCAL_MACHINE $QV_REGISTRY_HKLM, else
//                      $XDG_CONFIG_HOME/Kovrin/registry/HKEY_LOCAL_MACHINE
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute). Every key
// is a folder below its parent's folder. A folder's name is the key name
// folded to lower case (ASCII) with every byte other than a-z, 0-9, '_',
// '-' and blank written as %XX (upper-case hex), so "Software\Kovrin" is
// software/kovrin, names compare without case, and no name can climb out
// of the hive ('.' and '/' are always escaped). Each key folder may hold:
//   key.reg   the key's name and values (below); missing = no values
//   .lock     taken with flock() around every read-modify-write
//   .key.reg.<pid>.<tid>  a new key.reg while it is written
// These names cannot clash with subkey folders, which never hold '.'.
//
// key.reg is text, one record per line:
//   QVREG1                              first line, the format
//   key <name>                          the key's name as created
//   value <name> <type> <data>          one line per value
// <name> keeps bytes 0x21-0x7E except '%' and '@' and writes every other
// byte as %XX; the name "@" alone is the default (empty) value name.
// <type> is the REG_* number in decimal; <data> the value's bytes in
// lower-case hex, or "-" when empty. Value names compare without case (ASCII).
// A file that does not read as this format makes the key ERROR_BADKEY and
// is never overwritten.
//
// Writes go to the temporary file, which is flushed to disk and renamed over
// key.reg, so readers (which take no lock) see the old or the new file whole.
// A hive is read-only when its folder or the key's folder has no owner write
// permission or the file system refuses the write: writes then answer
// ERROR_ACCESS_DENIED.

#include "qvplatform/win_types.h"

#include <string>
#include <vector>

namespace qvregistry
{

struct Value
{
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// A key's place: its hive folder and the folder names below it.
struct KeyPath
{
    std::string hive;
    std::vector<std::string> folders;
    std::string folder() const;
};

// The hive folder of a predefined root key; empty for roots not kept.
std::string hive_folder(HKEY root);

// Splits a subkey at '\' into folder names (empty parts are skipped).
// ERROR_INVALID_PARAMETER for a part longer than 255 characters.
LSTATUS folder_names(const char* sub_key, std::vector<std::string>* names, std::vector<std::string>* originals);

// Creates missing keys along the path; *created tells whether the last one
// is new.
LSTATUS create_key(const KeyPath& parent, const std::vector<std::string>& folders,
                   const std::vector<std::string>& originals, bool* created);
// ERROR_SUCCESS when every key of the path exists, else ERROR_FILE_NOT_FOUND.
LSTATUS key_exists(const KeyPath& path);

LSTATUS read_value(const KeyPath& key, const char* name, Value* value);
LSTATUS write_value(const KeyPath& key, const Value& value);

} // namespace qvregistry
