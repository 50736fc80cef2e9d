// The tickers' texts and which of them show, over bare panels.

#include "UserMainTickers.h"

#include "HyperStaticText.h"
#include "QtTestApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

// Covers the singular, the plural with its number filled in, and the voice-mail text for no
// messages; no widgets are needed.
TEST(UserMainTickers, TextsFollowTheCounts)
{
    EXPECT_EQ(MissedCallsTickerText(1), QStringLiteral("1 missed call"));
    EXPECT_EQ(MissedCallsTickerText(3), QStringLiteral("3 missed calls"));
    EXPECT_EQ(VoiceMailTickerText(0), QString());
    EXPECT_EQ(VoiceMailTickerText(1), QStringLiteral("You have a new voice message"));
    EXPECT_EQ(VoiceMailTickerText(12), QStringLiteral("You have 12 new voice messages"));
}

TEST(UserMainTickers, ThePanelShowsWhileEitherTickerHasSomethingAndIsAsHighAsThoseShown)
{
    EnsureTestApplication();
    QWidget window;
    auto* ticker = new QWidget(&window);
    auto* missed = new QWidget(ticker);
    auto* voiceMail = new QWidget(ticker);
    TUserMainTickers tickers(ticker, missed, voiceMail);
    window.show();
    // isVisibleTo also looks at the parents below the window, so a ticker counts as shown only if
    // the panel around it is shown too.
    const auto shown = [&](QWidget* panel) { return panel->isVisibleTo(&window); };
    EXPECT_FALSE(shown(ticker));

    tickers.UpdateMissedCallsTicker(2);
    EXPECT_TRUE(shown(ticker));
    EXPECT_TRUE(shown(missed));
    EXPECT_FALSE(shown(voiceMail));
    EXPECT_EQ(ticker->height(), 32);
    EXPECT_EQ(tickers.MissedCallsText()->text(), QStringLiteral("2 missed calls"));
    // One ticker alone has no separator; it appears below once voice mail joins the missed calls.
    EXPECT_FALSE(ticker->findChild<QWidget*>(QStringLiteral("MissedCallsTickerBevel"))->isVisibleTo(&window));

    tickers.UpdateVoiceMailTicker(1);
    // The voice-mail height is read from the panel, because the quick-access line can change it.
    EXPECT_EQ(ticker->height(), 32 + voiceMail->height());
    EXPECT_TRUE(ticker->findChild<QWidget*>(QStringLiteral("MissedCallsTickerBevel"))->isVisibleTo(&window));

    int dismissed = 0;
    tickers.OnDismissMissedCalls = [&] { ++dismissed; };
    // Calls the link's handler directly, which tests the forwarding without mouse events.
    tickers.DismissText()->OnClick(tickers.DismissText());
    EXPECT_EQ(dismissed, 1);

    // The outer panel may hide only after both counts are back to zero.
    tickers.UpdateMissedCallsTicker(0);
    tickers.UpdateVoiceMailTicker(0);
    EXPECT_FALSE(shown(ticker));
}
