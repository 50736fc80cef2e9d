#pragma once

// One application of the stand-in PBX: a listening socket on its own
// thread that serves every accepted connection with the application's
// modules (a Pbx_Connection, one thread each) and journals "<app> accept"
// and "<app> close" lines. It also keeps the notification channels that
// the client gate turned round from its connections ("<app> channel
// close" when one ends). Connections and channels that ended are reaped by
// the listening thread as soon as they end.
//
// A connection counts from the moment the system completed it, not from
// the moment the listener got round to accepting it: the counts and waits
// below first accept whatever is waiting, so a client that connected and
// closed at once is seen open until its connection has ended.
//
// Construct, then start(); destroying it stops the listener, every
// connection and channel and closes all their sockets. The other
// operations may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <functional>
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

class Pbx_Connection;
class Peer_Journal;
class Pbx_Notify_Channel;

// What one application grants its clients.
struct Pbx_Connection_Limits
{
    // Connections open at once; a further one is closed as soon as it is
    // accepted ("<app> full <peer>" in the journal).
    size_t max_connections = 64;
    // A connection that sends nothing for this long is closed.
    unsigned idle_seconds = 60;
};

class Pbx_Application final : public ESL_Thread
{
public:
    // Bound to address:port (port 0: the system chooses) with address reuse,
    // so that a restart after a kill gets the port at once, and listening;
    // modules may be empty (connections then get INVALID_MODULE for every
    // call). Throws Socket_Error when the port cannot be had. Failures of
    // accept that pass (out of descriptors or memory, a peer that gave up)
    // are journaled ("<app> accept failed <code>") and the listener accepts
    // again shortly after.
    Pbx_Application(t_app_type app, ESL_UINT32 address, ESL_UINT16 port,
                    const std::vector<const XRPC_Module_Def*>& modules, Peer_Journal* journal,
                    const Pbx_Connection_Limits& limits = {});
    ~Pbx_Application() override;

    t_app_type app() const { return app_; }
    ESL_UINT16 port() const { return listen_socket_.local_port(); }

    // Connections and channels that have not ended yet, including those
    // still waiting to be accepted.
    size_t open_connections();
    // True once no connection or channel is open (those waiting to be
    // accepted included), false when timeout_ms passed first.
    bool wait_closed(unsigned timeout_ms);
    // Stops every connection and channel, those waiting to be accepted
    // included (their sockets close, the peers see the close), and waits at
    // most timeout_ms for them to end, reaping (and journaling) those that
    // did. Returns how many were open; *left: how many of them are still
    // open. The listener goes on, and new connections are not dropped.
    size_t drop(unsigned timeout_ms, size_t* left);
    // While refusing, every new connection is closed as soon as it is
    // accepted ("<app> refuse" in the journal): the application looks
    // dead to its clients although its port stays bound.
    void set_refusing(bool refusing) { refusing_ = refusing; }

    // Takes a channel over and starts it.
    void adopt_channel(std::unique_ptr<Pbx_Notify_Channel> channel);
    // Runs use on the newest channel that has not ended (of that user,
    // when user is not -1), under the application's lock (so it is not
    // reaped meanwhile); false when there is none.
    bool with_channel(const std::function<void(Pbx_Notify_Channel*)>& use, int user = -1);
    // What a channel sets when it ends, so that the listener reaps it.
    ESL_Event* finished_event() { return &connection_finished_; }

protected:
    void execute() override;

private:
    // Accepts every connection waiting on the listening socket (refusing
    // or adding each); false when accepting failed for another reason than
    // none waiting. Called by the listener and by the counts.
    bool accept_waiting();
    void add_connection(TCP_Socket* socket);
    // Connections and channels not ended (only those being stopped, when
    // asked); lock_ held.
    size_t count_open(bool only_stopped);
    // Waits until count_open(only_stopped) is 0; false after timeout_ms.
    bool wait_until_closed(unsigned timeout_ms, bool only_stopped);
    void reap_finished();
    size_t stop_all(); // how many were open

    const t_app_type app_;
    Peer_Journal* const journal_;
    const Pbx_Connection_Limits limits_;
    TCP_Socket listen_socket_;
    XRPC_Module_List modules_;
    ESL_Event connection_finished_; // auto-reset; wakes the listener to reap
    std::atomic<bool> refusing_{false};
    // Held while accepting, so that of two threads finding the listening
    // socket readable only one takes the connection; taken before lock_.
    std::mutex accept_lock_;

    std::mutex lock_;
    std::condition_variable reaped_;
    std::vector<std::unique_ptr<Pbx_Connection>> connections_;   // guarded by lock_
    std::vector<std::unique_ptr<Pbx_Notify_Channel>> channels_;   // guarded by lock_; oldest first
};
