#pragma once

// KP::RTP_Monitor: the records of finished RTP sessions, oldest first, for
// the debug console; a call session adds one whenever it stops or replaces
// its media. Keeps at most 101 records. Any thread. It also takes
// snapshots of the live streams of the four lines, which the call sessions
// give through the line source that SIP call control installs.

#include <atomic>
#include <vector>

#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_RtpInfo.h"

namespace KP
{

// The live record of a line's stream, as the call sessions give it.
class RtpLineSource
{
public:
    // False when the line has no live stream (nothing is filled in then).
    virtual bool GetLineRecord(int line, RtpInfo& record) = 0;

protected:
    ~RtpLineSource() = default;
};

class RTP_Monitor : public KLog, public Monitor
{
public:
    RTP_Monitor();
    static RTP_Monitor* instance();

    void AddRecord(const RtpInfo& record);
    void GetRecords(std::vector<RtpInfo>& out);
    void ClearRecords();
    // The records of lines 1 to 4 that have a live stream replace the
    // caller's list. The monitor's own list and lock are not touched.
    void Snapshot(std::vector<RtpInfo>& out);
    // Null: no line source (snapshots are empty). Not owned; installed
    // before the console may ask and removed after it can no longer.
    void SetLineSource(RtpLineSource* source) { line_source_ = source; }

private:
    static constexpr size_t kKeep = 100;
    std::vector<RtpInfo> records_;
    std::atomic<RtpLineSource*> line_source_{nullptr};
};

} // namespace KP
