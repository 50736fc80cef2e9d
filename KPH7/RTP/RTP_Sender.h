#pragma once

// RTP_Sender: frames and sends the packets of one session (RFC 3550 fixed
// header, no CSRC, extension or padding) and keeps the sender statistics.
// The first sequence number is the creator's value cut to 13 bits; the
// timestamp starts at 0 and advances 160 per voice packet. Nothing is sent
// while the destination address is 0.0.0.0 (the far end's hold address).
// Through a socket connected to the destination (SendThroughConnection),
// packets go without an address: the kernel keeps the route instead of
// looking it up for each one.

#include <memory>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "KP_Utils.h"
#include "RTCP_Session.h"
#include "SRTP_Context.h"
#include "qvplatform/win_socket.h"

class RTP_Sender
{
public:
    static constexpr int HeaderSize = 12;

    RTP_Sender(SOCKET socket, ESL_UINT32 address, ESL_UINT16 port, int payload_size, int payload_type,
               ESL_UINT16 first_seq, ESL_UINT32 ssrc);

    // packet: HeaderSize octets of room, then payload octets of payload.
    // A voice packet advances the timestamp and the statistics.
    void SendVoice(unsigned char* packet, int payload);
    // A telephone-event packet of 4 payload octets at the current timestamp.
    void SendEvent(unsigned char* packet, bool marker);
    // The timestamp of a voice packet that was not sent.
    void SkipVoice();
    // From now on through `connected`, a socket of the same local port
    // connected to the destination: sends name no address.
    void SendThroughConnection(SOCKET connected)
    {
        socket_ = connected;
        connected_ = true;
    }
    bool SendsThroughConnection() const { return connected_; }
    // Protects every packet from now on (a keyed session).
    void SetEncryptor(std::unique_ptr<KP::SRTP_Encryptor> srtp) { srtp_ = std::move(srtp); }

    RTCP_SenderInfo Info() const { return {ssrc_, timestamp_, packets_, octets_}; }
    ESL_UINT16 NextSeq() const { return seq_; }
    ESL_UINT32 Ssrc() const { return ssrc_; }
    ESL_UINT32 Address() const { return address_; }
    ESL_UINT16 Port() const { return port_; }
    const KP::TimeValue& StartTime() const { return start_; }

private:
    void write_header(unsigned char* packet, bool marker, int payload_type);
    void send(const unsigned char* packet, int length);
    ESL_UINT32 timestamp_step() const;

    KP::KLog log_;
    KP::TimeValue start_{0, 0};
    SOCKET socket_;
    ESL_UINT32 address_;
    ESL_UINT16 port_;
    ESL_UINT16 seq_;
    ESL_UINT32 ssrc_;
    ESL_UINT32 timestamp_ = 0;
    int payload_size_;
    int payload_type_;
    ESL_UINT32 packets_ = 0;
    ESL_UINT32 octets_ = 0;
    bool connected_ = false;
    std::unique_ptr<KP::SRTP_Encryptor> srtp_; // null: plain
};
