// The pieces of the telephony-provider link that need no second process:
// the port word, the back connection's refusals, the local-address check,
// and the role taken and given up by one library.

#include "TSP_Adapter.h"

#include <gtest/gtest.h>

#include "ESL_Exception.h"
#include "ESL_Object_Manager.h"
#include "Library_Globals.h"
#include "Local_Host_Address.h"
#include "QVUILibU.h"
#include "TSP_Adapter_Slot.h"
#include "TSP_BackConnect.h"
#include "TSP_Port_Mapping.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

namespace
{

class Foundation : public ::testing::Test
{
protected:
    void SetUp() override { ESL_Object_Manager::start(); }
    void TearDown() override { ESL_Object_Manager::stop(); }
};

} // namespace

TEST_F(Foundation, PortWordStartsZeroAndIsSharedPerVersion)
{
    TSP_Port_Mapping first("9.9.1");
    EXPECT_EQ(first.read_port(), 0u);
    first.write_port(41234);
    TSP_Port_Mapping again("9.9.1");
    EXPECT_EQ(again.read_port(), 41234u) << "an existing word is not zeroed";
    TSP_Port_Mapping other("9.9.2");
    EXPECT_EQ(other.read_port(), 0u);

    char name[MAX_PATH];
    TSP_Port_Mapping_Name(name, sizeof name, "2.0.23");
    EXPECT_STREQ(name, "{A31149A7-8478-423F-9E80-3F2B271AC031} 2.0.23");
    TSP_Port_Guard_Name(name, sizeof name, "2.0.23");
    EXPECT_STREQ(name, "D4BAF5E7-E862-4822-916F-F464515FE941 2.0.23");
}

TEST_F(Foundation, BackConnectionToAZeroAddressOrPortIsRefusedUntried)
{
    struct Case
    {
        ESL_UINT32 address;
        ESL_UINT16 port;
        const char* text;
    } cases[] = {
        {0, 5000, "Wrong TSP back address: ip = 0, port = 5000\n"},
        {0x7F000001, 0, "Wrong TSP back address: ip = 2130706433, port = 0\n"},
        {0, 0, "Wrong TSP back address: ip = 0, port = 0\n"},
    };
    for (const Case& c : cases)
    {
        try
        {
            TSP_BackConnect back(c.address, c.port);
            ADD_FAILURE() << "connected to " << c.address << ":" << c.port;
        }
        catch (const ESL_Exception& error)
        {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(LocalHostAddress, LoopbackAndOwnInterfacesOnly)
{
    EXPECT_TRUE(Is_Local_Host_Address(0x7F000001));
    EXPECT_TRUE(Is_Local_Host_Address(0x7F010203));
    EXPECT_FALSE(Is_Local_Host_Address(0));
    EXPECT_FALSE(Is_Local_Host_Address(0xC0000201)); // 192.0.2.1, documentation only
    DWORD own[4] = {};
    if (QvGetInterfaceIPv4Addresses(own, 4) > 0)
    {
        EXPECT_TRUE(Is_Local_Host_Address(own[0]));
    }
}

TEST(ProviderRole, OneLibraryTakesTheRoleAndFiniResetsTheReadyEvent)
{
    ASSERT_TRUE(UDLL_Init());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "QVOR_TSP_Provider_Ready_Event");
    EXPECT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    ESL_UINT16 port = 0;
    {
        TSP_Adapter_Access access(*TSP_Adapter_Slot::instance());
        ASSERT_NE(access.get(), nullptr);
        port = access.get()->port();
    }
    EXPECT_NE(port, 0);
    EXPECT_EQ(Library_Globals::instance()->provider_thread().port_mapping().read_port(), port);
    UDLL_Fini();
    EXPECT_EQ(WaitForSingleObject(ready, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ready);
}
