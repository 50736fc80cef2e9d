#pragma once

// The client gate's notification channel seen from the PBX: the client's
// cookie connection turned round, so that the stand-in is the XRPC client
// and calls the one-way notification members (Client2UI, IMS_Node,
// CDR2Qvor_Client) that the client library serves on it.
//
// Its thread only watches the socket: the client never sends on it, so any
// input or the peer's close ends the channel (socket closed, finished).
// call() writes one notification; it comes from the control channel's
// thread, one at a time. stop() from any thread; the owner destroys it
// (stops and waits).

#include <functional>
#include <memory>

#include "ESL_Event.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "TCP_Socket.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"

class Pbx_Notify_Channel final : public ESL_Thread
{
public:
    // socket: connected and owned from here on; finished_event is set when
    // the channel ends. start() begins the watch.
    Pbx_Notify_Channel(std::unique_ptr<TCP_Socket> socket, ESL_Event* finished_event);
    ~Pbx_Notify_Channel() override;

    bool finished();
    // The user whose connection attached the channel (fixture index; -1
    // when it was attached before a log-on).
    int user() const { return user_; }
    void set_user(int user) { user_ = user; }

    // Runs send with the channel's XRPC client (a one-way call writes the
    // request and returns). False when the channel has ended; XRPC and
    // socket errors of the call propagate (the channel is then unusable and
    // is stopped).
    bool call(const std::function<void(XRPC_Connection*)>& send);

    // A hostile PBX: writes nothing but empty record-marking fragments
    // (four zero bytes each) for up to ms milliseconds, or until the peer
    // gives the channel up (a write fails). The bytes written; -1 when the
    // channel had already ended. The channel is stopped afterwards.
    long long flood_empty_fragments(int ms);

protected:
    void execute() override;

private:
    ESL_Thread_Mutex lock_; // guards finished_ and the socket's close
    std::unique_ptr<TCP_Socket> socket_;
    XRPC_TCP_Socket_Adapter adapter_;
    XRPC_TCP_Client client_;
    ESL_Event* finished_event_;
    bool finished_ = false;
    int user_ = -1;
};
