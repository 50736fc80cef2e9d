#pragma once

// RTP_Receiver: checks every datagram that arrives for one session, queues
// the audio in the receive buffer, reports telephone events and the stream
// going on (first packet) and off (500 ms without one), and keeps the
// receive statistics. Malformed packets throw RTP_Exception (the session
// logs and drops them). Under the RTP manager's lock.

#include <memory>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "RTP_Buffer.h"
#include "RTP_SeqTracker.h"
#include "SRTP_Context.h"

class RTP_Notify;

class RTP_Receiver
{
public:
    static constexpr int MaxDatagram = 2048;
    // Milliseconds without a packet after which the stream counts as off.
    static constexpr ESL_INT64 QuietLimitMs = 500;

    explicit RTP_Receiver(RTP_Notify* notify);

    // One datagram (changed in place: PCMA becomes mu-law).
    void Receive(unsigned char* data, int length);
    // The socket is drained: times the stream's end.
    void Idle();
    // Milliseconds until an Idle call would find the stream ended, 0 when
    // it would now; -1 while no end is being timed.
    ESL_INT64 QuietLeftMs() const;
    void Tick(ESL_UINT32 periods) { arrival_ticks_ += periods; }

    // Where a packet's payload starts; throws for a malformed header.
    static int PayloadOffset(const unsigned char* data, int length);

    RTP_Buffer& Buffer() { return buffer_; }
    const RTP_SeqTracker& Stats() const { return stats_; }
    ESL_UINT32 RemoteSsrc() const { return remote_ssrc_; }
    ESL_UINT32 Overflow() const { return overflow_; }
    bool StreamActive() const { return active_; }
    // Unprotects every datagram from now on (a keyed session).
    void SetDecryptor(std::unique_ptr<KP::SRTP_Decryptor> srtp) { srtp_ = std::move(srtp); }

private:
    void queue(const unsigned char* data, int length);

    KP::KLog log_;
    KP::KLog dtmf_log_;
    RTP_Notify* notify_;
    std::unique_ptr<KP::SRTP_Decryptor> srtp_; // null: plain
    RTP_Buffer buffer_;
    RTP_SeqTracker stats_;
    ESL_UINT32 arrival_ticks_ = 0;
    ESL_UINT32 remote_ssrc_ = 0;
    ESL_UINT32 event_timestamp_ = 0;
    ESL_UINT32 overflow_ = 0;
    bool active_ = false;
    ESL_INT64 quiet_since_ms_ = 0;
};
