/*
 * Tests the tray icon's pure functions first, then the whole object over a fake tray backend. The
 * fixture builds the icon with a menu and a record that the fake fills in; the tests send states
 * or clicks and read the record back. Pictures are compared through TrayIconImageBytes, since two
 * QIcon objects cannot be compared directly. The graphic resources must be set up before the icon
 * is made and released after it is gone.
 */
#include "UserMainTrayIcon.h"

#include "testing/FakeTrayIconBackend.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(ChooseTrayIcon, BlinksBetweenPresenceVoicemailAndMissedCalls)
{
    using K = TTrayIconKind;
    // One new voice message and two missed calls.
    const K both[] = {K::MissedCalls, K::Presence, K::Voicemail, K::Presence,
                      K::MissedCalls, K::Presence, K::Voicemail, K::Presence,
                      K::MissedCalls, K::Presence, K::Voicemail, K::Presence};
    // Twelve seconds cover the four-second cycle three times, starting with missed calls at 0 and
    // voice mail at 2.
    for (int second = 0; second < 12; ++second)
        EXPECT_EQ(ChooseTrayIcon(true, true, true, second), both[second]) << second;
    // With one kind of news the cycle is two seconds long, so four seconds show it twice. The last
    // check passes news as well, to prove that a lost connection comes before it.
    for (int second = 0; second < 4; ++second)
    {
        const bool odd = second % 2 != 0;
        EXPECT_EQ(ChooseTrayIcon(true, true, false, second), odd ? K::Presence : K::Voicemail);
        EXPECT_EQ(ChooseTrayIcon(true, false, true, second), odd ? K::Presence : K::MissedCalls);
        EXPECT_EQ(ChooseTrayIcon(true, false, false, second), K::Presence);
        EXPECT_EQ(ChooseTrayIcon(false, true, true, second), K::ConnectionLost);
    }
}

TEST(TrayTips, NameTheUserAndTheState)
{
    EnsureTestApplication();
    EXPECT_EQ(TrayConnectionLostTip("alice"), "QVOR User: alice: Trying to restore connection...");
    EXPECT_EQ(TrayPresenceTip("alice", "Available"), "QVOR User: alice Available");
}

TEST(TrayMenuItemWidth, IsTheCaptionWithFourBlanksPlusSeven)
{
    EnsureTestApplication();
    // The expected width is measured with the same font, so the test does not depend on the fonts
    // installed.
    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(TrayMenuItemWidth(metrics, "Open"), metrics.horizontalAdvance("Open    ") + 7);
}

class MainTrayIcon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        InitQVUserGraphicRes();
        menu = std::make_unique<QMenu>();
        // The menu stays the fixture's and is passed as a plain pointer; the backend is handed
        // over to the icon.
        icon = std::make_unique<TUserMainTrayIcon>(menu.get(), std::make_unique<TFakeTrayIconBackend>(tray));
        icon->OnOpen = [this]() { ++opened; };
    }
    void TearDown() override
    {
        // The icon goes first, while the graphic resources it draws on still exist.
        icon.reset();
        FinalizeQVUserGraphicRes();
    }

    // Builds a connected state for the user alice, with no news unless asked for, so each test
    // names only what it varies.
    static TTrayIconState Connected(int seconds, int voicemail = 0, int missed = 0)
    {
        TTrayIconState state;
        state.Connected = true;
        state.LoginName = "alice";
        state.NewVoicemailCount = voicemail;
        state.MissedCallsCount = missed;
        state.Presence = 0;
        state.PresenceDisplayText = "Available";
        state.Seconds = seconds;
        return state;
    }

    // Declared before the icon, and so destroyed after it, because the backend inside the icon
    // reports to this record.
    TFakeTrayIconBackend::TRecord tray;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<TUserMainTrayIcon> icon;
    int opened = 0;
};

TEST_F(MainTrayIcon, StartsWithTheApplicationIcon)
{
    QIcon main;
    AssignMainIcon(main);
    EXPECT_EQ(tray.Calls, QStringList{"add"});
    // Before the first update the tray holds the application icon, not a presence.
    EXPECT_EQ(TrayIconImageBytes(tray.Icon), TrayIconImageBytes(main));
}

TEST_F(MainTrayIcon, PictureReachesTheTrayOnlyWhenItChanges)
{
    EXPECT_EQ(icon->UpdateTrayIcon(Connected(1)), TTrayIconKind::Presence);
    EXPECT_EQ(tray.IconChanges, 1);
    EXPECT_EQ(tray.Tip, "QVOR User: alice Available");
    // Without news, odd and even seconds both choose the presence, so these eight updates must add
    // no picture change and no tip change to those of the first.
    for (int second = 2; second < 10; ++second)
        icon->UpdateTrayIcon(Connected(second));
    EXPECT_EQ(tray.IconChanges, 1);
    EXPECT_EQ(tray.TipChanges, 1);
}

TEST_F(MainTrayIcon, NewsBlinkWithoutTouchingTheTip)
{
    QIcon presence, voicemail, missed;
    GetPresenceIcon(0, presence);
    AssignVoicemailTrayIcon(voicemail);
    AssignMissedCallsTrayIcon(missed);
    // Second 0 with both kinds of news chooses missed calls.
    icon->UpdateTrayIcon(Connected(0, 1, 2));
    EXPECT_EQ(TrayIconImageBytes(tray.Icon), TrayIconImageBytes(missed));
    // No presence has been shown yet, so no tip has been set; the blinking pictures do not bring
    // one.
    EXPECT_TRUE(tray.Tip.isEmpty());
    icon->UpdateTrayIcon(Connected(1, 1, 2));
    EXPECT_EQ(TrayIconImageBytes(tray.Icon), TrayIconImageBytes(presence));
    EXPECT_EQ(tray.Tip, "QVOR User: alice Available");
    icon->UpdateTrayIcon(Connected(2, 1, 2));
    EXPECT_EQ(TrayIconImageBytes(tray.Icon), TrayIconImageBytes(voicemail));
    EXPECT_EQ(tray.Tip, "QVOR User: alice Available");
    // Missed calls, presence and voice mail are three different pictures, so each of the three
    // updates reaches the tray.
    EXPECT_EQ(tray.IconChanges, 3);
}

TEST_F(MainTrayIcon, LostConnectionShowsItsIconAndTip)
{
    // The login name and presence stay filled in, so the lost connection alone changes the result.
    TTrayIconState state = Connected(3);
    state.Connected = false;
    EXPECT_EQ(icon->UpdateTrayIcon(state), TTrayIconKind::ConnectionLost);
    QIcon lost;
    AssignConnectionLostIcon(lost);
    EXPECT_EQ(TrayIconImageBytes(tray.Icon), TrayIconImageBytes(lost));
    EXPECT_TRUE(tray.Tip.endsWith(": Trying to restore connection..."));
}

TEST_F(MainTrayIcon, SingleClickOpensTheMenuAfterTheDoubleClickTime)
{
    tray.Click(WM_LBUTTONDOWN);
    ASSERT_TRUE(icon->TrayPopupTimer()->isActive());
    EXPECT_EQ(icon->TrayPopupTimer()->interval(), QApplication::doubleClickInterval());
    // The press must not open the menu yet, as it could be the first half of a double click.
    EXPECT_EQ(tray.PoppedMenu, nullptr);
    // Called directly, so the test need not wait for the double-click time.
    icon->TrayPopupTimerTimer(); // the timer fires
    EXPECT_FALSE(icon->TrayPopupTimer()->isActive());
    EXPECT_EQ(tray.PoppedMenu, menu.get());
    EXPECT_EQ(tray.PopupPosition, tray.Cursor);
    EXPECT_EQ(opened, 0);
}

TEST_F(MainTrayIcon, DoubleClickOpensTheMainWindowAndNoMenu)
{
    // The order in which Windows reports a double click: the first press has already started the
    // timer when the double-click message comes.
    tray.Click(WM_LBUTTONDOWN);
    tray.Click(WM_LBUTTONUP);
    tray.Click(WM_LBUTTONDBLCLK);
    EXPECT_FALSE(icon->TrayPopupTimer()->isActive());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tray.PoppedMenu, nullptr);
}

// The object's own mouse handling reacts to left-button messages only, so the menu comes from the
// tray handler itself, without the timer.
TEST_F(MainTrayIcon, RightClickOpensTheMenuAtOnce)
{
    tray.Click(WM_RBUTTONUP);
    EXPECT_EQ(tray.PoppedMenu, menu.get());
    EXPECT_FALSE(icon->TrayPopupTimer()->isActive());
}
} // namespace
