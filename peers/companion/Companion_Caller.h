#pragma once

// The stand-in companion's calls to a client: DCX2UI (module 0xFD) on the
// client library's companion server, at the address and port of the last
// registration or those a test names. Each call is journaled as
//   call DCX2UI.Request<n> -> <answer>      or      call DCX2UI.Request<n> failed
// and answers the control line "result <answer>" (a text answer as given,
// true/false, or the number), or "error <why>", after which the connection
// is given up.
//
// Main thread only.

#include <memory>
#include <string>

#include "ESL_Config.h"

class Peer_Journal;
class Peer_Connection;

class Companion_Caller final
{
public:
    explicit Companion_Caller(Peer_Journal* journal);
    ~Companion_Caller();

    // "connected <port>" or "error <why>".
    std::string connect(ESL_UINT32 address, ESL_UINT16 port);
    void disconnect();
    bool connected() const { return connection_ != nullptr; }

    // Member 1 to 9 with the argument record {code, text_1, text_2, text_3}
    // (member 9 takes none).
    std::string call(unsigned member, ESL_INT32 code, const std::string& text_1,
                     const std::string& text_2, const std::string& text_3);

    Companion_Caller(const Companion_Caller&) = delete;
    Companion_Caller& operator=(const Companion_Caller&) = delete;

private:
    std::string fail(const std::string& why);

    Peer_Journal* journal_;
    std::unique_ptr<Peer_Connection> connection_;
};
