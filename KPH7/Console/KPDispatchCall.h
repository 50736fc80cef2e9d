#pragma once

// Runs work of the console on the SIP session manager's dispatch thread,
// the thread that owns the session controller, the sessions and the hook
// and line controller, and waits for it. The work must capture only what
// outlives the wait (values, or objects of the engine run).

#include <functional>

namespace KP
{

// False when the session manager is not running, or when the work did not
// start within 30 s (it then never runs).
bool RunOnDispatchThread(std::function<void()> work);

} // namespace KP
