#pragma once

// KP::RTP_Monitor: the records of finished RTP sessions, oldest first, for
// the debug console; a call session adds one whenever it stops or replaces
// its media. Keeps at most 101 records. Any thread.

#include <vector>

#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_RtpInfo.h"

namespace KP
{

class RTP_Monitor : public KLog, public Monitor
{
public:
    RTP_Monitor();
    static RTP_Monitor* instance();

    void AddRecord(const RtpInfo& record);
    void GetRecords(std::vector<RtpInfo>& out);
    void ClearRecords();

private:
    static constexpr size_t kKeep = 100;
    std::vector<RtpInfo> records_;
};

} // namespace KP
