#include "Library_Globals.h"

#include <gtest/gtest.h>

#include "testing/ClientDLL_Test_Support.h"
#include "Client2UI_Forward.h"
#include "Client2UI_impl.h"
#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "QVUILibU.h"
#include "TSP_Adapter.h"
#include "TSP_Client2UI_Forward.h"
#include "UI_Link.h"
#include "qvplatform/win_kernel.h"

using clientdll_test::Output_Recorder;

namespace
{

// Leaves the process as it found it: no library, no object manager.
class LibraryLife : public ::testing::Test
{
protected:
    void TearDown() override
    {
        while (Library_Globals::instance())
            UDLL_Fini();
        EXPECT_FALSE(ESL_Object_Manager::active());
    }
};

HWND fake_window(uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

} // namespace

TEST_F(LibraryLife, InitStartsManagerThenWinsockThenGlobals)
{
    Output_Recorder recorder;
    ASSERT_EQ(Library_Globals::instance(), nullptr);
    EXPECT_TRUE(UDLL_Init());
    EXPECT_TRUE(ESL_Object_Manager::active());
    Library_Globals* globals = Library_Globals::instance();
    ASSERT_NE(globals, nullptr);
    EXPECT_FALSE(globals->provider_thread().is_stopped());
    EXPECT_EQ(globals->notify_server().get(), nullptr);
    // The folders below reach the services through their own slots, and
    // notifications go on through the provider link.
    EXPECT_EQ(Notify_Server_Slot::instance(), &globals->notify_server());
    EXPECT_EQ(TSP_Adapter_Slot::instance(), &globals->tsp_adapter());
    Client2UI_Forward* const forward = Client2UI_impl::set_process_forward(nullptr);
    EXPECT_EQ(forward, ESL_Singleton<TSP_Client2UI_Forward>::instance());
    Client2UI_impl::set_process_forward(forward);

    const int starting = recorder.find("ESL_Object_Manager is starting...\n");
    const int started = recorder.find("ESL_Object_Manager has been started!\n", starting);
    const int winsock = recorder.find("current - 2.0", started);
    EXPECT_GE(starting, 0);
    EXPECT_GT(started, starting);
    EXPECT_GT(winsock, started);
}

TEST_F(LibraryLife, FiniTakesGlobalsDownBeforeTheManagerRunsItsExitQueue)
{
    ASSERT_TRUE(UDLL_Init());
    Output_Recorder recorder;
    UDLL_Fini();
    EXPECT_EQ(Library_Globals::instance(), nullptr);
    EXPECT_EQ(Notify_Server_Slot::instance(), nullptr);
    EXPECT_EQ(TSP_Adapter_Slot::instance(), nullptr);
    EXPECT_EQ(Client2UI_impl::set_process_forward(nullptr), nullptr);
    EXPECT_FALSE(ESL_Object_Manager::active());

    const int stopping = recorder.find("ESL_Object_Manager is stopping");
    const int winsock = recorder.find("Winsock has been shut down\n", stopping);
    const int down = recorder.find("ESL_Object_Manager has been shut down\n", winsock);
    EXPECT_GE(stopping, 0);
    EXPECT_GT(winsock, stopping);
    EXPECT_GT(down, winsock);
}

TEST_F(LibraryLife, InitCallsNestAroundOneGlobals)
{
    ASSERT_TRUE(UDLL_Init());
    Library_Globals* first = Library_Globals::instance();
    ASSERT_TRUE(UDLL_Init());
    EXPECT_EQ(Library_Globals::instance(), first);

    UDLL_Fini();
    EXPECT_EQ(Library_Globals::instance(), first);
    EXPECT_TRUE(ESL_Object_Manager::active());

    UDLL_Fini();
    EXPECT_EQ(Library_Globals::instance(), nullptr);
    EXPECT_FALSE(ESL_Object_Manager::active());
}

TEST_F(LibraryLife, FiniWithoutInitDoesNothing)
{
    Output_Recorder recorder;
    UDLL_Fini();
    EXPECT_EQ(Library_Globals::instance(), nullptr);
    EXPECT_FALSE(ESL_Object_Manager::active());
    EXPECT_TRUE(recorder.lines().empty());
}

TEST_F(LibraryLife, LinksToTheClientProgramEndWithTheManager)
{
    ASSERT_TRUE(UDLL_Init());
    UDLL_SetMessageReceiver(fake_window(0x1234));
    UDLL_SetIdentityWindowParams("TQVORInstanceIdentificationWindowClass",
                                 "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    const UI_Link* link = ESL_Singleton<UI_Link>::instance();
    EXPECT_EQ(link->receiver_window(), fake_window(0x1234));
    EXPECT_STREQ(link->identity_class().c_str(), "TQVORInstanceIdentificationWindowClass");
    EXPECT_STREQ(link->identity_caption().c_str(), "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    UDLL_Fini();

    ASSERT_TRUE(UDLL_Init());
    link = ESL_Singleton<UI_Link>::instance();
    EXPECT_EQ(link->receiver_window(), nullptr);
    EXPECT_STREQ(link->identity_class().c_str(), "");
    EXPECT_EQ(link->resource_provider(), nullptr);
}

TEST_F(LibraryLife, AdapterIsReplacedAndRemoved)
{
    ASSERT_TRUE(UDLL_Init());
    TSP_Adapter_Slot& slot = Library_Globals::instance()->tsp_adapter();
    // The provider thread sets its own adapter once it holds the role and
    // touches the slot again only when it stops.
    for (int i = 0; i < 1000 && !TSP_Adapter_Access(slot).get(); ++i)
        Sleep(10);
    ASSERT_NE(TSP_Adapter_Access(slot).get(), nullptr);
    TSP_Adapter* first = new TSP_Adapter;
    slot.set(first);
    EXPECT_EQ(TSP_Adapter_Access(slot).get(), first);
    TSP_Adapter* second = new TSP_Adapter;
    slot.set(second);
    EXPECT_EQ(TSP_Adapter_Access(slot).get(), second);
    slot.set(nullptr);
    EXPECT_EQ(TSP_Adapter_Access(slot).get(), nullptr);
    // Left for UDLL_Fini to destroy.
    slot.set(new TSP_Adapter);
}
