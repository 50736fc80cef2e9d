/*
 * Runs sipp as a child process and returns from the constructor once both of its ports are bound.
 * Each failure leaves pid_ at -1, so Running() is false and failure_ holds the reason. Stop serves
 * both the start timeout and the destructor, and does nothing without a child.
 */
#include "Sipp_Echo.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "FreePorts.h"
#include "UdpPortHeld.h"

Sipp_Echo::Sipp_Echo()
{
    if (system("command -v sipp >/dev/null 2>&1") != 0)
    {
        failure_ = "no sipp";
        return;
    }
    sip_port_ = FreeUdpPorts(1);
    // The echo takes the media port and the one two above it (video).
    media_port_ = FreeUdpPorts(4);
    if (sip_port_ == 0 || media_port_ == 0)
    {
        failure_ = "no free ports";
        return;
    }
    // Made before the fork, so the child only passes finished strings to exec.
    const std::string p = std::to_string(sip_port_), mp = std::to_string(media_port_);
    pid_ = fork();
    if (pid_ < 0)
    {
        failure_ = "fork failed";
        return;
    }
    if (pid_ == 0)
    {
        // Its screen is of no use here.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("sipp", "sipp", "-sn", "uas", "-rtp_echo", "-mp", mp.c_str(), "-p", p.c_str(), "-i", "127.0.0.1",
               "-nostdin", static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers copied from the parent,
        // whose wait loop then reports the end.
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(UdpPortHeld(sip_port_) && UdpPortHeld(media_port_)))
    {
        // The child is reaped here, so pid_ is cleared to keep Stop from signalling a number the
        // system may reuse.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        {
            pid_ = -1;
            failure_ = "sipp ended at start";
            return;
        }
        if (std::chrono::steady_clock::now() > give_up)
        {
            Stop();
            failure_ = "sipp did not bind its ports";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Sipp_Echo::~Sipp_Echo()
{
    Stop();
}

void Sipp_Echo::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
