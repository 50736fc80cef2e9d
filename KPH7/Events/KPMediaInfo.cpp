#include "KPMediaInfo.h"

#include <string.h>

namespace
{

const char* direction_name(ESL_INT32 direction)
{
    switch (direction)
    {
    case KP_Media_SendOnly: return "sendonly";
    case KP_Media_RecvOnly: return "recvonly";
    case KP_Media_Inactive: return "inactive";
    case KP_Media_SendRecv: return "sendrecv";
    default: return "Unknown";
    }
}

} // namespace

ESL_String KPMediaInfo::ToString() const
{
    ESL_UINT8 address[4];
    memcpy(address, &remote_address.address, 4);
    const ESL_UINT8* port = reinterpret_cast<const ESL_UINT8*>(&remote_address.port);
    ESL_String mikey_text;
    if (mikey.length() > 0)
    {
        mikey_text.assign(mikey.c_str(), mikey.length() < 12 ? mikey.length() : 12);
        mikey_text += "...";
    }
    ESL_String text;
    text.format("%u.%u.%u.%u %d encrypted=%s payload=%d mikey=%s sdp_state_attr=%s", address[0], address[1],
                address[2], address[3], (port[0] << 8) | port[1], encrypted ? "yes" : "no", payload_type,
                mikey_text.c_str(), direction_name(direction));
    return text;
}
