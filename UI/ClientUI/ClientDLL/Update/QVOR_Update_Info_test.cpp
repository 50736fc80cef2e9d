#include "QVOR_Update_Info.h"
#include "Update_Master.h"

#include <gtest/gtest.h>

#include "testing/ClientDLL_Test_Support.h"
#include "QVUILibU.h"

using clientdll_test::Output_Recorder;
using clientdll_test::Running_Library;

namespace
{
using UpdateInfo = Running_Library;
} // namespace

TEST(UpdateInfoVersion, IsTheBuildVersion)
{
    EXPECT_STREQ(Client_Version_Text(), "2.0.23");
}

TEST_F(UpdateInfo, ClientDescriptorWithoutProviderAnswersTwoAndShowsNothing)
{
    UDLL_SetInterfaceStub(nullptr);
    Client_Update_Info info(Client_Version_Text());
    EXPECT_STREQ(info.version(), "2.0.23");
    EXPECT_EQ(info.ask("c", "q"), 2);
    EXPECT_EQ(info.show_error("e"), 2);
    EXPECT_EQ(info.installer_name(), "client_setup.exe");
    EXPECT_EQ(info.local_installer_name(), "QVUser_setup.exe");
    EXPECT_EQ(info.caption(), "");
}

TEST_F(UpdateInfo, AdminDescriptorTexts)
{
    Admin_Update_Info info(Client_Version_Text());
    ESL_UINT8 flag = 1;
    EXPECT_TRUE(info.prepare(flag));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(info.installer_name(), "admin_setup.exe");
    EXPECT_EQ(info.local_installer_name(), "QVAdmin_setup.exe");
    EXPECT_EQ(info.caption(), "Update");
    EXPECT_EQ(info.error_text(1), "Unable to download update from QV system");
    EXPECT_EQ(info.error_text(2), "Unable to download update from QV system");
    EXPECT_EQ(info.error_text(3), "Unable to establish connection to QV system");
    EXPECT_EQ(info.error_text(4), "Unable to create update application image file");
    EXPECT_EQ(info.error_text(5), "Unable to start update application");
    EXPECT_EQ(info.error_text(7), "Unexpected error encountered during update");
}

TEST_F(UpdateInfo, SuccessCodeHasNoText)
{
    Output_Recorder recorder;
    Admin_Update_Info info(Client_Version_Text());
    EXPECT_EQ(info.error_text(6), "");
    EXPECT_TRUE(recorder.asserted("false"));
}

TEST_F(UpdateInfo, ClientPreparationGoesOnWithoutOtherInstancesAndNotWhileAnotherPrepares)
{
    Client_Update_Info info(Client_Version_Text());
    ESL_UINT8 flag = 1;
    EXPECT_TRUE(info.prepare(flag));
    EXPECT_EQ(flag, 0);
    {
        // Another preparation of this version and executable is running.
        Update_Master other(Client_Version_Text());
        ASSERT_TRUE(other.is_master());
        flag = 1;
        EXPECT_FALSE(info.prepare(flag));
        EXPECT_EQ(flag, 0);
    }
    EXPECT_TRUE(info.prepare(flag));
}
