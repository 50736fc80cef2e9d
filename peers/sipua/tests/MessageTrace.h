#pragma once

// The test peer's datagram trace, read back, and the checks every SIP
// message this side sent must pass (RFC 3261 8.1.1, 12.2.1, 17, 20.14):
// one Via whose branch carries the magic cookie and is fresh for each
// transaction (a CANCEL and the ACK of a failure share their INVITE's),
// CSeq numbers rising within a call, this side's tag and the peer's kept
// once given, and Content-Length equal to the body's length. A reader of
// its own: the toolkit's parser is what is under test.

#include <string>
#include <vector>

namespace message_trace
{
struct Datagram
{
    std::string direction; // "sent" or "received"
    std::string text;
};

// The datagrams of one direction ("sent", "received" or "" for all).
bool read(const std::string& path, const std::string& direction, std::vector<Datagram>* out);
// The messages sipp's -trace_msg file shows it received (what the other
// side put on the wire, as sipp read it).
bool readSippReceived(const std::string& path, std::vector<Datagram>* out);
// What is wrong with the messages, in order; empty when nothing is.
std::vector<std::string> check(const std::vector<Datagram>& sent);
} // namespace message_trace
