#pragma once

// KPMediaInfo: one media stream of an SDP body as the engine uses it. The
// SIP toolkit's callbacks make it from a received message, a SipEvent
// carries it, a session keeps a copy. One thread at a time.

#include "ESL_Config.h"
#include "ESL_String.h"

// The SIP toolkit's origin of an SDP body; not owned here.
struct SdpOrigin;

// An IPv4 socket address as the toolkit hands it over: port and address in
// network byte order.
struct KPSocketAddress
{
    ESL_UINT16 family;
    ESL_UINT16 port;
    ESL_UINT32 address;
};

enum KPMediaDirection
{
    KP_Media_SendOnly = 0,
    KP_Media_RecvOnly = 1,
    KP_Media_Inactive = 2,
    KP_Media_SendRecv = 3
};

class KPMediaInfo final
{
public:
    KPMediaInfo() = default;

    // "<address> <port> encrypted=<yes|no> payload=<type> mikey=<first 12
    // characters>... sdp_state_attr=<direction>", with "mikey=" empty when
    // there is no MIKEY data.
    ESL_String ToString() const;

    KPSocketAddress remote_address = {2, 0, 0};
    ESL_UINT8 encrypted = 0;   // RTP/SAVP
    ESL_String mikey;          // base64 key-management data, empty for none
    ESL_INT32 payload_type = 0;
    SdpOrigin* sdp_origin = nullptr;   // filled in by the session controller
    ESL_INT32 frame_size = 20;         // packet time, milliseconds
    ESL_INT32 direction = KP_Media_SendRecv;
};
