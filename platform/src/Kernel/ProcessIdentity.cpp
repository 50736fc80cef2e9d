#include "ProcessIdentity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace qvkernel
{
namespace
{
struct ProcessStat
{
    bool found = false;
    bool ended = false; // zombie or dead
    uint64_t start_time = 0;
};

ProcessStat read_stat(int32_t pid)
{
    ProcessStat stat;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return stat;
    char line[1024];
    const size_t n = fread(line, 1, sizeof(line) - 1, f);
    fclose(f);
    line[n] = '\0';
    // The command name in parentheses may itself hold blanks and ')'.
    char* p = strrchr(line, ')');
    if (p == nullptr)
        return stat;
    ++p;
    // Fields after the name: state (3), ppid (4) ... starttime (22).
    int field = 2;
    char* save = nullptr;
    for (char* token = strtok_r(p, " ", &save); token != nullptr; token = strtok_r(nullptr, " ", &save))
    {
        ++field;
        if (field == 3)
            stat.ended = token[0] == 'Z' || token[0] == 'X' || token[0] == 'x';
        else if (field == 22)
        {
            stat.start_time = strtoull(token, nullptr, 10);
            stat.found = true;
            break;
        }
    }
    return stat;
}

struct CachedIdentity
{
    std::atomic<int32_t> pid{0};
    std::atomic<uint64_t> start_time{0};
};

CachedIdentity& cache()
{
    static CachedIdentity* c = new CachedIdentity;
    return *c;
}
} // namespace

ProcessIdentity current_process()
{
    const int32_t pid = static_cast<int32_t>(getpid());
    CachedIdentity& c = cache();
    if (c.pid.load(std::memory_order_acquire) != pid)
    {
        c.start_time.store(read_stat(pid).start_time, std::memory_order_relaxed);
        c.pid.store(pid, std::memory_order_release);
    }
    return ProcessIdentity{pid, c.start_time.load(std::memory_order_relaxed)};
}

bool process_alive(int32_t pid, uint64_t start_time)
{
    if (pid <= 0)
        return false;
    const ProcessStat stat = read_stat(pid);
    return stat.found && !stat.ended && stat.start_time == start_time;
}

} // namespace qvkernel
