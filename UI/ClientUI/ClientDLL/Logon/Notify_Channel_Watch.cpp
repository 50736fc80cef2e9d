#include "Notify_Channel_Watch.h"

#include "ConnectionStubHolder.h"
#include "ESL_Guard.h"
#include "ESL_Singleton.h"
#include "Notification_Servants.h"
#include "Notify_Server_Slot.h"

Notify_Channel_Watch* Notify_Channel_Watch::instance()
{
    return ESL_Singleton<Notify_Channel_Watch>::instance();
}

ESL_Thread_Mutex& Notify_Channel_Watch::holder_life_lock()
{
    static ESL_Thread_Mutex lock;
    return lock;
}

Notify_Channel_Watch::Notify_Channel_Watch() : ESL_Thread("Notify_Channel_Watch"), finished_(false)
{
    Notification_Channel_Modules modules = notification_channel_modules();
    modules_.push_back(modules.client2ui);
    modules_.push_back(modules.ims_node);
    modules_.push_back(modules.cdr2qvor_client);
    start();
}

Notify_Channel_Watch::~Notify_Channel_Watch()
{
    stop_and_wait();
}

XRPC_TCP_Connection* Notify_Channel_Watch::serve(TCP_Socket* socket, std::vector<unsigned char> read_ahead)
{
    XRPC_TCP_Connection* server =
        new XRPC_TCP_Connection(socket, &modules_, &finished_, std::move(read_ahead));
    watched_.store(server);
    // A channel that ended before it was watched: look again.
    if (server->finished())
        finished_.set();
    return server;
}

void Notify_Channel_Watch::execute()
{
    for (;;)
    {
        finished_.wait();
        if (is_stopping())
            return;
        check();
    }
}

void Notify_Channel_Watch::check()
{
    ESL_Guard<ESL_Thread_Mutex> life(holder_life_lock());
    ConnectionStubHolder* holder = ConnectionStubHolder::instance();
    if (!holder || !watched_.load())
        return;
    Holder_Lock lock(holder->lock());
    // Under the holder lock the library cannot end the channel itself
    // without forgetting it first, so a watched server is still alive here.
    XRPC_TCP_Connection* watched = watched_.load();
    Notify_Server_Slot* slot = Notify_Server_Slot::instance();
    if (!watched || !slot || slot->get() != watched || !watched->finished())
        return;
    watched_.store(nullptr);
    if (holder->is_alive())
        holder->connection_lost();
    else
        slot->set(nullptr);
}
