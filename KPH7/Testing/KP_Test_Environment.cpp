// Starts the foundation library's managers once for the whole test program,
// as the engine's start does; the debug manager finds no ini file beside the
// test program, so lines go to the debugger output (KP_Debug_Capture.h).

#include <gtest/gtest.h>

#include "ESL_Object_Manager.h"

namespace
{

class KP_Test_Environment final : public testing::Environment
{
public:
    void SetUp() override { ESL_Object_Manager::start(); }
    void TearDown() override { ESL_Object_Manager::stop(); }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new KP_Test_Environment);

} // namespace
