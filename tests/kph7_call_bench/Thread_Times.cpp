/*
 * Reads the CPU time and context switches of the process's threads from /proc, and gives the CPU
 * clocks of the process and of the calling thread. Now takes a snapshot keyed by thread id,
 * leaving out the thread that calls it; Since, called on the later snapshot, subtracts the earlier
 * one and adds up the threads that share a name.
 */
#include "Thread_Times.h"

#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{

// The first number in schedstat is the time on the CPU in nanoseconds. Where it cannot be read,
// stat serves instead, in coarser clock ticks: 250 ticks at 100 a second are 2.5 s.
double seconds_of(const std::string& task)
{
    {
        std::ifstream schedstat(task + "/schedstat");
        unsigned long long run_ns = 0;
        if (schedstat >> run_ns)
            return static_cast<double>(run_ns) / 1e9;
    }
    // stat: "pid (name) state ..." with utime and stime as fields 14 and
    // 15; the name may hold spaces, so count from its closing parenthesis.
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // What follows the parenthesis begins with the state, field 3, so the count starts there.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14)
            utime = strtoull(field.c_str(), nullptr, 10);
        else if (i == 15)
            stime = strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Voluntary and involuntary context switches, from the task's status.
long long switches_of(const std::string& task)
{
    std::ifstream status(task + "/status");
    long long total = 0;
    std::string line;
    // The text searched for is part of both the voluntary and the nonvoluntary line, so the two
    // are added.
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            total += strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

double clock_seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

Thread_Times Thread_Times::Now()
{
    Thread_Times times;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return times;
    const std::string self = std::to_string(gettid());
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        // A thread may end while its files are being read; what can no longer be opened leaves an
        // empty name or zeros.
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        Thread thread;
        std::ifstream comm(task + "/comm");
        std::getline(comm, thread.name);
        thread.seconds = seconds_of(task);
        thread.switches = switches_of(task);
        times.threads_[atoi(entry->d_name)] = thread;
    }
    closedir(tasks);
    return times;
}

std::vector<Thread_Times::Share> Thread_Times::Since(const Thread_Times& earlier) const
{
    std::map<std::string, Share> by_name;
    for (const auto& [id, thread] : threads_)
    {
        // A thread missing from the earlier snapshot counts with its whole total, and one that has
        // ended since does not appear. The differences are held at zero or above, as a reused id
        // could otherwise give a negative one.
        const auto before = earlier.threads_.find(id);
        const bool known = before != earlier.threads_.end();
        Share& share = by_name[thread.name];
        share.name = thread.name;
        ++share.threads;
        share.seconds += std::max(0.0, thread.seconds - (known ? before->second.seconds : 0));
        share.switches += std::max(0LL, thread.switches - (known ? before->second.switches : 0));
    }
    std::vector<Share> shares;
    for (auto& [name, share] : by_name)
        shares.push_back(share);
    // The busiest names come first.
    std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) { return a.seconds > b.seconds; });
    return shares;
}

double Process_Cpu_Seconds()
{
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double Thread_Cpu_Seconds()
{
    return clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}
