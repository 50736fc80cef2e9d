#include "RTP_Sender.h"

#include "G711.h"
#include "KP_Debug_Groups.h"

namespace
{
constexpr int kPCMA = 8;
constexpr int kSenderG729 = 18;
constexpr int kTelephoneEvent = 101;
} // namespace

RTP_Sender::RTP_Sender(SOCKET socket, ESL_UINT32 address, ESL_UINT16 port, int payload_size, int payload_type,
                       ESL_UINT16 first_seq, ESL_UINT32 ssrc)
    : log_(KP::GetDebugGroup(KP::DG_kp_rtp)), socket_(socket), address_(address), port_(port),
      seq_(static_cast<ESL_UINT16>(first_seq & 0x1FFF)), ssrc_(ssrc), payload_size_(payload_size),
      payload_type_(payload_type)
{
    KP::GetTimeOfDay(&start_);
}

ESL_UINT32 RTP_Sender::timestamp_step() const
{
    return static_cast<ESL_UINT32>(payload_type_ == kSenderG729 ? payload_size_ * 8 : payload_size_);
}

void RTP_Sender::write_header(unsigned char* p, bool marker, int payload_type)
{
    p[0] = 0x80;
    p[1] = static_cast<unsigned char>((marker ? 0x80 : 0) | (payload_type & 0x7F));
    p[2] = static_cast<unsigned char>(seq_ >> 8);
    p[3] = static_cast<unsigned char>(seq_);
    p[4] = static_cast<unsigned char>(timestamp_ >> 24);
    p[5] = static_cast<unsigned char>(timestamp_ >> 16);
    p[6] = static_cast<unsigned char>(timestamp_ >> 8);
    p[7] = static_cast<unsigned char>(timestamp_);
    p[8] = static_cast<unsigned char>(ssrc_ >> 24);
    p[9] = static_cast<unsigned char>(ssrc_ >> 16);
    p[10] = static_cast<unsigned char>(ssrc_ >> 8);
    p[11] = static_cast<unsigned char>(ssrc_);
    ++seq_;
}

void RTP_Sender::SendVoice(unsigned char* packet, int payload)
{
    ESL_UINT16 seq = seq_;
    write_header(packet, false, payload_type_);
    timestamp_ += timestamp_step();
    ++packets_;
    octets_ += static_cast<ESL_UINT32>(payload_size_);
    if (payload_type_ == kPCMA)
        G711::UlawToAlaw(packet + HeaderSize, payload);
    const unsigned char* out = packet;
    std::size_t length = static_cast<std::size_t>(HeaderSize + payload);
    if (srtp_)
    {
        // A packet that cannot be protected is dropped, never sent in the clear.
        int status = srtp_->protect(packet, length, out, length);
        if (status != 0)
        {
            log_.error("encrypt error %d\n", status);
            return;
        }
    }
    log_.debug("tx %d seq: %u encr: %s", static_cast<int>(length), seq, srtp_ ? "yes" : "no");
    send(out, static_cast<int>(length));
}

void RTP_Sender::SendEvent(unsigned char* packet, bool marker)
{
    write_header(packet, marker, kTelephoneEvent);
    const unsigned char* out = packet;
    std::size_t length = HeaderSize + 4;
    if (srtp_)
    {
        int status = srtp_->protect(packet, length, out, length);
        if (status != 0)
        {
            log_.error("encrypt error: %d\n", status);
            return;
        }
    }
    log_.debug("tx dtmf %d/%d encr: %s", packet[HeaderSize], static_cast<int>(length), srtp_ ? "yes" : "no");
    send(out, static_cast<int>(length));
}

void RTP_Sender::SkipVoice() { timestamp_ += timestamp_step(); }

void RTP_Sender::send(const unsigned char* packet, int length)
{
    if (address_ == 0)
        return;
    if (!connected_)
    {
        if (QvSocketSendTo(socket_, packet, static_cast<DWORD>(length), address_, port_) == SOCKET_ERROR)
            log_.error("sendto() error %d\n", WSAGetLastError());
        return;
    }
    int sent = QvSocketSend(socket_, packet, static_cast<DWORD>(length));
    // A connected socket reports an earlier packet's port unreachable on
    // the next send, which then does not go. A far end still opening its
    // port gets every packet all the same, as over an unconnected socket.
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED)
        sent = QvSocketSend(socket_, packet, static_cast<DWORD>(length));
    if (sent == SOCKET_ERROR)
        log_.error("send() error %d\n", WSAGetLastError());
}
