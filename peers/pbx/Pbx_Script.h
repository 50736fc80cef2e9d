#pragma once

// A script the stand-in plays by itself beside its control channel
// (README.md, "--script"): control commands with pauses between them, a
// wait for a user's log-on and a part that repeats, so that a PBX office
// goes on without anybody typing commands. Each command's reply is
// journaled. Runs on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Peer_Journal;

class Pbx_Script final
{
public:
    struct Step
    {
        enum Kind
        {
            command,
            sleep,
            wait_logon,
            loop
        } kind = command;
        std::string text;                   // the command, or the login waited for
        std::chrono::milliseconds pause{0}; // of a sleep
        int line = 0;                       // in the file
    };

    // The reply to a command line.
    using Run = std::function<std::string(const std::string&)>;
    // Whether the user (login) has a client logged on; -1 for no such user.
    using Logged_On = std::function<int(const std::string&)>;

    // The steps of a script file; false with the line's mistake in *error.
    static bool load(const std::string& path, std::vector<Step>* steps, std::string* error);
    // The same over the file's text.
    static bool parse(const std::string& text, std::vector<Step>* steps, std::string* error);

    Pbx_Script(std::vector<Step> steps, Run run, Logged_On logged_on, Peer_Journal* journal);
    // Stops the script and waits for its thread.
    ~Pbx_Script();
    Pbx_Script(const Pbx_Script&) = delete;
    Pbx_Script& operator=(const Pbx_Script&) = delete;

    void start();
    void stop();

private:
    void play();
    // Waits for the time; false once the script is stopped.
    bool pause(std::chrono::milliseconds time);

    const std::vector<Step> steps_;
    const Run run_;
    const Logged_On logged_on_;
    Peer_Journal* const journal_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by lock_
    std::thread thread_;
};
