#pragma once

// One application of the stand-in PBX: a listening socket on its own
// thread that serves every accepted connection with the application's
// modules (an XRPC_TCP_Connection, one thread each) and journals
// "<app> accept" and "<app> close" lines. Connections that ended are
// reaped by the listening thread as soon as they end.
//
// Construct, then start(); destroying it stops the listener and every
// connection and closes all their sockets. open_connections() and
// wait_closed() may be called from any thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ESL_Event.h"
#include "ESL_Thread.h"
#include "IPC_SystemTypes.h"
#include "TCP_Socket.h"
// The module list is a vector of XRPC_Module_Def that must be complete here.
#include "XRPC_Dispatcher.h"
#include "XRPC_TCP_Server.h"

class Pbx_Journal;

class Pbx_Application final : public ESL_Thread
{
public:
    // Bound to address:port (port 0: the system chooses) and listening;
    // modules may be empty (connections then get INVALID_MODULE for every
    // call). Throws Socket_Error when the port cannot be had.
    Pbx_Application(t_app_type app, ESL_UINT32 address, ESL_UINT16 port,
                    const std::vector<const XRPC_Module_Def*>& modules, Pbx_Journal* journal);
    ~Pbx_Application() override;

    t_app_type app() const { return app_; }
    ESL_UINT16 port() const { return listen_socket_.local_port(); }

    // Connections that have not ended yet.
    size_t open_connections();
    // True once no connection is open, false when timeout_ms passed first.
    bool wait_closed(unsigned timeout_ms);

protected:
    void execute() override;

private:
    void add_connection(TCP_Socket* socket);
    void reap_finished();

    const t_app_type app_;
    Pbx_Journal* const journal_;
    TCP_Socket listen_socket_;
    XRPC_Module_List modules_;
    ESL_Event connection_finished_; // auto-reset; wakes the listener to reap

    std::mutex lock_;
    std::condition_variable reaped_;
    std::vector<std::unique_ptr<XRPC_TCP_Connection>> connections_; // guarded by lock_
};
