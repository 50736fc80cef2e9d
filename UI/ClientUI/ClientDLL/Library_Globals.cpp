#include "Library_Globals.h"

#include "Client2UI_impl.h"
#include "ConnectionStubHolder.h"
#include "ESL_Assert.h"
#include "ESL_Guard.h"
#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "QVUILibU.h"
#include "Notify_Channel_Watch.h"
#include "TSP_Client2UI_Forward.h"
#include "Winsock.h"

std::atomic<Library_Globals*> Library_Globals::instance_{nullptr};

namespace
{

// Balanced UDLL_Init calls still running; main thread only.
int init_count = 0;

} // namespace

Library_Globals* Library_Globals::instance()
{
    return instance_.load(std::memory_order_acquire);
}

void Library_Globals::create()
{
    ESL_ASSERT(!instance());
    // A constructor that throws has destroyed its members already.
    Library_Globals* globals = new Library_Globals;
    instance_.store(globals, std::memory_order_release);
}

void Library_Globals::destroy()
{
    // The pointer stays valid while the members go: the provider and
    // notification threads still reach the globals until they have ended.
    delete instance();
    instance_.store(nullptr, std::memory_order_release);
}

Library_Globals::Library_Globals() : provider_thread_(tsp_adapter_)
{
    provider_thread_.start();
    // Notifications go on to the provider this process serves, through the
    // adapter kept here.
    Client2UI_impl::set_process_forward(ESL_Singleton<TSP_Client2UI_Forward>::instance());
}

Library_Globals::~Library_Globals()
{
    // The thread object must not be destroyed while its thread runs.
    provider_thread_.stop_and_wait();
    tsp_adapter_.set(nullptr);
    {
        // The channel watch reads the server only under this lock (and only
        // while a holder exists), so it never sees the server half destroyed.
        ESL_Guard<ESL_Thread_Mutex> life(Notify_Channel_Watch::holder_life_lock());
        notify_server_.set(nullptr);
    }
    // The channel's thread has ended with its server.
    Client2UI_impl::set_process_forward(nullptr);
}

BOOL UDLL_Init(void)
{
    ESL_Set_Debug_Flags(1);
    ESL_Object_Manager::start();
    if (Winsock_Startup())
        ESL_Object_Manager::instance()->at_exit(&Winsock_Cleanup);
    ++init_count;
    // An error while building the globals reaches the caller; the start
    // above stays counted, so the caller's UDLL_Fini still balances it.
    if (init_count == 1)
        Library_Globals::create();
    return Library_Globals::instance() != nullptr;
}

void UDLL_Fini(void)
{
    if (init_count == 0)
        return;
    --init_count;
    if (init_count == 0)
    {
        // A client program that ends without CLC_Destroy still has a holder
        // whose channel watch reads the notification server under the
        // holder lock. The holder goes first, as CLC_Destroy takes it down,
        // so the watch finds none and leaves the server to the globals.
        if (ConnectionStubHolder::instance())
            ConnectionStubHolder::destroy_instance();
        Library_Globals::destroy();
    }
    ESL_Object_Manager::stop();
    if (init_count == 0)
        ESL_Set_Debug_Flags(0);
}
