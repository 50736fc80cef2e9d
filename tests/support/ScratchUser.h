#pragma once

// A local user of the test's own, for a test that acts as another user of
// the machine: made with useradd when the test runs as root (as CI does),
// a system account without a home or a log-in shell, and removed with
// userdel when the object goes. Elsewhere nothing is made and Reason()
// says why, for the test's skip.
//
// Made from the test's main thread before the peer is forked; the child of
// a threaded test may only use Uid() and Gid() (plain numbers) between
// fork and _exit.

#include <pwd.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ScratchUser
{
public:
    ScratchUser() : name_("qvtest" + std::to_string(getpid()))
    {
        if (geteuid() != 0)
        {
            reason_ = "needs root to make a second local user (CI runs as root)";
            return;
        }
        // A user of this name left by an earlier run that was killed.
        if (getpwnam(name_.c_str()) != nullptr)
            Remove();
        // useradd refuses while another one holds the account files' lock:
        // tried again a bounded number of times.
        int status = -1;
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            status = Run({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
                          "/usr/sbin/nologin", name_});
            if (status == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const passwd* entry = status == 0 ? getpwnam(name_.c_str()) : nullptr;
        if (entry == nullptr)
        {
            reason_ = "useradd " + name_ + " failed (exit status " + std::to_string(status) + ")";
            return;
        }
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        made_ = true;
    }
    ~ScratchUser()
    {
        if (made_)
            Remove();
    }
    ScratchUser(const ScratchUser&) = delete;
    ScratchUser& operator=(const ScratchUser&) = delete;

    bool Made() const { return made_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

private:
    // The program's exit status, or -1.
    static int Run(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Remove()
    {
        for (int attempt = 0; attempt < 50 && getpwnam(name_.c_str()) != nullptr; ++attempt)
            if (Run({"/usr/sbin/userdel", name_}) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::string name_;
    std::string reason_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};
