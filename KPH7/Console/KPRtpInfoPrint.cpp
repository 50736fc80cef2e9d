/*
 * Writes one RTP record to the terminal as labelled lines: two calendar times first, then
 * addresses, ports and counters. Where a line has a remote value, it follows the local one in a
 * second column. Values are left-justified in 25 columns to keep that column aligned, and the
 * labels carry their own spacing.
 */
#include "KPRtpInfoPrint.h"

#include <arpa/inet.h>
#include <time.h>

#include "TTerminal.h"

namespace KP
{
namespace
{

// The C library's calendar text, with its own line end.
void rtp_print_calendar(TTerminal& terminal, const char* label, ESL_UINT32 seconds)
{
    const time_t when = static_cast<time_t>(seconds);
    char text[64] = "\n";
    if (!ctime_r(&when, text))
        text[0] = '\n', text[1] = '\0';
    // The text of ctime_r is 24 characters and a line end, exactly the 25 of the field, so no
    // spaces follow it.
    terminal.Printf("%s%-25s", label, text);
}

} // namespace

void PrintRtpInfo(TTerminal& terminal, const RtpInfo& r, ESL_UINT32 local_address)
{
    char local[INET_ADDRSTRLEN] = "";
    char remote[INET_ADDRSTRLEN] = "";
    // Only the local address needs htonl: sin_addr already holds network order.
    const in_addr local_in{htonl(local_address)};
    inet_ntop(AF_INET, &local_in, local, sizeof local);
    inet_ntop(AF_INET, &r.remote.sin_addr, remote, sizeof remote);

    rtp_print_calendar(terminal, "start:     ", r.start_sec);
    rtp_print_calendar(terminal, "timestamp: ", r.time_sec);
    terminal.Printf("line:      %-25u\n", r.line);
    terminal.Printf("ip:        %-25sremote ip:     %-25s\n", local, remote);
    // The remote port is in network order inside the socket address; the local one is printed as
    // stored.
    terminal.Printf("port:      %-25uremote port:   %-25u\n", r.port, static_cast<unsigned>(ntohs(r.remote.sin_port)));
    terminal.Printf("ssrc:      %-25uremote ssrc:   %-25u\n", r.ssrc, r.remote_ssrc);
    terminal.Printf("jitter:    %-25uremote jitter: %-25u\n", r.jitter, r.remote_jitter);
    terminal.Printf("jitter max:%-25u\n", r.jitter_max);
    terminal.Printf("lost:      %-25dremote lost:   %-25d\n", static_cast<int>(r.lost), static_cast<int>(r.remote_lost));
    terminal.Printf("overflow:  %-25u\n", r.overflow);
    terminal.Printf("underflow: %-25u\n", r.underflow);
    terminal.Printf("sent:      %-25u\n", r.sent);
    terminal.Printf("received:  %-25u\n", r.received);
    terminal.Printf("seq:       %-25uremote seq:    %-25d\n", r.seq, static_cast<int>(r.remote_seq));
}

} // namespace KP
