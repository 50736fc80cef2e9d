#pragma once

// KPSessionRtpLines: the RTP statistics monitor's line source over the
// four call sessions of the session controller. A line gives a record only
// while its session holds the line's audio (IsActive) and its RTP stream
// runs. The session controller installs it in KP::RTP_Monitor while the
// sessions exist.

#include "KP_RTP_Monitor.h"

class KPSessionRtpLines final : public KP::RtpLineSource
{
public:
    bool GetLineRecord(int line, KP::RtpInfo& record) override;
};
