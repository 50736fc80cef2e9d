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
//   id <hex>                            the key's identity (below)
//   value <name> <type> <data>          one line per value
// <name> keeps bytes 0x21-0x7E except '%' and '@' and writes every other
// byte as %XX; the name "@" alone is the default (empty) value name.
// <type> is the REG_* number in decimal; <data> the value's bytes in
// lower-case hex, or "-" when empty. Value names compare without case (ASCII).
// A file that does not read as this format makes the key ERROR_BADKEY and
// is never overwritten. The id is 32 random lower-case hex digits given when
// the key is made: a handle remembers it, so a key deleted and made again
// under the same name is another key to handles opened before (keys made
// before ids existed have none and are told apart only by existence).
//
// Writes go to the temporary file, which is renamed over key.reg, so readers
// (which take no lock) and other processes see the old or the new file whole
// as soon as the write returns. The fsync calls for power loss are batched
// (RegistrySync.h).
// A new key is made whole as .new.<pid>.<tid> in its parent and renamed into
// place; a deleted key is renamed to .deleted.<pid>.<tid>.<n> in its parent
// and then removed, so other processes see a key whole or not at all.
// A writer killed before its rename leaves its temporary behind; opening a
// key removes the temporaries in the key's folder whose writer no longer
// runs.
// Locks: a value change holds the key's lock; making a sub-key holds the
// parent's; deleting a key or its contents holds the key's (so no sub-key
// appears meanwhile). Whoever takes a lock checks afterwards that the key
// is still in its place, as it may have been deleted while waiting. A
// process holds one lock at a time.
// A hive is read-only when its folder or the key's folder has no owner write
// permission or the file system refuses the write: writes then answer
// ERROR_ACCESS_DENIED.

#include "qvplatform/win_types.h"

#include <optional>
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
    // Set for a key reached through an open handle: the key's id when it
    // was opened ("" for a key without one). A key at the place with
    // another id answers ERROR_KEY_DELETED. Unset: any key at the place.
    std::optional<std::string> id;
    std::string folder() const;
};

struct SubKey
{
    std::string name; // as created
    ULONGLONG last_write = 0; // FILETIME units
};

// What a key holds: its sub-keys in a stable order (names compared without
// case) and its values in the order they were first written.
struct KeyContents
{
    std::vector<SubKey> sub_keys;
    std::vector<Value> values;
    ULONGLONG last_write = 0; // FILETIME units
};

// The hive folder of a predefined root key; empty for roots not kept.
std::string hive_folder(HKEY root);

// Splits a subkey at '\' into folder names (empty parts are skipped).
// ERROR_INVALID_PARAMETER for a part longer than 255 characters.
LSTATUS folder_names(const char* sub_key, std::vector<std::string>* names, std::vector<std::string>* originals);

// Creates missing keys along the path; *created tells whether the last one
// is new; *key is the key reached, with its id.
LSTATUS create_key(const KeyPath& parent, const std::vector<std::string>& folders,
                   const std::vector<std::string>& originals, bool* created, KeyPath* key);
// Fills in the id of an existing key; ERROR_FILE_NOT_FOUND when a key of
// the path is missing.
LSTATUS open_key(KeyPath* path);
// ERROR_SUCCESS while the key is the one the path names (ERROR_KEY_DELETED
// otherwise).
LSTATUS check_key(const KeyPath& key);

LSTATUS read_value(const KeyPath& key, const char* name, Value* value);
LSTATUS write_value(const KeyPath& key, const Value& value);
// ERROR_FILE_NOT_FOUND when the key has no such value.
LSTATUS delete_value(const KeyPath& key, const char* name);

// Deletes the key; with_sub_keys false refuses (ERROR_ACCESS_DENIED) a key
// that has sub-keys. A root (no folders) is never deleted.
LSTATUS delete_key(const KeyPath& key, bool with_sub_keys);
// Deletes every sub-key and value of the key, which stays.
LSTATUS delete_contents(const KeyPath& key);

LSTATUS list_key(const KeyPath& key, KeyContents* contents);

// Everything written so far on disk (RegFlushKey).
LSTATUS flush_key(const KeyPath& key);

} // namespace qvregistry
