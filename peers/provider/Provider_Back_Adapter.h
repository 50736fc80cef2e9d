#pragma once

// QVOR_Back_Adapter of the stand-in provider: the notification server that
// the client library connects back to after the provider's log-on. It
// serves Client2UI (module 0x48) on a port of the system's choice and
// journals every call it receives as
//   notify Client2UI.<member> xdr <hex of the argument's XDR encoding>
// (no "xdr" part for members without an argument), plus "back accept" and
// "back close" for its connections, so a test compares byte for byte what
// the PBX pushed with what reached the provider.
//
// Built and destroyed by the main thread; the server's threads journal.

#include <atomic>
#include <memory>

#include "ESL_Config.h"

class Peer_Journal;
class XRPC_TCP_Server;

class Provider_Back_Adapter final
{
public:
    // Listens on any address; Socket_Error when no port can be had.
    explicit Provider_Back_Adapter(Peer_Journal* journal);
    ~Provider_Back_Adapter();

    ESL_UINT16 port() const;
    // Notifications received so far.
    unsigned notifications() const;
    // Back connections currently being served.
    int connections() const;

    Provider_Back_Adapter(const Provider_Back_Adapter&) = delete;
    Provider_Back_Adapter& operator=(const Provider_Back_Adapter&) = delete;

private:
    std::unique_ptr<XRPC_TCP_Server> server_;
};
