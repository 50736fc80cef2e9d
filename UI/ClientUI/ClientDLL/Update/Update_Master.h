#pragma once

// The update master: a named mutex that lets one process per version and
// installation (executable path) run the update preparation at a time. The
// name is "3B1A5D1B-1B3F-4BB9-B430-E90BA554CC16 Kovrin QVOR Update Master
// <version> <executable path>", the path in upper case with every
// backslash turned into an underscore. Created owned; this process is the
// master when the mutex did not exist before. No readable executable path:
// no mutex, not the master. The handle is closed at destruction.
//
// Thread: the connecting thread, for the length of one preparation step.

#include <string>

#include "qvplatform/win_types.h"

class Update_Master final
{
public:
    explicit Update_Master(const char* version);
    ~Update_Master();

    bool is_master() const { return is_master_; }

    // The mutex name for a version and an executable path.
    static std::string mutex_name(const char* version, const std::string& executable);

    Update_Master(const Update_Master&) = delete;
    Update_Master& operator=(const Update_Master&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool is_master_ = false;
};

// The full path of the running executable; empty when it cannot be read
// or does not fit in 260 characters.
std::string Current_Executable_Path();
