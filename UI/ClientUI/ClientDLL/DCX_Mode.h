#pragma once

// The companion-mode switch of the command line (CMN_Is_DCX_Mode).

#include <string>
#include <vector>

#include "ESL_Config.h"

namespace DCX_Mode
{
// Whether the arguments after the program name switch companion mode on,
// and its value: the first argument beginning with "dcx" (any case) wins.
bool parse(const std::vector<std::string>& arguments, ESL_INT32* value);
} // namespace DCX_Mode
