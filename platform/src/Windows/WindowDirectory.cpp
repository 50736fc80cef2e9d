#include "WindowDirectory.h"

#include "PrivateFolder.h"
#include "ProcessIdentity.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace qvwindow
{

namespace
{
constexpr const char* k_header = "qvplatform-windows 1";
// A list is a few hundred bytes; anything far larger is not one of ours.
constexpr size_t k_list_limit = 1 << 20;

bool needs_escape(unsigned char c)
{
    return c < 0x21 || c == 0x7F || c == '%';
}

std::string escape(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "=";
    for (unsigned char c : text)
    {
        if (needs_escape(c))
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(const std::string& field)
{
    if (field.empty() || field[0] != '=')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < field.size(); ++i)
    {
        if (field[i] != '%')
        {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size())
            return std::nullopt;
        const int high = hex_digit(field[i + 1]);
        const int low = hex_digit(field[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size())
    {
        const size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

template <typename T> bool parse_number(const std::string& text, int base, T* out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, base);
    if (errno != 0 || end == nullptr || *end != '\0' || value > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return false;
    *out = static_cast<T>(value);
    return true;
}

// "<pid>-<start>.<suffix>"; false for any other name.
bool parse_entry_name(const char* name, int32_t* pid, uint64_t* start_time, std::string* suffix)
{
    const std::string text = name;
    const size_t dash = text.find('-');
    const size_t dot = text.find('.');
    if (dash == std::string::npos || dot == std::string::npos || dash > dot)
        return false;
    *suffix = text.substr(dot + 1);
    return parse_number(text.substr(0, dash), 10, pid) && *pid > 0 &&
           parse_number(text.substr(dash + 1, dot - dash - 1), 10, start_time);
}

bool make_folders(const std::string& folder)
{
    // Each missing level is made private; levels that exist are left as
    // they are (the last one is checked by the caller).
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1))
    {
        const std::string level = folder.substr(0, slash);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::optional<std::string> read_small_file(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        static_cast<size_t>(info.st_size) <= k_list_limit)
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > k_list_limit)
                break;
        }
    }
    else
    {
        close(fd);
        return std::nullopt;
    }
    close(fd);
    return text;
}

std::string resolve_folder()
{
    const char* overridden = getenv("QV_WINDOW_REGISTRY");
    if (overridden != nullptr && overridden[0] == '/')
        return overridden;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/qvplatform-windows";
    return "/tmp/qvplatform-windows-" + std::to_string(static_cast<unsigned long>(geteuid()));
}
} // namespace

const WindowDirectory* WindowDirectory::process()
{
    static const WindowDirectory* directory = []() -> const WindowDirectory* {
        std::string folder = resolve_folder();
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!prepare(folder))
            return nullptr;
        return new WindowDirectory(folder);
    }();
    return directory;
}

bool WindowDirectory::prepare(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/' || !make_folders(folder))
        return false;
    // A folder of our own that others may enter is closed, not given up.
    return qvkernel::claim_private_folder(folder);
}

std::string WindowDirectory::list_path(int32_t pid, uint64_t start_time) const
{
    return folder_ + "/" + std::to_string(pid) + "-" + std::to_string(start_time) + ".windows";
}

std::string WindowDirectory::socket_path(int32_t pid, uint64_t start_time) const
{
    return folder_ + "/" + std::to_string(pid) + "-" + std::to_string(start_time) + ".sock";
}

bool WindowDirectory::write(const ProcessWindows& process) const
{
    const std::string path = list_path(process.pid, process.start_time);
    if (process.windows.empty())
    {
        unlink(path.c_str());
        return true;
    }
    const std::string temporary =
        folder_ + "/" + std::to_string(process.pid) + "-" + std::to_string(process.start_time) + ".tmp";
    const std::string text = format(process);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == text.size() && close(fd) == 0;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    {
        if (done != text.size())
            close(fd);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void WindowDirectory::remove(int32_t pid, uint64_t start_time) const
{
    unlink(list_path(pid, start_time).c_str());
}

std::vector<ProcessWindows> WindowDirectory::read_others() const
{
    std::vector<ProcessWindows> result;
    const qvkernel::ProcessIdentity me = qvkernel::current_process();
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(folder_.c_str()), closedir);
    if (folder == nullptr)
        return result;
    while (const dirent* entry = readdir(folder.get()))
    {
        int32_t pid = 0;
        uint64_t start_time = 0;
        std::string suffix;
        if (!parse_entry_name(entry->d_name, &pid, &start_time, &suffix))
            continue;
        if (suffix != "windows" && suffix != "sock" && suffix != "tmp")
            continue;
        if (pid == me.pid && start_time == me.start_time)
            continue;
        if (!qvkernel::process_alive(pid, start_time))
        {
            // Left behind by a process that ended without tidying up. The
            // name carries the start time, so a new process that got the
            // same pid is never hit.
            unlinkat(dirfd(folder.get()), entry->d_name, 0);
            continue;
        }
        if (suffix != "windows")
            continue;
        std::optional<std::string> text = read_small_file(folder_ + "/" + entry->d_name);
        if (!text)
            continue;
        std::optional<ProcessWindows> process = parse(*text);
        if (!process || process->pid != pid || process->start_time != start_time)
            continue;
        result.push_back(std::move(*process));
    }
    std::sort(result.begin(), result.end(),
              [](const ProcessWindows& a, const ProcessWindows& b) { return a.pid < b.pid; });
    return result;
}

std::optional<ProcessWindows> WindowDirectory::read(int32_t pid, uint64_t start_time) const
{
    if (!qvkernel::process_alive(pid, start_time))
        return std::nullopt;
    std::optional<std::string> text = read_small_file(list_path(pid, start_time));
    if (!text)
        return std::nullopt;
    std::optional<ProcessWindows> process = parse(*text);
    if (!process || process->pid != pid || process->start_time != start_time)
        return std::nullopt;
    return process;
}

std::string WindowDirectory::format(const ProcessWindows& process)
{
    std::string text = std::string(k_header) + "\n";
    text += "process " + std::to_string(process.pid) + " " + std::to_string(process.start_time) + "\n";
    text += "exe " + escape(process.executable) + "\n";
    for (const PublishedWindow& window : process.windows)
    {
        char numbers[64];
        snprintf(numbers, sizeof(numbers), "%08X %u %016llX", window.handle, static_cast<unsigned>(window.thread_id),
                 static_cast<unsigned long long>(window.instance));
        text += std::string("window ") + numbers + " " + escape(window.class_name) + " " + escape(window.caption) +
                "\n";
    }
    return text;
}

std::optional<ProcessWindows> WindowDirectory::parse(const std::string& text)
{
    ProcessWindows process;
    bool header = false;
    bool identity = false;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line without its end was cut short
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!header)
        {
            if (line != k_header)
                return std::nullopt;
            header = true;
            continue;
        }
        const std::vector<std::string> fields = split(line);
        if (fields[0] == "process" && fields.size() == 3)
        {
            identity = parse_number(fields[1], 10, &process.pid) && parse_number(fields[2], 10, &process.start_time);
            if (!identity)
                return std::nullopt;
        }
        else if (fields[0] == "exe" && fields.size() == 2)
        {
            std::optional<std::string> path = unescape(fields[1]);
            if (!path)
                return std::nullopt;
            process.executable = *path;
        }
        else if (fields[0] == "window" && fields.size() == 6)
        {
            PublishedWindow window;
            std::optional<std::string> class_name = unescape(fields[4]);
            std::optional<std::string> caption = unescape(fields[5]);
            if (!parse_number(fields[1], 16, &window.handle) || !parse_number(fields[2], 10, &window.thread_id) ||
                !parse_number(fields[3], 16, &window.instance) || !class_name || !caption)
                continue;
            window.class_name = std::move(*class_name);
            window.caption = std::move(*caption);
            process.windows.push_back(std::move(window));
        }
        // Other lines are left for later versions.
    }
    if (!header || !identity)
        return std::nullopt;
    return process;
}

} // namespace qvwindow
