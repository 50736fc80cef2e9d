#pragma once

// The companion-mode switch of the command line (CMN_Is_DCX_Mode) and its
// enforcement by the client program (CMN_Enforce_DCX_Mode).

#include <mutex>
#include <string>
#include <vector>

#include "ESL_Config.h"

namespace DCX_Mode
{
// Whether the arguments after the program name switch companion mode on,
// and its value: the first argument beginning with "dcx" (any case) wins.
bool parse(const std::vector<std::string>& arguments, ESL_INT32* value);

// The process's arguments after the program name, from /proc/self/cmdline.
std::vector<std::string> process_arguments();
} // namespace DCX_Mode

// The process-wide answer: the command line is read on the first question
// unless the mode was enforced before; from then on the answer stays. The
// exports use one object over the process's own arguments; tests build
// their own over arguments of their choice. Any thread may call.
class DCX_Mode_State final
{
public:
    typedef std::vector<std::string> (*Arguments)();
    explicit DCX_Mode_State(Arguments arguments);

    // Writes the value (0 when off) into value when not null.
    bool is_mode(ESL_INT32* value);
    // Mode on with that value; the command line is no longer looked at.
    void enforce(ESL_INT32 value);

    DCX_Mode_State(const DCX_Mode_State&) = delete;
    DCX_Mode_State& operator=(const DCX_Mode_State&) = delete;

private:
    Arguments arguments_;
    std::mutex mutex_; // guards the three below
    bool parsed_ = false;
    bool active_ = false;
    ESL_INT32 value_ = 0;
};
