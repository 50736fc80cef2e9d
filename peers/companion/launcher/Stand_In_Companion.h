#pragma once

// Starts the stand-in companion application (peers/companion) as a child
// process for a test and talks to its control channel.
//
// The constructor returns once the stand-in said "ready" (bounded wait)
// and knows its port; the destructor says "quit" and reaps the process.
// Failures to start are std::runtime_error. One thread uses an object.
// Test support only.

#include <string>
#include <vector>

#include "Stand_In_Process.h"

class Stand_In_Companion final
{
public:
    struct Options
    {
        std::string program; // path of the companion executable
        std::string journal; // journal file; empty: none
    };

    // Listens on a port of the system's choice; arguments: further
    // command-line arguments (a later --port wins).
    explicit Stand_In_Companion(const Options& options,
                                const std::vector<std::string>& arguments = {});
    ~Stand_In_Companion();

    Stand_In_Companion(const Stand_In_Companion&) = delete;
    Stand_In_Companion& operator=(const Stand_In_Companion&) = delete;

    // The port of its DCX_Interface server.
    unsigned short port() const { return port_; }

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
    unsigned short port_ = 0;
};
