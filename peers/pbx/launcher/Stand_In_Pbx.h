#pragma once

// Starts the stand-in PBX (peers/pbx) as a child process for a test, on
// ports of the system's choice, and talks to its control channel.
//
// The constructor returns once the stand-in said "ready" (bounded wait)
// and knows every application's port; the destructor says "quit", closes
// the channel and reaps the process (killing it if it does not end within
// a few seconds). Failures to start are std::runtime_error with the reason.
//
// One thread uses an object. Test support only.

#include <map>
#include <string>
#include <vector>

#include "IPC_SystemTypes.h"
#include "Stand_In_Process.h"

class Stand_In_Pbx final
{
public:
    struct Options
    {
        std::string program; // path of the pbx executable
        std::string fixture; // fixture file
        std::string journal; // journal file; empty: none
    };

    // arguments: further command-line arguments (a later --base-port wins
    // over the launcher's --base-port 0).
    explicit Stand_In_Pbx(const Options& options, const std::vector<std::string>& arguments = {});
    ~Stand_In_Pbx();

    Stand_In_Pbx(const Stand_In_Pbx&) = delete;
    Stand_In_Pbx& operator=(const Stand_In_Pbx&) = delete;

    // The port the application listens on; 0 when it does not listen.
    unsigned short port(t_app_type app) const;

    // Sends one control command and returns its reply line; throws
    // std::runtime_error when no reply comes within timeout_ms.
    std::string command(const std::string& line, int timeout_ms = 10000);

    // Says "quit", closes the channel and reaps the process: its exit
    // status (0 for a clean end; -1 when it had to be killed or was already
    // stopped). The destructor does this when the test did not.
    int stop();
    // Ends the stand-in with SIGKILL (no clean-up of its own) and reaps it.
    void kill_hard();

    // The journal's lines so far.
    std::vector<std::string> journal() const;

private:
    Options options_;
    Stand_In_Process process_;
    std::map<t_app_type, unsigned short> ports_;
};
