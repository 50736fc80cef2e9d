#pragma once

// The stand-in provider's side of the link to a running client library:
// it finds the library by the ready event and the port word, connects to
// the port, calls ClientGate::Ping, logs on with the address of its
// notification server, keeps the connection alive with Ping, and makes any
// other ClientGate call a test asks for. Every step is journaled.
//
// Used by the main thread only; the keep-alive thread shares the
// connection (XRPC calls on it are serialised).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Config.h"

class Peer_Journal;
class Peer_Connection;

class Provider_Link final
{
public:
    // version: the product version in the shared objects' names; address:
    // where the client library is reached (host order).
    Provider_Link(Peer_Journal* journal, std::string version, ESL_UINT32 address, unsigned keep_alive_ms);
    ~Provider_Link();

    // The provider's connect: ready event, port word, TCP connect, Ping.
    // "connected <port>" or "error <why>" ("error Can't find QVOR",
    // "error Unable to acquire QVOR port").
    std::string connect();
    // The same to a given port, without the shared objects.
    std::string connect_port(ESL_UINT16 port);
    // ClientGate::login with server_addr = address:port; the result's name
    // ("Login_Ok", ...) or "error <why>". Login_Ok starts the keep-alive.
    std::string login(ESL_UINT32 address, ESL_UINT16 port);
    // Any ClientGate member: the argument as the hex of its XDR encoding;
    // a two-way call reads result_bytes bytes of the reply's result and
    // answers "result <hex>", a one-way one answers "sent". "error <why>"
    // when the call fails (the connection is given up then).
    std::string call(unsigned member, const std::vector<unsigned char>& argument, unsigned result_bytes,
                     bool one_way);
    // ClientGate::Ping now: "ok" or "error <why>".
    std::string ping();
    // Stops the keep-alive and closes the connection.
    void disconnect();

    Provider_Link(const Provider_Link&) = delete;
    Provider_Link& operator=(const Provider_Link&) = delete;

private:
    std::string fail(const std::string& what);
    void start_keep_alive();
    void stop_keep_alive();

    Peer_Journal* journal_;
    const std::string version_;
    const ESL_UINT32 address_;
    const unsigned keep_alive_ms_;
    std::shared_ptr<Peer_Connection> connection_;

    std::thread keep_alive_;
    std::mutex keep_alive_lock_;
    std::condition_variable keep_alive_wake_;
    bool keep_alive_stop_ = false;
};
