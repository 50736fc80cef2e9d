#pragma once

// The other running instances of this program: top-level windows (from the
// cross-process window registry) of another process whose class and
// caption are those of UI_Link's identity window and whose executable is
// this process's executable, all compared case-sensitively.
//
// Thread: the connecting thread (the update preparation).

#include <vector>

#include "qvplatform/win_types.h"

namespace Running_Instances
{
// The identity windows of the other running instances.
std::vector<HWND> find();
// DLLMSG_CLOSE_INSTANCE to each, giving up on one after 100 ms; the
// answers are not used.
void send_close_requests(const std::vector<HWND>& windows);
} // namespace Running_Instances
