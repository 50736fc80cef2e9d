#include "WizardHelper.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every question and notice the helper gives its owner, in order:
// "changing 0>2" (the current page when asked, the page asked for),
// "change 2" (the current page when told).
struct TWizardRecorder
{
    explicit TWizardRecorder(TWizardHelper& wizard)
    {
        wizard.OnChanging = [this](TWizardHelper* sender, int newPage, bool& allowChange)
        {
            EXPECT_TRUE(allowChange) << "asked with the change allowed";
            Events.push_back("changing " + std::to_string(sender->CurrentPage()) + ">" + std::to_string(newPage));
            allowChange = Allow;
        };
        wizard.OnChange = [this](TWizardHelper* sender)
        { Events.push_back("change " + std::to_string(sender->CurrentPage())); };
    }
    std::vector<std::string> Take() { return std::exchange(Events, {}); }

    bool Allow = true;
    std::vector<std::string> Events;
};

using TWizardPages = std::vector<int>;

TEST(TWizardHelper, StartsOnPageZeroWithNoHistory)
{
    const TWizardHelper wizard({0}, {});
    EXPECT_EQ(wizard.CurrentPage(), 0);
    EXPECT_FALSE(wizard.CanGoBack());
    EXPECT_TRUE(wizard.History().empty());
    EXPECT_FALSE(wizard.HasNextPage()) << "page 0 is final";
}

TEST(TWizardHelper, TheFinalPagesHaveNoNextPage)
{
    TWizardHelper::TPageSet finals;
    finals.set(3).set(255);
    TWizardHelper wizard(finals, {});
    const struct
    {
        int page;
        bool hasNext;
    } cases[] = {{1, true}, {3, false}, {4, true}, {255, false}, {256, true}, {1000, true}, {-1, true}};
    for (const auto& c : cases)
    {
        wizard.GoToPage(c.page);
        EXPECT_EQ(wizard.HasNextPage(), c.hasNext) << c.page;
    }
    // The list form ignores the numbers no set can hold.
    TWizardHelper listed({3, 256, -1}, {});
    for (const auto& c : cases)
    {
        listed.GoToPage(c.page);
        EXPECT_EQ(listed.HasNextPage(), c.page != 3) << c.page;
    }
}

TEST(TWizardHelper, EachPageLeftEntersTheHistoryAndBackWalksItWithoutLoops)
{
    TWizardHelper wizard({3}, {});
    TWizardRecorder recorder(wizard);
    for (int page : {1, 2, 3})
        wizard.GoToPage(page);
    EXPECT_EQ(wizard.History(), (TWizardPages{0, 1, 2}));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"changing 0>1", "change 1", "changing 1>2", "change 2",
                                                          "changing 2>3", "change 3"}));
    // Back does not push the page it leaves.
    const struct
    {
        int back;
        TWizardPages history;
    } steps[] = {{2, {0, 1}}, {1, {0}}, {0, {}}};
    for (const auto& step : steps)
    {
        EXPECT_EQ(wizard.GoBack(), step.back);
        EXPECT_EQ(wizard.CurrentPage(), step.back);
        EXPECT_EQ(wizard.History(), step.history);
    }
    EXPECT_FALSE(wizard.CanGoBack());
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"changing 3>2", "change 2", "changing 2>1", "change 1", "changing 1>0",
                                        "change 0"}));
    // Forward again after going back: the history grows anew.
    wizard.GoToPage(2);
    EXPECT_EQ(wizard.History(), (TWizardPages{0}));
}

TEST(TWizardHelper, BackSkipsThePagesKeptOutOfTheHistory)
{
    TWizardHelper::TPageSet keptOut;
    keptOut.set(1).set(4);
    TWizardHelper wizard(TWizardHelper::TPageSet{}, keptOut);
    for (int page : {1, 2, 4, 5})
        wizard.GoToPage(page);
    EXPECT_EQ(wizard.History(), (TWizardPages{0, 2}));
    EXPECT_EQ(wizard.GoBack(), 2);
    EXPECT_EQ(wizard.GoBack(), 0);
    EXPECT_FALSE(wizard.CanGoBack());

    // Pages 0 -> 1 -> 2 with page 1 kept out: Back from 2 returns to 0.
    TWizardHelper listed({}, {1, 300});
    listed.GoToPage(1);
    listed.GoToPage(2);
    EXPECT_EQ(listed.GoBack(), 0);
    // A page above 255 is never kept out.
    listed.GoToPage(300);
    listed.GoToPage(7);
    EXPECT_EQ(listed.History(), (TWizardPages{0, 300}));
}

TEST(TWizardHelper, TheCurrentPageAgainChangesNothing)
{
    TWizardHelper wizard({}, {});
    TWizardRecorder recorder(wizard);
    wizard.GoToPage(0);
    wizard.GoToPage(2);
    wizard.GoToPage(2);
    EXPECT_EQ(wizard.History(), (TWizardPages{0}));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"changing 0>2", "change 2"}));
}

TEST(TWizardHelper, ARefusedChangeLeavesThePageAndTheHistory)
{
    TWizardHelper wizard({}, {});
    TWizardRecorder recorder(wizard);
    wizard.GoToPage(1);
    recorder.Take();
    recorder.Allow = false;
    wizard.GoToPage(2);
    EXPECT_EQ(wizard.CurrentPage(), 1);
    EXPECT_EQ(wizard.History(), (TWizardPages{0}));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"changing 1>2"}));
}

TEST(TWizardHelper, ARefusedBackLeavesThePageButTheEntryTakenIsGone)
{
    TWizardHelper wizard({}, {});
    TWizardRecorder recorder(wizard);
    for (int page : {1, 2})
        wizard.GoToPage(page);
    recorder.Take();
    recorder.Allow = false;
    EXPECT_EQ(wizard.GoBack(), 2);
    EXPECT_EQ(wizard.History(), (TWizardPages{0}));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"changing 2>1"}));
    // The next allowed Back goes to the page before the one taken.
    recorder.Allow = true;
    EXPECT_EQ(wizard.GoBack(), 0);
    EXPECT_FALSE(wizard.CanGoBack());
}

TEST(TWizardHelper, BackWithAnEmptyHistoryIsAnAssertionFailure)
{
    TWizardHelper wizard({}, {});
    EXPECT_FALSE(wizard.CanGoBack());
    try
    {
        wizard.GoBack();
        FAIL() << "no assertion failure";
    }
    catch (const EAssertionFailed& e)
    {
        EXPECT_EQ(e.Module(), "WizardHelper");
    }
    EXPECT_EQ(wizard.CurrentPage(), 0);
    // Emptied by ClearHistory as well.
    wizard.GoToPage(1);
    wizard.GoToPage(2);
    wizard.ClearHistory();
    EXPECT_FALSE(wizard.CanGoBack());
    EXPECT_THROW(wizard.GoBack(), EAssertionFailed);
    EXPECT_EQ(wizard.CurrentPage(), 2);
}

// A handler that throws during Back leaves the helper going forward again:
// the page left by the next change enters the history.
TEST(TWizardHelper, AnExceptionDuringBackStillEndsGoingBack)
{
    TWizardHelper wizard({}, {});
    for (int page : {1, 2})
        wizard.GoToPage(page);
    wizard.OnChange = [](TWizardHelper*) { throw std::runtime_error("page failed"); };
    EXPECT_THROW(wizard.GoBack(), std::runtime_error);
    EXPECT_EQ(wizard.CurrentPage(), 1);
    wizard.OnChange = nullptr;
    wizard.GoToPage(3);
    EXPECT_EQ(wizard.History(), (TWizardPages{0, 1}));
}
} // namespace
