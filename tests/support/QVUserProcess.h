#pragma once

// The client program QVUser run as a process of its own, as a user starts
// it, for end-to-end tests against the stand-in PBX. Its debug output goes
// to a file named in the debug manager's ini file, which the manager looks
// for beside the executable: so each program runs as a copy in a folder of
// its own (two instances of one desktop user then keep two logs). The
// destructor kills a program that is still running.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Eventually.h"

extern char** environ;

class QVUserProcess final
{
public:
    // The program in folder, with the arguments, in the test's environment
    // plus the given entries.
    QVUserProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment)
    {
        std::vector<char*> argv;
        const std::string program = (folder / "QVUser").string();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env_texts;
        for (char** e = environ; *e != nullptr; ++e)
            env_texts.push_back(*e);
        for (const std::string& e : environment)
            env_texts.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env_texts)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~QVUserProcess()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    QVUserProcess(const QVUserProcess&) = delete;
    QVUserProcess& operator=(const QVUserProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status within the time, else -1.
    int wait(int seconds)
    {
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// A fresh folder under the test's cache folder holding a copy of the
// program (program: the built one), its translations and a debug manager
// ini that logs the channels to <folder>/debug.log.
inline std::filesystem::path PrepareQVUserFolder(const std::string& name, const std::filesystem::path& program,
                                                 const std::vector<std::string>& channels)
{
    namespace fs = std::filesystem;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const fs::path work = fs::path(cache != nullptr ? cache : "/tmp") / (name + "." + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(program, work / "QVUser");
    for (const auto& entry : fs::directory_iterator(program.parent_path()))
        if (entry.path().extension() == ".qm")
            fs::copy_file(entry.path(), work / entry.path().filename());
    std::ofstream ini(work / "QVUser.ini");
    ini << "[Debug_Manager]\nenabled = 1\nlog_device = " << (work / "debug.log").string() << "\n";
    for (const std::string& channel : channels)
        ini << "[" << channel << "]\nenabled = 1\nmax_level = 9\n";
    return work;
}
