#pragma once

// RTCP_Session: the RTCP half of one RTP session. Sends one compound report
// (sender report with one report block, then a source description with the
// CNAME "%08X@<host>") whenever the interval says one is due while voice is
// sent, and parses every report that arrives, keeping what the next report
// block and the statistics need. Logs on the debug group "rtcp". Runs under
// the RTP manager's lock; the report buffer is shared by all sessions.

#include <memory>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KP_Log.h"
#include "KP_Utils.h"
#include "RTCP_Interval.h"
#include "SRTP_Context.h"
#include "qvplatform/win_socket.h"

class RTP_SeqTracker;

// What the sender report tells of the local stream.
struct RTCP_SenderInfo
{
    ESL_UINT32 ssrc;
    ESL_UINT32 rtp_timestamp;
    ESL_UINT32 packets;
    ESL_UINT32 octets;
};

class RTCP_Session
{
public:
    static constexpr int ReportBufferSize = 2048;

    // socket: the session's RTCP socket (not owned; INVALID_SOCKET sends
    // nothing). address, rtp_port: the far end's RTP address, host order;
    // reports go to rtp_port + 1. host: the CNAME's host part.
    RTCP_Session(SOCKET socket, ESL_UINT32 address, ESL_UINT16 rtp_port, const char* host,
                 const KP::TimeValue& now);

    void ReceiveRtcp(const unsigned char* data, int length, ESL_UINT32 from_address, ESL_UINT16 from_port);
    // After each voice packet sent: a report when one is due.
    void CheckReport(const KP::TimeValue& now, const RTCP_SenderInfo& sender, const RTP_SeqTracker& receiver,
                     ESL_UINT32 remote_ssrc);
    // The compound into out (ReportBufferSize octets); returns its length.
    int BuildReport(unsigned char* out, const KP::TimeValue& now, const RTCP_SenderInfo& sender,
                    const RTP_SeqTracker& receiver, ESL_UINT32 remote_ssrc);
    // Protects sent reports and unprotects received ones from now on.
    void SetProtection(std::unique_ptr<KP::SRTCP_Encryptor> encryptor, std::unique_ptr<KP::SRTCP_Decryptor> decryptor)
    {
        encryptor_ = std::move(encryptor);
        decryptor_ = std::move(decryptor);
    }
    // Protects (a report that cannot be is dropped), sends, schedules the next.
    void SendReport(const unsigned char* data, int length, const KP::TimeValue& now);

    // The peer's last report block, six words as received (network order).
    const ESL_UINT32* LastReportBlock() const { return last_block_; }
    const RTCP_Interval& Interval() const { return interval_; }

    // u x 2^32 / 10^6 the way the reports have always computed it.
    static ESL_UINT32 NtpFraction(ESL_UINT32 microseconds);

private:
    void parse_packet(const unsigned char* p, int& remain);
    void parse_report_blocks(const unsigned char*& p, int& remain, int count);

    KP::KLog log_;
    RTCP_Interval interval_;
    std::unique_ptr<KP::SRTCP_Encryptor> encryptor_; // null: plain
    std::unique_ptr<KP::SRTCP_Decryptor> decryptor_;
    SOCKET socket_;
    ESL_UINT32 address_;
    ESL_UINT16 port_;
    ESL_String host_;
    ESL_UINT32 sr_ntp_seconds_ = 0;
    ESL_UINT32 sr_ntp_fraction_ = 0;
    ESL_UINT32 prior_expected_ = 0;
    ESL_UINT32 prior_received_ = 0;
    bool sr_received_ = false;
    KP::TimeValue sr_arrival_{0, 0};
    ESL_UINT32 last_block_[6] = {0, 0, 0, 0, 0, 0};
};
