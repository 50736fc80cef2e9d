#pragma once

// The stand-in companion's own server: DCX_Interface (module 0x00,
// interface 1) on a port of its choice, to any peer. Each call is
// journaled:
//   accept <a.b.c.d>:<port>
//   GetStat -> <text>
//   register app_type <n> ip <a.b.c.d> port <n> process_id <n> param <n>
//     flag <0|1> kind <n> text_1 "<text>" text_2 "<text>"      (one line)
//   SendRec b_1 <n> b_2 <n> w <n> n <n> text "<text>"
//   GetValue -> <n>
// and the last registration is kept, so the caller can reach the client
// that made it.
//
// Built and destroyed by the main thread; the server's threads serve and
// journal.

#include <memory>
#include <mutex>
#include <string>

#include "ESL_Config.h"

class Peer_Journal;
class XRPC_TCP_Server;

// What a client sent in its registration.
struct Companion_Registration
{
    ESL_UINT32 ip = 0; // host order
    ESL_UINT16 port = 0;
};

class Companion_Server final
{
public:
    // Listens on port (0: the system's choice) on any address;
    // Socket_Error when it cannot. stat is GetStat's answer.
    Companion_Server(ESL_UINT16 port, const std::string& stat, Peer_Journal* journal);
    ~Companion_Server();

    ESL_UINT16 port() const;
    // Registrations received so far, and the last one.
    unsigned registrations() const;
    Companion_Registration last_registration() const;
    // GetValue's answer from now on (0 at the start).
    void set_value(ESL_UINT32 value);

    Companion_Server(const Companion_Server&) = delete;
    Companion_Server& operator=(const Companion_Server&) = delete;

private:
    std::unique_ptr<XRPC_TCP_Server> server_;
};

std::string Dotted(ESL_UINT32 address);
