#pragma once

// KP::RtpInfo: the statistics record of one RTP session, 23 32-bit words in
// the order the debug console and the call sessions expect.

#include <netinet/in.h>

#include "ESL_Config.h"

namespace KP
{

struct RtpInfo
{
    ESL_UINT32 line;          // 0: set by the call session (1-4)
    ESL_UINT32 ssrc;          // 1
    ESL_UINT32 seq;           // 2: next sequence number to send
    ESL_UINT32 jitter;        // 3: timestamp units
    ESL_UINT32 jitter_max;    // 4
    ESL_INT32 lost;           // 5: expected - received
    ESL_UINT32 received;      // 6
    ESL_UINT32 sent;          // 7
    ESL_UINT32 overflow;      // 8: refused by the full receive buffer
    ESL_UINT32 underflow;     // 9: reads that delivered nothing
    ESL_UINT32 start_sec;     // 10-11: start of the sender
    ESL_UINT32 start_usec;
    ESL_UINT32 time_sec;      // 12-13: when the record was taken
    ESL_UINT32 time_usec;
    sockaddr_in remote;       // 14-17: network byte order
    ESL_UINT32 remote_ssrc;   // 18
    ESL_UINT32 remote_seq;    // 19: last sequence number received
    ESL_UINT32 remote_jitter; // 20: network byte order, as the peer sent it
    ESL_UINT32 remote_lost;   // 21: 24 bits
    ESL_UINT32 port;          // 22: local RTP port
};

static_assert(sizeof(RtpInfo) == 23 * 4, "23 words");

} // namespace KP
