#include "RTCP_Session.h"

#include <string.h>

#include "KP_Debug_Groups.h"
#include "RTP_Exception.h"
#include "RTP_SeqTracker.h"

namespace
{

constexpr ESL_UINT32 kNtpEpochOffset = 2208988800u;

enum
{
    kSR = 200,
    kRR = 201,
    kSDES = 202,
    kBYE = 203,
    kAPP = 204
};

ESL_UINT32 get32(const unsigned char* p)
{
    return (static_cast<ESL_UINT32>(p[0]) << 24) | (static_cast<ESL_UINT32>(p[1]) << 16) |
           (static_cast<ESL_UINT32>(p[2]) << 8) | p[3];
}

void put32(unsigned char* p, ESL_UINT32 v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Takes `required` octets at p, or throws naming the read by its line.
const unsigned char* take(const unsigned char*& p, int& remain, int required, long line)
{
    if (remain < required)
        throw RTP_Exception("get_next_ptr(line %ld) remain %d < required %d bytes", line, remain, required);
    const unsigned char* at = p;
    p += required;
    remain -= required;
    return at;
}
#define TAKE(n) take(p, remain, (n), __LINE__)

const char* item_name(int type)
{
    static const char* const names[] = {"END", "CNAME", "NAME", "EMAIL", "PHONE", "LOC", "TOOL", "NOTE", "PRIV"};
    return (type >= 0 && type <= 8) ? names[type] : "Unknown";
}

ESL_String ip_text(ESL_UINT32 address)
{
    ESL_String text;
    text.format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

} // namespace

RTCP_Session::RTCP_Session(SOCKET socket, ESL_UINT32 address, ESL_UINT16 rtp_port, const char* host,
                           const KP::TimeValue& now)
    : log_(KP::GetDebugGroup(KP::DG_rtcp)), interval_(now), socket_(socket), address_(address),
      port_(static_cast<ESL_UINT16>(rtp_port + 1)), host_(host ? host : "")
{
}

ESL_UINT32 RTCP_Session::NtpFraction(ESL_UINT32 u)
{
    return u * 4096u + u * 256u - ((u * 3650u) >> 6);
}

void RTCP_Session::ReceiveRtcp(const unsigned char* data, int length, ESL_UINT32 from_address,
                               ESL_UINT16 from_port)
{
    unsigned char plain[KP::SRTP_Context::BUFFER_SIZE];
    try
    {
        if (decryptor_)
        {
            const unsigned char* out = nullptr;
            std::size_t n = 0;
            int status = decryptor_->srtcp_unprotect(data, static_cast<std::size_t>(length), out, n);
            if (status != 0)
                throw RTP_Exception("decryptor error: %d", status);
            memcpy(plain, out, n);
            data = plain;
            length = static_cast<int>(n);
        }
        int remain = length;
        const unsigned char* p = data;
        while (remain > 0)
        {
            if (remain < 4)
                throw RTP_Exception();
            int packet_length = ((p[2] << 8 | p[3]) + 1) * 4;
            int left = remain;
            parse_packet(p, left);
            remain -= packet_length;
            if (left < remain)
                remain = left;
            p += packet_length;
        }
    }
    catch (const RTP_Exception& e)
    {
        log_.error("RTCP packet dropped: %s [from: %s:%d]\n", e.what(), ip_text(from_address).c_str(), from_port);
    }
    interval_.AddReceived(length);
}

void RTCP_Session::parse_report_blocks(const unsigned char*& p, int& remain, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const unsigned char* b = TAKE(24);
        ESL_UINT32 lost = get32(b + 4);
        ESL_UINT32 highest = get32(b + 8);
        log_.debug("  SRC %08X\n", get32(b));
        log_.debug("    Lost: frac %d, number %d\n", static_cast<int>(lost >> 24), static_cast<int>(lost & 0xFFFFFF));
        log_.debug("    Last: seq  %d, cycle %d, jitter %d, time %d, delay %d\n", static_cast<int>(highest & 0xFFFF),
                   static_cast<int>(highest >> 16), static_cast<int>(get32(b + 12)), static_cast<int>(get32(b + 16)),
                   static_cast<int>(get32(b + 20)));
        memcpy(last_block_, b, sizeof last_block_);
    }
}

void RTCP_Session::parse_packet(const unsigned char* p, int& remain)
{
    const unsigned char* header = TAKE(4);
    if (header[0] & 0x20)
        return; // padded: skipped
    int count = header[0] & 0x1F;
    switch (header[1])
    {
    case kSR:
    {
        const unsigned char* sr = TAKE(24);
        sr_ntp_seconds_ = get32(sr + 4);
        sr_ntp_fraction_ = get32(sr + 8);
        sr_received_ = true;
        KP::GetTimeOfDay(&sr_arrival_);
        log_.debug("[ SR ] SRC %08X\n", get32(sr));
        log_.debug("  NTP %d sec, %d fr\n", static_cast<int>(sr_ntp_seconds_), static_cast<int>(sr_ntp_fraction_));
        log_.debug("  rtp %d\n", static_cast<int>(get32(sr + 12)));
        log_.debug("  psent %d\n", static_cast<int>(get32(sr + 16)));
        log_.debug("  osent %d\n", static_cast<int>(get32(sr + 20)));
        parse_report_blocks(p, remain, count);
        break;
    }
    case kRR:
        log_.debug("[ RR ] SRC %08X\n", get32(TAKE(4)));
        parse_report_blocks(p, remain, count);
        break;
    case kSDES:
        log_.debug("[ SDES ]\n");
        for (int chunk = 0; chunk < count && remain > 0; ++chunk)
        {
            log_.debug("  SRC %08X\n", get32(TAKE(4)));
            while (remain > 0)
            {
                if (*p == 0)
                {
                    while (remain > 0 && *p == 0)
                    {
                        ++p;
                        --remain;
                    }
                    break;
                }
                const unsigned char* item = TAKE(2);
                int n = item[1];
                const unsigned char* text = TAKE(n);
                log_.debug("    %s(\"%.*s\")\n", item_name(item[0]), n, reinterpret_cast<const char*>(text));
            }
        }
        break;
    case kBYE:
        log_.debug("[ BYE ] (%d)\n", remain);
        break;
    case kAPP:
        log_.debug("[ APP ] (%d)\n", remain);
        break;
    default:
    {
        log_.error("--- UNKNOWN %d --- (%d)\n", header[1], remain);
        int length = ((header[2] << 8 | header[3]) + 1) * 4;
        int n = length < remain ? length : remain;
        char line[3 * 16 + 1];
        for (int at = 0; at < n; at += 16)
        {
            int used = 0;
            for (int i = at; i < n && i < at + 16; ++i)
                used += snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X", p[i]);
            log_.debug("%s\n", line);
        }
        break;
    }
    }
}

int RTCP_Session::BuildReport(unsigned char* out, const KP::TimeValue& now, const RTCP_SenderInfo& sender,
                              const RTP_SeqTracker& receiver, ESL_UINT32 remote_ssrc)
{
    ESL_UINT32 ntp_seconds = static_cast<ESL_UINT32>(now.tv_sec) + kNtpEpochOffset;
    ESL_UINT32 ntp_fraction = NtpFraction(static_cast<ESL_UINT32>(now.tv_usec));

    out[0] = 0x81;
    out[1] = kSR;
    out[2] = 0;
    out[3] = 12;
    put32(out + 4, sender.ssrc);
    put32(out + 8, ntp_seconds);
    put32(out + 12, ntp_fraction);
    put32(out + 16, sender.rtp_timestamp);
    put32(out + 20, sender.packets);
    put32(out + 24, sender.octets);

    ESL_UINT32 expected = receiver.expected();
    ESL_UINT32 received = receiver.received();
    ESL_UINT32 expected_interval = expected - prior_expected_;
    ESL_UINT32 received_interval = received - prior_received_;
    ESL_INT32 lost_interval = static_cast<ESL_INT32>(expected_interval - received_interval);
    prior_expected_ = expected;
    prior_received_ = received;
    ESL_UINT32 fraction = 0;
    if (expected_interval != 0 && lost_interval > 0)
        fraction = ((static_cast<ESL_UINT32>(lost_interval) << 8) / expected_interval) & 0xFF;
    ESL_UINT32 lost = (expected - received) & 0xFFFFFF;
    ESL_UINT32 lsr = 0, dlsr = 0;
    if (sr_received_)
    {
        lsr = ((sr_ntp_seconds_ & 0xFFFF) << 16) | (sr_ntp_fraction_ >> 16);
        ESL_INT64 since = (now.tv_sec - sr_arrival_.tv_sec) * 1000000 + (now.tv_usec - sr_arrival_.tv_usec);
        if (since > 0)
            dlsr = static_cast<ESL_UINT32>(static_cast<double>(since) * 0.065536);
    }
    put32(out + 28, remote_ssrc);
    put32(out + 32, (fraction << 24) | lost);
    put32(out + 36, receiver.cycles() + receiver.last_seq());
    put32(out + 40, static_cast<ESL_UINT32>(receiver.jitter()));
    put32(out + 44, lsr);
    put32(out + 48, dlsr);

    // Source description: header, SSRC, CNAME item, a null octet, padding.
    char cname[256];
    int n = snprintf(cname, sizeof cname, "%08X@%s", sender.ssrc, host_.c_str());
    if (n < 0)
        n = 0;
    if (n > 255)
        n = 255;
    unsigned char* sdes = out + 52;
    int size = 8 + 2 + n + 1;
    size = (size + 3) & ~3;
    memset(sdes, 0, static_cast<size_t>(size));
    sdes[0] = 0x81;
    sdes[1] = kSDES;
    sdes[2] = static_cast<unsigned char>((size / 4 - 1) >> 8);
    sdes[3] = static_cast<unsigned char>(size / 4 - 1);
    put32(sdes + 4, sender.ssrc);
    sdes[8] = 1;
    sdes[9] = static_cast<unsigned char>(n);
    memcpy(sdes + 10, cname, static_cast<size_t>(n));
    return 52 + size;
}

void RTCP_Session::CheckReport(const KP::TimeValue& now, const RTCP_SenderInfo& sender,
                               const RTP_SeqTracker& receiver, ESL_UINT32 remote_ssrc)
{
    if (!interval_.IsDue(now))
        return;
    unsigned char report[ReportBufferSize];
    int length = BuildReport(report, now, sender, receiver, remote_ssrc);
    SendReport(report, length, now);
}

void RTCP_Session::SendReport(const unsigned char* data, int length, const KP::TimeValue& now)
{
    // 0.0.0.0 is the far end's hold address; Linux would deliver it here.
    std::size_t out_length = static_cast<std::size_t>(length);
    if (encryptor_ && socket_ != INVALID_SOCKET && address_ != 0)
    {
        const unsigned char* out = nullptr;
        int status = encryptor_->srtcp_protect(data, out_length, out, out_length);
        if (status != 0)
        {
            // Dropped, never sent partly transformed; the context has said
            // once already that its index space is used up.
            if (status != KP::SRTP_KEY_EXPIRED)
                log_.error("encrypt error %d\n", status);
            interval_.Schedule(now);
            return;
        }
        data = out;
        length = static_cast<int>(out_length);
    }
    if (socket_ != INVALID_SOCKET && address_ != 0)
    {
        if (QvSocketSendTo(socket_, data, static_cast<DWORD>(length), address_, port_) == SOCKET_ERROR)
            log_.error("SendReport: sendto(%d) error %d\n", length, WSAGetLastError());
    }
    interval_.Schedule(now);
}
