#include "RegistryStore.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<Value> values;
};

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
    if (first && !text.empty())
        return ERROR_BADKEY;
    return ERROR_SUCCESS;
}

std::string format_key_file(const KeyFile& file)
{
    std::string out = k_format_line;
    out += "\nkey ";
    out += escape_name(file.key_name);
    out += '\n';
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

LSTATUS write_key_file(const std::string& folder, const KeyFile& file)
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
    // On disk before the rename, so a crash leaves the old or the new file.
    if (fsync(fd) != 0 || close(fd) != 0)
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
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        fsync(dir);
        close(dir);
    }
    return ERROR_SUCCESS;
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
    bool held() const { return fd_ >= 0; }
    int error() const { return fd_ >= 0 ? 0 : errno; }

private:
    const int fd_;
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

LSTATUS key_exists(const KeyPath& path)
{
    return is_folder(path.folder()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS create_key(const KeyPath& parent, const std::vector<std::string>& folders,
                   const std::vector<std::string>& originals, bool* created)
{
    *created = false;
    if (!is_folder(parent.hive))
    {
        const LSTATUS rc = make_folders(parent.hive);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (!is_folder(parent.folder()))
        return ERROR_KEY_DELETED;
    const bool hive_writable = writable(parent.hive);
    KeyPath path = parent;
    for (size_t i = 0; i < folders.size(); ++i)
    {
        const std::string above = path.folder();
        path.folders.push_back(folders[i]);
        const std::string folder = path.folder();
        if (is_folder(folder))
            continue;
        if (!hive_writable || !writable(above))
            return ERROR_ACCESS_DENIED;
        if (mkdir(folder.c_str(), 0700) != 0)
        {
            if (errno == EEXIST && is_folder(folder))
                continue; // made by another process meanwhile
            return error_of_errno(errno);
        }
        // The name as given, for listing keys later.
        KeyFile file;
        file.key_name = originals[i];
        KeyLock lock(folder);
        const LSTATUS rc = write_key_file(folder, file);
        if (rc != ERROR_SUCCESS)
            return rc;
        *created = i + 1 == folders.size();
    }
    return ERROR_SUCCESS;
}

LSTATUS read_value(const KeyPath& key, const char* name, Value* value)
{
    KeyFile file;
    const LSTATUS rc = read_key_file(key.folder(), &file);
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

LSTATUS write_value(const KeyPath& key, const Value& value)
{
    const std::string folder = key.folder();
    if (!is_folder(folder))
        return ERROR_KEY_DELETED;
    if (!writable(key.hive) || !writable(folder))
        return ERROR_ACCESS_DENIED;
    KeyLock lock(folder);
    if (!lock.held())
        return error_of_errno(lock.error());
    KeyFile file;
    LSTATUS rc = read_key_file(folder, &file);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool replaced = false;
    for (Value& v : file.values)
    {
        if (same_name(v.name, value.name.c_str()))
        {
            v.type = value.type;
            v.data = value.data; // the name keeps the case it was created with
            replaced = true;
            break;
        }
    }
    if (!replaced)
        file.values.push_back(value);
    return write_key_file(folder, file);
}

} // namespace qvregistry
