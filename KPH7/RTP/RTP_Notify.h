#pragma once

// What an RTP session reports of its far end: a telephone-event digit
// (its RFC 2833 code) and the stream going on or off. IsPager: the session
// belongs to the paging receiver, whose packets must come from the page
// server. Called under the RTP manager's lock.

class RTP_Notify
{
public:
    virtual ~RTP_Notify() = default;
    virtual void OnDtmf(int event) = 0;
    virtual void OnRtpStream(bool on) = 0;
    virtual bool IsPager() const { return false; }
};
