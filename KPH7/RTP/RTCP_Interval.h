#pragma once

// When the next RTCP report is due: RFC 3550 A.7 with fixed parameters
// (two members, 64000 octets/s RTCP bandwidth, size gain 1/16, minimum
// 15 s, 7.5 s before the first report), randomised by 0.5 to 1.5 and cut to
// whole seconds. So the first report is due 3 to 11 s after set-up, the
// later ones every 7 to 22 s.

#include "ESL_Config.h"
#include "KP_Utils.h"

class RTCP_Interval
{
public:
    // Computes the first due time from now.
    explicit RTCP_Interval(const KP::TimeValue& now);

    bool IsDue(const KP::TimeValue& now) const;
    // Schedules the next report from now.
    void Schedule(const KP::TimeValue& now);
    void AddReceived(int octets) { received_octets_ += octets; }

    const KP::TimeValue& DueTime() const { return due_; }
    double LastInterval() const { return interval_; }
    double AverageSize() const { return average_size_; }

private:
    KP::TimeValue due_{0, 0};
    bool initial_ = true;
    double interval_ = 0;
    double average_size_ = 0;
    int received_octets_ = 0;
};
