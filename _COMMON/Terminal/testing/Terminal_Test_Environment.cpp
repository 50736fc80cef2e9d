// Starts the foundation library's managers once for the whole test program,
// as a program with a console does.

#include <gtest/gtest.h>

#include "ESL_Object_Manager.h"

namespace
{

class Terminal_Test_Environment final : public testing::Environment
{
public:
    void SetUp() override { ESL_Object_Manager::start(); }
    void TearDown() override { ESL_Object_Manager::stop(); }
};

testing::Environment* const terminal_environment = testing::AddGlobalTestEnvironment(new Terminal_Test_Environment);

} // namespace
