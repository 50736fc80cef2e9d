#include "ConnectionStubHolder.h"

#include <gtest/gtest.h>

#include "testing/ClientDLL_Test_Support.h"
#include "QVUILibU.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;

namespace
{
using ConnectionStubHolderTest = Running_Library;
} // namespace

TEST_F(ConnectionStubHolderTest, CreatedHolderIsNotAliveAndHasNoGate)
{
    ConnectionStubHolder::create(0x7F000001);
    ConnectionStubHolder* holder = ConnectionStubHolder::instance();
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->is_alive());
    try
    {
        holder->gate();
        ADD_FAILURE() << "no exception";
    }
    catch (const ESL_Exception& error)
    {
        EXPECT_STREQ(error.what(), "ClientGate interface still not created");
    }
    ConnectionStubHolder::destroy_instance();
    EXPECT_EQ(ConnectionStubHolder::instance(), nullptr);
}

TEST_F(ConnectionStubHolderTest, RequestWithoutHolderPrintsAndAnswersFalse)
{
    Output_Recorder recorder;
    bool called = false;
    EXPECT_FALSE(Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_GE(recorder.find("ERROR: ConnectionStub is not created !!!!!"), 0);
}

TEST_F(ConnectionStubHolderTest, RequestOnDeadConnectionSkipsTheCallAndPostsNothing)
{
    ConnectionStubHolder::create(0x7F000001);
    Output_Recorder recorder;
    bool called = false;
    EXPECT_FALSE(Run_Gate_Request(Request_Timeout::request, [&](Gate_Proxies&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(recorder.find("CLC Exception"), -1);
    CLC_Destroy();
}

TEST_F(ConnectionStubHolderTest, DestroyWithoutHolderPrintsItsLine)
{
    Output_Recorder recorder;
    CLC_Destroy();
    EXPECT_GE(recorder.find("DestroyConnectionStubHolder:: ConnectionStubHolder::instance() == 0 !!!"), 0);
}

TEST_F(ConnectionStubHolderTest, TestOnHolderWithoutGateDeclaresLossSilently)
{
    ConnectionStubHolder::create(0x7F000001);
    Output_Recorder recorder;
    EXPECT_FALSE(CLC_Test());
    EXPECT_EQ(recorder.find("CLC Exception"), -1);
    CLC_Destroy();
}
