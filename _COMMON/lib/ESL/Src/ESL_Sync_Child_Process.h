#pragma once

// Runs this test executable again as a child process in one role of
// EslChildProcess.Run (defined in ESL_Event_test.cpp), to exercise named
// kernel objects across processes. The role travels in the environment
// variable QV_ESL_CHILD_ROLE as "<role>:<argument>..."; the child shares the
// parent's per-user object table through the inherited environment.

#include <cstdlib>
#include <string>

#include "qvplatform/win_kernel.h"

namespace esl_test
{
inline const char* child_role_variable()
{
    return "QV_ESL_CHILD_ROLE";
}

// A name no other test process uses at the same time.
inline std::string unique_object_name(const std::string& what)
{
    return "qv-esl-test-" + std::to_string(GetCurrentProcessId()) + "-" + what;
}

// Runs the child to its end; true when it exited with 0.
inline bool run_child(const std::string& role)
{
    char exe[4096];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe))
        return false;
    // Appended piece by piece: GCC 12 reports a chain of + on temporaries
    // as out of bounds (a false positive of its -Warray-bounds).
    std::string command = child_role_variable();
    command.append("='").append(role).append("' '").append(exe);
    command.append("' --gtest_filter=EslChildProcess.Run >/dev/null");
    return std::system(command.c_str()) == 0;
}
} // namespace esl_test
