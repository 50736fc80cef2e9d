#pragma once

// KP::KoRTPNotify: carries what an RTP session observes (digits, stream on
// and off) to the session's listener: called under the RTP manager's lock,
// it posts them to the manager's notice queue, which calls the listener
// once the lock is released.

#include "KP_Log.h"
#include "RTP_Notify.h"

namespace KP
{

class KoRTPNoticeQueue;
class RTPSessionListener;

class KoRTPNotify : public RTP_Notify, public KLog
{
public:
    // link: the manager's index of the session. Neither is owned.
    KoRTPNotify(RTPSessionListener* listener, int link, KoRTPNoticeQueue& notices);

    void OnDtmf(int event) override;
    void OnRtpStream(bool on) override;
    bool IsPager() const override;

private:
    RTPSessionListener* listener_;
    const int link_;
    KoRTPNoticeQueue& notices_;
    // Asked for every datagram; the listener's kind does not change.
    const bool pager_;
};

} // namespace KP
