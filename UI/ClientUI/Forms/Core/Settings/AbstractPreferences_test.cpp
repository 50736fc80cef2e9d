/*
 * Checks the order in which a container drives its children, the indices it hands out, and the
 * base class's refusal to copy or compare. The recording classes append the names of their calls
 * to one log held by the fixture, so the order between children and container shows as a single
 * list. They never touch the storage they are given.
 */
#include "AbstractPreferences.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"

#include "qvplatform/win_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TCallLog = std::vector<std::string>;

class TRecordingSection final : public TAbstractPreferences
{
public:
    // The log is kept by reference and must outlive the section.
    TRecordingSection(TCallLog& log, std::string name) : FLog(log), FName(std::move(name)) {}
    void SetDefaults() override { FLog.push_back(FName + ".SetDefaults"); }
    void Load(TAbstractStorage&) override { FLog.push_back(FName + ".Load"); }
    void Save(TAbstractStorage&) override { FLog.push_back(FName + ".Save"); }

private:
    TCallLog& FLog;
    std::string FName;
};

class TRecordingContainer final : public TAbstractPreferencesContainter
{
public:
    explicit TRecordingContainer(TCallLog& log) : FLog(log)
    {
        AddItem(std::make_unique<TRecordingSection>(log, "a"));
        AddItem(std::make_unique<TRecordingSection>(log, "b"));
    }
    int CurrentVersion() const override { return 7; }
    int StoredVersion(TAbstractStorage&) override { return 0; }
    void StoreVersion(TAbstractStorage&) override { FLog.push_back("StoreVersion"); }
    void Upgrade(TAbstractStorage&) override { FLog.push_back("Upgrade"); }

private:
    TCallLog& FLog;
};

class TAbstractPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override { TestTempRoot(); }
    TRegistryStorage FStorage{HKEY_CURRENT_USER,
                              QStringLiteral("\\Software\\Kovrin\\QVUser\\PrefsBase\\")};
    TCallLog FLog;
};

TEST_F(TAbstractPreferencesTest, ContainerRunsItsChildrenInOrder)
{
    TRecordingContainer container(FLog);
    ASSERT_EQ(container.Count(), 2);

    container.Load(FStorage);
    // Each step runs over both children before the next begins: "b.SetDefaults" comes before
    // "Upgrade", not after "a.Load".
    EXPECT_EQ(FLog, (TCallLog{"a.SetDefaults", "b.SetDefaults", "Upgrade", "a.Load", "b.Load"}));

    FLog.clear();
    container.Save(FStorage);
    EXPECT_EQ(FLog, (TCallLog{"a.Save", "b.Save", "StoreVersion"}));
}

TEST_F(TAbstractPreferencesTest, AddItemAnswersTheIndexAndGetItemChecksIt)
{
    TRecordingContainer container(FLog);
    EXPECT_EQ(container.AddItem(std::make_unique<TRecordingSection>(FLog, "c")), 2);
    FLog.clear();
    container.GetItem(2).SetDefaults();
    EXPECT_EQ(FLog, TCallLog{"c.SetDefaults"});
    // With three children the valid indices are 0 to 2, so 3 and -1 are the nearest invalid ones.
    EXPECT_THROW(container.GetItem(3), EAssertionFailed);
    EXPECT_THROW(container.GetItem(-1), EAssertionFailed);
}

TEST_F(TAbstractPreferencesTest, AssignAndIsEqualOfTheBaseAreAssertionFailures)
{
    TRecordingSection first(FLog, "a");
    TRecordingSection second(FLog, "b");
    // The plus turns each lambda into a plain function pointer; without it the two would have
    // different types and not fit one initializer list.
    for (auto call : {+[](TAbstractPreferences&x, TAbstractPreferences&y) { x.Assign(y); },
                      +[](TAbstractPreferences&x, TAbstractPreferences&y) { (void)x.IsEqual(y); }})
    {
        try
        {
            call(first, second);
            ADD_FAILURE() << "no assertion failure";
        }
        catch (const EAssertionFailed& e)
        {
            // The module name shows that the assertion came from the base class.
            EXPECT_EQ(e.Module(), "AbstractPreferences");
        }
    }
}
} // namespace
