// Starts the foundation library's managers and the socket library once for
// the whole test program, as the library's start function does.

#include <gtest/gtest.h>

#include "ESL_Object_Manager.h"
#include "Winsock.h"

namespace
{

class IPC_Test_Environment final : public testing::Environment
{
public:
    void SetUp() override
    {
        ESL_Object_Manager::start();
        ASSERT_TRUE(Winsock_Startup());
    }
    void TearDown() override
    {
        Winsock_Cleanup();
        ESL_Object_Manager::stop();
    }
};

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new IPC_Test_Environment);

} // namespace
