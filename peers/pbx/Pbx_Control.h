#pragma once

// The control channel of the stand-in PBX: one command per line on
// standard input, one reply line on standard output (commands and replies
// in README.md). Runs on the program's main thread.

#include <map>
#include <string>
#include <vector>

#include "IPC_SystemTypes.h"

class Pbx_Application;
class Pbx_Files;
class Pbx_Gate;
class Pbx_State;
class Pbx_Update;

class Pbx_Control final
{
public:
    // gate: null when the fixture has no client gate (its commands then fail).
    Pbx_Control(Pbx_State* state, const std::map<t_app_type, Pbx_Application*>& applications, Pbx_Gate* gate);

    // The file areas the "files" commands set (none: they fail).
    void set_files(Pbx_Files* files) { files_ = files; }
    // The update service the "update" commands and its stalls set.
    void set_update(Pbx_Update* update) { update_ = update; }

    // The reply to one command line; sets *quit for "quit".
    std::string handle(const std::string& line, bool* quit);

private:
    Pbx_Application* listener(t_app_type app) const;
    std::string gate_command(const std::vector<std::string>& words, const std::string& line);
    std::string files_command(const std::vector<std::string>& words, const std::string& line);
    std::string update_command(const std::vector<std::string>& words, const std::string& line);

    Pbx_State* state_;
    std::map<t_app_type, Pbx_Application*> applications_;
    Pbx_Gate* gate_;
    Pbx_Files* files_ = nullptr;
    Pbx_Update* update_ = nullptr;
};
