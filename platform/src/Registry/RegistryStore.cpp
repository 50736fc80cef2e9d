#include "RegistryStore.h"

#include "RegistrySync.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_registry.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace qvregistry
{
namespace
{
constexpr const char* k_format_line = "QVREG1";
constexpr const char* k_key_file = "key.reg";
constexpr const char* k_lock_file = ".lock";
constexpr size_t k_max_name = 255;

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const char* b)
{
    const size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

void append_hex_byte(std::string& out, unsigned char c, const char* digits)
{
    out += digits[c >> 4];
    out += digits[c & 15];
}

std::string folder_name_of(const std::string& name)
{
    std::string out;
    for (char raw : name)
    {
        const char c = fold(raw);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ')
            out += c;
        else
        {
            out += '%';
            append_hex_byte(out, static_cast<unsigned char>(c), "0123456789ABCDEF");
        }
    }
    return out;
}

std::string escape_name(const std::string& name)
{
    if (name.empty())
        return "@";
    std::string out;
    for (char ch : name)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x21 && c <= 0x7E && c != '%' && c != '@')
            out += ch;
        else
        {
            out += '%';
            append_hex_byte(out, c, "0123456789ABCDEF");
        }
    }
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape_name(const std::string& text, std::string* name)
{
    name->clear();
    if (text == "@")
        return true;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            *name += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        *name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return !name->empty();
}

bool parse_hex(const std::string& text, std::vector<BYTE>* data)
{
    data->clear();
    if (text == "-")
        return true;
    if (text.size() % 2 != 0)
        return false;
    data->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        data->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

std::vector<std::string> split_blanks(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= line.size())
    {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct KeyFile
{
    std::string key_name;
    std::string id;
    std::vector<Value> values;
};

bool is_hex(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (hex_digit(c) < 0)
            return false;
    return true;
}

std::string new_key_id()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof(bytes))
    {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got < sizeof(bytes))
    {
        // No entropy source: still unique enough to tell keys of one place apart.
        static std::atomic<unsigned> counter{0};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long long parts[2] = {
            static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec),
            (static_cast<unsigned long long>(getpid()) << 32) | counter.fetch_add(1)};
        memcpy(bytes, parts, sizeof(bytes));
    }
    std::string out;
    for (unsigned char b : bytes)
        append_hex_byte(out, b, "0123456789abcdef");
    return out;
}

LSTATUS error_of_errno(int err)
{
    switch (err)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
    case EIO:
        return ERROR_CANTWRITE;
    case ENAMETOOLONG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_CANTWRITE;
    }
}

bool is_folder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder we may change: the owner write bit is set (checked by hand, as
// the file system lets a privileged user write anyway) and the system agrees.
bool writable(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & S_IWUSR) != 0 && access(path.c_str(), W_OK) == 0;
}

LSTATUS read_key_file(const std::string& folder, KeyFile* file)
{
    file->key_name.clear();
    file->values.clear();
    const std::string path = folder + "/" + k_key_file;
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
    {
        if (errno == ENOENT)
            return is_folder(folder) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    std::string text;
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return ERROR_CANTREAD;

    size_t start = 0;
    bool first = true;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first)
        {
            if (line != k_format_line)
                return ERROR_BADKEY;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const std::vector<std::string> parts = split_blanks(line);
        if (parts[0] == "key" && parts.size() == 2)
        {
            if (!unescape_name(parts[1], &file->key_name))
                return ERROR_BADKEY;
        }
        else if (parts[0] == "id" && parts.size() == 2)
        {
            if (!is_hex(parts[1]))
                return ERROR_BADKEY;
            file->id = parts[1];
        }
        else if (parts[0] == "value" && parts.size() == 4)
        {
            Value value;
            char* rest = nullptr;
            const unsigned long type = strtoul(parts[2].c_str(), &rest, 10);
            if (!unescape_name(parts[1], &value.name))
                return ERROR_BADKEY;
            if (rest == nullptr || *rest != '\0' || parts[2].empty() || type > 0xFFFFFFFFul ||
                !parse_hex(parts[3], &value.data))
                return ERROR_BADKEY;
            value.type = static_cast<DWORD>(type);
            file->values.push_back(std::move(value));
        }
        else
        {
            return ERROR_BADKEY;
        }
    }
    // No format line at all, a zero-byte file included: damaged like any
    // other, so never taken for an empty key and written over.
    if (first)
        return ERROR_BADKEY;
    return ERROR_SUCCESS;
}

std::string format_key_file(const KeyFile& file)
{
    std::string out = k_format_line;
    out += "\nkey ";
    out += escape_name(file.key_name);
    out += '\n';
    if (!file.id.empty())
    {
        out += "id ";
        out += file.id;
        out += '\n';
    }
    for (const Value& v : file.values)
    {
        out += "value ";
        out += escape_name(v.name);
        out += ' ';
        out += std::to_string(v.type);
        out += ' ';
        if (v.data.empty())
            out += '-';
        for (BYTE b : v.data)
            append_hex_byte(out, b, "0123456789abcdef");
        out += '\n';
    }
    return out;
}

// Writes key.reg of the folder through a temporary renamed into place, so
// readers and a process killed half-way see the old or the new file whole.
// The fsync calls that make it survive a power loss are left to the batch
// (RegistrySync.h); the caller notes what to sync.
LSTATUS replace_key_file(const std::string& folder, const KeyFile& file)
{
    const std::string text = format_key_file(file);
    const std::string temporary = folder + "/.key.reg." + std::to_string(getpid()) + "." +
                                  std::to_string(GetCurrentThreadId());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return error_of_errno(errno);
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int err = errno;
            close(fd);
            unlink(temporary.c_str());
            return error_of_errno(err);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
    {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    if (rename(temporary.c_str(), (folder + "/" + k_key_file).c_str()) != 0)
    {
        const int err = errno;
        unlink(temporary.c_str());
        return error_of_errno(err);
    }
    return ERROR_SUCCESS;
}

// The same for a key in its place: its file and folder join the batch.
LSTATUS write_key_file(const std::string& folder, const KeyFile& file)
{
    const LSTATUS rc = replace_key_file(folder, file);
    if (rc == ERROR_SUCCESS)
        note_written(folder + "/" + k_key_file, folder);
    return rc;
}

// Holds the key's lock file: one writer per key across processes.
class KeyLock final
{
public:
    explicit KeyLock(const std::string& folder)
        : fd_(open((folder + "/" + k_lock_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }
    ~KeyLock()
    {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    // ERROR_SUCCESS when the lock is held and the key is still the one at
    // folder; else gone where the key was deleted (and maybe made again)
    // before or while we waited, or the error of the lock file.
    LSTATUS check(const std::string& folder, LSTATUS gone) const
    {
        if (fd_ < 0)
            return error_ == ENOENT ? gone : error_of_errno(error_);
        struct stat mine{}, now{};
        const bool same = fstat(fd_, &mine) == 0 && stat((folder + "/" + k_lock_file).c_str(), &now) == 0 &&
                          mine.st_dev == now.st_dev && mine.st_ino == now.st_ino;
        return same ? ERROR_SUCCESS : gone;
    }

private:
    const int fd_;
    const int error_ = fd_ >= 0 ? 0 : errno;
};

std::string config_home()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config";
    const passwd* pw = getpwuid(getuid());
    if (pw != nullptr && pw->pw_dir != nullptr)
        return std::string(pw->pw_dir) + "/.config";
    return "/tmp";
}

// mkdir -p with mode 0700.
LSTATUS make_folders(const std::string& path)
{
    if (is_folder(path))
        return ERROR_SUCCESS;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
    {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!is_folder(part) && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return error_of_errno(errno);
        if (slash == std::string::npos)
            return ERROR_SUCCESS;
    }
}
} // namespace

std::string KeyPath::folder() const
{
    std::string path = hive;
    for (const std::string& f : folders)
    {
        path += '/';
        path += f;
    }
    return path;
}

std::string hive_folder(HKEY root)
{
    const char* variable = nullptr;
    const char* name = nullptr;
    if (root == HKEY_CURRENT_USER)
    {
        variable = "QV_REGISTRY_HKCU";
        name = "HKEY_CURRENT_USER";
    }
    else if (root == HKEY_LOCAL_MACHINE)
    {
        variable = "QV_REGISTRY_HKLM";
        name = "HKEY_LOCAL_MACHINE";
    }
    else
    {
        return {};
    }
    const char* overridden = getenv(variable);
    std::string folder = overridden != nullptr && overridden[0] != '\0'
                             ? std::string(overridden)
                             : config_home() + "/Kovrin/registry/" + name;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

LSTATUS folder_names(const char* sub_key, std::vector<std::string>* names, std::vector<std::string>* originals)
{
    names->clear();
    originals->clear();
    if (sub_key == nullptr)
        return ERROR_SUCCESS;
    std::string part;
    for (const char* p = sub_key;; ++p)
    {
        if (*p == '\\' || *p == '\0')
        {
            if (!part.empty())
            {
                if (part.size() > k_max_name)
                    return ERROR_INVALID_PARAMETER;
                const std::string folder = folder_name_of(part);
                if (folder.size() > 255) // the file system's limit for one name
                    return ERROR_INVALID_PARAMETER;
                names->push_back(folder);
                originals->push_back(part);
                part.clear();
            }
            if (*p == '\0')
                return ERROR_SUCCESS;
        }
        else
        {
            part += *p;
        }
    }
}

namespace
{
std::string parent_of(const std::string& folder)
{
    return folder.substr(0, folder.rfind('/'));
}

// A name of our own in a key's folder: not a sub-key (those hold no '.').
std::string scratch_name(const std::string& folder, const char* kind)
{
    static std::atomic<unsigned> counter{0};
    return folder + "/." + kind + "." + std::to_string(getpid()) + "." + std::to_string(GetCurrentThreadId()) + "." +
           std::to_string(counter.fetch_add(1));
}

int remove_entry(const char* path, const struct stat*, int flag, struct FTW*)
{
    if (flag == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Best effort: a folder already renamed out of the tree, so what is left
// behind is never seen as a key.
void remove_tree(const std::string& folder)
{
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Sub-key folders of a folder, by name.
std::vector<std::string> sub_key_folders(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.find('.') != std::string::npos)
            continue;
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && is_folder(folder + "/" + name)))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Every folder of a key's tree can be changed (the key's own included).
bool tree_writable(const std::string& folder)
{
    if (!writable(folder))
        return false;
    for (const std::string& name : sub_key_folders(folder))
        if (!tree_writable(folder + "/" + name))
            return false;
    return true;
}

// The folder name back as text (lower case: folding is not undone).
std::string name_of_folder(const std::string& folder)
{
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i)
    {
        if (folder[i] == '%' && i + 2 < folder.size() && hex_digit(folder[i + 1]) >= 0 &&
            hex_digit(folder[i + 2]) >= 0)
        {
            out += static_cast<char>(hex_digit(folder[i + 1]) * 16 + hex_digit(folder[i + 2]));
            i += 2;
        }
        else
        {
            out += folder[i];
        }
    }
    return out;
}

ULONGLONG filetime_of(const timespec& t)
{
    constexpr ULONGLONG k_unix_epoch = 116444736000000000ULL; // 1601 to 1970 in 100 ns
    if (t.tv_sec < 0)
        return k_unix_epoch;
    return k_unix_epoch + static_cast<ULONGLONG>(t.tv_sec) * 10000000ULL + static_cast<ULONGLONG>(t.tv_nsec) / 100;
}

// The later of the folder's and key.reg's change times.
ULONGLONG last_write_of(const std::string& folder)
{
    ULONGLONG latest = 0;
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0)
        latest = filetime_of(st.st_mtim);
    if (stat((folder + "/" + k_key_file).c_str(), &st) == 0)
        latest = std::max(latest, filetime_of(st.st_mtim));
    return latest;
}

// The key file of a key that must still be the one the path names.
LSTATUS read_live_key_file(const KeyPath& key, KeyFile* file)
{
    const LSTATUS rc = read_key_file(key.folder(), file);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (key.id && !key.folders.empty() && file->id != *key.id)
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LSTATUS missing_key(const KeyPath& key)
{
    return key.id ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
}

// For a check of rights that failed: a folder deleted since it was found
// (a delete racing us renames it away) is gone, not refused.
LSTATUS denied_unless_gone(const std::string& folder, LSTATUS gone)
{
    return is_folder(folder) ? ERROR_ACCESS_DENIED : gone;
}

// Makes one sub-key whole under the parent's lock: built in a scratch
// folder, then renamed into place.
LSTATUS make_sub_key(const std::string& above, const std::string& folder, const std::string& original)
{
    KeyLock lock(above);
    const LSTATUS locked = lock.check(above, ERROR_KEY_DELETED);
    if (locked != ERROR_SUCCESS)
        return locked;
    if (is_folder(folder))
        return ERROR_ALREADY_EXISTS; // made by another process meanwhile
    const std::string scratch = scratch_name(above, "new");
    if (mkdir(scratch.c_str(), 0700) != 0)
        return error_of_errno(errno);
    KeyFile file;
    file.key_name = original; // the name as given, for listing keys later
    file.id = new_key_id();
    LSTATUS rc = replace_key_file(scratch, file);
    if (rc == ERROR_SUCCESS && rename(scratch.c_str(), folder.c_str()) != 0)
        rc = (errno == EEXIST || errno == ENOTEMPTY) ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
    if (rc != ERROR_SUCCESS)
    {
        remove_tree(scratch);
        return rc;
    }
    note_written(folder + "/" + k_key_file, folder);
    note_folder_changed(above);
    return ERROR_SUCCESS;
}
// The writer's pid of a temporary: ".key.reg.<pid>.<tid>" (a key file being
// written), ".new.<pid>.<tid>.<n>" (a key being made) or
// ".deleted.<pid>.<tid>.<n>" (a key being removed); 0 for any other name.
pid_t writer_of_temporary(const std::string& name)
{
    for (const char* prefix : {".key.reg.", ".new.", ".deleted."})
    {
        const size_t length = strlen(prefix);
        if (name.compare(0, length, prefix) != 0)
            continue;
        char* end = nullptr;
        const unsigned long pid = strtoul(name.c_str() + length, &end, 10);
        if (end == name.c_str() + length || *end != '.' || pid == 0 || pid > 0x7FFFFFFFul)
            return 0;
        return static_cast<pid_t>(pid);
    }
    return 0;
}

bool process_alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// A writer killed between writing a temporary and its rename leaves the
// temporary behind, and nobody else ever reuses its name: remove those whose
// writer is gone. Temporaries of live writers are theirs and stay. Best
// effort (a read-only hive keeps them).
void remove_stale_temporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir))
    {
        const pid_t writer = writer_of_temporary(entry->d_name);
        if (writer != 0 && !process_alive(writer))
            stale.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string& path : stale)
        if (unlink(path.c_str()) != 0 && errno == EISDIR)
            remove_tree(path);
}
} // namespace

LSTATUS open_key(KeyPath* path)
{
    if (!is_folder(path->folder()))
        return ERROR_FILE_NOT_FOUND;
    remove_stale_temporaries(path->folder());
    path->id.reset();
    KeyFile file;
    if (path->folders.empty() || read_key_file(path->folder(), &file) == ERROR_SUCCESS)
        path->id = file.id;
    // A damaged key stays open without an id; its reads answer ERROR_BADKEY.
    return ERROR_SUCCESS;
}

LSTATUS check_key(const KeyPath& key)
{
    if (key.folders.empty())
        return ERROR_SUCCESS; // a root is always there, made on the first write
    if (!is_folder(key.folder()))
        return ERROR_KEY_DELETED;
    if (!key.id)
        return ERROR_SUCCESS;
    KeyFile file;
    return read_live_key_file(key, &file);
}

LSTATUS flush_key(const KeyPath& key)
{
    // One batch for the whole process, as the original flushes the hive.
    flush_pending();
    return check_key(key);
}

LSTATUS create_key(const KeyPath& parent, const std::vector<std::string>& folders,
                   const std::vector<std::string>& originals, bool* created, KeyPath* key)
{
    *created = false;
    if (!is_folder(parent.hive))
    {
        const LSTATUS rc = make_folders(parent.hive);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    LSTATUS rc = check_key(parent);
    if (rc != ERROR_SUCCESS)
        return rc;
    const bool hive_writable = writable(parent.hive);
    KeyPath path = parent;
    bool made_last = false;
    for (size_t i = 0; i < folders.size(); ++i)
    {
        const std::string above = path.folder();
        path.folders.push_back(folders[i]);
        const std::string folder = path.folder();
        made_last = false;
        if (is_folder(folder))
            continue;
        if (!hive_writable || !writable(above))
            return ERROR_ACCESS_DENIED;
        rc = make_sub_key(above, folder, originals[i]);
        if (rc == ERROR_ALREADY_EXISTS)
            continue;
        if (rc != ERROR_SUCCESS)
            return rc;
        made_last = true;
    }
    path.id.reset();
    rc = open_key(&path);
    if (rc != ERROR_SUCCESS)
        return ERROR_KEY_DELETED; // deleted by another process at once
    *created = made_last && !folders.empty();
    *key = std::move(path);
    return ERROR_SUCCESS;
}

LSTATUS read_value(const KeyPath& key, const char* name, Value* value)
{
    KeyFile file;
    const LSTATUS rc = read_live_key_file(key, &file);
    if (rc == ERROR_KEY_DELETED && key.folders.empty())
        return ERROR_FILE_NOT_FOUND; // a hive not written yet
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const Value& v : file.values)
    {
        if (same_name(v.name, name))
        {
            *value = v;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

namespace
{
// The file of a key whose lock the caller took, once the lock is known to
// be held on the key that is still there.
LSTATUS read_under_lock(const KeyLock& lock, const KeyPath& key, KeyFile* file)
{
    const LSTATUS rc = lock.check(key.folder(), ERROR_KEY_DELETED);
    if (rc != ERROR_SUCCESS)
        return rc;
    return read_live_key_file(key, file);
}

// Runs change(file, &changed) on the key's file under the key's lock and
// writes the result when change answers ERROR_SUCCESS. A change that leaves
// the file as it was (changed false) is not written again, so it costs no
// rename and nothing to sync; only the file's time moves, as the key's last
// write time follows every write.
template <typename Change>
LSTATUS change_key_file(const KeyPath& key, Change change)
{
    const std::string folder = key.folder();
    const LSTATUS gone = key.folders.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (!is_folder(folder))
        return gone;
    if (!writable(key.hive) || !writable(folder))
        return denied_unless_gone(folder, gone);
    KeyLock lock(folder);
    KeyFile file;
    LSTATUS rc = read_under_lock(lock, key, &file);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool changed = true;
    rc = change(file, &changed);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!changed)
    {
        utimensat(AT_FDCWD, (folder + "/" + k_key_file).c_str(), nullptr, 0);
        return ERROR_SUCCESS;
    }
    rc = write_key_file(folder, file);
    // A key above was deleted meanwhile (its lock is not ours).
    return rc != ERROR_SUCCESS && !is_folder(folder) ? ERROR_KEY_DELETED : rc;
}
} // namespace

LSTATUS write_value(const KeyPath& key, const Value& value)
{
    return change_key_file(key, [&value](KeyFile& file, bool* changed) -> LSTATUS {
        for (Value& v : file.values)
        {
            if (same_name(v.name, value.name.c_str()))
            {
                *changed = v.type != value.type || v.data != value.data;
                v.type = value.type;
                v.data = value.data; // the name keeps the case it was created with
                return ERROR_SUCCESS;
            }
        }
        file.values.push_back(value);
        return ERROR_SUCCESS;
    });
}

LSTATUS delete_value(const KeyPath& key, const char* name)
{
    return change_key_file(key, [name](KeyFile& file, bool*) -> LSTATUS {
        for (auto it = file.values.begin(); it != file.values.end(); ++it)
        {
            if (same_name(it->name, name))
            {
                file.values.erase(it);
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS delete_key(const KeyPath& key, bool with_sub_keys)
{
    if (key.folders.empty())
        return ERROR_ACCESS_DENIED;
    const std::string folder = key.folder();
    if (!is_folder(folder))
        return missing_key(key);
    const std::string above = parent_of(folder);
    if (!writable(key.hive) || !writable(above) || !writable(folder))
        return denied_unless_gone(folder, missing_key(key));
    // Held through the rename: a writer waiting for it then finds the key gone.
    KeyLock lock(folder);
    const LSTATUS locked = lock.check(folder, missing_key(key));
    if (locked != ERROR_SUCCESS)
        return locked;
    if (key.id)
    {
        KeyFile file;
        const LSTATUS rc = read_live_key_file(key, &file);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (with_sub_keys ? !tree_writable(folder) : !sub_key_folders(folder).empty())
        return ERROR_ACCESS_DENIED;
    const std::string grave = scratch_name(above, "deleted");
    if (rename(folder.c_str(), grave.c_str()) != 0)
        return error_of_errno(errno);
    note_folder_changed(above);
    remove_tree(grave);
    return ERROR_SUCCESS;
}

LSTATUS delete_contents(const KeyPath& key)
{
    const std::string folder = key.folder();
    const LSTATUS gone = key.folders.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    if (!is_folder(folder))
        return gone;
    if (!writable(key.hive) || !tree_writable(folder))
        return denied_unless_gone(folder, gone);
    KeyLock lock(folder);
    KeyFile file;
    LSTATUS rc = read_under_lock(lock, key, &file);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> graves;
    for (const std::string& name : sub_key_folders(folder))
    {
        const std::string grave = scratch_name(folder, "deleted");
        if (rename((folder + "/" + name).c_str(), grave.c_str()) != 0)
        {
            rc = error_of_errno(errno);
            break;
        }
        graves.push_back(grave);
    }
    if (rc == ERROR_SUCCESS && !file.values.empty())
    {
        file.values.clear();
        rc = write_key_file(folder, file);
    }
    else if (!graves.empty())
    {
        note_folder_changed(folder);
    }
    for (const std::string& grave : graves)
        remove_tree(grave);
    return rc;
}

LSTATUS list_key(const KeyPath& key, KeyContents* contents)
{
    contents->sub_keys.clear();
    contents->values.clear();
    contents->last_write = 0;
    const std::string folder = key.folder();
    if (key.folders.empty() && !is_folder(folder))
        return ERROR_SUCCESS; // a hive not written yet is empty
    KeyFile file;
    const LSTATUS rc = read_live_key_file(key, &file);
    if (rc != ERROR_SUCCESS)
        return rc;
    contents->values = std::move(file.values);
    contents->last_write = last_write_of(folder);
    std::vector<std::pair<std::string, SubKey>> sorted;
    for (const std::string& name : sub_key_folders(folder))
    {
        const std::string child = folder + "/" + name;
        KeyFile child_file;
        SubKey sub;
        if (read_key_file(child, &child_file) == ERROR_SUCCESS && !child_file.key_name.empty() &&
            folder_name_of(child_file.key_name) == name)
            sub.name = child_file.key_name;
        else
            sub.name = name_of_folder(name);
        sub.last_write = last_write_of(child);
        sorted.emplace_back(name_of_folder(name), std::move(sub));
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : sorted)
        contents->sub_keys.push_back(std::move(entry.second));
    return ERROR_SUCCESS;
}

} // namespace qvregistry
