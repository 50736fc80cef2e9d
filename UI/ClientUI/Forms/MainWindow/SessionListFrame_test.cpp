/*
 * Runs TSessionsFrame against fakes: a fake owner records the actions and popups it is asked for,
 * and the fake calls and environment log what the frame wants from the program. A typical test
 * adds fake sessions, refreshes the frame so that its rows match them, sends Qt events or calls a
 * frame handler, and then compares the logs. The fixture builds a fresh frame, appearance and
 * owner for each test, in the order their constructors need. Near the end a second fake stands in
 * for the program's voicemail services during one test.
 */
#include "SessionListFrame.h"

#include "AddressBookItemsList.h"
#include "DragObjectMimeData.h"
#include "INeighbourVoicemail.h"
#include "testing/FakeUserMainEnvironment.h"
#include "QVUserColorScheme.h"
#include "QtTestApplication.h"
#include "SessionAppearance.h"
#include "SessionAppearanceItems.h"
#include "TabList.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace
{
constexpr TSessionCmdSet Bit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

// Both halves of the id are set, so two calls with the same number give equal ids. The tests rely
// on this when they write Group(401) once for a session and again for the environment.
TGroupId Group(uint32_t low)
{
    TGroupId id;
    id.Lo = low;
    id.Hi = 0;
    return id;
}

// Records what the frame asks of its owner and carries nothing out. Session actions and the
// request to focus the directory share one list, so an empty Actions shows that neither was asked
// for.
class TFakeOwner final : public ISessionsFrameOwner
{
public:
    QStringList Actions;
    // Stays null until a popup is requested, which is how the context-menu test tells that no
    // popup was opened.
    ISession* PopupSession = nullptr;
    QPoint PopupPoint;
    int SelectionChanges = 0;
    void ExecuteSessionAction(const QString& name) override { Actions << name; }
    void ShowSessionCommands(ISession* session, const QPoint& point) override
    {
        PopupSession = session;
        PopupPoint = point;
    }
    void UpdateSessionCommands(ISession*) override {}
    void FocusDirectoryGrid() override { Actions << QStringLiteral("directory"); }
    void SessionSelectionChanged() override { ++SelectionChanges; }
};

class SessionListFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // The program's palette and list fonts, as its start-up sets them.
        SetupListFonts();
        ApplyColorScheme(0);
        // The frame is a member and was constructed before SetUp ran, so it has to take up the
        // fonts and colours that were set just above.
        Frame.UpdateFont();
        Frame.SetAppearance(&Appearance);
        Frame.SetOwner(&Owner);
        // The default id is the null group, which stands for the user's own frame. The keyboard
        // and drop tests set another active group to see how the frame reacts.
        Frame.SetGroup(TGroupId());
        // Row rectangles and click points come from a laid-out viewport, so the frame gets a size
        // and is shown before a test measures or clicks.
        Frame.resize(240, 320);
        Frame.show();
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so Owner and Appearance go before Frame.
        // Clearing both pointers first keeps the frame from holding addresses of destroyed
        // objects.
        Frame.SetAppearance(nullptr);
        Frame.SetOwner(nullptr);
    }

    QWidget* Viewport() const { return Frame.SessionList()->viewport(); }

    void Key(int key, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        // The event goes straight to the list and is handled before sendEvent returns, so a test
        // needs no keyboard focus and can check the logs on its next line.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(Frame.SessionList(), &event);
    }

    // The point is in viewport coordinates, because a scroll area receives its mouse events on the
    // viewport. No release follows, so what a test sees after this call is the effect of the press
    // or double click alone.
    void Press(const QPoint& point, QEvent::Type type = QEvent::MouseButtonPress)
    {
        QMouseEvent event(type, QPointF(point), QPointF(Viewport()->mapToGlobal(point)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &event);
    }

    // The middle of a part of the session's row, in the list's viewport.
    template <class T>
    QPoint PartCentre(const ISession* session)
    {
        // The session must already have its row, so call Refresh first. The loop takes the first
        // item of type T; its bounds are relative to the row, hence the row's top left is added.
        // ADD_FAILURE does not end the test, so a missing part still returns a point.
        TSessionAppearance* row = Appearance.FindBySession(session);
        for (int i = 0; i < row->GetCount(); ++i)
            if (auto* part = dynamic_cast<T*>(row->GetItem(i)))
                return Frame.RowRect(session).topLeft() + part->Bounds().center();
        ADD_FAILURE() << "no such part";
        return QPoint();
    }

    // The widgets below need the application first.
    const bool ApplicationMade = (EnsureTestApplication(), true);
    // The order of these members matters: Environment refers to Calls, Frame to Environment, and
    // Appearance to both Environment and Frame. Moving one above what it refers to would hand over
    // an object that is not constructed yet.
    TFakeMainCalls Calls;
    TFakeSessionAreaEnvironment Environment{Calls};
    TSessionsFrame Frame{Environment};
    TAllSessionsAppearance Appearance{Environment, Frame};
    TFakeOwner Owner;
};
} // namespace

// Of four sessions three get rows. The one in group 401 is left out because that group is active
// and has its own frame, while the one in group 402, which is not active, falls to this frame.
TEST_F(SessionListFrameTest, ShowsTheUserSessionsInListOrderAndKeepsTheSelectionAcrossARefresh)
{
    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob"), 0);
    TFakeMainSession* agent = Calls.Sessions.Add(QStringLiteral("Queue call"), 0);
    TFakeMainSession* carol = Calls.Sessions.Add(QStringLiteral("Carol"), 0);
    TFakeMainSession* dave = Calls.Sessions.Add(QStringLiteral("Dave"), 0);
    agent->Group = Group(401);
    Environment.ActiveGroups = {Group(401)}; // its own frame shows it
    dave->Group = Group(402);                 // an orphaned call: ours
    Frame.Refresh();
    ASSERT_EQ(Frame.Sessions(), (std::vector<ISession*>{bob, carol, dave}));
    ASSERT_EQ(Frame.SessionList()->count(), 3);
    // Row heights are multiples of the row unit, with integer division for the extra third. With a
    // unit of 15, Bob's row is 45 high, Carol's starts at 45, and Dave's, the one with a group, is
    // 60 + 5 = 65 high.
    const int u = SessionRowUnit();
    EXPECT_EQ(Frame.RowRect(bob).height(), 3 * u);
    EXPECT_EQ(Frame.RowRect(carol).top(), 3 * u);
    EXPECT_EQ(Frame.RowRect(dave).height(), 4 * u + u / 3);
    EXPECT_EQ(Frame.RowRect(bob).width(), Viewport()->width());
    // A session without a row gives an empty rectangle, so a caller can tell it from a real row.
    EXPECT_TRUE(Frame.RowRect(agent).isEmpty());
    EXPECT_TRUE(Frame.AcceptsGroup(Group(402)));
    EXPECT_FALSE(Frame.AcceptsGroup(Group(401)));

    // Carol is row 1 of three. With Bob gone she becomes row 0, and the selection must follow her
    // and not the index, since row 1 now belongs to Dave.
    Frame.SelectSession(carol);
    Calls.Sessions.Remove(bob);
    Frame.Refresh();
    EXPECT_EQ(Frame.Sessions(), (std::vector<ISession*>{carol, dave}));
    EXPECT_EQ(Frame.GetSelectedSession(), carol);
    EXPECT_EQ(Frame.SessionList()->currentRow(), 0);

    // The selected one gone: the old index, limited to the last row.
    Frame.SelectSession(dave);
    // Dave was row 1 of two. After the refresh row 0 is the last one left, so the old index 1 is
    // cut to 0 and Carol is selected.
    Calls.Sessions.Remove(dave);
    Frame.Refresh();
    EXPECT_EQ(Frame.GetSelectedSession(), carol);
    Calls.Sessions.Remove(carol);
    Frame.Refresh();
    EXPECT_EQ(Frame.GetSelectedSession(), nullptr);
    EXPECT_EQ(Frame.SessionList()->count(), 0);
}

TEST_F(SessionListFrameTest, EnterAndTheKeypadRunTheSessionCommands)
{
    TFakeMainSession* bob =
        Calls.Sessions.Add(QStringLiteral("Bob"), Bit(Answer) | Bit(Transfer) | Bit(Hold) | Bit(SendToVM));
    Frame.Refresh();
    Frame.SelectSession(bob);
    // One entry for each key: what is sent, and the first action the owner should then have
    // recorded. Return and the keypad's Enter lead to the same action.
    const struct
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Text;
        const char* Action;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier, "\r", "actConnect"},
                 {Qt::Key_Enter, Qt::KeypadModifier, "\r", "actConnect"},
                 {Qt::Key_Period, Qt::KeypadModifier, ".", "actHoldRetrieve"},
                 {Qt::Key_Slash, Qt::KeypadModifier, "/", "actSendToVM"}};
    for (const auto& c : cases)
    {
        // Cleared for each case, so that first() below is the action of this key. The ASSERT
        // guards that call, because first() must not be used on an empty list.
        Owner.Actions.clear();
        Key(c.Key, c.Modifiers, QString::fromLatin1(c.Text));
        ASSERT_FALSE(Owner.Actions.isEmpty()) << c.Action;
        EXPECT_EQ(Owner.Actions.first(), QString::fromLatin1(c.Action));
    }
    // A keypad digit opens the transfer dialog under the row with it.
    Owner.Actions.clear();
    Key(Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    EXPECT_EQ(Calls.Calls, QStringList{QStringLiteral("transfer dialog Bob")});
    EXPECT_EQ(Calls.LastAddress, QStringLiteral("5"));
    const QRect row = Frame.ScreenRectOfSession(bob);
    // QRect::bottom() is top + height - 1. A row at y 100 with height 45 has its bottom at 144, so
    // the dialog is expected at y 147.
    EXPECT_EQ(Calls.LastPoint, QPoint(row.left(), row.bottom() + 3));
    EXPECT_TRUE(Owner.Actions.isEmpty()); // consumed

    // Only while the frame's group is the active mode's.
    Environment.ActiveGroup = Group(401);
    Owner.Actions.clear();
    // Bob is still selected, but the frame has the null group while group 401 is active, so the
    // key must not reach the owner.
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(Owner.Actions.isEmpty());
}

// The first two presses each lack one condition: first the active device, then the keypad
// modifier. Both must leave the log empty, so the single entry checked afterwards belongs to the
// third press.
TEST_F(SessionListFrameTest, AKeypadDigitWithoutSelectionDialsWhenTheBoundDeviceIsActive)
{
    Frame.Refresh();
    Calls.CallNow = true;
    Key(Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7"));
    EXPECT_TRUE(Calls.Calls.isEmpty()) << "the device is not active";
    Environment.DeviceActive = true;
    Key(Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    EXPECT_TRUE(Calls.Calls.isEmpty()) << "not a keypad key";
    Key(Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7"));
    EXPECT_EQ(Calls.Calls, QStringList{QStringLiteral("dial 1")});
    EXPECT_EQ(Calls.LastAddress, QStringLiteral("7"));
    // With no row selected there is nothing to place the dialog under, so the point is taken from
    // the frame's own top left corner.
    EXPECT_EQ(Calls.LastPoint, Frame.mapToGlobal(QPoint(0, 2)));
    Key(Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("*"));
    EXPECT_EQ(Calls.LastAddress, QStringLiteral("*"));
}

TEST_F(SessionListFrameTest, AClickOnTheHoldButtonHoldsThatSession)
{
    Environment.ShowCtrl = true;
    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob"), Bit(Hold) | Bit(Disc));
    TFakeMainSession* carol = Calls.Sessions.Add(QStringLiteral("Carol"), Bit(Hold) | Bit(Disc));
    bob->Connected = carol->Connected = true;
    Frame.Refresh();
    Press(PartCentre<THoldSessionActivity>(carol));
    // One press does three things: it runs the command on the session under the pointer, selects
    // that session and makes the frame's group the active one.
    EXPECT_EQ(Calls.Sessions.Executed, QStringList{QStringLiteral("command Carol 5")});
    EXPECT_EQ(Frame.GetSelectedSession(), carol);
    EXPECT_EQ(Environment.Log, QStringList{QStringLiteral("active group -1")});

    // Refused: the popup.
    Calls.Sessions.Refuse = true;
    Press(PartCentre<TDisconnectSessionActivity>(bob));
    EXPECT_EQ(Calls.Sessions.Executed.last(), QStringLiteral("command Bob 2"));
    EXPECT_TRUE(Environment.Log.contains(QStringLiteral("refused Bob")));

    // A session that ended after its row was painted: nothing.
    Calls.Sessions.Refuse = false;
    // The point is taken while Bob still has a row. Removing him without a Refresh leaves the row
    // painted, so the press lands on a row whose session is gone and must add nothing to the log.
    const QPoint hold = PartCentre<THoldSessionActivity>(bob);
    const int executed = Calls.Sessions.Executed.size();
    Calls.Sessions.Remove(bob);
    Press(hold);
    EXPECT_EQ(Calls.Sessions.Executed.size(), executed);
}

// The first press selects Bob without running anything; the double click then runs his Default
// command. That selection is also what the drag picks up, so with the current row set to -1 there
// is no drag data at all.
TEST_F(SessionListFrameTest, ADoubleClickRunsTheDefaultCommandAndADragCarriesTheSession)
{
    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob"), Bit(Answer));
    bob->Default = Answer;
    Frame.Refresh();
    const QPoint name = PartCentre<TSessionUserNameItem>(bob);
    Press(name);
    EXPECT_TRUE(Calls.Sessions.Executed.isEmpty());
    Press(name, QEvent::MouseButtonDblClick);
    EXPECT_EQ(Calls.Sessions.Executed, QStringList{QStringLiteral("command Bob 1")});

    const std::unique_ptr<QMimeData> data = Frame.SessionListStartDrag();
    ASSERT_NE(data, nullptr);
    const TSessionDragObject* dragged = TDragObjectMimeData::SessionObjectOf(data.get());
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->GetSession(), bob);
    Frame.SessionList()->setCurrentRow(-1);
    EXPECT_EQ(Frame.SessionListStartDrag(), nullptr);
}

// Entries dragged onto the list or the header show a copy, even when the
// source proposes a move (Shift), and the source is told of a copy; a
// drag the list cannot call shows nothing.
TEST_F(SessionListFrameTest, EntriesDraggedOnTheListAreACopyWhateverTheSourceProposes)
{
    TDragObjectMimeData entries(std::make_shared<TAddressBookEntriesDragObject>());
    // The source offers both actions and Shift is held, which asks for a move. The checks below
    // therefore fail if the frame merely accepts what is proposed.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QWidget* list = Frame.SessionList()->viewport();
    const QPoint inside(10, 10);
    {
        QDragEnterEvent enter(inside, actions, &entries, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(list, &enter);
        QDragMoveEvent move(inside, actions, &entries, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(list, &move);
        EXPECT_FALSE(move.isAccepted());
        // The leave ends this refused drag, so the next round begins with an enter event of its
        // own.
        QDragLeaveEvent leave;
        QApplication::sendEvent(list, &leave);
    }
    Environment.EntriesCallable = true;
    // The cast gives both elements the type QWidget*, which the braced list needs. The list's
    // viewport and the header must behave alike.
    for (QWidget* target : {list, static_cast<QWidget*>(Frame.HeaderPanel())})
    {
        QDragEnterEvent enter(inside, actions, &entries, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(inside, actions, &entries, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(inside), actions, &entries, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    // One line for each of the two targets, so a drop handled twice or not at all would show here.
    EXPECT_EQ(Calls.Calls, (QStringList{QStringLiteral("drop 0 kind 3"), QStringLiteral("drop 0 kind 3")}));
}

TEST_F(SessionListFrameTest, DroppedAddressBookEntriesAreCalledFromTheFramesGroup)
{
    TDragObjectMimeData entries(std::make_shared<TAddressBookEntriesDragObject>());
    EXPECT_FALSE(Frame.SessionListDragOver(&entries));
    Environment.EntriesCallable = true;
    EXPECT_TRUE(Frame.SessionListDragOver(&entries));
    // Another group is made active before the drop, so the null group checked below can only come
    // from the drop itself.
    Environment.ActiveGroup = Group(9);
    EXPECT_TRUE(Frame.SessionListDragDrop(&entries, QPoint(10, 20)));
    EXPECT_EQ(Calls.Calls, QStringList{QStringLiteral("drop 0 kind 3")});
    EXPECT_TRUE(IsNullGroupId(Environment.ActiveGroup));
    // A session is no address-book entry.
    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob"), 0);
    TDragObjectMimeData session(std::make_shared<TSessionDragObject>(bob, &Calls.Sessions));
    EXPECT_FALSE(Frame.SessionListDragOver(&session));
}

// The flag tells a keyboard request from a mouse request. For the keyboard the point is ignored
// and the popup opens at the selected row; for the mouse the screen point picks the row, moves the
// selection and is passed on unchanged.
TEST_F(SessionListFrameTest, TheContextMenuOpensTheCommandsOfTheRow)
{
    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob"), Bit(Answer));
    TFakeMainSession* carol = Calls.Sessions.Add(QStringLiteral("Carol"), Bit(Answer));
    Frame.Refresh();
    // From the keyboard without a selected row: nothing.
    Frame.SessionListContextMenu(true, QPoint(-1, -1));
    EXPECT_EQ(Owner.PopupSession, nullptr);
    Frame.SelectSession(bob);
    Frame.SessionListContextMenu(true, QPoint(-1, -1));
    EXPECT_EQ(Owner.PopupSession, bob);
    EXPECT_EQ(Owner.PopupPoint, Frame.ScreenRectOfSession(bob).topLeft());
    // From the mouse: the row under the point.
    const QPoint over = Viewport()->mapToGlobal(Frame.RowRect(carol).center());
    Frame.SessionListContextMenu(false, over);
    EXPECT_EQ(Owner.PopupSession, carol);
    EXPECT_EQ(Owner.PopupPoint, over);
    EXPECT_EQ(Frame.GetSelectedSession(), carol);
}

TEST_F(SessionListFrameTest, TheFrameHasItsPartsAndPaintsItsRows)
{
    EXPECT_NE(Frame.findChild<QWidget*>(QStringLiteral("MainPanel")), nullptr);
    QWidget* header = Frame.findChild<QWidget*>(QStringLiteral("HeaderPanel"));
    ASSERT_NE(header, nullptr);
    EXPECT_NE(Frame.findChild<QWidget*>(QStringLiteral("Bevel1")), nullptr);
    auto* caption = Frame.findChild<QLabel*>(QStringLiteral("GroupNameLabel"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral(" alice"));
    EXPECT_NE(Frame.findChild<QWidget*>(QStringLiteral("SessionList")), nullptr);
    // The user's only mode: no header.
    Frame.Refresh();
    EXPECT_FALSE(header->isVisible());
    // The minimum height follows the header: three row units while it is hidden, and the header's
    // height on top once it is shown.
    EXPECT_EQ(Frame.MinHeight(), 3 * SessionRowUnit());
    Environment.OnlyMode = false;
    Frame.Refresh();
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(Frame.MinHeight(), 3 * SessionRowUnit() + header->height());

    TFakeMainSession* bob = Calls.Sessions.Add(QStringLiteral("Bob Smith"), Bit(Hold));
    bob->Connected = true;
    TFakeMainSession* eve = Calls.Sessions.Add(QStringLiteral("Eve Jones"), Bit(Answer));
    eve->State = QStringLiteral("Ringing");
    // The clock counts in days, so 75.0 / 86400 puts the start 75 seconds before now.
    eve->Start = Environment.Clock - 75.0 / 86400;
    Frame.Refresh();
    Frame.SelectSession(eve);
    const QImage image = Frame.grab().toImage();
    // Saved for looking at; the checks use the image in memory.
    image.save(QString::fromStdString(testing::TempDir() + "SessionsFrame.png"), "PNG");
    // The selected row is filled.
    const QPoint inside = Viewport()->mapTo(&Frame, Frame.RowRect(eve).topLeft()) + QPoint(3 * SessionRowUnit() + 2, 2);
    // The sampled point lies 2 pixels below the row's top and three row units plus 2 from its
    // left, for example 47 with a unit of 15. It is mapped from the viewport to the frame because
    // the picture covers the whole frame.
    EXPECT_EQ(image.pixel(inside), qRgb(160, 210, 250));
}

namespace
{
// A voicemail service for which text drops carry one message of caller "301".
class TDropVoicemail final : public IVoicemailServices
{
public:
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    QString DroppedMessageCallBackText(const QMimeData* data) const override
    {
        // An empty result means that the data holds no message to call back, and the frame must
        // then refuse the drag and the drop.
        return data->hasText() ? QStringLiteral("301") : QString();
    }
};
} // namespace

TEST_F(SessionListFrameTest, ADroppedVoiceMessageCallsItsCallerBack)
{
    TDropVoicemail voicemail;
    // The service is shared by the program and this one lives on the stack, so the former one is
    // put back at the end. The checks between use EXPECT, which lets the test reach that last line
    // even when one of them fails.
    IVoicemailServices* previous = SetVoicemailServices(&voicemail);
    QMimeData message;
    message.setText("one message");
    QMimeData nothing;
    EXPECT_TRUE(Frame.SessionListDragOver(&message));
    EXPECT_FALSE(Frame.SessionListDragOver(&nothing));
    EXPECT_FALSE(Frame.SessionListDragDrop(&nothing, QPoint()));
    EXPECT_TRUE(Frame.SessionListDragDrop(&message, QPoint()));
    EXPECT_EQ(Calls.Calls, QStringList{QStringLiteral("call 301")});
    SetVoicemailServices(previous);
}
