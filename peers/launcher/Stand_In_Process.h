#pragma once

// A stand-in peer (peers/pbx, peers/provider, peers/companion) run as a
// child process for a test: its standard input is the control channel, its
// standard output the start-up lines and one reply line per command.
//
// The constructor starts the program; the destructor (or stop()) says
// "quit", closes the channel and reaps the process, killing it if it does
// not end within a few seconds. Failures are std::runtime_error naming the
// stand-in. One thread uses an object. Test support only: POSIX process
// and pipe calls live here because peers are not part of any deliverable.

#include <string>
#include <vector>

#include <sys/types.h>

class Stand_In_Process final
{
public:
    // arguments[0] is the program's path; who names the stand-in in errors
    // ("the stand-in PBX").
    Stand_In_Process(const std::string& who, const std::vector<std::string>& arguments);
    ~Stand_In_Process();

    Stand_In_Process(const Stand_In_Process&) = delete;
    Stand_In_Process& operator=(const Stand_In_Process&) = delete;

    // The next line of its standard output; throws when none comes within
    // timeout_ms or the program ended.
    std::string read_line(int timeout_ms);

    // Reads the start-up lines up to "ready", each of them "listening
    // <interface> <port>" for the one interface named: the port it
    // announced last. Throws on any other line.
    unsigned short await_ready(const std::string& interface, int timeout_ms);

    // Sends one control command and returns its reply line.
    std::string command(const std::string& line, int timeout_ms);

    // Says "quit", closes the channel and reaps the process: its exit
    // status (0 for a clean end; -1 when it had to be killed or was already
    // stopped).
    int stop();
    // Ends the program with SIGKILL (no clean-up of its own) and reaps it.
    void kill_hard();

private:
    int finish();

    std::string who_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffer_;
};

// How long a stand-in may take from its start to its "ready".
inline constexpr int STAND_IN_START_TIMEOUT_MS = 10000;

// A stand-in's command line: the program, the launcher's own arguments,
// "--journal <journal>" unless journal is empty, then the test's further
// arguments (a later option wins over the launcher's).
std::vector<std::string> Stand_In_Command_Line(const std::string& program,
                                               const std::vector<std::string>& own,
                                               const std::string& journal,
                                               const std::vector<std::string>& arguments);

// The lines of a journal file so far (none when it does not exist).
std::vector<std::string> Read_Journal(const std::string& path);
