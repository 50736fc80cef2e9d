#pragma once

// Short display names of PBX application and board types, for log lines.

#include "IPC_SystemTypes.h"

// The value must be a real application type (below AT_TOTAL); any other
// value is reported and answers "?".
const char* app_type_name(t_app_type app_type);

// The value must be a real board type (below BT_TOTAL); any other value is
// reported and answers "?".
const char* board_type_name(t_board_type b_type);

// Compares text without case with the board names in order; on a match
// stores the board type in out and answers true, otherwise leaves out alone.
bool board_type_from_name(t_board_type& out, const char* text);
