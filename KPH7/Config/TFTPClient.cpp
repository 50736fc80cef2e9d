#include "TFTPClient.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "ESL_Exception.h"
#include "ESL_String.h"
#include "KP_Clock.h"
#include "KP_Debug_Groups.h"
#include "KP_Utils.h"

namespace KP
{
namespace
{

enum Opcode
{
    kReadRequest = 1,
    kWriteRequest = 2,
    kData = 3,
    kAck = 4,
    kError = 5,
};

// The largest block number: a file that needs more cannot be sent.
constexpr int kLastBlock = 65535;
// With a clock other than the system's, a wait asks the clock again this
// often (real milliseconds).
constexpr DWORD kFakeClockSliceMs = 1;

const float kBackoff[TFTPClient::kMaxTimeouts + 1] = {1.0f, 2.0f};

int get16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

void put16(unsigned char* p, int value)
{
    p[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}

ESL_INT64 now_us()
{
    ESL_Time_Value now;
    GetClock().Now(now);
    return static_cast<ESL_INT64>(now.seconds) * 1000000 + now.nanoseconds / 1000;
}

ESL_String dotted(DWORD address)
{
    ESL_String text;
    text.format("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                address & 0xFFu);
    return text;
}

WORD request_port()
{
    const ESL_String moved = GetEnv("QV_KPH7_TFTP_PORT", nullptr);
    const long port = moved.length() ? strtol(moved.c_str(), nullptr, 10) : 0;
    return port > 0 && port <= 65535 ? static_cast<WORD>(port) : TFTPClient::kServerPort;
}

} // namespace

TFTPClient::TFTPClient(const char* server) : KLog(GetDebugGroup(DG_TFTP)), request_port_(request_port())
{
    DWORD address = server && *server ? QvInetAddr(server) : INADDR_NONE_HOST;
    if (address == INADDR_NONE_HOST && !(server && *server && QvResolveHostIPv4(server, &address) == 0))
        throw ESL_Exception("Can not construct tftp client. Wrong ip address.");
    server_address_ = address;
    server_port_ = request_port_;
}

TFTPClient::~TFTPClient()
{
    close_socket();
}

int TFTPClient::WriteFile(const char*, const char*, int, int)
{
    error("TFTPClient::WriteFile is not implemented yet.");
    return kSendFailed;
}

int TFTPClient::ReadFile(const char* name, char** data, int* length, int mode)
{
    if (!data || !length)
        return kSendFailed;
    *data = nullptr;
    *length = 0;
    if (mode != kNetAscii && mode != kOctet)
    {
        error("Unknown tftp transfer mode %d.", mode);
        return kSendFailed;
    }
    const char* mode_text = mode == kNetAscii ? "netascii" : "octet";
    const size_t name_length = name ? strlen(name) : 0;
    const size_t request_length = 2 + name_length + 1 + strlen(mode_text) + 1;
    if (name_length == 0 || request_length > sizeof packet_)
    {
        error("Can not request \"%.64s\": the file name does not fit in a request.", name ? name : "");
        return kSendFailed;
    }

    // RFC 1350: every request from a fresh port (TID), so that what an
    // earlier transfer's server still sends reaches no socket of this one.
    close_socket();
    server_port_ = request_port_;
    tid_known_ = false;
    put16(packet_, kReadRequest);
    memcpy(packet_ + 2, name, name_length + 1);
    memcpy(packet_ + 2 + name_length + 1, mode_text, strlen(mode_text) + 1);
    packet_length_ = static_cast<int>(request_length);
    const int sent = send_packet();
    if (sent != kOk)
        return sent;
    state_ = 1;

    int result = receive_loop(data, length);
    if (result != kOk && result != kServerError && tid_known_)
        abandon(0, "Transfer abandoned");
    close_socket();
    memset(packet_, 0, sizeof packet_);
    packet_length_ = 0;
    expected_block_ = 1;
    if (result == kOk && mode == kNetAscii)
        *length = DecodeNetAscii(*data, *length);
    return result;
}

int TFTPClient::receive_loop(char** data, int* length)
{
    timing_ = Timing();
    int failed_receives = 0;
    size_t capacity = 0; // of *data
    for (;;)
    {
        const int timeout = rtt_start();
        int size = 0;
        const Received received = receive(now_us() + static_cast<ESL_INT64>(timeout) * 1000000, &size);
        if (received == Received::kUnreachable)
        {
            rtt_stop();
            return kNoAnswer;
        }
        if (received == Received::kTimedOut)
        {
            if (rtt_timeout())
                return kNoAnswer;
            // RFC 1350: the sender of the last packet sends it again.
            if (send_packet() != kOk)
                return kSendFailed;
            continue;
        }
        if (received == Received::kFailed)
        {
            // A socket that keeps failing would otherwise be asked for ever.
            if (++failed_receives > kMaxFailedReceives)
            {
                error("tftp client: %d failed receives, giving up.", failed_receives);
                return kNoAnswer;
            }
            if (send_packet() != kOk)
                return kSendFailed;
            continue;
        }

        rtt_stop();
        if (size < 4)
        {
            diag("tftp client receive length = %d bytes", size);
            continue;
        }
        const int opcode = get16(receive_);
        if (opcode < kReadRequest || opcode > kError)
        {
            error("Invalid opcode received: %d.", opcode);
            error("Invalid command received from tftp server.");
            continue;
        }
        switch (opcode)
        {
        case kData:
        {
            if (state_ != 1 && state_ != 4)
                break;
            const Block block = handle_data(size);
            if (block == Block::kSendFailed)
                return kSendFailed;
            if (block != Block::kNew)
                break;
            // A new block acknowledged: a slow moment before it does not
            // count against the rest of the transfer.
            timing_.nrexmt = 0;
            const int bytes = size - 4;
            if (bytes == 0)
                return kOk;
            if (static_cast<size_t>(*length) + bytes > capacity)
            {
                // Doubling: a block at a time would copy a large file over
                // and over.
                const size_t wanted = std::max<size_t>(2 * capacity, 8 * kBlockSize);
                char* grown = static_cast<char*>(realloc(*data, wanted));
                if (!grown)
                {
                    error("tftp client: no memory for %d bytes.", *length + bytes);
                    abandon(3, "Out of memory");
                    free(*data);
                    *data = nullptr;
                    *length = 0;
                    return kServerError;
                }
                *data = grown;
                capacity = wanted;
            }
            memcpy(*data + *length, receive_ + 4, static_cast<size_t>(bytes));
            *length += bytes;
            if (bytes < kBlockSize)
                return kOk;
            if (expected_block_ > kLastBlock)
            {
                error("tftp client: the file needs more than %d blocks.", kLastBlock);
                // The server would go on sending to a port nobody reads:
                // end its side of the transfer too.
                abandon(3, "File too large");
                free(*data);
                *data = nullptr;
                *length = 0;
                return kServerError;
            }
            break;
        }
        case kError:
            // Acted on in every reading state, as RFC 1350 ends a transfer
            // at any error packet.
            if (state_ != 1 && state_ != 4)
                break;
            error("Error received from tftp server %d.", get16(receive_ + 2));
            free(*data);
            *data = nullptr;
            *length = 0;
            return kServerError;
        case kAck:
            if (state_ == 3)
                error("Sending data to tftp server is not implemented yet.");
            break;
        default:
            error("Invalid command received from tftp server.");
            break;
        }
    }
}

TFTPClient::Received TFTPClient::receive(ESL_INT64 deadline_us, int* size)
{
    ++waits_begun_;
    for (;;)
    {
        const ESL_INT64 now = now_us();
        if (now >= deadline_us)
            return Received::kTimedOut;
        const ESL_INT64 remaining_ms = (deadline_us - now + 999) / 1000;
        const DWORD slice =
            UsesSystemClock() ? static_cast<DWORD>(remaining_ms) : std::min<DWORD>(kFakeClockSliceMs, static_cast<DWORD>(remaining_ms));
        const DWORD ready = QvSocketWait(socket_, QV_SOCKET_READABLE, 0, nullptr, slice);
        if (ready == WAIT_TIMEOUT)
            continue;
        if (ready == WAIT_FAILED)
        {
            error("select() error %d in tftp client.", WSAGetLastError());
            return Received::kFailed;
        }
        // Unreachable reports keep the socket ready until they are taken.
        if (server_unreachable())
            return Received::kUnreachable;
        DWORD from = 0;
        WORD port = 0;
        const int n = QvSocketRecvFrom(socket_, receive_, sizeof receive_, &from, &port);
        if (n == SOCKET_ERROR)
        {
            const int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK)
                continue;
            if (code == WSAECONNREFUSED || code == WSAECONNRESET)
            {
                if (server_unreachable())
                    return Received::kUnreachable;
                continue;
            }
            if (code == WSAEMSGSIZE)
            {
                // No TFTP packet is that long: a bad packet, dropped; the
                // wait goes on to the same deadline.
                error("tftp client: dropped a datagram of more than %d bytes from %s:%d.",
                      static_cast<int>(sizeof receive_), dotted(from).c_str(), port);
                continue;
            }
            error("recvfrom() error %d in tftp client.", code);
            return Received::kFailed;
        }
        if (from != server_address_)
        {
            diag("Ignoring a datagram from %s:%d.", dotted(from).c_str(), port);
            continue;
        }
        if (tid_known_ && port != server_port_)
        {
            diag("Ignoring a datagram from transfer port %d.", port);
            send_error(from, port, 5, "Unknown transfer ID");
            continue;
        }
        if (!tid_known_ && n >= 4)
        {
            server_port_ = port;
            tid_known_ = true;
        }
        *size = n;
        return Received::kDatagram;
    }
}

bool TFTPClient::server_unreachable()
{
    bool server = false;
    DWORD address = 0;
    WORD port = 0;
    while (QvSocketTakeUnreachable(socket_, &address, &port) == 0)
        if (address == server_address_ && port == server_port_)
            server = true;
    return server;
}

TFTPClient::Block TFTPClient::handle_data(int size)
{
    const int block = get16(receive_ + 2);
    const int bytes = size - 4;
    Block kind;
    if (bytes > kBlockSize)
    {
        fprintf(stderr, "error: data packet received with length = %d bytes\n", bytes);
        return Block::kRejected;
    }
    if (block == expected_block_)
    {
        ++expected_block_;
        kind = Block::kNew;
    }
    else if (block == expected_block_ - 1)
    {
        kind = Block::kRepeated;
    }
    else
    {
        fprintf(stderr, "error: wrong data packet from server.\n");
        kind = Block::kRejected;
    }
    if (send_ack(block) != kOk)
        return Block::kSendFailed;
    return kind;
}

int TFTPClient::send_ack(int block)
{
    put16(packet_, kAck);
    put16(packet_ + 2, block);
    packet_length_ = 4;
    state_ = 4;
    return send_packet();
}

void TFTPClient::send_error(DWORD address, WORD port, int code, const char* message)
{
    unsigned char packet[64];
    const size_t text = std::min(strlen(message), sizeof packet - 5);
    put16(packet, kError);
    put16(packet + 2, code);
    memcpy(packet + 4, message, text);
    packet[4 + text] = 0;
    QvSocketSendTo(socket_, packet, static_cast<DWORD>(5 + text), address, port);
}

void TFTPClient::abandon(int code, const char* message)
{
    if (!tid_known_ || socket_ == INVALID_SOCKET)
        return;
    diag("Abandoning the transfer with %s:%d: error %d \"%s\".", dotted(server_address_).c_str(), server_port_,
         code, message);
    send_error(server_address_, server_port_, code, message);
    // Once is enough: the server ends its side at any error packet.
    tid_known_ = false;
}

void TFTPClient::close_socket()
{
    if (socket_ != INVALID_SOCKET)
        QvSocketClose(socket_);
    socket_ = INVALID_SOCKET;
}

int TFTPClient::DecodeNetAscii(char* data, int length)
{
    // RFC 764: CR LF is a line end (LF here), CR NUL a bare CR; any other
    // CR stands as it is.
    int out = 0;
    for (int in = 0; in < length; ++in)
    {
        if (data[in] == '\r' && in + 1 < length && (data[in + 1] == '\n' || data[in + 1] == '\0'))
        {
            data[out++] = data[in + 1] == '\n' ? '\n' : '\r';
            ++in;
            continue;
        }
        data[out++] = data[in];
    }
    return out;
}

bool TFTPClient::open_socket()
{
    const SOCKET s = QvSocketCreateUdp();
    if (s == INVALID_SOCKET)
    {
        error("Can not create UDP socket.");
        return false;
    }
    if (QvSocketSetBlocking(s, FALSE) != 0)
    {
        error("Can not ioctlsocket(%d).", WSAGetLastError());
        QvSocketClose(s);
        return false;
    }
    if (QvSocketBind(s, 0, 0) != 0)
    {
        error("Can not bind udp socket fot tftp client.");
        QvSocketClose(s);
        return false;
    }
    // The server's port being closed shows as a failed receive.
    QvSocketReportUnreachable(s, TRUE);
    socket_ = s;
    return true;
}

int TFTPClient::send_packet()
{
    // The text after the opcode: the file name of a request; nothing
    // printable of an acknowledgement.
    char text[kPacketSize];
    const int text_length = std::max(0, packet_length_ - 2);
    memcpy(text, packet_ + 2, static_cast<size_t>(text_length));
    text[text_length] = 0;
    diag("sending to %d (buff=%s, len=%d) %s:%d", static_cast<int>(socket_), text, packet_length_,
         dotted(server_address_).c_str(), server_port_);
    if (socket_ == INVALID_SOCKET && !open_socket())
        return kSendFailed;
    if (QvSocketSendTo(socket_, packet_, static_cast<DWORD>(packet_length_), server_address_, server_port_) ==
        SOCKET_ERROR)
    {
        error("tftp client send to network failed (%d).", WSAGetLastError());
        return kSendFailed;
    }
    return kOk;
}

int TFTPClient::rtt_start()
{
    if (timing_.nrexmt > 0)
    {
        timing_.currto = static_cast<ESL_INT16>(timing_.currto * kBackoff[std::min<int>(timing_.nrexmt, kMaxTimeouts)]);
        return timing_.currto;
    }
    timing_.start_us = now_us();
    if (timing_.nxtrto > 0)
    {
        timing_.currto = timing_.nxtrto;
        timing_.nxtrto = 0;
        return timing_.currto;
    }
    const int timeout = static_cast<int>(timing_.srtt + 2.0f * timing_.rttdev + 0.5f);
    timing_.currto = static_cast<ESL_INT16>(std::clamp(timeout, kMinTimeout, kMaxTimeout));
    return timing_.currto;
}

void TFTPClient::rtt_stop()
{
    if (timing_.nrexmt > 0)
    {
        // A time measured over a repeated wait says nothing of the path.
        timing_.nxtrto = timing_.currto;
        return;
    }
    timing_.nxtrto = 0;
    timing_.stop_us = now_us();
    timing_.rtt = static_cast<float>(timing_.stop_us - timing_.start_us) / 1000000.0f;
    const float err = timing_.rtt - timing_.srtt;
    timing_.srtt += err / 8.0f;
    timing_.rttdev += (std::abs(err) - timing_.rttdev) / 4.0f;
}

bool TFTPClient::rtt_timeout()
{
    rtt_stop();
    ++timing_.nrexmt;
    return timing_.nrexmt > kMaxTimeouts;
}

} // namespace KP
