#pragma once

// The object manager and the socket layer for a whole test program, as the
// programs start and end them around their own work. A test program
// registers it once:
//   testing::Environment* const environment =
//       testing::AddGlobalTestEnvironment(new NetworkTestEnvironment);

#include <gtest/gtest.h>

#include "ESL_Object_Manager.h"
#include "Winsock.h"

class NetworkTestEnvironment final : public testing::Environment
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
