/*
 * Tests the popup notifier on a fake desktop, with no real timers, taskbar or browser involved.
 * The fixture installs the fake before a notifier is made, and the tests then advance time through
 * its ticks and compare geometry, opacity, stage and reported events with values worked out by
 * hand. Closed popups leave the notifier's list at once but are freed later, so tests may still
 * read a closed popup until the deferred deletes are delivered. Two plain tests at the start cover
 * the gradient and taskbar-edge functions, which need no notifier.
 */
#include "PopupNotifier.h"

#include "AssertionFailed.h"
#include "testing/FakePopupDesktop.h"
#include "QtTestApplication.h"

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A picture of a fixed size that raises a flag when it is destroyed, so a test can tell when the
// popup has let go of it.
class TFixedImage final : public IImageProvider
{
public:
    // freed may be null when nobody watches; otherwise the flag must outlive the image, as the
    // destructor writes to it.
    TFixedImage(int width, int height, bool* freed) : FWidth(width), FHeight(height), FFreed(freed) {}
    ~TFixedImage() override
    {
        if (FFreed != nullptr)
            *FFreed = true;
    }
    void GetSize(int& width, int& height) override
    {
        width = FWidth;
        height = FHeight;
    }
    void Draw(QPainter& canvas, const QRect& rect) override { canvas.fillRect(rect, Qt::red); }

private:
    int FWidth;
    int FHeight;
    bool* FFreed;
};

// Sends a press and a release straight to the widget, at its centre so that the release counts as
// being over it. Both handlers have run when this returns. The widget may close its popup on the
// way, which is harmless here because the freeing is deferred.
void ClickOn(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On a release the button is named as the cause but is no longer among those held down, hence
    // NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Frees the popups closed so far.
void FreeClosed()
{
    // Deferred deletes are normally delivered by a running event loop, which these tests don't
    // have, so they are sent explicitly; the null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PopupNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // A notifier takes its desktop when it is created, so the fake has to be in place before
        // Make() is called.
        FScope = std::make_unique<TFakePopupDesktopScope>(Desktop);
    }
    void TearDown() override
    {
        // The order matters: the notifier holds a reference to the desktop and goes first, then
        // popups still waiting to be freed, and the fake is uninstalled last.
        Notifier.reset();
        FreeClosed();
        FScope.reset();
    }
    TPopupNotifier& Make()
    {
        // The reference returned is good until the notifier is reset or made anew.
        Notifier = std::make_unique<TPopupNotifier>();
        return *Notifier;
    }
    // Needs Make() first. ShowPopup returns only the id, so the popup is looked up in the list;
    // null means it isn't there.
    TPopupNotifierForm* Show(const QString& id, const QString& text = QStringLiteral("Hello"), int timeOut = 10,
                             const TCommands& commands = {})
    {
        Notifier->ShowPopup(nullptr, text, nullptr, timeOut, commands, id);
        for (int i = 0; i < Notifier->PopupCount(); ++i)
            if (Notifier->GetPopup(i)->NotifierId() == id)
                return Notifier->GetPopup(i);
        return nullptr;
    }
    // Until the popup's show timer is done.
    void Appear(TPopupNotifierForm* popup)
    {
        // The bound makes a popup that gets stuck fail its test instead of hanging it. Sliding out
        // 175 pixels at 15 a tick takes 12 ticks, far below 100.
        for (int i = 0; i < 100 && popup->Stage() == TPopupNotifierForm::psAppearing; ++i)
            Desktop.Tick();
    }

    // Declared before the notifier so that it is destroyed after it.
    TFakePopupDesktop Desktop;
    std::unique_ptr<TPopupNotifier> Notifier;

private:
    std::unique_ptr<TFakePopupDesktopScope> FScope;
};
} // namespace

TEST(PopupGradient, RunsFromTheFirstColourToTheSecond)
{
    const QColor first(0, 102, 204);
    const QColor second(255, 255, 255);
    // The index counts from 1, so 176 steps span 175 intervals and both end colours are met
    // exactly.
    EXPECT_EQ(GradientColor(first, second, 176, 1), first);
    EXPECT_EQ(GradientColor(first, second, 176, 176), second);
    // Half way, rounded to the nearest: 0 + 255 * 2 / 4 = 127.5 -> 128.
    EXPECT_EQ(GradientColor(QColor(0, 0, 0), QColor(255, 255, 255), 5, 3), QColor(128, 128, 128));
    // Downwards too.
    EXPECT_EQ(GradientColor(QColor(200, 0, 0), QColor(100, 0, 0), 3, 2), QColor(150, 0, 0));
}

TEST(PopupTaskbarEdge, IsTheSideTheAvailableAreaFallsShortOf)
{
    // The first four cases cut a strip of 30 or 40 pixels off one side; the last leaves the whole
    // screen available and falls back to the bottom edge.
    const QRect screen(0, 0, 1000, 800);
    const struct
    {
        QRect Available;
        int Edge;
    } cases[] = {
        {QRect(40, 0, 960, 800), tbeLeft},
        {QRect(0, 30, 1000, 770), tbeTop},
        {QRect(0, 0, 960, 800), tbeRight},
        {QRect(0, 0, 1000, 770), tbeBottom},
        {screen, tbeBottom},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskbarEdgeFromGeometry(screen, c.Available), c.Edge) << c.Edge;
}

TEST_F(PopupNotifierTest, StartsWithTheComponentsInitialValues)
{
    TPopupNotifier& notifier = Make();
    EXPECT_EQ(notifier.TimeOut, 10);
    EXPECT_EQ(notifier.Width, 175);
    EXPECT_EQ(notifier.Height, 175);
    EXPECT_TRUE(notifier.AllowScroll);
    EXPECT_TRUE(notifier.AllowHyperlink);
    EXPECT_EQ(notifier.GradientColor1, QColor(0, 102, 204));
    EXPECT_EQ(notifier.GradientColor2, QColor(255, 255, 255));
    EXPECT_EQ(notifier.GradientOrientation, mbVertical);
    EXPECT_EQ(notifier.ScrollSpeed(), 15);
    EXPECT_TRUE(notifier.HoverFont.underline());
    EXPECT_TRUE(notifier.TitleFont.bold());
    EXPECT_EQ(notifier.PopupMarge, 5);
    EXPECT_TRUE(notifier.CascadePopups);
    // 51 and 0 lie just outside the range 1 to 50, so both are ignored and the speed stays 15.
    notifier.SetScrollSpeed(51);
    notifier.SetScrollSpeed(0);
    EXPECT_EQ(notifier.ScrollSpeed(), 15);
}

TEST_F(PopupNotifierTest, StacksPopupsAwayFromTheTaskbarOnEveryEdge)
{
    // W = (0, 0, 1024, 768), popups 175 x 175, 5 pixels apart.
    const struct
    {
        int Edge;
        QPoint First;
        QPoint Second;
    } cases[] = {
        {tbeLeft, QPoint(5, 588), QPoint(185, 588)},
        {tbeTop, QPoint(844, 5), QPoint(844, 185)},
        {tbeRight, QPoint(844, 588), QPoint(664, 588)},
        {tbeBottom, QPoint(844, 588), QPoint(844, 408)},
    };
    // The far positions are 1024 - 175 - 5 = 844 and 768 - 175 - 5 = 588. A second popup is 175 +
    // 5 = 180 further on: 588 - 180 = 408 for the bottom edge, 844 - 180 = 664 for the right one.
    // With the taskbar at the left or right the stack runs sideways.
    for (const auto& c : cases)
    {
        Desktop.Edge = c.Edge;
        Make();
        TPopupNotifierForm* first = Show(QStringLiteral("a"));
        TPopupNotifierForm* second = Show(QStringLiteral("b"));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->Placement(), c.First) << "edge " << c.Edge;
        EXPECT_EQ(second->Placement(), c.Second) << "edge " << c.Edge;
        Appear(first);
        Appear(second);
        EXPECT_EQ(first->geometry(), QRect(c.First, QSize(175, 175))) << "edge " << c.Edge;
        EXPECT_EQ(second->geometry(), QRect(c.Second, QSize(175, 175))) << "edge " << c.Edge;
        // Nearest to the taskbar first.
        EXPECT_EQ(Notifier->GetPopup(0), first);
        // Takes the open popups with it, so the next edge starts with an empty stack.
        Notifier.reset();
        FreeClosed();
    }
}

TEST_F(PopupNotifierTest, SlidesOutOfTheBottomEdgeByTheScrollSpeed)
{
    Make();
    TPopupNotifierForm* popup = Show(QStringLiteral("a"));
    EXPECT_FALSE(popup->Fading());
    // Starts one pixel high at 763, the lower end of the settled place (588 + 175). A tick then
    // moves the top up by 15 and adds 15 to the height, giving 748 and 16; the last step is cut
    // short to end exactly at 175.
    EXPECT_EQ(popup->geometry(), QRect(844, 763, 175, 1));
    EXPECT_TRUE(popup->isVisible());
    Desktop.Tick();
    EXPECT_EQ(popup->geometry(), QRect(844, 748, 175, 16));
    Appear(popup);
    EXPECT_EQ(popup->Stage(), TPopupNotifierForm::psShown);
    EXPECT_EQ(popup->geometry(), QRect(844, 588, 175, 175));
    // The exit timer runs the time-out, then the hide timer slides it back.
    EXPECT_TRUE(popup->Timer().IsActive());
    // The time-out is given in seconds, the timer interval in milliseconds.
    EXPECT_EQ(popup->Timer().Interval(), 10000);
    Desktop.Tick(10000);
    EXPECT_EQ(popup->Stage(), TPopupNotifierForm::psDisappearing);
    Desktop.Tick();
    // Hiding runs the other way: the top goes from 588 to 603 while the height shrinks from 175 to
    // 160, so the lower end stays at 763.
    EXPECT_EQ(popup->geometry(), QRect(844, 603, 175, 160));
    for (int i = 0; i < 20 && Notifier->PopupCount() > 0; ++i)
        Desktop.Tick();
    EXPECT_EQ(Notifier->PopupCount(), 0);
}

TEST_F(PopupNotifierTest, FadesInToOpaqueInSeventeenTicks)
{
    Desktop.Fade = true;
    Make();
    TPopupNotifierForm* popup = Show(QStringLiteral("a"));
    EXPECT_TRUE(popup->Fading());
    EXPECT_EQ(popup->AlphaValue(), 0);
    // A fading popup has its full size and final place from the start; only the opacity changes.
    EXPECT_EQ(popup->geometry(), QRect(844, 588, 175, 175));
    // 16 ticks of 15 give 240, still short of opaque; the 17th reaches 255 and ends the
    // appearance.
    for (int tick = 1; tick <= 16; ++tick)
    {
        Desktop.Tick();
        EXPECT_EQ(popup->AlphaValue(), 15 * tick);
        EXPECT_EQ(popup->Stage(), TPopupNotifierForm::psAppearing);
    }
    Desktop.Tick();
    EXPECT_EQ(popup->AlphaValue(), 255);
    EXPECT_EQ(popup->Stage(), TPopupNotifierForm::psShown);
    // Fading out steps down while the speed is below the value.
    Desktop.Tick(10000);
    Desktop.Tick();
    EXPECT_EQ(popup->AlphaValue(), 240);
    // 15 more steps take 240 down to 15, where the popup is still listed.
    for (int i = 0; i < 15; ++i)
        Desktop.Tick();
    EXPECT_EQ(popup->AlphaValue(), 15);
    EXPECT_EQ(Notifier->PopupCount(), 1);
    // The speed is no longer below the value: closed.
    Desktop.Tick();
    EXPECT_EQ(Notifier->PopupCount(), 0);
}

TEST_F(PopupNotifierTest, WithoutTimeOutStaysUntilClosedById)
{
    Make();
    TPopupNotifierForm* popup = Show(QStringLiteral("a"), QStringLiteral("Stays"), -1);
    Appear(popup);
    EXPECT_EQ(popup->Stage(), TPopupNotifierForm::psShown);
    // A time-out of -1 starts no exit timer, so ticks alone can't close the popup.
    EXPECT_FALSE(popup->Timer().IsActive());
    for (int i = 0; i < 50; ++i)
        Desktop.Tick();
    EXPECT_TRUE(Notifier->IsPopupShown(QStringLiteral("a")));
    Notifier->ClosePopup(QStringLiteral("a"));
    // The id is gone as soon as ClosePopup returns, although the window itself is freed later.
    EXPECT_FALSE(Notifier->IsPopupShown(QStringLiteral("a")));
}

TEST_F(PopupNotifierTest, APopupWithAnOpenIdTakesTheOldOnesPlaceWithoutACloseEvent)
{
    Make();
    QStringList closed;
    Notifier->OnCloseNotifier = [&](QObject*, const QString& id) { closed << id; };
    TPopupNotifierForm* lower = Show(QStringLiteral("a"));
    TPopupNotifierForm* upper = Show(QStringLiteral("b"));
    Appear(lower);
    Appear(upper);
    // The old popup is closed but not yet freed, so its pointer can still be compared and its
    // stage read below.
    TPopupNotifierForm* replacement = Show(QStringLiteral("b"), QStringLiteral("Again"));
    EXPECT_NE(replacement, upper);
    EXPECT_EQ(Notifier->PopupCount(), 2);
    // The upper popup's old place, 588 - 180, and not the next free one above it.
    EXPECT_EQ(replacement->Placement(), QPoint(844, 408));
    EXPECT_EQ(upper->Stage(), TPopupNotifierForm::psClosed);
    EXPECT_TRUE(closed.isEmpty());
    Notifier->ClosePopup(QStringLiteral("b"));
    EXPECT_EQ(closed, QStringList{QStringLiteral("b")});
}

TEST_F(PopupNotifierTest, AfterTheLowerClosesTheUpperSlidesDownByAtMostTheScrollSpeed)
{
    Make();
    // Without time-outs neither popup starts to disappear by itself, so the collapse timer alone
    // moves the upper one.
    TPopupNotifierForm* lower = Show(QStringLiteral("a"), QStringLiteral("Lower"), -1);
    TPopupNotifierForm* upper = Show(QStringLiteral("b"), QStringLiteral("Upper"), -1);
    Appear(lower);
    Appear(upper);
    ASSERT_EQ(upper->y(), 408);
    Notifier->ClosePopup(QStringLiteral("a"));
    EXPECT_TRUE(Notifier->CollapseTimer().IsActive());
    int previous = upper->y();
    int ticks = 0;
    while (Notifier->CollapseTimer().IsActive() && ticks < 50)
    {
        Desktop.Tick();
        ++ticks;
        // Each tick must bring the popup closer, by no more than the scroll speed; the loop ends
        // when the timer stops itself.
        EXPECT_LE(upper->y() - previous, 15);
        EXPECT_GT(upper->y(), previous);
        previous = upper->y();
    }
    // 180 pixels at 15 a tick.
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(upper->y(), 768 - 175 - 5);
    // The recorded placement has to follow the window, or the settled rectangle would still name
    // the old spot.
    EXPECT_EQ(upper->Placement().y(), 588);
}

TEST_F(PopupNotifierTest, ATextThatCannotFitEndsWithAnEllipsisAtTheLimit)
{
    Make();
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    TPopupNotifierForm* popup = Show(QStringLiteral("a"), text);
    // Growing from 175 in steps of 25 reaches the limit of 400 after nine steps.
    EXPECT_EQ(popup->TargetWidth(), 400);
    EXPECT_EQ(popup->TargetHeight(), 400);
    const QString shown = popup->lblText()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(20).toStdString();
    EXPECT_LT(shown.size(), text.size());
    // Inside its area.
    const QRect label = popup->lblText()->geometry();
    EXPECT_GE(label.top(), 24 + 2);
    // bottom() and right() of a QRect give the last pixel inside it, not the edge beyond.
    EXPECT_LE(label.bottom(), 400 - 2 - 6);
    EXPECT_LE(label.right(), 400 - 2 - 6);

    // One word wider than the area.
    TPopupNotifierForm* wide = Show(QStringLiteral("b"), QString(300, QLatin1Char('W')));
    EXPECT_EQ(wide->TargetWidth(), 400);
    EXPECT_TRUE(wide->lblText()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(wide->lblText()->geometry().right(), 400 - 2 - 6);
}

TEST_F(PopupNotifierTest, ALongTitleWidensThePopup)
{
    Make();
    Notifier->Title = QString(60, QLatin1Char('T'));
    TPopupNotifierForm* popup = Show(QStringLiteral("a"));
    EXPECT_GT(popup->TargetWidth(), 175);
    EXPECT_EQ((popup->TargetWidth() - 175) % 25 == 0 || popup->TargetWidth() == 400, true);
}

TEST_F(PopupNotifierTest, ClicksCloseThePopupAndCommandsReportTheirCaption)
{
    Make();
    // A popup copies the settings when it is shown, so they are changed before Show(). With
    // hyperlinks off, a click on the text raises OnClick instead of opening the address.
    Notifier->AllowHyperlink = false;
    int clicks = 0;
    Notifier->OnClick = [&](QObject*) { ++clicks; };
    QStringList commands;
    Notifier->OnCommand = [&](QObject* sender, const QString& id, const QString& command) {
        EXPECT_EQ(sender, Notifier.get());
        commands << id + QLatin1Char('/') + command;
    };
    TPopupNotifierForm* popup = Show(QStringLiteral("a"), QStringLiteral("Text"), -1,
                                     {QStringLiteral("OK"), QStringLiteral("Open")});
    ASSERT_EQ(popup->CommandLabels().size(), 2u);
    Appear(popup);
    // A command label reports its caption and leaves the popup open; a click on the text closes
    // it.
    ClickOn(popup->CommandLabels()[1]);
    EXPECT_EQ(commands, QStringList{QStringLiteral("a/Open")});
    EXPECT_TRUE(Notifier->IsPopupShown(QStringLiteral("a")));
    ClickOn(popup->lblText());
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(Notifier->IsPopupShown(QStringLiteral("a")));

    // With hyperlinks the text opens the address.
    Notifier->AllowHyperlink = true;
    Notifier->URL = QStringLiteral("https://example.org/");
    QString reported;
    Notifier->OnURLClick = [&](QObject*, const QString& url) { reported = url; };
    TPopupNotifierForm* link = Show(QStringLiteral("b"));
    // Clicked while still sliding out, since closing works at any stage.
    ClickOn(link->lblText());
    EXPECT_EQ(reported, QStringLiteral("https://example.org/"));
    // The address goes through the desktop interface, so the fake records it and no browser
    // starts.
    EXPECT_EQ(Desktop.OpenedURLs, QStringList{QStringLiteral("https://example.org/")});
    EXPECT_FALSE(Notifier->IsPopupShown(QStringLiteral("b")));

    // A release of any button on the background closes.
    TPopupNotifierForm* third = Show(QStringLiteral("c"));
    ClickOn(third->imgGradient(), Qt::RightButton);
    EXPECT_FALSE(Notifier->IsPopupShown(QStringLiteral("c")));
}

TEST_F(PopupNotifierTest, ThePictureSetsTheTitleAsideAndIsFreedWithThePopup)
{
    Make();
    Notifier->Title = QStringLiteral("T");
    bool freed = false;
    Notifier->ShowPopup(nullptr, QStringLiteral("x"), std::make_unique<TFixedImage>(32, 40, &freed), 5, {},
                        QStringLiteral("a"));
    TPopupNotifierForm* popup = Notifier->GetPopup(0);
    EXPECT_EQ(popup->imgIcon()->geometry(), QRect(8, 8, 32, 40));
    // The title starts right of the picture, at 32 + 8 + 2 + 8 = 50; the text must start no higher
    // than 40 + 8 + 2 = 50, below the picture.
    EXPECT_EQ(popup->lblTitle()->x(), 32 + 8 + 2 + 8);
    EXPECT_GE(popup->lblText()->y(), 40 + 8 + 2);
    Notifier->ClosePopup(QStringLiteral("a"));
    // Closing only schedules the freeing; the picture goes when the popup is really deleted.
    FreeClosed();
    EXPECT_TRUE(freed);
}

TEST_F(PopupNotifierTest, AClassOutsideThePopupFamilyIsAnAssertion)
{
    Make();
    // QWidget is a base of the popup class, not derived from it, so it is refused before anything
    // joins the list.
    EXPECT_THROW(Notifier->ShowPopup(&QWidget::staticMetaObject, QStringLiteral("x"), nullptr, 5, {},
                                     QStringLiteral("a")),
                 EAssertionFailed);
    EXPECT_EQ(Notifier->PopupCount(), 0);
}
