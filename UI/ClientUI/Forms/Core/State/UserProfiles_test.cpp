#include "UserProfiles.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include "IPC_UserProfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class TProfilesRecordingOutput final : public IUINotificationOutput
{
public:
    int Changes = 0;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Changes += id == KM_USER_PROFILES_CHANGED; }
};

UserProfile Profile(int id, const char* name, bool voiceMail = true)
{
    UserProfile profile{};
    profile.Profile_ID = DB_ID{1, id};
    profile.info.Profile_Name = const_cast<char*>(name);
    profile.info.VM_Enable = voiceMail;
    return profile;
}

UserProfileUpdate Update(UpdateType type, const UserProfile& profile)
{
    UserProfileUpdate update{};
    update._UpdateType = type;
    update._entry = profile;
    return update;
}

TInt64Id ProfileId(int id)
{
    return TInt64Id{1, id};
}

class TUserProfilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousLibrary = SetConnectionLibrary(&FConnectionLibrary);
    }
    void TearDown() override
    {
        SetConnectionLibrary(FPreviousLibrary);
        SetUINotificationOutput(FPreviousOutput);
        SingletonRegistryFinalize();
    }
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    TProfilesRecordingOutput FOutput;
    IUINotificationOutput* FPreviousOutput = nullptr;
    IConnectionLibrary* FPreviousLibrary = nullptr;
    TUserProfiles FProfiles;
};
} // namespace

TEST_F(TUserProfilesTest, TwoHundredFiftyProfilesComeInThreeBlocksAndAnEmptyOne)
{
    for (int i = 0; i < 250; ++i)
        FConnectionLibrary.Profiles.push_back(Profile(1000 + i, "P"));
    FProfiles.AddOrUpdate(Profile(1, "stale"));
    FProfiles.AfterSuccessLogin();
    EXPECT_EQ(FConnectionLibrary.ProfileStarts, std::vector<int>({0, 100, 200, 250}));
    EXPECT_EQ(FProfiles.Count(), 250);
    TUserProfileBufferedInfo record;
    EXPECT_FALSE(FProfiles.Find(ProfileId(1), record)); // cleared first
    ASSERT_TRUE(FProfiles.Find(ProfileId(1249), record));
    EXPECT_EQ(record.Name, QStringLiteral("P"));
    EXPECT_TRUE(record.VoiceMailAllowed);

    // A failed request ends the load.
    FConnectionLibrary.ProfileStarts.clear();
    FConnectionLibrary.ProfilesFail = true;
    FProfiles.AfterSuccessLogin();
    EXPECT_EQ(FConnectionLibrary.ProfileStarts, std::vector<int>({0}));
    EXPECT_EQ(FProfiles.Count(), 0);
}

TEST_F(TUserProfilesTest, OnlyChangesOfKeptFieldsAreAnnounced)
{
    FProfiles.OnProfileUpdate(Update(utAdd, Profile(7, "Sales")));
    EXPECT_EQ(FOutput.Changes, 1);
    // The password rules are not kept: no change.
    UserProfile rules = Profile(7, "Sales");
    rules.info.MinPwdLength = 8;
    rules.info.Numeric_Pwd_Only = true;
    FProfiles.OnProfileUpdate(Update(utUpdate, rules));
    EXPECT_EQ(FOutput.Changes, 1);
    const struct
    {
        void (*Change)(UserProfile&);
    } changes[] = {
        {[](UserProfile& p) { p.info.Profile_Name = const_cast<char*>("Support"); }},
        {[](UserProfile& p) { p.info.VM_Enable = false; }},
        {[](UserProfile& p) { p.info.Disable_Chat = true; }},
        {[](UserProfile& p) { p.info.Disable_IM = true; }},
    };
    int expected = 1;
    for (const auto& each : changes)
    {
        UserProfile changed = Profile(7, "Sales");
        each.Change(changed);
        FProfiles.OnProfileUpdate(Update(utUpdate, changed));
        EXPECT_EQ(FOutput.Changes, ++expected);
        FProfiles.OnProfileUpdate(Update(utUpdate, Profile(7, "Sales")));
        EXPECT_EQ(FOutput.Changes, ++expected);
    }
    FProfiles.OnProfileUpdate(Update(utDelete, Profile(7, "")));
    EXPECT_EQ(FOutput.Changes, ++expected);
    FProfiles.OnProfileUpdate(Update(utDelete, Profile(7, "")));
    EXPECT_EQ(FOutput.Changes, expected);
}

TEST_F(TUserProfilesTest, AnUnknownUpdateTypeChangesNothing)
{
    FProfiles.AddOrUpdate(Profile(7, "Sales"));
    EXPECT_THROW(FProfiles.ApplyUpdate(Update(static_cast<UpdateType>(3), Profile(7, "Other"))), EAssertionFailed);
    TUserProfileBufferedInfo record;
    ASSERT_TRUE(FProfiles.Find(ProfileId(7), record));
    EXPECT_EQ(record.Name, QStringLiteral("Sales"));
    EXPECT_EQ(FOutput.Changes, 0);
}
