#pragma once

// KP::KoRTPNotify: carries what an RTP session observes (digits, stream on
// and off) to the session's listener. Under the RTP manager's lock.

#include "KP_Log.h"
#include "RTP_Notify.h"

namespace KP
{

class RTPSessionListener;

class KoRTPNotify : public RTP_Notify, public KLog
{
public:
    explicit KoRTPNotify(RTPSessionListener* listener);

    void OnDtmf(int event) override;
    void OnRtpStream(bool on) override;
    bool IsPager() const override;

private:
    RTPSessionListener* listener_; // not owned
    // Asked for every datagram; the listener's kind does not change.
    const bool pager_;
};

} // namespace KP
