#include "RTP_Receiver.h"

#include <string.h>

#include "G711.h"
#include "KP_Debug_Groups.h"
#include "KP_Utils.h"
#include "RTP_Exception.h"
#include "RTP_Notify.h"

namespace
{

constexpr int kPCMU = 0;
constexpr int kReceiverPCMA = 8;
constexpr int kReceiverG729 = 18;
constexpr int kEvent = 101;
constexpr int kEventAlt = 96;

ESL_INT64 now_ms()
{
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    return now.tv_sec * 1000 + now.tv_usec / 1000;
}

ESL_UINT32 receiver_get32(const unsigned char* p)
{
    return (static_cast<ESL_UINT32>(p[0]) << 24) | (static_cast<ESL_UINT32>(p[1]) << 16) |
           (static_cast<ESL_UINT32>(p[2]) << 8) | p[3];
}

} // namespace

RTP_Receiver::RTP_Receiver(RTP_Notify* notify)
    : log_(KP::GetDebugGroup(KP::DG_kp_rtp)), dtmf_log_(KP::GetDebugGroup(KP::DG_dtmf)), notify_(notify)
{
}

int RTP_Receiver::PayloadOffset(const unsigned char* data, int length)
{
    if (length < 12)
        throw RTP_Exception("get_next_ptr() error");
    int version = data[0] >> 6;
    if (version > 2)
        throw RTP_Exception("unsupported RTP version %d", version);
    int offset = 12 + 4 * (data[0] & 0x0F);
    if (offset > length)
        throw RTP_Exception("get_next_ptr() error");
    if (data[0] & 0x10)
    {
        if (offset + 4 > length)
            throw RTP_Exception("get_next_ptr() error");
        int words = (data[offset + 2] << 8) | data[offset + 3];
        offset += 4 + 4 * words;
        if (offset > length)
            throw RTP_Exception("get_next_ptr() error");
    }
    return offset;
}

void RTP_Receiver::queue(const unsigned char* data, int length)
{
    if (!buffer_.Push(data, length))
        ++overflow_;
}

void RTP_Receiver::Receive(unsigned char* data, int length)
{
    // The checks below work on the unprotected copy.
    unsigned char plain[KP::SRTP_Context::BUFFER_SIZE];
    if (srtp_)
    {
        const unsigned char* out = nullptr;
        std::size_t n = 0;
        int status = srtp_->unprotect(data, static_cast<std::size_t>(length), out, n);
        if (status != 0)
            throw RTP_Exception("decrypt error: %d", status);
        memcpy(plain, out, n);
        data = plain;
        length = static_cast<int>(n);
    }
    int offset = PayloadOffset(data, length);
    ESL_UINT16 seq = static_cast<ESL_UINT16>((data[2] << 8) | data[3]);
    ESL_UINT32 timestamp = receiver_get32(data + 4);
    bool marker = (data[1] & 0x80) != 0;
    int type = data[1] & 0x7F;
    int payload = length - offset;
    switch (type)
    {
    case kEvent:
    case kEventAlt:
    {
        if (payload < 4)
            throw RTP_Exception("get_next_ptr() error");
        const unsigned char* e = data + offset;
        bool repeat = timestamp == event_timestamp_ || timestamp == event_timestamp_ + 160;
        log_.debug("rx dtmf %d/%d encr: %s", e[0], length, srtp_ ? "yes" : "no");
        if (marker || !repeat)
            notify_->OnDtmf(e[0]);
        event_timestamp_ = timestamp;
        dtmf_log_.debug("seq %d, ts %ld  [ev %d, e %d, dur %d]%s\n", seq, static_cast<long>(timestamp), e[0],
                        e[1] >> 7, ((e[2] << 8) | e[3]) / 8, marker ? " M" : "");
        break;
    }
    // G.711 is one octet a sample: any packet time is whole samples (RFC
    // 3551 4.5.14), and the reader cuts the engine's 20 ms frames out of
    // whatever packet size the far end sends.
    case kPCMU:
        if (payload <= 0)
            throw RTP_Exception("unsupported packet size %d", payload);
        log_.debug("rx %d seq: %u encr: %s pcmu", length, seq, srtp_ ? "yes" : "no");
        if (stats_.first())
            remote_ssrc_ = receiver_get32(data + 8);
        queue(data, length);
        break;
    case kReceiverPCMA:
        if (payload <= 0)
            throw RTP_Exception("unsupported packete size %d", payload);
        log_.debug("rx %d seq: %u encr: %s pcma", length, seq, srtp_ ? "yes" : "no");
        G711::AlawToUlaw(data + offset, payload);
        queue(data, length);
        break;
    case kReceiverG729:
        if (payload != 20 && payload != 12 && payload != 10 && payload != 2)
            throw RTP_Exception("unsupported packete size %d", payload);
        log_.debug("rx %d seq: %u encr: %s g729", length, seq, srtp_ ? "yes" : "no");
        queue(data, length);
        break;
    default:
        throw RTP_Exception("unsupported payload type %d", type);
    }
    if (type != kEvent && !active_)
    {
        notify_->OnRtpStream(true);
        active_ = true;
    }
    quiet_since_ms_ = 0;
    stats_.OnPacket(seq, timestamp, arrival_ticks_);
}

ESL_INT64 RTP_Receiver::QuietLeftMs() const
{
    if (!active_ || quiet_since_ms_ == 0)
        return -1;
    const ESL_INT64 left = quiet_since_ms_ + QuietLimitMs - now_ms();
    return left > 0 ? left : 0;
}

void RTP_Receiver::Idle()
{
    if (!active_)
        return;
    ESL_INT64 now = now_ms();
    if (quiet_since_ms_ == 0)
    {
        quiet_since_ms_ = now;
    }
    else if (now - quiet_since_ms_ >= QuietLimitMs)
    {
        notify_->OnRtpStream(false);
        active_ = false;
    }
}
