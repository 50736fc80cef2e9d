#pragma once

// The companion server: one XRPC server on a port of the system's choice
// serving DCX2UI (module 0xFD, DCX2UI_impl) to the companion application
// only. A connection from any other address is closed at once, unread.
// When the companion runs on this host, the server listens only on the
// local address the client reaches it from (the loopback address for a
// companion at 127.0.0.1), and a connection from that address is served
// only when the process at its far end runs as the same user: another
// account's program on the host is refused before any request is read.
//
// One object per process (ESL_Singleton), built by the first registration
// and destroyed when the object manager stops, so its port never changes
// and every registration sends the same one. Any thread may call.

#include <atomic>
#include <memory>

#include "ESL_Config.h"

class TCP_Socket;
class XRPC_TCP_Server;
template <class T> class ESL_Singleton;

class DCX2UI_Server final
{
public:
    // The server, listening from its first use on; Socket_Error when no
    // port can be had.
    static DCX2UI_Server* instance();

    ESL_UINT16 port() const;

    // The companion application's IPv4 address (host order); until one is
    // set every connection is refused. listen_address: this host's address
    // on the connection to it, where a server built from now on listens
    // when the companion is local (0: the loopback address).
    static void set_companion_address(ESL_UINT32 address, ESL_UINT32 listen_address = 0);
    // The server's filter: whether the peer is the companion application.
    static bool accepts(TCP_Socket& accepted);

    DCX2UI_Server(const DCX2UI_Server&) = delete;
    DCX2UI_Server& operator=(const DCX2UI_Server&) = delete;

private:
    friend class ESL_Singleton<DCX2UI_Server>;
    DCX2UI_Server();
    ~DCX2UI_Server();

    std::unique_ptr<XRPC_TCP_Server> server_;

    static std::atomic<ESL_UINT32> companion_address_;
    static std::atomic<ESL_UINT32> listen_address_;
};
