/*
 * Copies out the RTP figures of a line's session; a session that is missing, inactive or stopped,
 * or an RTP_Exception during the read, gives false.
 */
#include "KPSessionRtpLines.h"

#include "KPSession.h"
#include "KPSessionParts.h"

bool KPSessionRtpLines::GetLineRecord(int line, KP::RtpInfo& record)
{
    auto* session = dynamic_cast<KPSession*>(KP::GetSessionParts().lines->GetSession(line));
    if (!session || !session->IsActive() || session->IsRtpStopped())
        return false;
    try
    {
        record = session->GetRtpInfo();
    }
    catch (const RTP_Exception&)
    {
        // The stream went between the test and the read.
        return false;
    }
    return true;
}
