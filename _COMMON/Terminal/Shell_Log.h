#pragma once

// The debug console's debug group "shell", made on first use (enabled,
// maximum level 1, thread id, milliseconds and group name).

#include "ESL_Debug_Group.h"

ESL_Debug_Group& Shell_Log();
