#pragma once

// Starts the stand-in telephony provider (peers/provider) as a child
// process for a test and talks to its control channel.
//
// The constructor returns once the stand-in said "ready" (bounded wait)
// and knows its notification server's port; the destructor says "quit",
// closes the channel and reaps the process (killing it if it does not end
// within a few seconds). Failures to start are std::runtime_error.
//
// One thread uses an object. Test support only.

#include <string>
#include <vector>

#include "Stand_In_Process.h"

class Stand_In_Provider final
{
public:
    struct Options
    {
        std::string program; // path of the provider executable
        std::string journal; // journal file; empty: none
    };

    explicit Stand_In_Provider(const Options& options, const std::vector<std::string>& arguments = {});
    ~Stand_In_Provider();

    Stand_In_Provider(const Stand_In_Provider&) = delete;
    Stand_In_Provider& operator=(const Stand_In_Provider&) = delete;

    // The port of its notification server (QVOR_Back_Adapter).
    unsigned short back_port() const { return back_port_; }

    // Sends one control command and returns its reply line; throws
    // std::runtime_error when no reply comes within timeout_ms.
    std::string command(const std::string& line, int timeout_ms = 20000);

    // Says "quit" and reaps the process: its exit status (-1 when killed).
    int stop();

    // The journal's lines so far.
    std::vector<std::string> journal() const;

private:
    Options options_;
    Stand_In_Process process_;
    unsigned short back_port_ = 0;
};
