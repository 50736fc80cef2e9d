#include "RTCP_Interval.h"

namespace
{

constexpr double kMembers = 2.0;
constexpr double kBandwidth = 64000.0;
constexpr double kMinimum = 15.0;

// A uniform fraction in [0, 1].
double random_fraction()
{
    ESL_UINT32 r = 0;
    KP::RandomBytes(&r, sizeof r);
    return static_cast<double>(r) / 4294967295.0;
}

} // namespace

RTCP_Interval::RTCP_Interval(const KP::TimeValue& now) { Schedule(now); }

bool RTCP_Interval::IsDue(const KP::TimeValue& now) const
{
    return now.tv_sec > due_.tv_sec || (now.tv_sec == due_.tv_sec && now.tv_usec >= due_.tv_usec);
}

void RTCP_Interval::Schedule(const KP::TimeValue& now)
{
    double minimum = kMinimum;
    if (initial_)
    {
        minimum = kMinimum / 2;
        average_size_ = 128.0;
        initial_ = false;
    }
    average_size_ += (received_octets_ - average_size_) / 16.0;
    received_octets_ = 0;
    double t = average_size_ * kMembers / kBandwidth;
    if (t < minimum)
        t = minimum;
    t *= 0.5 + random_fraction();
    interval_ = t;
    due_ = now;
    due_.tv_sec += static_cast<ESL_INT64>(t);
}
