#pragma once

// Notices a notification channel that ends without the library asking:
// the PBX closed it or the network broke. Such an end is a lost
// connection, reported through the holder's loss handling (one
// DLLMSG_CONNECTION_LOST), so the client program never stays deaf without
// knowing.
//
// One object per process (ESL_Singleton), with a thread that sleeps on the
// finished event of every channel it made. The library's own ends of a
// channel (a new attach, a loss, the cable emulation) call forget() first
// under the holder lock, so they are not reported. The object outlives
// every channel: it goes when the object manager stops, after the library
// globals have taken the last channel down.
//
// Lock order: the holder's life lock (held while a holder is destroyed),
// then the holder lock.

#include <atomic>
#include <vector>

#include "ESL_Event.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "XRPC_TCP_Server.h"

class TCP_Socket;
template <class T> class ESL_Singleton;

class Notify_Channel_Watch final : public ESL_Thread
{
public:
    static Notify_Channel_Watch* instance();

    // A channel server on socket (owned by the server from here on) that
    // serves the notification modules, watched from now on; read_ahead is
    // what the socket's previous reader had already taken of it. The
    // caller owns the server (it goes into the Notify_Server_Slot).
    XRPC_TCP_Connection* serve(TCP_Socket* socket, std::vector<unsigned char> read_ahead);

    // The library ends the watched channel itself: not a loss.
    void forget() { watched_.store(nullptr); }

    // Held by the watch while it reads the holder, and by whoever destroys
    // a holder, so a holder never goes while the watch uses it.
    static ESL_Thread_Mutex& holder_life_lock();

protected:
    void execute() override;
    void on_stop() override { finished_.set(); }

private:
    friend class ESL_Singleton<Notify_Channel_Watch>;
    Notify_Channel_Watch();
    ~Notify_Channel_Watch() override;

    void check();

    XRPC_Module_List modules_;      // not owned; outlives every channel
    ESL_Event finished_;            // auto-reset; set by each channel's end
    std::atomic<XRPC_TCP_Connection*> watched_{nullptr};
};
