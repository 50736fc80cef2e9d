#pragma once

// The console's print of one RTP statistics record: a line a field, each
// value padded to 25 characters, the remote values beside the local ones.

#include "ESL_Config.h"
#include "KP_RtpInfo.h"

class TTerminal;

namespace KP
{

// local_address: the engine's address, host byte order.
void PrintRtpInfo(TTerminal& terminal, const RtpInfo& record, ESL_UINT32 local_address);

} // namespace KP
