#pragma once

// The thread ids of this process, from /proc: tests see which threads an
// engine object starts and that none is left behind.

#include <dirent.h>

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
