#pragma once

// A peer program run in the foreground for a test (a TFTP or DNS server),
// started with its arguments and stopped by its process number. Up() once
// it holds its UDP port.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "UdpPortHeld.h"

class UdpPeerProcess final
{
public:
    // arguments[0] is the program, looked up on PATH.
    UdpPeerProcess(std::vector<std::string> arguments, unsigned port)
    {
        pid_ = fork();
        if (pid_ == 0)
        {
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        up_ = pid_ > 0 && WaitUdpPortHeld(port);
    }
    ~UdpPeerProcess() { Stop(); }
    UdpPeerProcess(const UdpPeerProcess&) = delete;
    UdpPeerProcess& operator=(const UdpPeerProcess&) = delete;

    bool Up() const { return up_; }
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool up_ = false;
};
