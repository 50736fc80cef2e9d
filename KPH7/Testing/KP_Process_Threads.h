#pragma once

// This process's threads, from /proc: tests see which threads an engine
// object starts, that none is left behind, and how often one was switched
// in (a thread that should sleep shows no switches).

#include <dirent.h>

#include <fstream>
#include <set>
#include <string>

inline std::set<std::string> ProcessThreadIds()
{
    std::set<std::string> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return ids;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ids.insert(entry->d_name);
    closedir(tasks);
    return ids;
}

// The voluntary and involuntary context switches so far of this process's
// thread `id`; with `name`, only if the thread has that name (0 otherwise).
inline long ThreadSwitches(const std::string& id, const std::string& name = {})
{
    std::ifstream status("/proc/self/task/" + id + "/status");
    long switches = 0;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Name:", 0) == 0)
        {
            if (!name.empty() && line.substr(line.find_first_not_of(" \t", 5)) != name)
                return 0;
        }
        else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            switches += std::stol(line.substr(line.find(':') + 1));
    return switches;
}

// The same summed over this process's threads of that name.
inline long NamedThreadSwitches(const std::string& name)
{
    long switches = 0;
    for (const std::string& id : ProcessThreadIds())
        switches += ThreadSwitches(id, name);
    return switches;
}
