// The main window's session area with the user role and two groups of the
// operator/agent role: the frames, dragging their headers, the call-back
// buttons, and the stored heights.

#include "UserMain.h"

#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/FakeTrayIconBackend.h"
#include "testing/FakeUserMainEnvironment.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "QtTestApplication.h"
#include "SessionListFrame.h"
#include "SettingsContainer.h"
#include "Tools.h"

#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
TGroupId AreaGroup(uint32_t low)
{
    TGroupId id;
    id.Lo = low;
    id.Hi = 0;
    return id;
}

// "name=value" pairs of a stored comma text.
std::map<QString, QString> HeightEntries(const QString& text)
{
    std::map<QString, QString> entries;
    for (const QString& entry : CommaTextToStrings(text))
        entries[entry.section(u'=', 0, 0)] = entry.section(u'=', 1);
    return entries;
}

class UserMainSessionAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        Environment.Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
        Environment.AgentRoleActive = true;
        TFakeSessionAreaEnvironment& area = Environment.FakeSessionArea;
        area.Groups = {AreaGroup(401), AreaGroup(402)};
        area.ActiveGroups = area.Groups;
        area.OnlyMode = false;
        area.ActiveGroup = GetNullGroupId();
        area.Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)));
        Environment.Storage = &Storage;
    }
    void TearDown() override
    {
        Environment.Storage = nullptr;
        Storage.DeleteKey(QStringLiteral("Main"));
    }

    std::unique_ptr<TUserMainForm> MakeForm(int height = 760)
    {
        TUserMainFormOptions options;
        options.Environment = &Environment;
        options.TrayBackend = std::make_unique<TFakeTrayIconBackend>(Tray);
        options.StartAtWholeSecond = [](QTimer*) {};
        auto form = std::make_unique<TUserMainForm>(std::move(options));
        SendMessageA(form->Handle(), KM_LOGIN, 0, 0);
        form->resize(640, height);
        form->show();
        QCoreApplication::processEvents();
        SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
        QCoreApplication::processEvents();
        return form;
    }

    static TSessionsFrame* Frame(TUserMainForm& form, int index) { return form.SessionFrames().GetFrame(index); }
    static int Area(TUserMainForm& form)
    {
        return form.findChild<QWidget*>(QStringLiteral("SessionHolderPanel"))->height();
    }

    static void HeaderMouse(TSessionsFrame* frame, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
    {
        QWidget* header = frame->HeaderPanel();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(header->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(header, &event);
    }

    // The header pressed, moved by dy pixels and released.
    static void DragHeader(TSessionsFrame* frame, int dy)
    {
        const QPoint start = frame->HeaderPanel()->mapToGlobal(QPoint(20, 4));
        HeaderMouse(frame, QEvent::MouseButtonPress, start, Qt::LeftButton);
        HeaderMouse(frame, QEvent::MouseMove, start + QPoint(0, dy), Qt::LeftButton);
        HeaderMouse(frame, QEvent::MouseButtonRelease, start + QPoint(0, dy), Qt::NoButton);
    }

    QString StoredHeights()
    {
        return Storage.ReadKeyString(QStringLiteral("Main"), QStringLiteral("SessionHeights"), QString());
    }

    TFakeClientLibrary Library;
    TFakeClientLibraryScope LibraryScope{Library};
    TFakeEnvironment Environment;
    TFakeTrayIconBackend::TRecord Tray;
    TRegistryStorage Storage{HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\SessionAreaTest\\")};
};
} // namespace

TEST_F(UserMainSessionAreaTest, TheUserFrameComesFirstThenTheGroupsInTheirOrderAndTheLastFillsTheArea)
{
    auto form = MakeForm();
    TSessionsFrameList& frames = form->SessionFrames();
    ASSERT_EQ(frames.GetCount(), 3);
    EXPECT_EQ(Frame(*form, 0), form->UserSessionsFrame());
    EXPECT_TRUE(SameGroupId(Frame(*form, 1)->GroupId(), AreaGroup(401)));
    EXPECT_TRUE(SameGroupId(Frame(*form, 2)->GroupId(), AreaGroup(402)));
    EXPECT_EQ(Frame(*form, 1)->GroupNameLabel()->text(), QStringLiteral(" group 401"));
    // Stacked top to bottom over the whole area.
    QWidget* holder = form->findChild<QWidget*>(QStringLiteral("SessionHolderPanel"));
    int top = 0;
    for (int i = 0; i < 3; ++i)
    {
        TSessionsFrame* frame = Frame(*form, i);
        EXPECT_TRUE(frame->isVisible()) << i;
        EXPECT_EQ(frame->mapTo(holder, QPoint(0, 0)).y(), top) << i;
        EXPECT_GE(frame->height(), frame->MinHeight()) << i;
        top += frame->height();
    }
    EXPECT_EQ(top, Area(*form));
    EXPECT_TRUE(Frame(*form, 2)->ClientAligned());

    // Without the operator/agent role only the user's frame is left; with
    // that role alone, only the group frames.
    Environment.AgentRoleActive = false;
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    ASSERT_EQ(frames.GetCount(), 1);
    EXPECT_EQ(form->UserSessionsFrame()->height(), Area(*form));
    Environment.AgentRoleActive = true;
    Environment.UserRoleActive = false;
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    ASSERT_EQ(frames.GetCount(), 2);
    EXPECT_FALSE(form->UserSessionsFrame()->isVisible());
    EXPECT_TRUE(SameGroupId(Frame(*form, 0)->GroupId(), AreaGroup(401)));
    // A group the user left loses its frame.
    Environment.FakeSessionArea.Groups = {AreaGroup(402)};
    SendMessageA(form->Handle(), KM_USER_ROLE_CHANGED, 0, 0);
    ASSERT_EQ(frames.GetCount(), 1);
    EXPECT_TRUE(SameGroupId(Frame(*form, 0)->GroupId(), AreaGroup(402)));
    EXPECT_EQ(Frame(*form, 0)->height(), Area(*form));
}

TEST_F(UserMainSessionAreaTest, DraggingAHeaderMovesTheBorderAboveItTakingFromTheFrameWithRoom)
{
    const struct
    {
        const char* Case;
        int Frame;     // whose header is dragged
        int Dy;        // by how much
        bool Ctrl;
        int Spare[2];  // of frames 0 and 1 above their minimum, before
        int Change[3]; // of the three heights, after
    } cases[] = {
        {"down, the frame has the room", 1, 30, false, {0, 30}, {30, -30, 0}},
        {"down, the frame at its minimum: the last gives", 1, 20, false, {0, 0}, {20, 0, -20}},
        {"down, limited to the room", 1, 50, false, {0, 30}, {30, -30, 0}},
        {"up: the frame above gives and the dragged one grows", 1, -10, false, {25, 0}, {-10, 10, 0}},
        {"up with Ctrl: the frame above gives and the last grows", 1, -10, true, {25, 0}, {-10, 0, 10}},
        {"up from the last, over a frame at its minimum", 2, -10, false, {25, 0}, {-10, 0, 10}},
        {"down with Ctrl: the last gives to the frame above", 1, 15, true, {0, 30}, {15, 0, -15}},
    };
    auto form = MakeForm();
    ASSERT_EQ(form->SessionFrames().GetCount(), 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        for (int i = 0; i < 2; ++i)
            Frame(*form, i)->SetFrameHeight(Frame(*form, i)->MinHeight() + c.Spare[i]);
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = Frame(*form, i)->height();
        ASSERT_GT(before[2], Frame(*form, 2)->MinHeight() + 50) << "the area is too small for the cases";
        Environment.FakeSessionArea.CtrlDown = c.Ctrl;
        DragHeader(Frame(*form, c.Frame), c.Dy);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Frame(*form, i)->height() - before[i], c.Change[i]) << "frame " << i;
        EXPECT_FALSE(Frame(*form, c.Frame)->HeaderDragging());
    }
    Environment.FakeSessionArea.CtrlDown = false;

    // The drag's end stored the heights: the last frame as 0.
    const std::map<QString, QString> stored = HeightEntries(StoredHeights());
    EXPECT_EQ(stored.at(QStringLiteral("-1")), QString::number(Frame(*form, 0)->height()));
    EXPECT_EQ(stored.at(QStringLiteral("401")), QString::number(Frame(*form, 1)->height()));
    EXPECT_EQ(stored.at(QStringLiteral("402")), QStringLiteral("0"));
}

TEST_F(UserMainSessionAreaTest, AFrameAtItsMinimumDraggedDownGrowsAtTheCostOfTheNextFrameBelowWithRoom)
{
    Environment.FakeSessionArea.Groups = {AreaGroup(401), AreaGroup(402), AreaGroup(403)};
    Environment.FakeSessionArea.ActiveGroups = Environment.FakeSessionArea.Groups;
    auto form = MakeForm(900);
    ASSERT_EQ(form->SessionFrames().GetCount(), 4);
    for (int i = 0; i < 3; ++i)
        Frame(*form, i)->SetFrameHeight(Frame(*form, i)->MinHeight() + (i == 2 ? 30 : 0));
    int before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = Frame(*form, i)->height();
    DragHeader(Frame(*form, 1), 20);
    const int change[4] = {0, 20, -20, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Frame(*form, i)->height() - before[i], change[i]) << "frame " << i;
}

TEST_F(UserMainSessionAreaTest, TheFirstHeaderDoesNotDragAndADoubleClickMaximisesAndActivates)
{
    auto form = MakeForm();
    TSessionsFrame* first = Frame(*form, 0);
    TSessionsFrame* second = Frame(*form, 1);
    const QPoint overFirst = first->HeaderPanel()->mapToGlobal(QPoint(20, 4));
    const QPoint overSecond = second->HeaderPanel()->mapToGlobal(QPoint(20, 4));
    HeaderMouse(first, QEvent::MouseMove, overFirst, Qt::NoButton);
    HeaderMouse(second, QEvent::MouseMove, overSecond, Qt::NoButton);
    EXPECT_EQ(first->HeaderPanel()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(second->HeaderPanel()->cursor().shape(), Qt::SplitVCursor);
    const int height = first->height();
    DragHeader(first, 40);
    EXPECT_EQ(first->height(), height);
    EXPECT_EQ(first->HeaderPanel()->cursor().shape(), Qt::ArrowCursor);

    // A double click on the second header: its group becomes the active
    // mode, the others go to their minimum and it takes the rest.
    HeaderMouse(second, QEvent::MouseButtonPress, overSecond, Qt::LeftButton);
    HeaderMouse(second, QEvent::MouseButtonRelease, overSecond, Qt::NoButton);
    HeaderMouse(second, QEvent::MouseButtonDblClick, overSecond, Qt::LeftButton);
    HeaderMouse(second, QEvent::MouseButtonRelease, overSecond, Qt::NoButton);
    EXPECT_TRUE(Environment.FakeSessionArea.Log.contains(QStringLiteral("active group 401")));
    EXPECT_EQ(first->height(), first->MinHeight());
    EXPECT_EQ(Frame(*form, 2)->height(), Frame(*form, 2)->MinHeight());
    EXPECT_EQ(second->height(), Area(*form) - first->MinHeight() - Frame(*form, 2)->MinHeight());

    // The mode change gives that frame the active look.
    SendMessageA(form->Handle(), KM_ACTIVE_USER_MODE_CHANGED, 0, 0);
    EXPECT_TRUE(second->HasActiveLook());
    EXPECT_FALSE(first->HasActiveLook());
    EXPECT_FALSE(Frame(*form, 2)->HasActiveLook());
}

TEST_F(UserMainSessionAreaTest, ASessionShowsInTheFrameOfItsGroupOrInTheUsersWhenTheGroupIsNoActiveMode)
{
    TFakeMainSessionList& sessions = Environment.FakeCalls.Sessions;
    TFakeMainSession* own = sessions.Add(QStringLiteral("Bob"), 0);
    TFakeMainSession* queued = sessions.Add(QStringLiteral("Queue call"), 0);
    queued->Group = AreaGroup(402);
    TFakeMainSession* orphan = sessions.Add(QStringLiteral("Old group call"), 0);
    orphan->Group = AreaGroup(403);
    own->Group = GetNullGroupId();
    auto form = MakeForm();
    SendMessageA(form->Handle(), KM_SESSION_CHANGED, 0, 0);
    EXPECT_EQ(Frame(*form, 0)->Sessions(), (std::vector<ISession*>{own, orphan}));
    EXPECT_TRUE(Frame(*form, 1)->Sessions().empty());
    EXPECT_EQ(Frame(*form, 2)->Sessions(), (std::vector<ISession*>{queued}));
    // The rows are where the frames show them.
    TSessionsFrameList& frames = form->SessionFrames();
    EXPECT_EQ(frames.RowRectOfSession(queued), Frame(*form, 2)->RowRect(queued));
    EXPECT_FALSE(frames.ScreenRectOfSession(queued).isEmpty());
    EXPECT_EQ(frames.UserFrameRectOfSession(queued).topLeft(),
              form->UserSessionsFrame()->mapFromGlobal(frames.ScreenRectOfSession(queued).topLeft()));
    // The selection is the one of the active mode's frame.
    Frame(*form, 2)->SelectSession(queued);
    EXPECT_EQ(frames.GetSelectedSession(), nullptr);
    Environment.FakeSessionArea.ActiveGroup = AreaGroup(402);
    EXPECT_EQ(frames.GetSelectedSession(), queued);
}

TEST_F(UserMainSessionAreaTest, AGroupWithWaitingCallbacksBlinksItsButtonEachSecondAndAClickTakesOne)
{
    auto form = MakeForm();
    TFakeSessionAreaEnvironment& area = Environment.FakeSessionArea;
    area.Callbacks[QStringLiteral("402")] = 2;
    SendMessageA(form->Handle(), KM_AGENT_CALLBACK_CHANGED, 0, 0);
    QPushButton* waiting = Frame(*form, 2)->CallbackButton();
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->text(), QStringLiteral("2"));
    EXPECT_EQ(waiting->toolTip(), QStringLiteral("Get callback record"));
    EXPECT_FALSE(Frame(*form, 1)->CallbackButton()->isVisible());
    EXPECT_FALSE(Frame(*form, 0)->CallbackButton()->isVisible());

    // The one-second timer's ticks, on the test's clock: even, odd, even.
    const QImage* even = GetAgentCallbackRowImage(false);
    const QImage* odd = GetAgentCallbackRowImage(true);
    for (int second : {0, 1, 2})
    {
        area.Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0, second)));
        form->OneSecondRefreshTimerTimer();
        EXPECT_EQ(waiting->property("GlyphOdd").toBool(), second % 2 != 0) << second;
        const QImage* picture = second % 2 != 0 ? odd : even;
        if (picture != nullptr && !picture->isNull())
        {
            EXPECT_EQ(waiting->icon().pixmap(picture->size()).toImage().convertToFormat(QImage::Format_ARGB32),
                      picture->convertToFormat(QImage::Format_ARGB32))
                << second;
        }
    }
    EXPECT_FALSE(Frame(*form, 1)->CallbackButton()->property("GlyphOdd").isValid());

    // A click takes a record for the group and opens the call-back window;
    // a refused take opens nothing.
    waiting->click();
    EXPECT_TRUE(area.Log.contains(QStringLiteral("take callback 402")));
    EXPECT_EQ(Environment.FakeCalls.Calls.count(QStringLiteral("callback view")), 1);
    area.TakeSucceeds = false;
    waiting->click();
    EXPECT_EQ(Environment.FakeCalls.Calls.count(QStringLiteral("callback view")), 1);

    // The last one taken elsewhere: the button goes.
    area.Callbacks[QStringLiteral("402")] = 0;
    SendMessageA(form->Handle(), KM_AGENT_CALLBACK_CHANGED, 0, 0);
    EXPECT_FALSE(waiting->isVisible());
}

TEST_F(UserMainSessionAreaTest, StoredHeightsAreCleanedLimitedToTheAreaAndRestoredByTheNextRun)
{
    int area = 0;
    int userMin = 0;
    int userHeight = 0; // what the user's frame takes without a stored height
    {
        auto form = MakeForm();
        area = Area(*form);
        userMin = Frame(*form, 0)->MinHeight();
        userHeight = Frame(*form, 0)->height();
    }
    // Too large for the area, a group the user left, no group id, no
    // number, negative: all go; 401's stays.
    Storage.WriteKeyString(QStringLiteral("Main"), QStringLiteral("SessionHeights"),
                           QStringLiteral("-1=%1,999=80,abc=5,402=x,401=%2,402=-4")
                               .arg(area + 1)
                               .arg(userMin + 40));
    {
        auto form = MakeForm();
        EXPECT_EQ(Frame(*form, 0)->height(), userHeight);
        EXPECT_EQ(Frame(*form, 1)->height(), userMin + 40);
        const std::map<QString, QString> stored = HeightEntries(StoredHeights());
        EXPECT_EQ(stored.size(), 3u) << StoredHeights().toStdString();
        EXPECT_EQ(stored.count(QStringLiteral("999")), 0u);
        EXPECT_EQ(stored.count(QStringLiteral("abc")), 0u);
        EXPECT_EQ(stored.at(QStringLiteral("401")), QString::number(userMin + 40));
        EXPECT_EQ(stored.at(QStringLiteral("402")), QStringLiteral("0"));
    }

    // Together larger than the area: from the last frame up, each goes to
    // its minimum until they fit.
    Storage.WriteKeyString(QStringLiteral("Main"), QStringLiteral("SessionHeights"),
                           QStringLiteral("-1=%1,401=%1,402=%2").arg(area / 2).arg(area / 3));
    {
        auto form = MakeForm();
        EXPECT_EQ(Frame(*form, 0)->height(), area / 2);
        EXPECT_EQ(Frame(*form, 1)->height(), Frame(*form, 1)->MinHeight());
        EXPECT_EQ(Frame(*form, 2)->height(), area - area / 2 - Frame(*form, 1)->MinHeight());
        // The user makes the first frame larger; the layout is saved.
        DragHeader(Frame(*form, 1), -20);
        EXPECT_EQ(Frame(*form, 0)->height(), area / 2 - 20);
        Frame(*form, 0)->SetFrameHeight(area / 2 - 30);
        SendMessageA(form->Handle(), KM_LOGOUT, 0, 0);
    }
    // The next run restores them.
    {
        auto form = MakeForm();
        EXPECT_EQ(Frame(*form, 0)->height(), area / 2 - 30);
        EXPECT_EQ(Frame(*form, 1)->height(), Frame(*form, 1)->MinHeight() + 20);
    }
}

TEST_F(UserMainSessionAreaTest, ShrinkingTheWindowWithTheLastFrameAtItsMinimumShrinksTheFramesAbove)
{
    auto form = MakeForm();
    // The first frame maximised: the others at their minimum.
    TSessionsFrame* first = Frame(*form, 0);
    const QPoint header = first->HeaderPanel()->mapToGlobal(QPoint(20, 4));
    HeaderMouse(first, QEvent::MouseButtonDblClick, header, Qt::LeftButton);
    HeaderMouse(first, QEvent::MouseButtonRelease, header, Qt::NoButton);
    TSessionsFrame* last = Frame(*form, 2);
    ASSERT_EQ(last->height(), last->MinHeight());
    const int before = first->height();
    form->resize(form->width(), form->height() - 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->height(), before - 40);
    EXPECT_EQ(last->height(), last->MinHeight());
    EXPECT_EQ(Frame(*form, 1)->height(), Frame(*form, 1)->MinHeight());

    // A larger window gives the height to the last frame.
    form->resize(form->width(), form->height() + 25);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->height(), before - 40);
    EXPECT_EQ(last->height(), last->MinHeight() + 25);
}

TEST_F(UserMainSessionAreaTest, TheSplitterKeepsTheSessionAreaAboveItsMinimumWidth)
{
    auto form = MakeForm();
    auto* splitter = form->findChild<QSplitter*>(QStringLiteral("SessionBuddySplitter"));
    QWidget* holder = form->findChild<QWidget*>(QStringLiteral("SessionHolderPanel"));
    const int minimum = holder->minimumWidth() + splitter->handleWidth();
    EXPECT_FALSE(form->SessionBuddySplitterCanResize(minimum));
    EXPECT_TRUE(form->SessionBuddySplitterCanResize(minimum + 1));

    // The user drags the splitter: to 180 it goes, to the far left it
    // stops short of the minimum.
    QSplitterHandle* handle = splitter->handle(1);
    const auto drag = [&](int x)
    {
        const QPoint start = handle->mapToGlobal(QPoint(1, 5));
        const QPoint end = splitter->mapToGlobal(QPoint(x + 1, 5));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(handle->mapFromGlobal(start)), QPointF(start),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(handle->mapFromGlobal(end)), QPointF(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(handle->mapFromGlobal(end)), QPointF(end),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        QCoreApplication::processEvents();
    };
    drag(180);
    EXPECT_EQ(holder->width(), 180);
    drag(0);
    EXPECT_GT(holder->width(), minimum);
    EXPECT_EQ(holder->width(), 180);
}
