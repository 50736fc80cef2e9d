#pragma once

// Shared by the system library's tests: private roots for the named-object
// table and the registry, and starting the helper program in a child
// process.

#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qvtest
{

// The per-executable temporary folder (QV_TEST_TMP, set by the test
// driver), or a fresh one when the tests run by hand.
inline std::string test_folder()
{
    static std::string folder = [] {
        const char* tmp = getenv("QV_TEST_TMP");
        std::string path;
        if (tmp != nullptr && tmp[0] != '\0')
        {
            path = tmp;
            mkdir(path.c_str(), 0700);
        }
        else
        {
            char pattern[] = "/tmp/qvplatform-tests-XXXXXX";
            path = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        }
        return path;
    }();
    return folder;
}

// Points the named-object table into the test folder unless the driver
// already did; must run before the first named object of the process.
inline void use_private_named_objects()
{
    if (getenv("QV_NAMED_OBJECTS") == nullptr)
        setenv("QV_NAMED_OBJECTS", (test_folder() + "/named-objects").c_str(), 1);
}

// Gives this test process a window folder of its own, so tests running in
// parallel never see each other's windows; helper processes it starts
// inherit it. Runs at start-up (below), before any window exists.
inline bool use_private_window_registry()
{
    setenv("QV_WINDOW_REGISTRY", (test_folder() + "/w" + std::to_string(getpid())).c_str(), 1);
    return true;
}
inline const bool k_private_window_registry = use_private_window_registry();

// A name no other test process uses.
inline std::string unique_name(const char* what)
{
    static int counter = 0;
    return std::string("qvtest-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Starts the helper program with the arguments; its pid, or -1.
inline pid_t start_helper(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = QV_TEST_HELPER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Runs the helper program with the arguments and waits for it; its exit
// status, or -1.
inline int run_helper(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = QV_TEST_HELPER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace qvtest
