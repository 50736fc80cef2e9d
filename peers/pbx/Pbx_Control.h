#pragma once

// The control channel of the stand-in PBX: one command per line on
// standard input, one reply line on standard output (commands and replies
// in README.md). Runs on the program's main thread.

#include <map>
#include <string>

#include "IPC_SystemTypes.h"

class Pbx_Application;
class Pbx_State;

class Pbx_Control final
{
public:
    Pbx_Control(Pbx_State* state, const std::map<t_app_type, Pbx_Application*>& applications);

    // The reply to one command line; sets *quit for "quit".
    std::string handle(const std::string& line, bool* quit);

private:
    Pbx_Application* listener(t_app_type app) const;

    Pbx_State* state_;
    std::map<t_app_type, Pbx_Application*> applications_;
};
