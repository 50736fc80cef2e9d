#include "QVGroups.h"

#include "AppNotifications.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include "IPC_ClientLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class TGroupsRecordingOutput final : public IUINotificationOutput
{
public:
    int Changes = 0;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Changes += id == KM_QV_GROUPS_CHANGED; }
};

// A list record over items the test keeps.
struct TGroupListRecord
{
    std::vector<t_QVGroups_item> Items;
    t_QVGroups_list Record{};
    TGroupListRecord(int32_t own, std::vector<std::pair<int32_t, const char*>> systems)
    {
        for (const auto& system : systems)
            Items.push_back({system.first, const_cast<char*>(system.second)});
        Record.my_id = own;
        Record.items.count = static_cast<ESL_UINT32>(Items.size());
        Record.items.items = Items.data();
    }
};

class TQVGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPrevious = SetUINotificationOutput(&FOutput);
    }
    void TearDown() override
    {
        SetUINotificationOutput(FPrevious);
        SingletonRegistryFinalize();
    }
    TGroupsRecordingOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TQVGroups FGroups;
};
} // namespace

TEST_F(TQVGroupsTest, LocalSystemsAreTheOwnNumberAndZero)
{
    FGroups.ApplyList(TGroupListRecord(5, {{5, "Berlin"}, {6, "Paris"}}).Record);
    EXPECT_TRUE(FGroups.IsLocalSystem(5));
    EXPECT_TRUE(FGroups.IsLocalSystem(0));
    EXPECT_FALSE(FGroups.IsLocalSystem(6));
    EXPECT_EQ(FGroups.SystemName(6), QStringLiteral("Paris"));
    EXPECT_TRUE(FGroups.SystemName(7).isEmpty());
    FGroups.ApplyList(TGroupListRecord(0, {{5, "Berlin"}, {6, "Paris"}}).Record);
    for (int32_t number : {0, 5, 6, 123})
        EXPECT_TRUE(FGroups.IsLocalSystem(number)) << number;
}

TEST_F(TQVGroupsTest, ReorderedSystemsAreNoChangeARenamedOneIs)
{
    FGroups.ApplyList(TGroupListRecord(5, {{5, "Berlin"}, {6, "Paris"}}).Record);
    EXPECT_EQ(FOutput.Changes, 1);
    FGroups.ApplyList(TGroupListRecord(5, {{6, "Paris"}, {5, "Berlin"}}).Record);
    EXPECT_EQ(FOutput.Changes, 1);
    EXPECT_EQ(FGroups.GetSystem(0).Number, 5); // the stored order stays
    FGroups.ApplyList(TGroupListRecord(5, {{6, "Paris"}, {5, "Berlin Mitte"}}).Record);
    EXPECT_EQ(FOutput.Changes, 2);
    EXPECT_EQ(FGroups.SystemName(5), QStringLiteral("Berlin Mitte"));
    // The same systems under another own number: a change.
    FGroups.ApplyList(TGroupListRecord(6, {{6, "Paris"}, {5, "Berlin Mitte"}}).Record);
    EXPECT_EQ(FOutput.Changes, 3);
    // A system more, a system replaced.
    FGroups.ApplyList(TGroupListRecord(6, {{6, "Paris"}, {5, "Berlin Mitte"}, {7, "Rome"}}).Record);
    FGroups.ApplyList(TGroupListRecord(6, {{6, "Paris"}, {8, "Berlin Mitte"}, {7, "Rome"}}).Record);
    EXPECT_EQ(FOutput.Changes, 5);
    EXPECT_EQ(FGroups.FindSystem(5), nullptr);
}
