#pragma once

// RTP_Session: the audio of one call line (or of the paging receiver) over
// RTP on a local port P and RTCP on P + 1: the sockets, the receiver with
// its buffer, the RTCP half and the sender with RFC 2833 telephone events.
// PT 18 sessions hold one encoder and one decoder channel of the shared
// G.729 codec. The audio inside the engine is 20 ms frames of mu-law.
// Created, driven and deleted by the RTP manager, under its lock.

#include <memory>
#include <vector>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "KP_RtpInfo.h"
#include "KP_Utils.h"
#include "RTCP_Session.h"
#include "RTP_Receiver.h"
#include "RTP_Sender.h"
#include "qvplatform/win_socket.h"

class G729_Codec;
class RTP_Notify;

namespace KP
{
class KPConfigManager;
}

struct RTP_SessionParams
{
    ESL_UINT16 local_port = 0;
    ESL_UINT32 remote_address = 0; // host order
    ESL_UINT16 remote_port = 0;
    int payload_size = 160;        // 20 for G.729
    int payload_type = 0;
    RTP_Notify* notify = nullptr;  // not owned
    ESL_UINT16 first_seq = 0;
    ESL_UINT32 ssrc = 0;
    const unsigned char* srtp_key = nullptr;  // 16 octets; null: plain
    const unsigned char* srtp_salt = nullptr; // 14 octets
    ESL_UINT32 bind_address = 0;   // host order; 0: any
    G729_Codec* codec = nullptr;   // for PT 18
    KP::KPConfigManager* config = nullptr; // null: the engine's
    const char* cname_host = nullptr;      // null: the local host name
    // RTP only from remote_address, and there from remote_port or the one
    // port the first packet from that address came from (symmetric RTP's
    // latching, RFC 4961, for a far end behind a NAT); others are dropped
    // and counted. Off for a session whose far end is not known yet. Once
    // the far end is heard from remote_port, its RTP goes through a socket
    // connected to it (with a bind_address).
    bool remote_only = false;
};

class RTP_Session
{
public:
    static constexpr int MaxFrame = 2008;

    // Throws RTP_Exception when a socket cannot be set up, KP::SRTP_Exception
    // when the protection contexts of a key cannot be.
    explicit RTP_Session(const RTP_SessionParams& params);
    ~RTP_Session();
    RTP_Session(const RTP_Session&) = delete;
    RTP_Session& operator=(const RTP_Session&) = delete;

    // One frame into out; the octets delivered (0: nothing due, counted as
    // an underflow). G.729 sessions always fill 160 octets of mu-law.
    // G.711 packets of any size go through a sample queue, so that a
    // 30 ms (or 10 ms) far end still plays as 20 ms frames.
    int ReadPayload(unsigned char* out, int length);
    // One voice packet, then RTCP's chance of a report.
    void WritePayload(const unsigned char* frame, int length);
    // Starts an event, or changes the code of the one in progress.
    void SendDTMF(int event);
    bool SendingEvent() const { return mode_ == 1; }
    void SendEventPacket();

    // A datagram of the RTP socket; malformed ones and, with remote_only,
    // those of strangers are counted and dropped, logged at most once a
    // second.
    void Receive(unsigned char* data, int length, ESL_UINT32 from_address, ESL_UINT16 from_port);
    ESL_UINT32 StrangerDrops() const { return stranger_drops_; }
    ESL_UINT32 MalformedDrops() const { return malformed_drops_; }
    // The RTP socket is drained.
    void Idle() { receiver_.Idle(); }
    ESL_INT64 QuietLeftMs() const { return receiver_.QuietLeftMs(); }
    void ReceiveRtcp(const unsigned char* data, int length, ESL_UINT32 from_address, ESL_UINT16 from_port)
    {
        rtcp_->ReceiveRtcp(data, length, from_address, from_port);
    }
    void UpdateArrivalClock();

    void GetRtpInfo(KP::RtpInfo& record) const;

    // The far end's RTP: the port's socket, or the one connected to the far
    // end once it is heard from its SDP port.
    SOCKET RtpSocket() const { return far_socket_ != INVALID_SOCKET ? far_socket_ : rtp_socket_; }
    // Beside a connected one, the port's socket, which gets what others
    // send; else INVALID_SOCKET.
    SOCKET StrangerSocket() const { return far_socket_ != INVALID_SOCKET ? rtp_socket_ : INVALID_SOCKET; }
    SOCKET RtcpSocket() const { return rtcp_socket_; }
    ESL_UINT16 LocalPort() const { return local_port_; }
    const RTP_Receiver& Receiver() const { return receiver_; }
    const RTP_Sender& Sender() const { return sender_; }
    const RTCP_Session& Rtcp() const { return *rtcp_; }
    int EncoderChannel() const { return encoder_; }
    int DecoderChannel() const { return decoder_; }

private:
    static SOCKET open_socket(ESL_UINT32 address, ESL_UINT16 port);
    bool from_page_server(ESL_UINT32 address) const;
    bool from_far_end(ESL_UINT32 address, ESL_UINT16 port);
    void connect_far_end();
    void dropped(const char* why, ESL_UINT32 address, ESL_UINT16 port);
    int read_g711(unsigned char* out, int length);

    KP::KLog log_;
    int mode_ = 0; // 1: sending a telephone event
    int event_counter_ = 0;
    int event_code_ = 0;
    SOCKET rtp_socket_ = INVALID_SOCKET;
    SOCKET rtcp_socket_ = INVALID_SOCKET;
    SOCKET far_socket_ = INVALID_SOCKET; // connected to the far end
    RTP_Receiver receiver_;
    std::unique_ptr<RTCP_Session> rtcp_;
    RTP_Sender sender_;
    ESL_UINT32 underflow_ = 0;
    // G.711 samples taken from packets and not yet played; less than one
    // frame is left between reads. Touched by the reader only.
    std::vector<unsigned char> samples_;
    ESL_UINT16 local_port_;
    ESL_UINT32 bind_address_; // host order; 0: any
    KP::TimeValue clock_ref_{0, 0};
    int payload_size_;
    int payload_type_;
    RTP_Notify* notify_;
    KP::KPConfigManager* config_;
    G729_Codec* codec_ = nullptr;
    int encoder_ = 0;
    int decoder_ = 0;
    bool remote_only_;
    bool latched_ = false;        // the far end's source port is fixed
    ESL_UINT16 source_port_ = 0;  // valid once latched
    ESL_UINT32 stranger_drops_ = 0;
    ESL_UINT32 malformed_drops_ = 0;
    ESL_UINT32 unlogged_drops_ = 0; // since the last line of the log
    ESL_INT64 drop_logged_ms_ = -1; // -1: none logged yet
};
