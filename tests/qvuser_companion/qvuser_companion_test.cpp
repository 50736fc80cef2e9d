// The client program run in this process, offscreen, under the stand-in
// companion application (companion mode enforced as a hand-over would),
// bound to the stand-in PBX's desk phone 1001, with ten buddies and two
// voice messages. The program registers with the companion as its main
// window comes up; a script on a second thread then drives the program
// through the companion's calls of the DCX2UI members, as the companion
// application would: windows found by class, the buddies and their
// presence, the address book's books and entries, the voice-mail window's
// boxes and messages, a blind transfer's dialog and a session command on
// the selected call, a call placed through the dial dialog (answered while
// the dialog is open), the bind wizard's pages, a long answer, the program
// started again, the role switched, and Exit.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AddressBook.h"
#include "AddressBookDlg.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookTools.h"
#include "CallsServices.h"
#include "DCXGenericWrapper.h"
#include "DCXResident.h"
#include "Eventually.h"
#include "FolderTrees.h"
#include "GenericClientWindowBehaviour.h"
#include "QVUILibU.h"
#include "QVUserInProcess.h"
#include "RBContactsTable.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "Stand_In_Companion.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "VM_BoxViewForm.h"
#include "VM_Services.h"

#ifndef QV_COMPANION_PROGRAM
#error "the test target defines QV_COMPANION_PROGRAM, the stand-in companion's executable"
#endif

// A window of the program whose wrapper answers one query with 300
// characters, more than the library's answer field holds.
class TDCXLongAnswerStandIn final : public QWidget
{
    Q_OBJECT

public:
    // The behaviour object is a member, so it exists for as long as the widget it is set up for.
    // LongAnswer creates this window on the program thread and lets Qt delete it on close.
    TDCXLongAnswerStandIn() { InitGenericClientWindowBehaviour(FBehaviour, this); }

private:
    TGenericClientWindowBehaviour FBehaviour;
};

namespace
{
// Answers one query itself and passes the rest to the base class. Form commands are not
// overridden, so the "Close" at the end of LongAnswer takes the base class's path.
class TLongAnswerWrapper final : public TDCXFormWrapper
{
public:
    explicit TLongAnswerWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    QString QueryCommand() override
    {
        // The name is compared exactly. The text is made longer than 255 characters on purpose, so
        // that LongAnswer can see where the answer is cut.
        return CommandName() == QLatin1String("Long") ? QString(300, QLatin1Char('L'))
                                                      : TDCXFormWrapper::QueryCommand();
    }
};

// The companion's target for the generic commands (0xFFFFFFFF).
const char* const NoWindow = "-1";

// A buddy's identifier text: the user's id in the high word, the
// system's box 1 in the low one.
std::string ClientIdText(int id)
{
    // The id is widened to 64 bits before the shift, as shifting a 32-bit int by 32 is undefined.
    // Id 111 gives 111 * 4294967296 + 1, the text "476741369857".
    return std::to_string((int64_t{id} << 32) + 1);
}

class TScript final
{
public:
    TScript(Stand_In_Pbx& pbx, Stand_In_Companion& companion) : Pbx(pbx), Companion(companion) {}

    // One call of a DCX2UI member; the answer after "result ".
    std::string Call(int member, const std::string& target, const std::string& command,
                     const std::string& parameter = std::string())
    {
        // Builds the request line, for example: call 3 0 "Buddy" "4". An empty parameter is left
        // out altogether, so a call cannot tell an empty parameter from none.
        std::string line = "call " + std::to_string(member) + " " + target + " " + Quoted(command);
        if (!parameter.empty())
            line += " " + Quoted(parameter);
        const std::string reply = Companion.command(line, 120000);
        // A reply of another form is kept whole in angle brackets. It equals none of the answers
        // the script expects, so the comparison fails and prints what the companion really said.
        if (reply.rfind("result ", 0) != 0)
            return "<" + reply + ">";
        // Skips the seven characters of "result ". A reply with nothing after them gives an empty
        // string, which is what Buddy with an index out of range is expected to return.
        return reply.substr(7);
    }
    std::string Execute(const std::string& target, const std::string& command,
                        const std::string& parameter = std::string())
    {
        // Member 1 carries out a command, member 3 below answers a query. Member 2, which sets a
        // value, has no helper and is reached through Call directly.
        return Call(1, target, command, parameter);
    }
    std::string Query(const std::string& target, const std::string& command,
                      const std::string& parameter = std::string())
    {
        return Call(3, target, command, parameter);
    }

    void Run();

    Stand_In_Pbx& Pbx;
    Stand_In_Companion& Companion;

private:
    static std::string Quoted(const std::string& text)
    {
        // Puts a backslash before quotes and backslashes so that the text survives as one word of
        // the request line. Both occur here: tree paths are built with a backslash and a quote
        // character, and the StartQVOR arguments contain quotes.
        std::string quoted = "\"";
        for (char c : text)
        {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }

    void Registration();
    void WindowsByClass();
    void Buddies();
    void AddressBook();
    void BuddiesFromTheWindow(const std::string& window);
    void NewAndDeletedEntry(const std::string& window);
    void VoiceMail();
    void SessionCommand();
    void DialThroughTheDialDialog();
    void BindWizard();
    void LongAnswer();
    void StartAgainAndRoles();
    void CancelBindAndDisabledDial();
    void Exit();
};

// Program thread only: the open dialog's window, 0 when none.
long DialogWindow(const char* name)
{
    // The object name and visibility must both match, so a dialog that still exists but is hidden
    // counts as closed. The handle is returned as a number so that its decimal text can be
    // compared with the companion's answer.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return static_cast<long>(reinterpret_cast<uintptr_t>(FormWindowHandle(widget)));
    return 0;
}

long DialDialogWindow()
{
    return DialogWindow("DialDialog");
}

void TScript::Registration()
{
    // The registration is made from the program's own thread while this one runs on, so it is
    // waited for instead of being read once.
    ASSERT_TRUE(Eventually([&] { return Companion.command("registrations") == "registrations 1"; }))
        << "the program did not register";
    // Picks the registration lines out of the companion's journal. Their count is asserted before
    // the first one is read, because indexing an empty vector would be undefined.
    std::vector<std::string> registrations;
    for (const std::string& line : Companion.journal())
        if (line.rfind("register ", 0) == 0)
            registrations.push_back(line);
    ASSERT_EQ(registrations.size(), 1u);
    // The mode value 7 and the login name of the command line.
    EXPECT_NE(registrations[0].find(" param 7 flag 1 kind 2 text_1 \"\" text_2 \"alice\""),
              std::string::npos)
        << registrations[0];
    // The calls of the later steps go through this connection. A failure here is fatal, and Run
    // then stops before making any of them.
    ASSERT_EQ(Companion.command("connect").rfind("connected ", 0), 0u);
}

void TScript::WindowsByClass()
{
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), "-1"); // closed
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TBindWizardForm"), "-1");
    EXPECT_EQ(Execute(NoWindow, "FindUserRole"), "-1"); // a command of the main window only
    EXPECT_EQ(Execute("0", "FindUserRole"), "-1");
    // The handle is read from the main form itself, on the program thread, to have something
    // independent to compare the answer with. If that call yields nothing, 0 is compared and the
    // expectation shows it.
    const long main =
        OnProgramThread(
            [] { return static_cast<long>(reinterpret_cast<uintptr_t>(MainForm()->Handle())); })
            .value_or(0);
    // The class name is given in lower case on purpose: the lookup has to ignore case, unlike the
    // query names checked in Buddies.
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "tusermainform"), std::to_string(main));
    // A handle of no window of the program: answered at once, with the
    // library's zero.
    EXPECT_EQ(Execute("2147483000", "Close"), "0");
}

void TScript::Buddies()
{
    // The list fills some time after login. The step stops if it never reaches ten, because the
    // loop below asks for the indexes 0 to 9.
    ASSERT_TRUE(Eventually([&] { return Query("0", "BuddyCount") == "10"; }, 60))
        << Query("0", "BuddyCount");
    // A set makes the comparison independent of the order in which the program lists buddies. A
    // buddy returned twice would leave fewer than ten ids and fail the comparison too.
    std::set<std::string> ids;
    std::string kim;
    for (int index = 0; index < 10; ++index)
    {
        const std::string id = Query("0", "Buddy", std::to_string(index));
        ids.insert(id);
        const std::string presence = Query("0", "BuddyPresence", std::to_string(index));
        // One buddy is set aside by id, since the position is not fixed. The others must have a
        // decimal number, possibly negative, that is not 4294967295, the largest unsigned 32-bit
        // value.
        if (id == ClientIdText(111))
            kim = presence;
        else
            EXPECT_TRUE(!presence.empty() && presence != "4294967295" &&
                        presence.find_first_not_of("-0123456789") == std::string::npos)
                << id << ": " << presence;
    }
    std::set<std::string> expected;
    for (int id = 102; id <= 111; ++id)
        expected.insert(ClientIdText(id));
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(kim, "4294967295") << "kim's presence may not be seen";
    // An index past the end gives an empty answer, which differs from the "Error!!!" given for a
    // query name that is not known.
    EXPECT_EQ(Query("0", "Buddy", "99"), "");
    EXPECT_EQ(Query("0", "BuddyPresence", "99"), "");
    EXPECT_EQ(Query("0", "BuddyCount", "ignored"), "10");
    // Query names are matched with case, so "buddycount" is an unknown query although "BuddyCount"
    // works.
    EXPECT_EQ(Query("0", "buddycount"), "Error!!!");
}

// Program thread only: the open address book window.
TAddressBookDlg* AddressBookWindow()
{
    // Visibility is checked as well as type, so a window that was closed but not yet deleted is
    // not found. Callers must be ready for a null result.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TAddressBookDlg*>(widget))
            if (window->isVisible())
                return window;
    return nullptr;
}

void TScript::AddressBook()
{
    const std::string window = Execute("0", "AddressBook");
    // A usable answer is the window's handle in decimal. A refusal is a negative number such as
    // "-1", so a leading minus sign is enough to recognise it.
    ASSERT_NE(window.rfind("-", 0), 0u) << "no address book window: " << window;
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TAddressBookDlg"), window);
    // The buddies book's path in the tree, as the companion names books.
    const std::string buddies =
        OnProgramThread(
            []
            {
                // The tree is read on the program thread and the path leaves it as a plain string,
                // so no widget or tree node is touched from the script's thread.
                TAddressBookDlg* book = AddressBookWindow();
                QTreeWidgetItem* node = book != nullptr ? book->NodeOfBook(BuddyBook()) : nullptr;
                return GetTreeNodePath(node, u'\\', u'"').toStdString();
            })
            .value_or(std::string());
    ASSERT_FALSE(buddies.empty());
    EXPECT_EQ(Execute(window, "SelectBook", buddies), "0");
    // Checked once, without waiting: the book must already have changed when the command's answer
    // arrives.
    ASSERT_TRUE(OnProgramThread([] { return AddressBookWindow()->CurrentBook() == BuddyBook(); })
                    .value_or(false));
    EXPECT_EQ(Execute(window, "SelectEntry", "3"), "0");
    // Finds the selected card's index by comparing item pointers. It gives -1 when the selected
    // item is not in the list and -2 when the program thread returned no value, so the two cases
    // can be told apart in a failure.
    const auto selected = []
    {
        return OnProgramThread(
                   []
                   {
                       TAddressBookDlg* book = AddressBookWindow();
                       TRBContactsTableItem* item = book->Contacts->Selected();
                       for (int index = 0; index < book->Contacts->Items().Count(); ++index)
                           if (book->Contacts->Items().Items(index) == item)
                               return index;
                       return -1;
                   })
            .value_or(-2);
    };
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(Execute(window, "SelectEntry", "10"), "-1"); // ten buddies, 0 to 9
    EXPECT_EQ(Execute(window, "SelectEntry", "three"), "-1");
    // The two refused commands must leave the earlier selection as it was, card 3.
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(Execute(window, "SelectAll"), "0");
    BuddiesFromTheWindow(window);
    NewAndDeletedEntry(window);
    EXPECT_EQ(Execute(window, "Close"), "0");
    // The window may go away only after "Close" has been answered, hence the wait. The class
    // lookup that follows would otherwise race with it.
    EXPECT_TRUE(Eventually(
        [] {
            return OnProgramThread([] { return AddressBookWindow() == nullptr; }).value_or(false);
        }));
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TAddressBookDlg"), "-1");
}

// Program thread only: the tree path of the book in the open window, as
// the companion names books; the card index of the entry of the entity in
// the current book (-1 without one).
std::string BookPath(const TGenericAddressBook* book)
{
    // Gives an empty string when the window is not open or the tree has no node for the book.
    // Callers assert that it is not empty before passing it to SelectBook.
    TAddressBookDlg* window = AddressBookWindow();
    QTreeWidgetItem* node = window != nullptr ? window->NodeOfBook(book) : nullptr;
    return node != nullptr ? GetTreeNodePath(node, u'\\', u'"').toStdString() : std::string();
}

int CardIndexOf(const TQVEntity& entity)
{
    TAddressBookDlg* window = AddressBookWindow();
    if (window == nullptr)
        return -1;
    // The index found here is the number SelectEntry takes. It holds only for the book shown now
    // and until the cards change.
    for (int index = 0; index < window->Contacts->Items().Count(); ++index)
    {
        // The lock is held while the entry is fetched and its entity compared, and released before
        // the next card. An item without an entry is passed over.
        const TAddressBookLockGuard lock;
        const TAddressBookEntry* entry = window->Contacts->Items().Items(index)->Data();
        if (entry != nullptr && SameEntity(entry->Entity(), entity))
            return index;
    }
    return -1;
}

// Buddies and NotBuddies act on the selected card through the PBX: the
// third buddy leaves, and is taken again from the directory. (Selecting
// the current card again, the fourth, would change nothing and leave the
// whole selection of SelectAll standing.)
void TScript::BuddiesFromTheWindow(const std::string& window)
{
    EXPECT_EQ(Execute(window, "SelectEntry", "2"), "0");
    // The buddy is remembered by entity and not by index, because the same person has a different
    // position in the directory, and the card here disappears once NotBuddies has worked.
    const TQVEntity buddy = OnProgramThread(
                                []
                                {
                                    TAddressBookDlg* book = AddressBookWindow();
                                    const TAddressBookLockGuard lock;
                                    TRBContactsTableItem* item = book->Contacts->Selected();
                                    return item != nullptr && item->Data() != nullptr ? item->Data()->Entity()
                                                                                      : TQVEntity();
                                })
                                .value_or(TQVEntity());
    ASSERT_FALSE(IsNullEntity(buddy));
    // Both counts are taken before the commands, and the checks below look for one more than
    // these. Calls already in the journal therefore do not matter.
    const size_t deleted = JournalCount(Pbx, "call ClientGate.DeleteBuddy ");
    const size_t added = JournalCount(Pbx, "call ClientGate.AddBuddy ");
    EXPECT_EQ(Execute(window, "NotBuddies"), "0");
    EXPECT_TRUE(Eventually([&] { return JournalCount(Pbx, "call ClientGate.DeleteBuddy ") == deleted + 1; }))
        << "no DeleteBuddy";
    // The PBX journal shows that the request went out, and this count shows that the program has
    // taken the change in. Both are waited for, as neither follows at once from the command's
    // answer.
    EXPECT_TRUE(Eventually([&] { return Query("0", "BuddyCount") == "9"; })) << Query("0", "BuddyCount");

    const std::string directory = OnProgramThread([] { return BookPath(DirectoryBook()); }).value_or(std::string());
    ASSERT_FALSE(directory.empty());
    // The removed buddy no longer has a card in the buddies book, so it has to be selected in the
    // directory before Buddies can add it again.
    EXPECT_EQ(Execute(window, "SelectBook", directory), "0");
    const int card = OnProgramThread([buddy] { return CardIndexOf(buddy); }).value_or(-1);
    ASSERT_GE(card, 0) << "the user has no card in the directory";
    EXPECT_EQ(Execute(window, "SelectEntry", std::to_string(card)), "0");
    EXPECT_EQ(Execute(window, "Buddies"), "0");
    EXPECT_TRUE(Eventually([&] { return JournalCount(Pbx, "call ClientGate.AddBuddy ") == added + 1; }))
        << "no AddBuddy";
    EXPECT_TRUE(Eventually([&] { return Query("0", "BuddyCount") == "10"; })) << Query("0", "BuddyCount");
    // Taking the buddy back must not have caused a second deletion: the total is still the one
    // from NotBuddies.
    EXPECT_EQ(JournalCount(Pbx, "call ClientGate.DeleteBuddy "), deleted + 1);
}

// NewEntry opens the entry dialog on the current book; DeleteSelected
// deletes the selected card (under the companion the confirmation takes
// its Yes without showing).
void TScript::NewAndDeletedEntry(const std::string& window)
{
    // The lock covers just the search for the book and is released before the path is built. The
    // leading :: is needed because inside TScript the plain name AddressBook means the member
    // function.
    const std::string local = OnProgramThread(
                                  []
                                  {
                                      TGenericAddressBook* book = nullptr;
                                      {
                                          const TAddressBookLockGuard lock;
                                          book = FindSubBookByName(::AddressBook::Instance(),
                                                                   QStringLiteral("Local Address Book"));
                                      }
                                      return BookPath(book);
                                  })
                                  .value_or(std::string());
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(Execute(window, "SelectBook", local), "0");
    // Counts the cards of the current book, or gives -1 when the program thread returned no value.
    // The count before the new entry is the reference for both checks below.
    const auto cards = [] { return OnProgramThread([] { return AddressBookWindow()->Contacts->Items().Count(); }).value_or(-1); };
    const int before = cards();
    EXPECT_EQ(Execute(window, "NewEntry"), "0");
    // Fills in and accepts the dialog in one call on the program thread. The type and IsNewEntry
    // are checked first, so a dialog opened on an existing entry is not changed by mistake.
    ASSERT_TRUE(OnProgramThread(
                    []
                    {
                        auto* dialog = dynamic_cast<TAddressBookEntryDlg*>(
                            FindFormByName(QString::fromLatin1(TAddressBookEntryDlg::FormName)));
                        if (dialog == nullptr || !dialog->IsNewEntry())
                            return false;
                        dialog->EditName->setText(QStringLiteral("Nora Companion"));
                        dialog->bOK->click();
                        return true;
                    })
                    .value_or(false))
        << "NewEntry opened no entry dialog";
    // Read without waiting: the click on OK runs its handlers before the call returns, so the new
    // card must be there by now.
    ASSERT_EQ(cards(), before + 1);

    // Looks the new card up by its display name, since its place in the list is not assumed to be
    // the last one.
    const int nora = OnProgramThread(
                         []
                         {
                             TAddressBookDlg* book = AddressBookWindow();
                             for (int index = 0; index < book->Contacts->Items().Count(); ++index)
                             {
                                 const TAddressBookLockGuard lock;
                                 const TAddressBookEntry* entry = book->Contacts->Items().Items(index)->Data();
                                 if (entry != nullptr && entry->GetDisplayName() == QStringLiteral("Nora Companion"))
                                     return index;
                             }
                             return -1;
                         })
                         .value_or(-1);
    ASSERT_GE(nora, 0);
    EXPECT_EQ(Execute(window, "SelectEntry", std::to_string(nora)), "0");
    EXPECT_EQ(Execute(window, "DeleteSelected"), "0");
    EXPECT_EQ(cards(), before);
}

// Program thread only: the open voice-mail window.
TVM_BoxViewForm* VoiceMailWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TVM_BoxViewForm*>(widget))
            if (window->isVisible())
                return window;
    return nullptr;
}

void TScript::VoiceMail()
{
    const std::string window = Execute("0", "VoiceMail");
    ASSERT_NE(window.rfind("-", 0), 0u) << "no voice-mail window: " << window;
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TVM_BoxViewForm"), window);
    // The Inbox's path in the box tree, as the companion names boxes.
    std::string inbox;
    // The tree may be filled after the window appears, so the whole lookup is repeated until it
    // gives a path. A missing window or node yields an empty string and just means another try.
    ASSERT_TRUE(Eventually(
        [&]
        {
            inbox = OnProgramThread(
                        []
                        {
                            TVM_BoxViewForm* view = VoiceMailWindow();
                            if (view == nullptr)
                                return std::string();
                            // Matching the start of the text accepts a node that shows something
                            // after "Inbox", and the recursive flag finds it below the top level
                            // as well.
                            const QList<QTreeWidgetItem*> nodes = view->BoxTree->findItems(
                                QStringLiteral("Inbox"), Qt::MatchStartsWith | Qt::MatchRecursive);
                            return nodes.isEmpty()
                                       ? std::string()
                                       : GetTreeNodePath(nodes.front(), u'\\', u'"').toStdString();
                        })
                        .value_or(std::string());
            return !inbox.empty();
        }))
        << "no Inbox in the box tree";
    EXPECT_EQ(Execute(window, "SelectBox", inbox), "0");
    // The messages arrive after the box is selected. The commands below use indexes 0 and 1, so
    // they need both messages to be listed.
    ASSERT_TRUE(Eventually([&] { return Query(window, "MsgCount") == "2"; }, 30))
        << Query(window, "MsgCount");
    EXPECT_EQ(Execute(window, "SelectMsg", "1"), "0");
    EXPECT_EQ(Execute(window, "SelectAll"), "0");
    EXPECT_EQ(Execute(window, "SelectMsg", "9"), "-1"); // no such message: both stay selected
    EXPECT_EQ(Execute(window, "SelectMsg", "0"), "0");
    EXPECT_EQ(Query(window, "Count"), "Error!!!");
    EXPECT_EQ(Execute(window, "Close"), "0");
    EXPECT_TRUE(Eventually(
        []
        { return OnProgramThread([] { return VoiceMailWindow() == nullptr; }).value_or(false); }));
}

void TScript::SessionCommand()
{
    // The session and dial steps rely on the phone bound at login through "b=1001".
    // CancelBindAndDisabledDial removes that binding, which is why it comes near the end.
    EXPECT_EQ(Query("0", "BindActive"), "1");
    ASSERT_EQ(Pbx.command("phone 1001 in-progress 303 30"), "ok");
    // Each try does the whole job on the program thread: find the call, refresh the frame, select
    // the call and check that it is the selected one. Until the call has arrived, GetItem(0) is
    // null and the try fails early.
    ASSERT_TRUE(Eventually(
        []
        {
            return OnProgramThread(
                       []
                       {
                           TSessionList& list = InstalledCallsServices()->Sessions();
                           TUserMainForm* form = MainForm();
                           if (list.GetItem(0) == nullptr || form == nullptr)
                               return false;
                           form->UserSessionsFrame()->Refresh();
                           form->UserSessionsFrame()->SelectSession(list.GetItem(0));
                           return form->SessionFrames().GetSelectedSession() == list.GetItem(0);
                       })
                .value_or(false);
        }))
        << "no call to select";
    // Blind transfer opens the transfer dialog modally: its window is the
    // answer while it is open. The companion has no commands of its own
    // for it, so it is closed here.
    ASSERT_TRUE(OnProgramThread([] { return MainForm()->UpdateActions(), true; }).value_or(false));
    // The actions were updated just before, after the call was selected, so that the command meets
    // action states that fit this call.
    const std::string transfer = Execute("0", "BlindTransfer");
    // The handle is read from the dialog itself and compared with the answer, which proves that
    // the command answered while the dialog was still open.
    const long transferWindow =
        OnProgramThread([] { return DialogWindow("TransferToDialog"); }).value_or(0);
    ASSERT_NE(transferWindow, 0) << "no transfer dialog; BlindTransfer answered " << transfer;
    EXPECT_EQ(transfer, std::to_string(transferWindow));
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TTransferToDialog"),
              "-1");                            // no wrapper of its own
    EXPECT_EQ(Execute(transfer, "Close"), "0"); // nor form commands: the default
    ASSERT_TRUE(OnProgramThread(
                    []
                    {
                        for (QWidget* widget : QApplication::topLevelWidgets())
                            if (widget->objectName() == QStringLiteral("TransferToDialog") &&
                                widget->isVisible())
                                widget->close();
                        return true;
                    })
                    .value_or(false));
    EXPECT_TRUE(Eventually(
        [] {
            return OnProgramThread([] { return DialogWindow("TransferToDialog") == 0; })
                .value_or(false);
        }));
    // Opening and closing the dialog must not have transferred anything: no transfer request has
    // reached the PBX.
    EXPECT_EQ(JournalCount(Pbx, "MsgType=CC_CUI_TRANSFER_REQ"), 0u);
    // Session command names are matched with case: "hold" is refused and "Hold" is accepted below.
    // The zero count in between shows that a refused name sends nothing to the PBX.
    EXPECT_EQ(Execute("0", "SessionCmd", "hold"), "-1");
    EXPECT_EQ(Execute("0", "SessionCmd", "NoSuchCommand"), "-1");
    EXPECT_EQ(JournalCount(Pbx, "MsgType=CC_CUI_HOLD_REQ"), 0u);
    EXPECT_EQ(Execute("0", "SessionCmd", "Hold"), "0");
    EXPECT_TRUE(Eventually([&] { return JournalCount(Pbx, "MsgType=CC_CUI_HOLD_REQ") == 1; }))
        << "no hold request";
    // Ends the call and waits until the session list is empty, so the dial step starts with no
    // call left over.
    EXPECT_EQ(Execute("0", "SessionCmd", "Disc"), "0");
    EXPECT_TRUE(Eventually(
        []
        {
            return OnProgramThread([]
                                   { return InstalledCallsServices()->Sessions().GetCount() == 0; })
                .value_or(false);
        }))
        << "the call stays";
}

void TScript::DialThroughTheDialDialog()
{
    // The answer comes while the dial dialog is open: its window.
    const std::string window = Execute("0", "DialVoice");
    const long open = OnProgramThread([] { return DialDialogWindow(); }).value_or(0);
    ASSERT_NE(open, 0) << "no dial dialog open; DialVoice answered " << window;
    ASSERT_EQ(window, std::to_string(open));
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), window);
    EXPECT_EQ(Query(window, "Dial"), "Error!!!");      // no query of the dial dialog
    EXPECT_EQ(Execute("0", "AddressBook"), "0");       // the main window is blocked: not answered
    // SetCommand answers "1" for a value taken and "0" for one refused. The name is matched with
    // case, so 301 is refused and 300 stays, which the AddrTo check on the placed call confirms.
    EXPECT_EQ(Call(2, window, "Address", "300"), "1"); // SetCommand
    EXPECT_EQ(Call(2, window, "address", "301"), "0");
    EXPECT_EQ(Execute(window, "Dial"), "0");
    ASSERT_TRUE(Eventually([&] { return JournalCount(Pbx, "ClientGate.BoundDial") == 1; }))
        << "no call placed";
    EXPECT_NE(JournalLines(Pbx, "ClientGate.BoundDial").front().find("AddrTo=\"300\""),
              std::string::npos)
        << JournalLines(Pbx, "ClientGate.BoundDial").front();
    EXPECT_TRUE(Eventually(
        [] { return OnProgramThread([] { return DialDialogWindow() == 0; }).value_or(false); }));
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), "-1");
    // Once the dialog is gone, no modal wait may be left current on the program thread.
    EXPECT_TRUE(
        OnProgramThread([] { return TModalFormWaiter::Current() == nullptr; }).value_or(false));
    // The dial dialog's form command on its own window: Close.
    ASSERT_NE(Execute("0", "DialVoice").rfind("-", 0), 0u);
    // Gets the second dialog's handle through the class lookup, so it does not depend on the first
    // dialog's handle.
    const std::string second = Execute(NoWindow, "GetWndByClass", "TDialDialog");
    EXPECT_EQ(Execute(second, "Close"), "0");
    EXPECT_TRUE(Eventually(
        [] { return OnProgramThread([] { return DialDialogWindow() == 0; }).value_or(false); }));
    // The count is still 1 from the first dialog: closing the second one placed no call.
    EXPECT_EQ(JournalCount(Pbx, "ClientGate.BoundDial"), 1u);
}

void TScript::BindWizard()
{
    const std::string wizard = Execute("0", "Bind");
    ASSERT_NE(wizard.rfind("-", 0), 0u) << "no bind wizard: " << wizard;
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TBindWizardForm"), wizard);
    // Looks for the radio button by object name under the top-level windows, and the first one
    // found decides. A missing button or a call without a value counts as not checked, so the
    // expectation fails in those cases too.
    const auto checked = [](const char* name)
    {
        return OnProgramThread(
                   [name]
                   {
                       for (QWidget* widget : QApplication::topLevelWidgets())
                           if (auto* option =
                                   widget->findChild<QRadioButton*>(QString::fromLatin1(name)))
                               return option->isChecked();
                       return false;
                   })
            .value_or(false);
    };
    // BindType accepts its value in any case, here "contact". The later "Contact" is refused
    // because of the page shown, not because of its spelling.
    EXPECT_EQ(Execute(wizard, "BindType", "contact"), "0");
    EXPECT_TRUE(checked("rbBindByContact"));
    EXPECT_EQ(Call(2, wizard, "DeviceId", "1001"), "0"); // not on the device page
    // This choice has to precede Next, as it leads to the device page. There the same DeviceId
    // value that was refused above is accepted.
    EXPECT_EQ(Execute(wizard, "BindType", "DeviceId"), "0");
    EXPECT_TRUE(checked("rbBindByID"));
    EXPECT_EQ(Execute(wizard, "Next"), "0");
    EXPECT_EQ(Execute(wizard, "BindType", "Contact"), "-1"); // the device page
    EXPECT_EQ(Call(2, wizard, "DeviceId", "1001"), "1");
    EXPECT_EQ(Execute(wizard, "Close"), "0");
    EXPECT_TRUE(
        Eventually([&] { return Execute(NoWindow, "GetWndByClass", "TBindWizardForm") == "-1"; }));
}

void TScript::LongAnswer()
{
    const long window =
        OnProgramThread(
            []
            {
                // No owner is kept for the window: with WA_DeleteOnClose Qt deletes it when it
                // closes. Only its handle leaves the program thread.
                auto* form = new TDCXLongAnswerStandIn;
                form->setAttribute(Qt::WA_DeleteOnClose);
                form->show();
                // The factory is registered under the widget's class name. This has to happen
                // before the query below, which is the call that needs the wrapper.
                RegisterDCXFormWrapper(QStringLiteral("TDCXLongAnswerStandIn"), [](QWidget* f)
                                       { return std::make_unique<TLongAnswerWrapper>(f); });
                return static_cast<long>(reinterpret_cast<uintptr_t>(FormWindowHandle(form)));
            })
            .value_or(0);
    ASSERT_NE(window, 0);
    // The 300 characters must come back cut to 255, not refused or replaced by an error.
    EXPECT_EQ(Query(std::to_string(window), "Long"), std::string(255, 'L'));
    EXPECT_EQ(Execute(std::to_string(window), "Close"), "0");
}

void TScript::StartAgainAndRoles()
{
    // The starter runs while the program handles a request, and the script's thread reads the list
    // afterwards. The mutex guards both uses.
    std::mutex mutex;
    std::vector<std::vector<std::string>> started;
    OnProgramThread(
        [&]
        {
            // Replaces the real start of a program with one that records the arguments, so no
            // second process is launched.
            SetDCXProgramStarter(
                [&](const std::vector<std::string>& arguments)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    started.push_back(arguments);
                    // The size is tested after the push: the first start sees 1 and reports
                    // success, answered as "0", and the second sees 2 and reports failure,
                    // answered as "1".
                    return started.size() == 1; // the second start fails
                });
            return true;
        });
    // Without the C++ escapes the third argument reads "p=a ""b""". Outer quotes keep the spaces
    // in one argument and a doubled quote stands for one, so it arrives as p=a "b".
    EXPECT_EQ(Execute("0", "StartQVOR", "u=127.0.0.1 \"n=Anna Maria\" \"p=a \"\"b\"\"\" dcx=7"),
              "0");
    EXPECT_EQ(Execute("0", "StartQVOR", "new"), "1");
    // The recording starter refers to local variables, so it is removed before the assertion
    // below, which could leave this function early.
    OnProgramThread([] { return SetDCXProgramStarter({}), true; });
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0],
                  (std::vector<std::string>{"u=127.0.0.1", "n=Anna Maria", "p=a \"b\"", "dcx=7"}));
        EXPECT_EQ(started[1], (std::vector<std::string>{"new"}));
    }
    // The user mode (the null id) is alice's one mode; a group she is not
    // logged in to stays refused.
    EXPECT_EQ(Execute("0", "SwitchToRole", "-1"), "0");
    EXPECT_EQ(Execute("0", "SwitchToRole", std::to_string((int64_t{1} << 32) + 401)), "-1");
}

void TScript::CancelBindAndDisabledDial()
{
    EXPECT_EQ(Execute("0", "CancelBind"), "0");
    EXPECT_EQ(Query("0", "BindActive"), "0");
    // The action is disabled some time after the binding ends. DialVoice must not be tried
    // earlier, or it could still open the dial dialog.
    ASSERT_TRUE(Eventually(
        []
        {
            return OnProgramThread(
                       []
                       { return !MainForm()->Action(QStringLiteral("actVoiceCall"))->isEnabled(); })
                .value_or(false);
        }))
        << "calls stay enabled without a bound phone";
    EXPECT_EQ(Execute("0", "DialVoice"), "-1");
    // The refused command must leave neither a dialog nor a modal wait behind.
    EXPECT_TRUE(OnProgramThread(
                    []
                    { return TModalFormWaiter::Current() == nullptr && DialDialogWindow() == 0; })
                    .value_or(false));
}

void TScript::Exit()
{
    // Has to be the last call, since it ends the program. The exit code is checked in the test
    // body, where RunQVUserInProcess returns.
    EXPECT_EQ(Execute("0", "Exit"), "0");
}

void TScript::Run()
{
    // The script starts while the program is still coming up. The steps need the main window and a
    // finished login, so nothing is called before that.
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60))
        << "no main window on its logged-in page";
    Registration();
    // A fatal assertion returns just from the function it stands in, so it has to be asked for
    // here. The later steps are not checked in this way: if one breaks off, the next still runs,
    // and Exit is still reached.
    if (testing::Test::HasFatalFailure())
        return;
    WindowsByClass();
    Buddies();
    AddressBook();
    VoiceMail();
    SessionCommand();
    DialThroughTheDialDialog();
    BindWizard();
    LongAnswer();
    StartAgainAndRoles();
    CancelBindAndDisabledDial();
    Exit();
}
} // namespace

TEST(QVUserCompanion, TheCompanionDrivesTheProgramsWindows)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // Created before the environment is set, because its port is known only once it exists. It
    // also has to outlive the program's run, as the journal and the registrations are asked for
    // through it.
    Stand_In_Companion companion(
        {QV_COMPANION_PROGRAM, std::string(std::getenv("QV_TEST_TMP")) + "/companion.journal"});
    setenv("QV_DCX", "127.0.0.1", 1);
    // The program must find these settings when it starts, so they are made before
    // RunQVUserInProcess.
    setenv("QV_APP_PORT_21", std::to_string(companion.port()).c_str(), 1);
    // Short enough that a request the program leaves unanswered fails the
    // test instead of holding it for five minutes.
    setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "60000", 1);
    // As a hand-over from a previous instance under the companion would.
    CMN_Enforce_DCX_Mode(7);
    TScript script(standIn.Pbx, companion);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Prepare = [] { InstallVoicemailModule(); };
    run.Script = [&] { script.Run(); };
    // The lambdas refer to local objects, which is fine because this call returns only after the
    // program has ended. Zero means that it ended normally through the script's Exit.
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    // Still one registration at the end: none of the steps, the role switch and the simulated
    // restarts included, made the program register again.
    EXPECT_EQ(companion.command("registrations"), "registrations 1");
}

#include "qvuser_companion_test.moc"
