#include "KP_RTP_Monitor.h"

#include "ESL_Singleton.h"
#include "KP_Debug_Groups.h"

namespace KP
{

RTP_Monitor::RTP_Monitor() : KLog(GetDebugGroup(DG_rtp_mon)) {}

RTP_Monitor* RTP_Monitor::instance() { return ESL_Singleton<RTP_Monitor>::instance(); }

void RTP_Monitor::AddRecord(const RtpInfo& record)
{
    Guard guard(*this);
    // More than 100 held: the oldest goes, so 101 stay.
    if (records_.size() > kKeep)
        records_.erase(records_.begin());
    records_.push_back(record);
}

void RTP_Monitor::GetRecords(std::vector<RtpInfo>& out)
{
    Guard guard(*this);
    out = records_;
}

void RTP_Monitor::ClearRecords()
{
    Guard guard(*this);
    records_.clear();
}

void RTP_Monitor::Snapshot(std::vector<RtpInfo>& out)
{
    std::vector<RtpInfo> records;
    if (RtpLineSource* source = line_source_.load())
        for (int line = 1; line <= 4; ++line)
        {
            RtpInfo record{};
            if (source->GetLineRecord(line, record))
                records.push_back(record);
        }
    out.swap(records);
}

} // namespace KP
