#pragma once

// Where the process keeps the server of its notification channel while a
// channel is attached: the connection holder sets it under the holder
// lock, the channel watch reads it. One object per process, kept by the
// library's globals, so a channel outlives the holder that attached it and
// ends at UDLL_Fini at the latest; instance() is the object in between,
// null before and after.
//
//   if (Notify_Server_Slot* slot = Notify_Server_Slot::instance())
//       slot->set(server);

#include <atomic>

#include "ESL_Auto_Ptr.h"

class XRPC_TCP_Connection;

class Notify_Server_Slot final
{
public:
    // The object, else null. Any thread.
    static Notify_Server_Slot* instance();

    // Empty, and instance() from here on. Asserts that none exists.
    Notify_Server_Slot();
    // Destroys the server left, then clears instance().
    ~Notify_Server_Slot();

    // The server, or null.
    XRPC_TCP_Connection* get() const { return server_.get(); }
    // Setting one (null included) destroys the previous one, which closes
    // its socket and ends its thread; never call it from that server's own
    // thread.
    void set(XRPC_TCP_Connection* server);

    Notify_Server_Slot(const Notify_Server_Slot&) = delete;
    Notify_Server_Slot& operator=(const Notify_Server_Slot&) = delete;

private:
    ESL_Auto_Ptr<XRPC_TCP_Connection> server_;

    static std::atomic<Notify_Server_Slot*> instance_;
};
