/*
 * Gives RTP tests real sockets on loopback and packets made to order. A test takes a free port
 * pair for its session, sends from a UdpPeer, and calls Drain to move what has arrived from the
 * session's socket into Receive. What the session sends back is picked up with UdpPeer::Next.
 * RtpPacket supplies the bytes, and RecordingNotify keeps the events the session reports.
 */
#pragma once

// Helpers of the RTP tests: a plain UDP peer on loopback, free port pairs,
// a recording notification object.

#include <string.h>

#include <memory>
#include <vector>

#include "RTP_Notify.h"
#include "RTP_Session.h"
#include "qvplatform/win_socket.h"

namespace rtp_test
{

constexpr ESL_UINT32 kLoopback = 0x7F000001;

// A free even port P with P + 1 free as well.
inline ESL_UINT16 FreePortPair()
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        SOCKET probe = QvSocketCreateUdp();
        // Port 0 lets the system pick. The probe must be closed before the pair is tried, since it
        // holds one of the two ports.
        QvSocketBind(probe, kLoopback, 0);
        DWORD address = 0;
        WORD port = 0;
        QvSocketLocalAddress(probe, &address, &port);
        QvSocketClose(probe);
        // Clearing the low bit gives the even port of the pair: 40001 becomes 40000, tried
        // together with 40001.
        port &= 0xFFFE;
        if (port < 1024 || port > 65000)
            continue;
        SOCKET a = QvSocketCreateUdp(), b = QvSocketCreateUdp();
        bool ok = QvSocketBind(a, kLoopback, port) == 0 && QvSocketBind(b, kLoopback, static_cast<WORD>(port + 1)) == 0;
        QvSocketClose(a);
        QvSocketClose(b);
        // Both sockets are closed by now, so the caller can bind the pair itself. After 200 failed
        // attempts the result is 0.
        if (ok)
            return port;
    }
    return 0;
}

struct Datagram
{
    std::vector<unsigned char> data;
    ESL_UINT32 address = 0;
    ESL_UINT16 port = 0;
};

// A UDP socket on loopback that collects what arrives.
class UdpPeer
{
public:
    explicit UdpPeer(ESL_UINT16 port = 0) : socket_(QvSocketCreateUdp())
    {
        QvSocketBind(socket_, kLoopback, port);
        DWORD address = 0;
        // Reads back the port really bound, which matters when port was 0 and the system chose it.
        QvSocketLocalAddress(socket_, &address, &port_);
    }
    // The peer owns its socket; copying is deleted because two peers would close the same one.
    ~UdpPeer() { QvSocketClose(socket_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    ESL_UINT16 Port() const { return port_; }
    SOCKET Socket() const { return socket_; }

    // The next datagram within a generous limit; false when none came.
    bool Next(Datagram& out, DWORD timeout_ms = 5000)
    {
        if (QvSocketWait(socket_, QV_SOCKET_READABLE, 0, nullptr, timeout_ms) != WAIT_OBJECT_0)
            return false;
        unsigned char buffer[4096];
        DWORD address = 0;
        WORD port = 0;
        int n = QvSocketRecvFrom(socket_, buffer, sizeof buffer, &address, &port);
        if (n < 0)
            return false;
        out.data.assign(buffer, buffer + n);
        out.address = address;
        out.port = port;
        return true;
    }

    void Send(const std::vector<unsigned char>& data, ESL_UINT16 port)
    {
        QvSocketSendTo(socket_, data.data(), static_cast<DWORD>(data.size()), kLoopback, port);
    }

private:
    SOCKET socket_;
    WORD port_ = 0;
};

// The lists have no lock, so read them on the thread that delivers the events or once delivery has
// ended.
class RecordingNotify : public RTP_Notify
{
public:
    explicit RecordingNotify(bool pager = false) : pager_(pager) {}
    void OnDtmf(int event) override { events.push_back(event); }
    void OnRtpStream(bool on) override { streams.push_back(on); }
    bool IsPager() const override { return pager_; }

    std::vector<int> events;
    std::vector<bool> streams;

private:
    bool pager_;
};

// Hands every datagram waiting on the session's RTP socket (or another of
// its sockets) to it, waiting up to timeout_ms for the first; returns how
// many there were.
inline int Drain(RTP_Session& session, DWORD timeout_ms = 5000, SOCKET socket = INVALID_SOCKET)
{
    if (socket == INVALID_SOCKET)
        socket = session.RtpSocket();
    int count = 0;
    // Only the first datagram is waited for; the loop then takes what is already queued and ends
    // at the first receive that fails. An empty datagram (n of 0) is still handed over and
    // counted.
    if (QvSocketWait(socket, QV_SOCKET_READABLE, 0, nullptr, timeout_ms) != WAIT_OBJECT_0)
        return 0;
    for (;;)
    {
        unsigned char buffer[2048];
        DWORD address = 0;
        WORD port = 0;
        int n = QvSocketRecvFrom(socket, buffer, sizeof buffer, &address, &port);
        if (n < 0)
            return count;
        session.Receive(buffer, n, address, port);
        ++count;
    }
}

// A 12-byte header, 4 bytes for each csrc and the payload, zero except for the header fields. With
// 160 payload bytes and one csrc that is 176 bytes, and the first byte is 0x81 for version 2.
// Numbers go in big-endian and the SSRC is fixed at 0xCAFEBABE. Keep pt below 128, as bit 7 of its
// byte is the marker, and csrc below 16, as it shares its byte with the version.
inline std::vector<unsigned char> RtpPacket(int pt, ESL_UINT16 seq, ESL_UINT32 ts, int payload, int csrc = 0,
                                            int version = 2, bool marker = false)
{
    std::vector<unsigned char> p(static_cast<size_t>(12 + 4 * csrc + payload), 0);
    p[0] = static_cast<unsigned char>((version << 6) | csrc);
    p[1] = static_cast<unsigned char>((marker ? 0x80 : 0) | pt);
    p[2] = static_cast<unsigned char>(seq >> 8);
    p[3] = static_cast<unsigned char>(seq);
    for (int i = 0; i < 4; ++i)
        p[static_cast<size_t>(4 + i)] = static_cast<unsigned char>(ts >> (24 - 8 * i));
    p[8] = 0xCA;
    p[9] = 0xFE;
    p[10] = 0xBA;
    p[11] = 0xBE;
    return p;
}

} // namespace rtp_test
