#pragma once

// The engine's command table of the debug console: dumps of SIP, line,
// hook, RTP and audio state, and the phone driven through the same exports
// as the client program. Every command runs on the shell thread; whatever
// touches the sessions or the hook and line controller runs on the SIP
// dispatch thread, which owns them.

#include "Shell_Cmnd_List.h"

namespace KP
{

const Shell_Cmnd* KPShellCommandTable();

} // namespace KP
