#pragma once

// TFTPClient: reads one file from a TFTP server (RFC 1350) into memory, for
// the configuration download. Only reading: read requests and
// acknowledgements go out, data blocks of at most 512 bytes come in. The
// receive time-out follows the measured round-trip time (smoothed time plus
// twice the smoothed deviation, 2 to 120 s, doubled after a time-out; a
// time measured over a repeated wait is not used), and a time-out resends
// the last packet once before the transfer gives up.
//
// Each request goes out from a fresh local port (its TID, RFC 1350) that
// closes when the transfer ends. Only datagrams from the server's address
// are taken; the first answer fixes the server's transfer port, and
// datagrams from another port get error 5 and change nothing. A transfer
// given up half way (time-outs, a file past 65535 blocks) tells the server
// with an error packet. A datagram longer than any TFTP packet is dropped
// and the wait goes on; failing receives end the transfer after a few.
// netascii arrives decoded: CR LF as LF, CR NUL as CR. Waits go by the
// engine clock (KP_Clock.h).
//
// One thread at a time (the main phone thread's download).
//
// QV_KPH7_TFTP_PORT (tests only) moves the server port from 69.

#include <atomic>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "qvplatform/win_socket.h"

namespace KP
{

class TFTPClient final : public KLog
{
public:
    static constexpr ESL_UINT16 kServerPort = 69;
    static constexpr int kBlockSize = 512;
    static constexpr int kPacketSize = 2048;
    static constexpr int kMinTimeout = 2;   // seconds
    static constexpr int kMaxTimeout = 120; // seconds
    static constexpr int kMaxTimeouts = 1;  // the next one ends the transfer
    static constexpr int kMaxFailedReceives = 3; // a transfer's receive errors before it ends

    enum Result
    {
        kOk = 0,
        kNoAnswer = 1,   // time-outs exhausted, or the server's port is unreachable
        kServerError = 2, // the server sent an error packet (or the file outgrew 65535 blocks)
        kBadAddress = 3,  // only inside the constructor
        kSendFailed = 4,  // the socket could not be set up, a send failed, or a bad request
    };
    enum Mode
    {
        kNetAscii = 0,
        kOctet = 1,
    };

    // server: a dotted IPv4 address or a host name (its first address).
    // Throws ESL_Exception "Can not construct tftp client. Wrong ip
    // address." for a null, unparsable or unresolvable server.
    explicit TFTPClient(const char* server);
    ~TFTPClient() override;
    TFTPClient(const TFTPClient&) = delete;
    TFTPClient& operator=(const TFTPClient&) = delete;

    // Downloads name. On 0 *data is a malloc'ed block with the whole file
    // (null for an empty file) and *length its size; after 1 they hold what
    // arrived before the transfer stopped, after 2 nothing. The caller
    // frees *data. A name that does not fit in a request, or a mode other
    // than kNetAscii and kOctet, gives 4 without sending.
    int ReadFile(const char* name, char** data, int* length, int mode);
    // Not supported: logs and returns 4.
    int WriteFile(const char* name, const char* data, int length, int mode);

    // Waits for an answer begun so far: tests follow the time-out schedule
    // on a fake clock with it. Any thread.
    int WaitsBegun() const { return waits_begun_.load(); }

    // netascii (RFC 764) in place to the local form: CR LF becomes LF and
    // CR NUL becomes CR. Returns the new length.
    static int DecodeNetAscii(char* data, int length);

private:
    enum class Received
    {
        kDatagram,
        kTimedOut,
        kUnreachable,
        kFailed,
    };
    enum class Block
    {
        kNew,
        kRepeated,
        kRejected,
        kSendFailed,
    };

    struct Timing
    {
        float rtt = 0;
        float srtt = 0;
        float rttdev = 1.5f;
        ESL_INT16 nrexmt = 0;
        ESL_INT16 currto = 0;
        ESL_INT16 nxtrto = 0;
        ESL_INT64 start_us = 0;
        ESL_INT64 stop_us = 0;
    };

    int receive_loop(char** data, int* length);
    // Waits until the deadline (engine clock, microseconds) for one datagram
    // of the server; *size is its length.
    Received receive(ESL_INT64 deadline_us, int* size);
    // Takes every unreachable report; whether one was for the server.
    bool server_unreachable();
    Block handle_data(int size);
    int send_packet();
    int send_ack(int block);
    void send_error(DWORD address, WORD port, int code, const char* message);
    // An error packet to the transfer's port, when it is known.
    void abandon(int code, const char* message);
    bool open_socket();
    void close_socket();

    int rtt_start();
    void rtt_stop();
    // Whether the transfer gives up.
    bool rtt_timeout();

    DWORD server_address_ = 0;
    WORD request_port_ = kServerPort;
    WORD server_port_ = kServerPort;
    bool tid_known_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    unsigned char packet_[kPacketSize] = {};
    int packet_length_ = 0;
    unsigned char receive_[kPacketSize] = {};
    Timing timing_;
    int state_ = 0;
    int expected_block_ = 1;
    std::atomic<int> waits_begun_{0};
};

} // namespace KP
