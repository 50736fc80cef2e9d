/*
 * Runs the sockets and the media path of one session. Datagrams come in through Receive, which
 * checks the sender and hands them to the receiver, whose buffer ReadPayload empties a frame at a
 * time. WritePayload goes the other way, through the codec in a G.729 session, to the sender, and
 * then gives RTCP its turn. UpdateArrivalClock supplies the ticks packets are timed against, so it
 * has to be called regularly while they arrive. Once the far end is heard from its expected port,
 * a second, connected socket takes over its traffic.
 */
#include "RTP_Session.h"

#include <arpa/inet.h>
#include <string.h>

#include "G729_Codec.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Groups.h"
#include "RTP_Exception.h"
#include "RTP_Notify.h"

namespace
{

constexpr int kG729 = 18;
constexpr ESL_INT64 kTickUs = 20000;

ESL_String session_ip_text(ESL_UINT32 address)
{
    // The highest octet comes first: 0x7F000001 in host order gives 127.0.0.1.
    ESL_String text;
    text.format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

ESL_String local_host_name()
{
    char name[256];
    if (QvGetHostName(name, sizeof name) == SOCKET_ERROR)
        return "localhost";
    return name;
}

} // namespace

SOCKET RTP_Session::open_socket(ESL_UINT32 address, ESL_UINT16 port)
{
    // The platform's datagram sockets are non-blocking from the start.
    SOCKET s = QvSocketCreateUdp();
    if (s == INVALID_SOCKET)
        throw RTP_Exception("socket() failed, error code %d", WSAGetLastError());
    if (QvSocketBind(s, address, port) == SOCKET_ERROR)
    {
        // Read before the close, so that the exception carries the bind's error whatever the close
        // does to the last error.
        int code = WSAGetLastError();
        QvSocketClose(s);
        throw RTP_Exception("RTP bind(port=%d) error code %d", port, code);
    }
    return s;
}

// The RTP socket is opened in the initialiser list because sender_ takes it there; rtp_socket_ has
// to stay declared before sender_ in the class, since members are initialised in the order of
// declaration.
RTP_Session::RTP_Session(const RTP_SessionParams& p)
    : log_(KP::GetDebugGroup(KP::DG_kp_rtp)), rtp_socket_(open_socket(p.bind_address, p.local_port)),
      receiver_(p.notify),
      sender_(rtp_socket_, p.remote_address, p.remote_port, p.payload_size, p.payload_type, p.first_seq, p.ssrc),
      local_port_(p.local_port), bind_address_(p.bind_address), payload_size_(p.payload_size),
      payload_type_(p.payload_type), notify_(p.notify), config_(p.config), remote_only_(p.remote_only)
{
    // Held here until rtcp_ exists, then moved to the sender, the receiver and the RTCP half
    // together. A session without a key leaves them null.
    std::unique_ptr<KP::SRTP_Encryptor> srtp_encryptor;
    std::unique_ptr<KP::SRTP_Decryptor> srtp_decryptor;
    std::unique_ptr<KP::SRTCP_Encryptor> srtcp_encryptor;
    std::unique_ptr<KP::SRTCP_Decryptor> srtcp_decryptor;
    try
    {
        rtcp_socket_ = open_socket(p.bind_address, static_cast<ESL_UINT16>(p.local_port + 1));
        if (p.srtp_key)
        {
            // Both services, always; the contexts raise KP::SRTP_Exception.
            const std::uint32_t flags = KP::SRTP_SERVICE_ENCRYPT | KP::SRTP_SERVICE_AUTH;
            srtp_encryptor = std::make_unique<KP::SRTP_Encryptor>(p.srtp_key, p.srtp_salt, flags);
            srtp_decryptor = std::make_unique<KP::SRTP_Decryptor>(p.srtp_key, p.srtp_salt, flags);
            srtcp_encryptor = std::make_unique<KP::SRTCP_Encryptor>(p.srtp_key, p.srtp_salt, flags);
            srtcp_decryptor = std::make_unique<KP::SRTCP_Decryptor>(p.srtp_key, p.srtp_salt, flags);
        }
    }
    catch (...)
    {
        // The destructor does not run for a constructor that throws, so the sockets are closed
        // here. The RTCP one is still INVALID_SOCKET when opening it was what failed.
        if (rtcp_socket_ != INVALID_SOCKET)
            QvSocketClose(rtcp_socket_);
        QvSocketClose(rtp_socket_);
        throw;
    }
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    ESL_String host = p.cname_host ? ESL_String(p.cname_host) : local_host_name();
    rtcp_ = std::make_unique<RTCP_Session>(rtcp_socket_, p.remote_address, p.remote_port, host.c_str(), now);
    if (srtp_encryptor)
    {
        sender_.SetEncryptor(std::move(srtp_encryptor));
        receiver_.SetDecryptor(std::move(srtp_decryptor));
        rtcp_->SetProtection(std::move(srtcp_encryptor), std::move(srtcp_decryptor));
    }
    if (payload_type_ == kG729 && p.codec)
    {
        // Set for G.729 sessions alone, so that the destructor releases channels in no other case.
        codec_ = p.codec;
        encoder_ = codec_->AllocEncoder();
        decoder_ = codec_->AllocDecoder();
    }
}

RTP_Session::~RTP_Session()
{
    // The last counts, which the once-a-second lines may not have shown.
    if (stranger_drops_ != 0 || malformed_drops_ != 0)
        log_.warning("RTP session on port %d ends: %u packets from strangers and %u malformed ones dropped.",
                  local_port_, stranger_drops_, malformed_drops_);
    if (codec_)
    {
        codec_->ReleaseEncoder(encoder_);
        codec_->ReleaseDecoder(decoder_);
    }
    if (far_socket_ != INVALID_SOCKET)
        QvSocketClose(far_socket_);
    QvSocketClose(rtp_socket_);
    QvSocketClose(rtcp_socket_);
}

bool RTP_Session::from_page_server(ESL_UINT32 address) const
{
    ESL_String server;
    // Read anew for each datagram, so a changed page server takes effect with the next one. Both
    // sides of the comparison are in host order.
    if (config_)
        server = KP::sip_configReadAccessor(*config_)->page_server_addr;
    else
        server = KP::sip_configReadAccessor()->page_server_addr;
    DWORD expected = QvInetAddr(server.c_str());
    return expected != INADDR_NONE_HOST && expected == address;
}

bool RTP_Session::from_far_end(ESL_UINT32 address, ESL_UINT16 port)
{
    const ESL_UINT32 remote = sender_.Address();
    // A far end that gave no address (0.0.0.0, an old-style hold) leaves
    // nothing to compare with.
    if (!remote_only_ || remote == 0)
        return true;
    if (address != remote)
        return false;
    // Once latched, the port is fixed for the session's life. With 5000 expected and a first
    // packet from 5002, later packets from 5002 are taken and those from 5000 are refused.
    if (latched_)
        return port == source_port_;
    latched_ = true;
    source_port_ = port;
    // Another source port changes what is accepted, not where voice is sent: the sender keeps its
    // destination, and no connected socket is made.
    if (port != sender_.Port())
        log_.info("RTP of the far end comes from port %d, not %d: taken from there.", port, sender_.Port());
    else
        connect_far_end();
    return true;
}

void RTP_Session::connect_far_end()
{
    // Heard from where it is sent to: a second socket of the port,
    // connected there, takes the far end's datagrams and sends, and the
    // kernel keeps its route instead of looking it up for each packet.
    // The port's own socket gets what others send, counted as before. The
    // two share the port only while the second binds: no socket binds
    // beside them afterwards. One bound to any address stays alone, a
    // connection would fix its local address.
    if (bind_address_ == 0)
        return;
    SOCKET far = QvSocketCreateUdp();
    // The order matters: both sockets must allow sharing before the second one binds, and the
    // chain stops at the first failure, so that the error code read next belongs to that step.
    bool connected = far != INVALID_SOCKET && QvSocketSetReusePort(rtp_socket_, TRUE) == 0 &&
                     QvSocketSetReusePort(far, TRUE) == 0 && QvSocketBind(far, bind_address_, local_port_) == 0 &&
                     QvSocketConnect(far, sender_.Address(), sender_.Port()) == 0;
    const int code = connected ? 0 : WSAGetLastError();
    // Undone on success and on failure alike, or another socket could later share the port. A new
    // socket that cannot be set back is given up for the same reason.
    QvSocketSetReusePort(rtp_socket_, FALSE);
    if (far != INVALID_SOCKET && QvSocketSetReusePort(far, FALSE) != 0)
        connected = false;
    if (!connected)
    {
        // The session goes on with the port's own socket in both directions. There is no second
        // try, as latched_ is already set and this method runs only at the latching.
        log_.warning("RTP socket on port %d not connected to the far end: error %d.", local_port_, code);
        if (far != INVALID_SOCKET)
            QvSocketClose(far);
        return;
    }
    // From here RtpSocket() returns the connected socket and StrangerSocket() the port's own, so
    // whoever polls the session must ask for both again.
    far_socket_ = far;
    sender_.SendThroughConnection(far);
}

void RTP_Session::dropped(const char* why, ESL_UINT32 address, ESL_UINT16 port)
{
    // A flood of bad or foreign packets must not become a flood of lines:
    // one a second, with the count of those not shown.
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    const ESL_INT64 now_ms = now.tv_sec * 1000 + now.tv_usec / 1000;
    // The first drop is shown at once because of the -1. After a line at 0 ms, drops up to 999 ms
    // are just counted, and the one at 1000 ms is shown with their number. Callers raise their own
    // counter first, so the totals include the packet being reported.
    if (drop_logged_ms_ >= 0 && now_ms - drop_logged_ms_ < 1000)
    {
        ++unlogged_drops_;
        return;
    }
    if (unlogged_drops_ != 0)
        log_.error("RTP packet dropped: %s [from: %s:%d]; %u more dropped before it (%u from strangers, %u "
                   "malformed in all).",
                   why, session_ip_text(address).c_str(), port, unlogged_drops_, stranger_drops_, malformed_drops_);
    else
        log_.error("RTP packet dropped: %s [from: %s:%d]", why, session_ip_text(address).c_str(), port);
    unlogged_drops_ = 0;
    drop_logged_ms_ = now_ms;
}

void RTP_Session::Receive(unsigned char* data, int length, ESL_UINT32 from_address, ESL_UINT16 from_port)
{
    // The pager takes pages only from the page server (none configured:
    // none at all).
    if (notify_ && notify_->IsPager() && !from_page_server(from_address))
        return;
    if (!from_far_end(from_address, from_port))
    {
        ++stranger_drops_;
        dropped("not from the far end", from_address, from_port);
        return;
    }
    try
    {
        // A bad datagram ends here as a counted drop; the exception must not reach the caller's
        // receive loop, where it would cost the good packets behind it.
        receiver_.Receive(data, length);
    }
    catch (const RTP_Exception& e)
    {
        ++malformed_drops_;
        dropped(e.what(), from_address, from_port);
    }
}

int RTP_Session::read_g711(unsigned char* out, int length)
{
    // Packets are taken while the queue holds less than a frame: one for a
    // 20 ms far end, none every third read for a 30 ms one, two for 10 ms.
    while (static_cast<int>(samples_.size()) < length)
    {
        RTP_Buffer& buffer = receiver_.Buffer();
        // The deleter holds the buffer, so the packet goes back through Recycler on each way out
        // of the loop body: return, continue or the end of the pass.
        std::unique_ptr<RTP_Packet, RTP_Buffer::Recycler> packet(buffer.TakeDue(), RTP_Buffer::Recycler{&buffer});
        if (!packet)
            break;
        // The top bit is the marker, not part of the payload type.
        const int type = packet->data[1] & 0x7F;
        if (type != 0 && type != 8)
        {
            // A change of codec: what is queued is of the old one.
            samples_.clear();
            continue;
        }
        const int offset = RTP_Receiver::PayloadOffset(packet->data, packet->length);
        if (samples_.empty() && packet->length - offset == length)
        {
            // A packet of the frame's length with nothing queued before
            // it (a 20 ms far end): straight to the frame, not through
            // the queue.
            memcpy(out, packet->data + offset, static_cast<size_t>(length));
            return length;
        }
        samples_.insert(samples_.end(), packet->data + offset, packet->data + packet->length);
    }
    if (static_cast<int>(samples_.size()) < length)
    {
        // A part of a frame stays queued and is completed by a later packet. With 80 samples left
        // and nothing due, this read gives 0 and the next 10 ms packet makes the frame whole.
        ++underflow_;
        return 0;
    }
    // With 240-sample packets the first read leaves 80, the second takes another packet and leaves
    // 160, and the third plays those without taking one.
    memcpy(out, samples_.data(), static_cast<size_t>(length));
    samples_.erase(samples_.begin(), samples_.begin() + length);
    return length;
}

int RTP_Session::ReadPayload(unsigned char* out, int length)
{
    // G.711 has left through the queue by here, save for a length of 0 or less; below, one packet
    // makes one frame. An unsupported size or type throws RTP_Exception, which the caller has to
    // expect.
    if (payload_type_ != kG729 && length > 0)
        return read_g711(out, length);
    int n = 0;
    RTP_Buffer& buffer = receiver_.Buffer();
    std::unique_ptr<RTP_Packet, RTP_Buffer::Recycler> packet(buffer.TakeDue(), RTP_Buffer::Recycler{&buffer});
    if (packet)
    {
        int offset = RTP_Receiver::PayloadOffset(packet->data, packet->length);
        int payload = packet->length - offset;
        switch (packet->data[1] & 0x7F)
        {
        case 0:
        case 8:
            if (payload != 160 || length != 160)
                throw RTP_Exception("unsupported packete size %d", payload);
            break;
        case kG729:
            if (payload % 10 != 0 && payload % 10 != 2 && length < 20)
                throw RTP_Exception("unsupported packete size %d", payload);
            break;
        default:
            throw RTP_Exception("usupported payload type %d", packet->data[1] & 0x7F);
        }
        // Cut to the caller's room, so the copy cannot run past out.
        n = payload < length ? payload : length;
        memcpy(out, packet->data + offset, static_cast<size_t>(n));
    }
    else
    {
        ++underflow_;
    }
    // Decodes in place, hence the need for 160 octets of room. It is also called after an
    // underflow, with n at 0, so that the codec still gets its turn for the missing packet.
    if (payload_type_ == kG729 && codec_ && length >= 160)
        codec_->DecodePacket(out, out, n, decoder_);
    return n;
}

void RTP_Session::WritePayload(const unsigned char* frame, int length)
{
    unsigned char packet[RTP_Sender::HeaderSize + MaxFrame];
    // Guards the packet on the stack. Such a length returns before anything is sent and, unlike a
    // wrong packet size further down, leaves the timestamp alone.
    if (length < 0 || length > MaxFrame)
    {
        log_.debug("transfer %d buffer\n", length + RTP_Sender::HeaderSize);
        return;
    }
    memcpy(packet + RTP_Sender::HeaderSize, frame, static_cast<size_t>(length));
    int payload = length;
    if (payload_type_ == kG729 && length == 160)
    {
        unsigned char* body = packet + RTP_Sender::HeaderSize;
        // Encoded in place, behind the room for the header. Without a codec, or when it yields
        // nothing, the payload is 0 and a bare header goes out.
        if (!codec_ || !codec_->EncodePacket(body, body, payload, encoder_))
            payload = 0;
    }
    int total = RTP_Sender::HeaderSize + payload;
    // G.729 may be shorter than its 20 octets, so 12 to 32 in all pass. G.711 must match exactly:
    // 12 + 160 = 172.
    bool send = payload_type_ == kG729 ? total <= 32 : total == RTP_Sender::HeaderSize + payload_size_;
    if (!send)
    {
        log_.debug("transfer %d buffer\n", total);
        // The frame's time has passed although it is not sent, so the next packet's timestamp must
        // show the gap.
        sender_.SkipVoice();
        return;
    }
    sender_.SendVoice(packet, payload);
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    // After SendVoice, so that a report counts the packet just sent.
    rtcp_->CheckReport(now, sender_.Info(), receiver_.Stats(), receiver_.RemoteSsrc());
}

void RTP_Session::SendDTMF(int event)
{
    // The counter is above 0 in the middle of an event. A new code then goes into the remaining
    // packets and the count of six does not start again.
    if (event_counter_ == 0)
        mode_ = 1;
    event_code_ = event;
}

void RTP_Session::SendEventPacket()
{
    unsigned char packet[RTP_Sender::HeaderSize + 4];
    unsigned char* e = packet + RTP_Sender::HeaderSize;
    // Gives 160, 320, then 480 for the last four packets, which repeat the final duration with the
    // end bit (0x80) set. 480 is 0x01E0, so e[2] is 1 and e[3] is 0xE0.
    int duration = (event_counter_ < 2 ? event_counter_ + 1 : 3) * 160;
    e[0] = static_cast<unsigned char>(event_code_);
    e[1] = static_cast<unsigned char>((event_counter_ >= 2 ? 0x80 : 0) | 10);
    e[2] = static_cast<unsigned char>(duration >> 8);
    e[3] = static_cast<unsigned char>(duration);
    sender_.SendEvent(packet, event_counter_ == 0);
    if (++event_counter_ == 6)
    {
        event_counter_ = 0;
        mode_ = 0;
    }
}

void RTP_Session::UpdateArrivalClock()
{
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    if (clock_ref_.tv_sec == 0 && clock_ref_.tv_usec == 0)
    {
        clock_ref_ = now;
        receiver_.Tick(1);
        return;
    }
    ESL_INT64 elapsed = (now.tv_sec - clock_ref_.tv_sec) * 1000000 + (now.tv_usec - clock_ref_.tv_usec);
    if (elapsed < kTickUs)
        return;
    ESL_INT64 periods = elapsed / kTickUs;
    // The reference moves by whole periods and not to the present, or the rest would be lost at
    // each call. After 50 ms it moves 40 ms, and the 10 ms left count towards the next tick.
    ESL_INT64 ref = clock_ref_.tv_sec * 1000000 + clock_ref_.tv_usec + periods * kTickUs;
    clock_ref_.tv_sec = ref / 1000000;
    clock_ref_.tv_usec = static_cast<ESL_INT32>(ref % 1000000);
    receiver_.Tick(static_cast<ESL_UINT32>(periods));
}

void RTP_Session::GetRtpInfo(KP::RtpInfo& r) const
{
    memset(&r, 0, sizeof r);
    const RTP_SeqTracker& stats = receiver_.Stats();
    r.ssrc = sender_.Ssrc();
    r.seq = sender_.NextSeq();
    r.jitter = static_cast<ESL_UINT32>(stats.jitter());
    r.jitter_max = static_cast<ESL_UINT32>(stats.jitter_max());
    // Signed on purpose: duplicates count as received, so 9 expected and 11 received give -2.
    r.lost = static_cast<ESL_INT32>(stats.expected() - stats.received());
    r.received = stats.received();
    r.sent = sender_.Info().packets;
    r.overflow = receiver_.Overflow();
    r.underflow = underflow_;
    r.start_sec = static_cast<ESL_UINT32>(sender_.StartTime().tv_sec);
    r.start_usec = static_cast<ESL_UINT32>(sender_.StartTime().tv_usec);
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    r.time_sec = static_cast<ESL_UINT32>(now.tv_sec);
    r.time_usec = static_cast<ESL_UINT32>(now.tv_usec);
    r.remote.sin_family = AF_INET;
    r.remote.sin_port = htons(sender_.Port());
    r.remote.sin_addr.s_addr = htonl(sender_.Address());
    r.remote_ssrc = receiver_.RemoteSsrc();
    r.remote_seq = stats.last_seq();
    r.remote_jitter = rtcp_->LastReportBlock()[3];
    // The top 8 bits of this word of a report block are the fraction lost; the low 24 are the
    // cumulative count.
    r.remote_lost = ntohl(rtcp_->LastReportBlock()[1]) & 0xFFFFFF;
    r.port = local_port_;
}
