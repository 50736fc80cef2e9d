#include "Client_Debug_Groups.h"

#include <gtest/gtest.h>

#include "testing/ClientDLL_Test_Support.h"
#include "QVUILibU.h"

using clientdll_test::Output_Recorder;
using ClientDebugGroups = clientdll_test::Running_Library;

TEST_F(ClientDebugGroups, DeclaringANameTwiceGivesTheSameGroup)
{
    void* first = CMN_DeclareClientDebugGroup("ui_main");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CMN_DeclareClientDebugGroup("ui_main"), first);
    EXPECT_NE(CMN_DeclareClientDebugGroup("UI_MAIN"), first);
}

TEST_F(ClientDebugGroups, NewGroupHasTheLibraryDefaults)
{
    const ESL_Debug_Group* group =
        static_cast<ESL_Debug_Group*>(CMN_DeclareClientDebugGroup("ui_defaults"));
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name(), "ui_defaults");
    const ESL_Debug_Settings settings = group->settings();
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.max_level, 1);
    EXPECT_EQ(settings.print_flags, 35u);
}

TEST_F(ClientDebugGroups, PrintOnAnUndeclaredNameCreatesTheGroupAndPrints)
{
    Output_Recorder recorder;
    CMN_ClientDebugPrint("ui_fresh", 1, "receiver window created");
    const int line = recorder.find("[ui_fresh] ");
    ASSERT_GE(line, 0);
    EXPECT_GE(recorder.find("receiver window created\n", line), line);
    recorder.clear();
    // The group that printing made is the one declaring finds.
    const ESL_Debug_Group* group =
        static_cast<ESL_Debug_Group*>(CMN_DeclareClientDebugGroup("ui_fresh"));
    EXPECT_STREQ(group->name(), "ui_fresh");
}

TEST_F(ClientDebugGroups, LevelAboveTheMaximumIsNotPrinted)
{
    CMN_DeclareClientDebugGroup("ui_quiet");
    Output_Recorder recorder;
    CMN_ClientDebugPrint("ui_quiet", 2, "too detailed");
    EXPECT_EQ(recorder.find("too detailed"), -1);
    CMN_ClientDebugPrint("ui_quiet", 0, "an error");
    EXPECT_GE(recorder.find("an error"), 0);
}
