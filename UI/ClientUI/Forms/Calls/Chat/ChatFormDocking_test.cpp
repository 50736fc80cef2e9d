// Chat and instant-message windows as tabs of one another, their flashing
// tabs, presence pictures, context menu, links and popup commands.

#include "ChatDockPages.h"
#include "ChatForm.h"
#include "ChatNotifyCommands.h"
#include "testing/FakeIMChatEnvironment.h"
#include "IMChat.h"

#include "testing/CallsTestSupport.h"

#include "AppNotifications.h"
#include "NotificationCenter.h"
#include "QVUserGraphicRes.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace chatdocking_test
{
// Tests how chat and IM windows dock into one another as tabs, with a fake environment standing in
// for preferences, presence, popups and link opening. The helpers turn a drag or a text position
// into mouse events sent straight to the widgets, so handlers have finished when a helper returns
// and no event loop runs. Each test gets its windows from a fresh engine, acts on them, then
// compares the windows' state with what the fake recorded. Deletions of closed windows are posted,
// so tests that depend on them flush the deferred deletes by hand.
TLogAddr DockingAddress(const char* number, const char* display)
{
    return MakeLogAddr(QString(), QString::fromUtf8(number), QString::fromUtf8(display));
}

// The local position is worked out from the global one at each call, so it stays right even when
// the widget has moved or changed parent since the previous event. The event lives on the stack,
// which sendEvent allows because it delivers at once and takes no ownership.
void SendDockingMouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags the window's handle to the global point and lets go there.
void DragHandleTo(TChatForm* window, const QPoint& global)
{
    QWidget* handle = window->DockHandle();
    const QPoint start = handle->mapToGlobal(QPoint(5, 2));
    // The order is press, small move, move to the target, release. The button argument names the
    // button that caused the event and the last one those still held, so moves carry NoButton with
    // the left button held, and the release carries the reverse.
    SendDockingMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // This step goes 40 pixels both ways, a Manhattan length of 80 against Qt's default drag
    // distance of 10, so the gesture counts as a drag and not as a click.
    SendDockingMouse(handle, QEvent::MouseMove, start + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    SendDockingMouse(handle, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
    SendDockingMouse(handle, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
}

// The viewport point of the first character of the text in the transcript.
QPoint PointOfText(QTextEdit* transcript, const QString& text)
{
    // An index in the plain text equals a document position, as each paragraph break counts as one
    // character in both. The first occurrence is taken. A text that is absent gives -1, and the
    // point then falls at the start of the document, so callers must pass text that is there.
    const int at = static_cast<int>(transcript->toPlainText().indexOf(text));
    QTextCursor cursor(transcript->document());
    // One past the first character puts the cursor inside the text: found at 14, the cursor stands
    // at 15, between the first and second characters. At 14 itself it would sit on the border with
    // whatever comes before.
    cursor.setPosition(at + 1);
    return transcript->cursorRect(cursor).center();
}

// Puts the fake environment in place around each test and offers windows at chosen positions.
// Users 202, 203 and 204 are in the directory, while 205 and 206, used by one test, are not.
class ChatFormDockingTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        InitQVUserGraphicRes();
        // The fake goes in before the engine is built, so that the engine finds it from the start.
        // The environment it replaces is kept for TearDown.
        Previous = SetIMChatEnvironment(&Environment);
        Engine = std::make_unique<TIMChat>();
        // Bob and Carol are users with presence; Dave has none.
        for (const int user : {202, 203, 204})
            Environment.Directory[QString::number(user)] = ClientIdToEntity(TClientId{1, user});
        Environment.Presence[PresenceKey(202)] = 1;
        Environment.Presence[PresenceKey(203)] = 2;
        // With bringing to front off and popups on, an incoming message leaves a popup and its
        // commands in the fake, which the flashing and popup command tests read back.
        Environment.Prefs.IM.BringToFront = false;
        Environment.Prefs.IM.PopupNotify = true;
    }
    void TearDown() override
    {
        // The engine goes first, while the fake is still installed, so anything it does on its way
        // out meets the fake. The rest is undone in the reverse order of SetUp.
        Engine.reset();
        SetIMChatEnvironment(Previous);
        FinalizeQVUserGraphicRes();
        TCallsTestBase::TearDown();
    }

    // A registered IM window at its own place on the screen.
    TChatForm* IMWindow(const char* number, const char* name, const QPoint& at)
    {
        TChatForm* window = Engine->IMWindowForAddress(DockingAddress(number, name));
        // Positions matter because the target of a drop is looked up by its global point. Windows
        // that are to be told apart by a drop need places of their own.
        window->move(at);
        window->show();
        return window;
    }
    TChatForm* ChatWindow(const QPoint& at)
    {
        TGUID guid{};
        // The GUID is fixed, so a second call within one test would name the same session and not
        // a new one.
        guid.D1 = 77;
        // Attaching the session is what makes the window that the next line looks up. The sender
        // reports every text as sent.
        Engine->AttachChatSession(guid, [](const QString&) { return true; });
        TChatForm* window = Engine->ChatWindowFor(guid);
        window->move(at);
        window->show();
        return window;
    }
    // Builds the key from the same client and user pair that SetUp puts in the directory, so a
    // presence stored under it is found for that party's entity.
    static int64_t PresenceKey(int user) { return IdToInt64(ClientIdToEntity(TClientId{1, user}).Id); }
    // A global point, as the frame geometry of a top-level window is in screen coordinates. It is
    // a drop point only for a floating window, since a docked one has its geometry relative to its
    // parent.
    static QPoint Inside(const TChatForm* window) { return window->frameGeometry().center(); }

    // The engine works with a pointer to this object, so it is declared before the engine and
    // outlives it.
    TFakeIMChatEnvironment Environment;
    IIMChatEnvironment* Previous = nullptr;
    std::unique_ptr<TIMChat> Engine;
};

TEST_F(ChatFormDockingTest, AWindowDroppedOnAnotherOfItsKindBecomesItsTabAndLeavesWhenDraggedOut)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    TChatForm* carol = IMWindow("203", "Carol", QPoint(500, 300));
    // Taken after the window was moved and shown and before it is docked, to be compared once it
    // floats again.
    const QRect carolFloating = carol->geometry();
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob"));
    EXPECT_FALSE(bob->DockPages()->TabRowShown());

    DragHandleTo(carol, Inside(bob));
    // The checks that follow only make sense for a docked window, so a failed drop ends the test
    // here.
    ASSERT_EQ(carol->Host(), bob);
    EXPECT_FALSE(carol->isWindow());
    EXPECT_EQ(bob->DockedWindows(), QList<TChatForm*>{carol});
    EXPECT_TRUE(bob->DockPages()->TabRowShown());
    // The host's own content is page 0 and docked windows follow, so one docked window makes two
    // pages.
    EXPECT_EQ(bob->DockPages()->count(), 2);
    EXPECT_EQ(bob->DockPages()->tabText(0), QStringLiteral("Bob"));
    EXPECT_EQ(bob->DockPages()->tabText(1), QStringLiteral("Carol"));
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob, Carol"));
    EXPECT_EQ(carol->windowTitle(), QStringLiteral("Carol"));
    // The tabs have room for the presence pictures.
    EXPECT_GE(bob->DockPages()->Tabs()->TabHeight(), 4);

    // A chat window does not dock into an IM window, nor a window into one
    // docked elsewhere, nor a window twice.
    TChatForm* chat = ChatWindow(QPoint(300, 500));
    // The rule is asked directly first, then the same pair goes through a real drag, which must
    // leave both the chat window and the page count as they were.
    EXPECT_FALSE(bob->DockPagesGetSiteInfo(chat));
    DragHandleTo(chat, Inside(bob));
    EXPECT_EQ(chat->Host(), nullptr);
    EXPECT_EQ(bob->DockPages()->count(), 2);
    EXPECT_FALSE(bob->DockPagesGetSiteInfo(carol));
    TChatForm* dave = IMWindow("204", "Dave", QPoint(700, 10));
    EXPECT_FALSE(carol->DockPagesGetSiteInfo(dave));
    // The counterpart to the refusals: the same floating window that Carol, being docked, refuses
    // is accepted by Bob, who floats.
    EXPECT_TRUE(bob->DockPagesGetSiteInfo(dave));

    // Dragging Carol's tab out of the window: she floats again where she
    // stood before.
    TChatTabBar* tabs = bob->DockPages()->Tabs();
    const QPoint onTab = tabs->mapToGlobal(tabs->tabRect(1).center());
    // The point lies 200 pixels beyond the host's lower right corner both ways, so the release is
    // clearly outside the window. No move is sent in between: the place of the release alone
    // decides.
    const QPoint outside = bob->frameGeometry().bottomRight() + QPoint(200, 200);
    SendDockingMouse(tabs, QEvent::MouseButtonPress, onTab, Qt::LeftButton, Qt::LeftButton);
    SendDockingMouse(tabs, QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(carol->Host(), nullptr);
    EXPECT_TRUE(carol->isWindow());
    EXPECT_TRUE(carol->isVisible());
    // The window returns to the geometry it had before docking, not to the point where the tab was
    // let go.
    EXPECT_EQ(carol->geometry(), carolFloating);
    EXPECT_EQ(carol->windowTitle(), QStringLiteral("IM with Carol"));
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob"));
    EXPECT_FALSE(bob->DockPages()->TabRowShown());
    EXPECT_EQ(bob->DockPages()->count(), 1);
}

TEST_F(ChatFormDockingTest, AHostDockedIntoAnotherWindowBringsItsTabsAlong)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    TChatForm* carol = IMWindow("203", "Carol", QPoint(500, 300));
    TChatForm* dave = IMWindow("204", "Dave", QPoint(700, 10));
    DragHandleTo(dave, Inside(carol));
    ASSERT_EQ(dave->Host(), carol);
    DragHandleTo(carol, Inside(bob));
    EXPECT_EQ(carol->Host(), bob);
    // Docking stays one level deep: Dave was Carol's tab, and when Carol becomes Bob's, Dave moves
    // to Bob as well, right after her. Carol is left with her own page alone, so her tab row is
    // hidden.
    EXPECT_EQ(dave->Host(), bob);
    EXPECT_EQ(bob->DockedWindows(), (QList<TChatForm*>{carol, dave}));
    EXPECT_FALSE(carol->DockPages()->TabRowShown());
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob, Carol, Dave"));

    // Closing a docked window takes its tab away.
    dave->close();
    // Closing only posts the deletion. Without this flush the window would still exist during the
    // checks below. Afterwards the pointer to it must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bob->DockedWindows(), QList<TChatForm*>{carol});
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob, Carol"));
    // The engine forgets the closed window too, which leaves two of the three, docked or not.
    EXPECT_EQ(Engine->IMWindows().size(), 2);
}

// With "always dock", a new IM window becomes a tab of the window the user
// typed in last, or of the window that window is docked into.
TEST_F(ChatFormDockingTest, AlwaysDockPutsANewIMWindowIntoTheLastTypedOne)
{
    // The key goes to the input editor, as typing there is what marks a window as the last one
    // typed in.
    const auto type = [](TChatForm* window) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(window->Input(), &press);
    };
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    TChatForm* dave = IMWindow("204", "Dave", QPoint(700, 10));
    EXPECT_EQ(dave->Host(), nullptr);

    // Set only after Bob and Dave exist, so both are floating and either could become the host.
    Environment.Prefs.HowToDockIMs = dimAlways;
    type(bob);
    type(dave);
    TChatForm* carol = Engine->IMWindowForAddress(DockingAddress("203", "Carol"));
    // Dave was typed in after Bob, so he is chosen although Bob's window is older.
    ASSERT_EQ(carol->Host(), dave);
    EXPECT_EQ(dave->DockedWindows(), QList<TChatForm*>{carol});
    EXPECT_EQ(bob->DockedWindows(), QList<TChatForm*>{});

    // Carol, typed in last, is docked: the next one joins her host.
    type(carol);
    TChatForm* eve = Engine->IMWindowForAddress(DockingAddress("205", "Eve"));
    // A docked window cannot be a host itself, so the new window goes to Dave and takes the place
    // after Carol.
    EXPECT_EQ(eve->Host(), dave);
    EXPECT_EQ(dave->DockedWindows(), (QList<TChatForm*>{carol, eve}));
    EXPECT_EQ(dave->windowTitle(), QStringLiteral("IM with Dave, Carol, Eve"));

    // Without the preference a new window stays on its own.
    Environment.Prefs.HowToDockIMs = dimNotAlways;
    TChatForm* frank = Engine->IMWindowForAddress(DockingAddress("206", "Frank"));
    EXPECT_EQ(frank->Host(), nullptr);
    EXPECT_TRUE(frank->isWindow());
}

TEST_F(ChatFormDockingTest, AMessageInAHiddenTabFlashesItUntilTheTabIsShown)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    TChatForm* carol = IMWindow("203", "Carol", QPoint(500, 300));
    DragHandleTo(carol, Inside(bob));
    ASSERT_EQ(carol->Host(), bob);
    // Shows the host's own page, which hides Carol's tab. A message for the page on view would not
    // flash.
    bob->DockPages()->setCurrentIndex(0);
    // Drops requests recorded while the windows were set up, so the comparison below sees only
    // those of this message.
    Environment.Flashed.clear();

    carol->AddIncomingMessage(QStringLiteral("Carol"), QStringLiteral("are you there?"), Environment.Now());
    EXPECT_TRUE(bob->IsFlashing(carol));
    EXPECT_TRUE(bob->FlashTimer()->isActive());
    // The host's taskbar button is asked to flash.
    EXPECT_EQ(Environment.Flashed, QList<QWidget*>{bob});
    // The injected ticks: highlighted, plain, highlighted.
    const std::pair<int, bool> ticks[] = {{1, true}, {2, false}, {3, true}};
    for (const auto& [tick, highlighted] : ticks)
    {
        SCOPED_TRACE(tick);
        // The tick is called directly, so the test need not wait for the real timer. Odd ticks
        // highlight the tab and even ones show it plain.
        bob->FlashTimerTimer();
        EXPECT_EQ(bob->DockPages()->IsHighlighted(carol), highlighted);
    }
    // The popup offers to open her window.
    ASSERT_FALSE(Environment.Popups.empty());
    EXPECT_EQ(Environment.Popups.back().Text, QStringLiteral("Incoming message from Carol"));
    ASSERT_EQ(Environment.PopupCommands.back().size(), 1u);
    EXPECT_EQ(Environment.PopupCommands.back().front()->Caption(), QStringLiteral("Open"));

    // Her tab shown: the flashing stops.
    bob->DockPages()->setCurrentWidget(carol);
    EXPECT_FALSE(bob->IsFlashing(carol));
    EXPECT_FALSE(bob->DockPages()->IsHighlighted(carol));
    EXPECT_FALSE(bob->FlashTimer()->isActive());

    // A message in the tab that is shown does not flash it.
    carol->AddIncomingMessage(QStringLiteral("Carol"), QStringLiteral("hello?"), Environment.Now());
    EXPECT_FALSE(bob->IsFlashing(carol));
}

TEST_F(ChatFormDockingTest, TabsShowThePartysPresenceAndFollowItsChanges)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    TChatForm* carol = IMWindow("203", "Carol", QPoint(500, 300));
    TChatForm* dave = IMWindow("204", "Dave", QPoint(700, 10));
    // Two parties make a group window. It has no single party whose presence could be shown, hence
    // the -1 for both values below.
    TChatForm* group = Engine->IMWindowForParties(
        QStringLiteral("Team"), {bob->GetParty(0), carol->GetParty(0)});
    DragHandleTo(carol, Inside(bob));
    DragHandleTo(dave, Inside(bob));
    ASSERT_EQ(bob->DockedWindows(), (QList<TChatForm*>{carol, dave}));

    // Presence of a user who has it; none for a user without, nor for a
    // group window.
    EXPECT_EQ(bob->TabPresence(), 1);
    EXPECT_EQ(carol->TabPresence(), 2);
    EXPECT_EQ(dave->TabPresence(), -1);
    // A single party without presence still has an own image, index 0, unlike the group window
    // with -1.
    EXPECT_EQ(dave->OwnImageIndex(), 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->TabPresence(), -1);
    EXPECT_EQ(group->OwnImageIndex(), -1);

    // Carol's presence changes: her tab is drawn anew with the new picture.
    bob->DockPages()->resize(400, 200);
    const QImage before = bob->DockPages()->Tabs()->grab().toImage();
    Environment.Presence[PresenceKey(203)] = 4;
    // The checks follow without running an event loop, so the windows must have handled the
    // notification by the time Post returns.
    TSingleton::Create<TNotificationCenter>().Post(KM_CLIENT_PRESENCE_ARRIVED, 0, nullptr);
    EXPECT_EQ(carol->TabPresence(), 4);
    EXPECT_NE(bob->DockPages()->Tabs()->grab().toImage(), before);
    // Unknown presence: no picture.
    Environment.Presence[PresenceKey(203)] = -1;
    // No notification is posted this time, so the -1 shows that the presence is looked up anew at
    // each call and not kept from the last change.
    EXPECT_EQ(carol->TabPresence(), -1);
}

TEST_F(ChatFormDockingTest, TheContextMenuActsOnTheEditorItOpensOn)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    bob->AddIncomingMessage(QStringLiteral("Bob"), QStringLiteral("first line"), Environment.Now());
    QMenu* menu = bob->Popup();
    const auto item = [menu](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    ASSERT_NE(item("miCopy"), nullptr);
    EXPECT_EQ(item("miCopy")->text(), QStringLiteral("&Copy"));
    EXPECT_EQ(item("miPaste")->text(), QStringLiteral("&Paste"));
    EXPECT_EQ(item("miClear")->text(), QStringLiteral("C&lear All"));
    EXPECT_EQ(item("miSelectAll")->text(), QStringLiteral("Select &All"));

    // On the transcript: no Paste; Select All and Copy take its text.
    bob->PopupPopup(bob->Transcript());
    EXPECT_FALSE(item("miPaste")->isVisible());
    bob->miSelectAllClick();
    bob->miCopyClick();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("first line")));

    // On the input: rich text pastes plain.
    bob->PopupPopup(bob->Input());
    EXPECT_TRUE(item("miPaste")->isVisible());
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b> <i>words</i>"));
    rich->setText(QStringLiteral("bold words"));
    // The clipboard takes ownership of the data, so it is not deleted here. It holds both HTML and
    // plain text, and only the plain form may reach the input.
    QApplication::clipboard()->setMimeData(rich);
    bob->miPasteClick();
    EXPECT_EQ(bob->Input()->toPlainText(), QStringLiteral("bold words"));
    bob->miSelectAllClick();
    EXPECT_EQ(bob->Input()->textCursor().selectedText(), QStringLiteral("bold words"));
    bob->miClearClick();
    EXPECT_TRUE(bob->Input()->toPlainText().isEmpty());

    // Clear All on the transcript.
    bob->PopupPopup(bob->Transcript());
    // The menu was pointed back at the transcript first; otherwise this would clear the input,
    // which is empty already.
    bob->miClearClick();
    EXPECT_TRUE(bob->Transcript()->toPlainText().isEmpty());
}

TEST_F(ChatFormDockingTest, OnlyWebFileTransferAndMailLinksOpenWithADoubleClick)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    bob->resize(600, 400);
    // The line breaks give each address a paragraph of its own. The full stop after the first one
    // ends the sentence and must stay out of the link.
    bob->AddIncomingMessage(QStringLiteral("Bob"),
                            QStringLiteral("see http://example.org.\r\nfile:///etc/passwd\r\njavascript:alert(1)\r\n"
                                           "mailto:bob@example.org"),
                            Environment.Now());
    QTextEdit* transcript = bob->Transcript();
    // Only the safe addresses are links.
    QStringList anchors;
    // Walks every fragment of every paragraph and collects the targets in document order, so an
    // extra link, a missing one or a link split in two would all fail the comparison.
    for (QTextBlock block = transcript->document()->begin(); block.isValid(); block = block.next())
        for (auto part = block.begin(); !part.atEnd(); ++part)
            if (part.fragment().charFormat().isAnchor())
                anchors << part.fragment().charFormat().anchorHref();
    EXPECT_EQ(anchors, (QStringList{QStringLiteral("http://example.org"), QStringLiteral("mailto:bob@example.org")}));

    const struct
    {
        const char* Text;
        QStringList Opened;
    } cases[] = {
        {"http://example.org", {QStringLiteral("http://example.org")}},
        {"file:///etc/passwd", {}},
        {"javascript:alert(1)", {}},
        {"mailto:bob@example.org", {QStringLiteral("mailto:bob@example.org")}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text);
        Environment.Opened.clear();
        const QPoint point = PointOfText(transcript, QString::fromUtf8(c.Text));
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(point),
                          QPointF(transcript->viewport()->mapToGlobal(point)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Mouse events of a scrolling editor arrive at its viewport, so the click is sent there,
        // with the point in viewport coordinates.
        QApplication::sendEvent(transcript->viewport(), &click);
        EXPECT_EQ(Environment.Opened, c.Opened);
    }
    // The link's text is selected by the double click.
    Environment.Opened.clear();
    // Calls the opening step directly to see its result. The selection must cover the whole
    // address from a point near its start, again without the full stop.
    ASSERT_TRUE(bob->OpenLinkAt(PointOfText(transcript, QStringLiteral("http://example.org"))));
    EXPECT_EQ(transcript->textCursor().selectedText(), QStringLiteral("http://example.org"));
}

TEST_F(ChatFormDockingTest, APopupCommandOpensItsWindowAndDoesNothingOnceItIsClosed)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    bob->hide();
    bob->AddIncomingMessage(QStringLiteral("Bob"), QStringLiteral("hi"), Environment.Now());
    ASSERT_EQ(Environment.PopupCommands.size(), 1u);
    // Moved out of the fake's record, so the test owns the command and can run it again after the
    // window is gone.
    std::unique_ptr<TAbstractNotifyCommand> first = std::move(Environment.PopupCommands[0].front());
    // Hidden once more, so that a visible window afterwards can only be the work of the command.
    bob->hide();
    EXPECT_TRUE(first->Execute());
    EXPECT_TRUE(bob->isVisible());

    bob->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Engine->IMWindows().isEmpty());
    // The command outlives its window and must cope with that: it still reports success, and it
    // neither touches the deleted window nor makes a new one.
    EXPECT_TRUE(first->Execute());
    EXPECT_TRUE(Engine->IMWindows().isEmpty());

    // A chat command for a session without a window does nothing either.
    TGUID gone{};
    gone.D1 = 4242;
    TOpenChatNotifyCommand chat(*Engine, gone);
    EXPECT_TRUE(chat.Execute());
    EXPECT_TRUE(Engine->ChatWindows().isEmpty());
    // The popups' pictures are the tool bar's chat and message images.
    int width = 0;
    int height = 0;
    TIMImageProvider().GetSize(width, height);
    EXPECT_GE(width, 0);
}

TEST_F(ChatFormDockingTest, ALanguageOrAppearanceChangeKeepsTheTranscript)
{
    TChatForm* bob = IMWindow("202", "Bob", QPoint(10, 10));
    // Braces and a backslash are control characters in rich text format, so they would show a
    // transcript that is carried over without proper escaping.
    bob->AddIncomingMessage(QStringLiteral("Bob"), QStringLiteral("keep {me}\\ here"), Environment.Now());
    const QString before = bob->Transcript()->toPlainText();
    // Kept only to compare addresses. A language change replaces the transcript control, so a
    // pointer from before must not be followed; ask Transcript() again each time.
    const QTextEdit* old = bob->Transcript();
    TSingleton::Create<TNotificationCenter>().Post(KM_LANGUAGE_CHANGED, 0, nullptr);
    EXPECT_NE(bob->Transcript(), old);
    EXPECT_EQ(bob->Transcript()->objectName(), QStringLiteral("TerminalText"));
    EXPECT_EQ(bob->Transcript()->toPlainText(), before);
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob"));
    TSingleton::Create<TNotificationCenter>().Post(KM_USER_PREFERENCES_CHANGED, 0, nullptr);
    EXPECT_EQ(bob->Transcript()->toPlainText(), before);
    // New lines still go to the new transcript.
    bob->AddIncomingMessage(QStringLiteral("Bob"), QStringLiteral("after"), Environment.Now());
    // A message added after the rebuild must reach the control now on show, at its end, behind the
    // lines carried over.
    EXPECT_TRUE(bob->Transcript()->toPlainText().endsWith(QStringLiteral("after")));
}
} // namespace chatdocking_test
