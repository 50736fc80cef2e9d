// The client program run in this process, offscreen, against the stand-in
// PBX, with an address book file prepared in the user's roaming settings
// folder: after log-on the address book holds the file's contacts, a contact
// added then is in the file after Exit, and a file the program could not
// read is byte for byte as it was after Exit (one message box told the
// user); users the PBX adds, renames and removes, one at a time or in a
// batch, a service it adds and a speed dial reach the address book, each
// announced, and a personal contact linked to a removed user keeps the
// user's own data.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QDragEnterEvent>
#include <QFile>
#include <QToolBar>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "AddressBook.h"
#include "AddressBookDlg.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookPersistency.h"
#include "AddressBookSettingsForm.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientConnect.h"
#include "DragObjectMimeData.h"
#include "UserMain.h"
#include "NotificationCenter.h"
#include "UserRoleGroupList.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QVUserInProcess.h"
#include "RBContactsTable.h"
#include "Tools.h"

namespace
{
// The address book most tests start from. The vocabulary names the fields behind the tags, so p0
// holds a first name and p1 a last name, and the single local contact shows as "Zed Prepared".
// Friends is an empty book, there to show that a save keeps a book without entries.
const char* const PreparedFile = "<AddressBook title=\"Address Book\">\n"
                                 "  <Vocabluary>\n"
                                 "    <p0>First Name</p0>\n"
                                 "    <p1>Last Name</p1>\n"
                                 "    <p2>Business Phone</p2>\n"
                                 "  </Vocabluary>\n"
                                 "  <Book title=\"Address Book\">\n"
                                 "    <Book title=\"Local Address Book\">\n"
                                 "      <Entries>\n"
                                 "        <Entry>\n"
                                 "          <p0>Zed</p0>\n"
                                 "          <p1>Prepared</p1>\n"
                                 "          <p2 C=\"1\" A=\"22\">333</p2>\n"
                                 "        </Entry>\n"
                                 "      </Entries>\n"
                                 "    </Book>\n"
                                 "    <Book title=\"Friends\"/>\n"
                                 "  </Book>\n"
                                 "</AddressBook>\n";

// The file name is appended with no separator in between, so the folder string has to end with its
// own.
QString AddressBookPath()
{
    return GetRoamingSettingsFolder() + QStringLiteral("address_book.xml");
}

// A file that cannot be opened reads as "<missing>", not as empty bytes, so a comparison or a
// search for a contact fails on it with a readable text.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The fatal assertion needs a function returning void, and its failure leaves only this function.
// The file is flushed and closed when the QFile goes out of scope, so the bytes are on disk before
// the caller starts the program.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Program thread: the display names of the local address book's entries.
QStringList LocalNames()
{
    // Takes the lock itself, unlike LocalContact, so callers only have to be on the program
    // thread.
    QStringList names;
    TAddressBookLockGuard lock;
    TAddressBook& root = AddressBook::Instance();
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            for (int e = 0; e < root.GetBook(i)->GetEntryCount(); ++e)
                names << root.GetBook(i)->GetEntry(e)->GetDisplayName();
    // Sorted so that a comparison does not depend on the order in which the book keeps its
    // entries.
    names.sort();
    return names;
}

// The PBX's user of that id as the address book knows it.
TQVEntity PbxUser(int id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// The id a "directory add" reply ("ok <id>") gives; -1 for another reply.
int AddedId(const std::string& reply)
{
    // rfind with position 0 is a starts-with test. "ok 12" gives 12; a bare "ok", as a command
    // that adds nothing may answer, gives -1, because the blank is part of the prefix.
    return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
}

// Counts KM_ADDRESS_BOOK_CHANGED on the program thread; registered by
// Watch, removed by Stop (both on the program thread).
class TAddressBookAnnouncements final
{
public:
    // The arguments do not matter here, only that a notification came.
    void OnNotify(uint32_t, intptr_t, void*) { ++Count; }
    void Watch()
    {
        TSingleton::Create<TNotificationCenter>().AddObserver(
            KM_ADDRESS_BOOK_CHANGED, NotificationHandler<&TAddressBookAnnouncements::OnNotify>(this));
    }
    void Stop()
    {
        // The handler is built again from the same method and the same object as in Watch, since
        // that pair is what identifies the registration to remove.
        TSingleton::Create<TNotificationCenter>().RemoveObserver(
            KM_ADDRESS_BOOK_CHANGED, NotificationHandler<&TAddressBookAnnouncements::OnNotify>(this));
    }
    // Atomic because the program thread increments it while the script thread polls it in
    // ChangeAndWait.
    std::atomic<int> Count{0};
};

// Script thread: the answer of the program thread's look-up under the lock.
template <class F> auto UnderLock(F f)
{
    // The lock is taken inside the lambda, so the program thread holds it, and only while f runs.
    // f should return a value and not a pointer to an entry, which would be used after the lock is
    // gone. Without an answer from the program thread the result is a default value: false for a
    // bool, an empty string for a QString. The result type must therefore be default
    // constructible.
    return OnProgramThread([f] {
               TAddressBookLockGuard lock;
               return f();
           })
        .value_or(decltype(f())());
}

// The display name of the system book's entry of the entity ("<none>"
// without one) and its business phone.
QString SystemEntryText(const TQVEntity& entity)
{
    // The text is put together inside the lambda so that the entry is not touched after the lock
    // is released. Name and number are joined by a bar, as in "Dan Dorn|250", which lets one
    // comparison check both.
    return UnderLock([entity] {
        const TAddressBookEntry* entry = EntryOfEntity(entity);
        return entry == nullptr ? QStringLiteral("<none>")
                                : entry->GetDisplayName() + QStringLiteral("|") + entry->GetBusinessPhone();
    });
}

// Program thread, under the lock: what the local address book shows of the
// contact whose name holds the text, or "<none>".
QString LocalContact(const QString& name)
{
    // Takes no lock of its own; the tests call it through UnderLock. The first entry whose name
    // contains the text wins, and the result reads like "Daniel Dorn|555 0199|linked": name,
    // mobile number, and whether the entry is still tied to a user of the PBX.
    TAddressBook& root = AddressBook::Instance();
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            for (int e = 0; e < root.GetBook(i)->GetEntryCount(); ++e)
            {
                const TAddressBookEntry* entry = root.GetBook(i)->GetEntry(e);
                if (entry->GetDisplayName().contains(name))
                    return QStringLiteral("%1|%2|%3")
                        .arg(entry->GetDisplayName(), entry->GetPropertyText(QStringLiteral("Mobile Phone")),
                             entry->IsSystemEntry() ? QStringLiteral("linked") : QStringLiteral("own"));
            }
    return QStringLiteral("<none>");
}

// Shared by the script thread, which reads the count, and the program thread, which registers it
// and raises it. The count is never reset, so readers compare it with a value they took earlier.
TAddressBookAnnouncements Announcements;

// Script thread: sends the control command, waits until the model shows
// what it changed (reached, given the reply) and until the address book
// announced a change since it was sent; the reply.
std::string ChangeAndWait(Stand_In_Pbx& pbx, const std::string& command,
                          const std::function<bool(const std::string&)>& reached)
{
    // Read before the command is sent: the announcement may arrive before the reply does, and a
    // count taken later would already include it and the wait below would run out.
    const int before = Announcements.Count;
    const std::string reply = pbx.command(command);
    // Accepts a bare "ok" as well as "ok" followed by ids. A refused command is reported here with
    // its reply, and the waits still run.
    EXPECT_EQ(reply.rfind("ok", 0), 0u) << command << ": " << reply;
    EXPECT_TRUE(Eventually([&] { return reached(reply); })) << command;
    // Asks for more than before, not for exactly one more, so a change announced in several steps
    // passes too. Model and announcement may come in either order, since the count dates from
    // before the command.
    EXPECT_TRUE(Eventually([before] { return Announcements.Count > before; })) << command;
    return reply;
}

// Observers are registered on the program thread, so the script thread has to hand the call over.
// It returns once the observer is in place, and a command sent next cannot be missed.
void WatchAnnouncements()
{
    OnProgramThread([] {
        Announcements.Watch();
        return true;
    });
}

// Called at the end of a script, while the program still runs and its thread can take the call.
void StopWatching()
{
    OnProgramThread([] {
        Announcements.Stop();
        return true;
    });
}
} // namespace

// Follows one user through add, rename and remove, with a linked copy in the local book. The steps
// build on each other: the id from the first reply is used to the end, and the local contact made
// in between is what the last two changes are checked on.
TEST(QVUserAddressBook, UsersThePbxAddsRenamesAndRemovesReachTheAddressBook)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        // A failed ASSERT in the script leaves only this lambda. The run then goes on to its end,
        // and its exit code is still checked below.
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        WatchAnnouncements();
        // The id is known only from the reply, so the condition takes it from there on each poll.
        // Name and number must both have arrived: the command's "Dan Dorn" and 250 give "Dan
        // Dorn|250".
        const int dan = AddedId(ChangeAndWait(pbx, "directory add dan Dan Dorn 250 dan@pbx.test", [](const std::string& reply) {
            return AddedId(reply) > 0 && SystemEntryText(PbxUser(AddedId(reply))) == "Dan Dorn|250";
        }));
        // With -1 the look-ups below would find no entry, and the next step would use a null
        // pointer.
        ASSERT_GT(dan, 0);
        // The user keeps Dan in the local book with a mobile number of his own.
        EXPECT_TRUE(UnderLock([dan] {
            // The mobile number is set on the directory's entry before the link is made. The
            // checks below then expect it on the contact in the local book, which shows that it
            // belongs to the user and does not come from the PBX.
            EntryOfEntity(PbxUser(dan))->SetPropertyText("Mobile Phone", "555 0199");
            TAddressBook& root = AddressBook::Instance();
            for (int i = 0; i < root.GetBookCount(); ++i)
                if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
                    return root.GetBook(i)->AddSystemEntry(PbxUser(dan), true) != nullptr;
            return false;
        }));

        // The search uses "Dorn", the part of the name the rename leaves alone, so the contact is
        // found before and after. The new name must come through the link while the mobile number
        // stays.
        ChangeAndWait(pbx, "directory rename dan Daniel Dorn", [](const std::string&) {
            return UnderLock([] { return LocalContact("Dorn"); }) == "Daniel Dorn|555 0199|linked";
        });
        // Once the PBX user is gone the contact turns from "linked" to "own" but keeps its last
        // name and the mobile number.
        ChangeAndWait(pbx, "directory remove dan", [](const std::string&) {
            return UnderLock([] { return LocalContact("Dorn"); }) == "Daniel Dorn|555 0199|own";
        });
        // The user's entry in the system book is gone, so the contact that remains is the local
        // one alone.
        EXPECT_EQ(SystemEntryText(PbxUser(dan)), "<none>");
        StopWatching();
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// Covers changes that arrive several to a notification, and two kinds of entry that are not users:
// a service, looked up as a group, and a speed dial.
TEST(QVUserAddressBook, ADirectoryBatchAPushedServiceAndASpeedDialReachTheProgram)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        WatchAnnouncements();
        // Filled by the condition below from the reply. Capturing them by reference works because
        // ChangeAndWait returns only after its last poll.
        int dan = -1, eve = -1;
        const std::string added = ChangeAndWait(
            pbx, "directory batch add dan Dan Dorn 250 dan@pbx.test add eve Eve Ng 260 eve@pbx.test",
            [&dan, &eve](const std::string& reply) {
                // Both ids must be read. For a reply such as "ok 12 13" sscanf returns 2 and sets
                // dan to 12 and eve to 13; anything shorter counts as not reached.
                if (std::sscanf(reply.c_str(), "ok %d %d", &dan, &eve) != 2)
                    return false;
                return SystemEntryText(PbxUser(dan)) == "Dan Dorn|250" &&
                       SystemEntryText(PbxUser(eve)) == "Eve Ng|260";
            });
        // sscanf fills dan first, so a positive eve means that both ids were read.
        ASSERT_GT(eve, 0) << added;
        // Carol (103) is renamed and Eve removed in one notification.
        ChangeAndWait(pbx, "directory batch rename carol Caroline Clerk remove eve", [eve](const std::string&) {
            return SystemEntryText(PbxUser(103)) == "Caroline Clerk|203" && SystemEntryText(PbxUser(eve)) == "<none>";
        });
        // Dan was not named in the second batch, so his entry must have come through it unchanged.
        EXPECT_EQ(SystemEntryText(PbxUser(dan)), "Dan Dorn|250");

        ChangeAndWait(pbx, "service add Hotline 404 3 130", [](const std::string&) {
            return UnderLock([] {
                // The service is found by the id given in the command, 404, converted as a group
                // id. Its last number, 130, has to appear as the business phone.
                const TAddressBookEntry* entry = EntryOfEntity(GroupIdToEntity(IdOfDbId(DB_ID{1, 404})));
                return entry != nullptr && entry->GetDisplayName() == QStringLiteral("Hotline") &&
                       entry->GetBusinessPhone() == QStringLiteral("130");
            });
        });
        // The PBX assigns the id, so it is taken from the reply, unlike the service's id, which
        // the command sets.
        ChangeAndWait(pbx, "speed-dial add 7 Taxi 0800", [](const std::string& reply) {
            const int id = AddedId(reply);
            return id > 0 && SystemEntryText(SpeedDialIdToEntity(IdOfDbId(DB_ID{1, id}))) == "Taxi|0800";
        });
        StopWatching();
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserAddressBook, TheFileIsLoadedAfterLogOnAndWrittenBackWithTheNewContactAtExit)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // Has to be in place before the run starts, because the program loads it during that run.
    WriteAll(AddressBookPath(), PreparedFile);
    TQVUserRun run;
    run.Script = [] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        // The fallback differs from an empty list, so a program thread that gave no answer can be
        // told from a book that was not loaded.
        EXPECT_EQ(OnProgramThread([] { return LocalNames(); }).value_or(QStringList{"<no answer>"}),
                  QStringList{"Zed Prepared"});
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        TAddressBook& root = AddressBook::Instance();
                        for (int i = 0; i < root.GetBookCount(); ++i)
                            if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
                            {
                                TGenericAddressBook* local = root.GetBook(i);
                                // The entry is made by the same book it is appended to, and the
                                // name is set on the entry AppendEntry returns. Setting FullName
                                // is expected to split the name: the file is searched below for an
                                // element holding just "Amy".
                                local->AppendEntry(local->NewEntry())->SetPropertyText("FullName", "Amy Added");
                                return true;
                            }
                        return false;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    // Read only after the run has returned, since the contact is written at exit.
    const QByteArray written = ReadAll(AddressBookPath());
    EXPECT_TRUE(written.startsWith("<AddressBook title=\"Address Book\">\n  <Vocabluary>\n")) << written.toStdString();
    EXPECT_TRUE(written.contains(">Zed</")) << written.toStdString();
    EXPECT_TRUE(written.contains(">Amy</"));
    // The empty book must survive the save, and in its short self-closing form.
    EXPECT_TRUE(written.contains("<Book title=\"Friends\"/>"));
    QProcess xmllint;
    // With --noout xmllint only parses, and exit code 0 means the file is well-formed. If the tool
    // is not installed findExecutable returns an empty path, the process does not start, and the
    // wait below fails the test.
    xmllint.start(QStandardPaths::findExecutable("xmllint"), {"--noout", AddressBookPath()});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

// The log-on goes on once the book is filled, while the load still writes
// the file back: a contact added as soon as the window shows, and the save
// at the exit that follows, come after that write-back, never under it.
TEST(QVUserAddressBook, AContactAddedWhileTheLoadStillWritesTheFileBackIsInTheFileAfterExit)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // An element no book reads, kept by the write-back and dropped by a
    // save, makes the write-back far longer than the save.
    QByteArray file = PreparedFile;
    // Each note is 36 bytes, so 300000 of them add about 10.8 million bytes to a file that is
    // otherwise well under a thousand.
    QByteArray notes = "<Notes>";
    for (int i = 0; i < 300000; ++i)
        notes += "<Note>kept by another program</Note>";
    notes += "</Notes>\n";
    // The notes go in front of the Friends line, inside the outer book and between its two
    // sub-books, so the file stays well-formed and both books can still be read.
    file.insert(file.indexOf("    <Book title=\"Friends\"/>"), notes);
    WriteAll(AddressBookPath(), file);
    TQVUserRun run;
    run.Script = [] {
        // Waits for the visible window and not for LoggedIn as the other tests do, to add the
        // contact as early as a user could. The form may not exist yet, hence the null check.
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] {
                       const TUserMainForm* form = MainForm();
                       return form != nullptr && form->isVisible();
                   })
                .value_or(false);
        }, 120));
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        TAddressBook& root = AddressBook::Instance();
                        for (int i = 0; i < root.GetBookCount(); ++i)
                            if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
                            {
                                TGenericAddressBook* local = root.GetBook(i);
                                local->AppendEntry(local->NewEntry())->SetPropertyText("FullName", "Amy Added");
                                // Two entries, Zed and Amy: the book must already have been filled
                                // from the file when the window shows.
                                return local->GetEntryCount() == 2;
                            }
                        return false;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    const QByteArray written = ReadAll(AddressBookPath());
    EXPECT_TRUE(written.contains(">Zed</"));
    EXPECT_TRUE(written.contains(">Amy</"));
    // Shows which writer came last. The write-back keeps the notes and the save drops them, so
    // notes in the file would mean that the write-back had finished after the save.
    EXPECT_FALSE(written.contains("kept by another program"));
    EXPECT_TRUE(written.contains("<Book title=\"Friends\"/>"));
}

// The program changes its address book in this run, so the exit has something it could write. The
// damaged file must still come out untouched.
TEST(QVUserAddressBook, AFileThatCouldNotBeReadIsAsItWasAfterExit)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // The first 300 bytes end in the indentation before the p2 line of Zed's entry. Entry,
    // Entries, both open Book elements and AddressBook are left unclosed, so the XML is not
    // well-formed.
    const QByteArray damaged = QByteArray(PreparedFile).left(300);
    WriteAll(AddressBookPath(), damaged);
    std::atomic<int> dialogs{0};
    TQVUserRun run;
    run.Prepare = [&dialogs] {
        // Stands in for the message box, which would otherwise wait for a user offscreen. It
        // counts the calls and answers each with OK.
        SetMessageDialogRunner([&dialogs](const QString&, TMsgDlgType, TMsgDlgButtons) {
            ++dialogs;
            return mrOk;
        });
    };
    run.Script = [] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        TAddressBook& root = AddressBook::Instance();
                        // A new book makes the address book in memory differ from the file, so a
                        // save at exit would show in the bytes.
                        TGenericAddressBook* book = root.AddSubBook();
                        book->SetCaption("New");
                        return true;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    // The runner holds a reference to the local counter, so it is taken out before the counter
    // goes out of scope.
    SetMessageDialogRunner({});
    // Exactly one: the failed load is reported, and neither the change nor the exit brings up a
    // second box.
    EXPECT_EQ(dialogs.load(), 1);
    EXPECT_EQ(ReadAll(AddressBookPath()), damaged);
}

// Program thread: the main window's drop target: the user's session list,
// else the tool bar's button of that name.
QWidget* DropTarget(const char* name)
{
    TUserMainForm* form = MainForm();
    if (form == nullptr)
        return nullptr;
    if (QString::fromLatin1(name) == QLatin1String("SessionList"))
    {
        auto* list = form->UserSessionsFrame()->findChild<QAbstractScrollArea*>(QStringLiteral("SessionList"));
        // A scroll area receives its drag events on the viewport, so the events have to be sent
        // there and not to the list itself.
        return list != nullptr ? list->viewport() : nullptr;
    }
    auto* toolBar = form->findChild<QToolBar*>(QStringLiteral("ToolBar"));
    return toolBar != nullptr ? toolBar->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

// Program thread: whether the target takes a drag of the system entry of
// the entity: the drag enters it and moves over it (Qt's order of events),
// and the move shows a drop.
bool TakesEntryDrag(const char* name, const TQVEntity& entity)
{
    QWidget* target = DropTarget(name);
    TAddressBookEntry* entry = nullptr;
    {
        // The lock covers the look-up only and is released before events are sent, so the handlers
        // do not run under it.
        TAddressBookLockGuard lock;
        entry = EntryOfEntity(entity);
    }
    if (target == nullptr || entry == nullptr || !target->isEnabled())
    {
        // The result is false here as well as for a refused drag, so the reason is printed to tell
        // the two apart in the test's output.
        std::cout << name << ": no target or entry, or the target is disabled" << std::endl;
        return false;
    }
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    dragged->Items.Add(entry);
    TDragObjectMimeData data(dragged);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(2, 2), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt sends no move to a widget that refused the enter, so the answer is final here.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(QPoint(2, 2), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    // Ends the drag without a drop: the target can clear whatever it shows for a drag, and no call
    // is placed.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    // Both are needed: an accepted move whose action is IgnoreAction would still not lead to a
    // drop.
    return move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
}

// Checks the same drag for another user and for the user himself, then the user's own entry on a
// second target, so the refusal is tied to calling oneself and not to the entry as such.
TEST(QVUserAddressBook, ADirectoryEntryDraggedForACallIsTakenButTheUsersOwnIsNot)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(Eventually([] { return SystemEntryText(PbxUser(103)) != "<none>"; })) << "no directory";
        const TQVEntity own =
            OnProgramThread([] { return ClientIdToEntity(TClientConnection::Instance().OwnClientId()); })
                .value_or(TQVEntity());
        // Makes sure that the user's own entry exists. TakesEntryDrag also answers false for a
        // missing entry, which would let the refusal below pass for the wrong reason.
        ASSERT_EQ(SystemEntryText(own), "Alice Archer|201");
        // Dropped on the session list an entry is called.
        EXPECT_TRUE(OnProgramThread([] { return TakesEntryDrag("SessionList", PbxUser(103)); }).value_or(false));
        // The fallback is true because false is the expected answer; a program thread that did not
        // answer must not pass as a refusal.
        EXPECT_FALSE(OnProgramThread([own] { return TakesEntryDrag("SessionList", own); }).value_or(true));
        // Voice mail goes to the user's own box too.
        EXPECT_TRUE(OnProgramThread([own] { return TakesEntryDrag("tbVoicemail", own); }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

// Program thread only.
TAddressBookDlg* AddressBookWindow()
{
    // Null while no such form exists or when the form of that name has another type, so callers
    // can poll with it.
    return dynamic_cast<TAddressBookDlg*>(FindFormByName(QString::fromLatin1(TAddressBookDlg::FormName)));
}

TAddressBookEntryDlg* EntryDialog()
{
    return dynamic_cast<TAddressBookEntryDlg*>(FindFormByName(QString::fromLatin1(TAddressBookEntryDlg::FormName)));
}

// Goes the user's way through the window: open it, make a book, add an entry by the dialog. The
// file is then checked by two readers outside the program.
TEST(QVUserAddressBook, TheWindowOpensOnTheDirectoryAndANewEntryInANewBookReachesTheFile)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(Eventually([] { return SystemEntryText(PbxUser(103)) != "<none>"; })) << "no directory";
        OnProgramThread([] {
            // Queued, so the lambda returns before the action runs and the script thread is not
            // held up while the window opens. The wait below finds out when it is there.
            QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewAddressBook")),
                                      &QAction::trigger, Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] {
                       TAddressBookDlg* window = AddressBookWindow();
                       return window != nullptr && window->isVisible() && window->CurrentBook() == DirectoryBook() &&
                              window->Contacts->Items().Count() > 0;
                   })
                .value_or(false);
        })) << "the window did not open on the directory";
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookDlg* window = AddressBookWindow();
                        window->resize(640, 420);
                        // The first row exists because the wait above asked for at least one
                        // contact.
                        TRBContactsTableItem* first = window->Contacts->Items()[0];
                        window->Contacts->SetSelected(first);
                        window->Contacts->SetFocused(first);
                        return window->StatusBar->currentMessage().startsWith(DirectoryBook()->GetDisplayName()) &&
                               GrabNotBlank(window, QV_TEST_ARTIFACTS, "AddressBookWindow.png");
                    })
                        .value_or(false))
            << "the window is blank or its status line is wrong";

        // A new book in the local address book, and a new entry there.
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookDlg* window = AddressBookWindow();
                        TGenericAddressBook* local = nullptr;
                        {
                            // Held for the look-up only; the window's own calls below are made
                            // after it is released.
                            TAddressBookLockGuard lock;
                            local = FindSubBookByName(AddressBook::Instance(), QStringLiteral("Local Address Book"));
                        }
                        if (!window->CreateBookIn(window->NodeOfBook(local), QStringLiteral("Team"), nullptr))
                            return false;
                        // The dialog is looked for as soon as trigger returns, so the action has
                        // to show it without waiting for it to close.
                        window->actNewEntry->trigger();
                        TAddressBookEntryDlg* dialog = EntryDialog();
                        if (dialog == nullptr || !dialog->IsNewEntry())
                            return false;
                        // The user types the name at once.
                        EXPECT_EQ(dialog->focusWidget(), dialog->EditName) << "the name field has no focus";
                        dialog->EditName->setText(QStringLiteral("Nina Newman"));
                        dialog->Edit3->setText(QStringLiteral("777"));
                        // The picture is taken before the click on OK, while the dialog is still
                        // open with its fields filled in.
                        const bool grabbed = GrabNotBlank(dialog, QV_TEST_ARTIFACTS, "AddressBookEntryDialog.png");
                        dialog->bOK->click();
                        // The window must have moved to the new book by itself: one row, and a
                        // status line in the singular, "Team: 1 entry".
                        return grabbed && window->Contacts->Items().Count() == 1 &&
                               window->StatusBar->currentMessage() == QStringLiteral("Team: 1 entry");
                    })
                        .value_or(false))
            << "the new entry did not reach the new book";
        OnProgramThread([] {
            SaveAsync();
            return true;
        });
        // The save runs in the background, so the file is polled until the first name appears in
        // an element of its own. Waiting for it here checks the save that was asked for and not
        // the one at exit.
        EXPECT_TRUE(Eventually([] { return ReadAll(AddressBookPath()).contains(">Nina</"); }, 60));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    QProcess xmllint;
    xmllint.start(QStandardPaths::findExecutable("xmllint"), {"--noout", AddressBookPath()});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    // A second reader, which shows that the values can be found again and not only that the XML is
    // well-formed.
    QProcess reader;
    reader.start(
        QStandardPaths::findExecutable("python3"),
        {QString::fromUtf8(QVUSER_ADDRESSBOOK_TESTDATA) + QStringLiteral("/address_book_tool.py"),
         "dump", AddressBookPath()});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString dump = QString::fromUtf8(reader.readAllStandardOutput());
    // The quotes are part of the search, so the whole value must match: "Nina" is found only if
    // the dialog's "Nina Newman" was split into first and last name.
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Team\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Nina\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\"777\""))) << dump.toStdString();
}

// Program thread: selects the directory entries of the entities in the
// window and answers whether Buddy is offered then.
bool BuddyOfferedFor(const std::vector<TQVEntity>& entities)
{
    TAddressBookDlg* window = AddressBookWindow();
    if (window == nullptr)
        return false;
    // The directory is selected first because the entities are looked up among the rows the window
    // has for the current book.
    window->SelectBookNode(DirectoryBook());
    // Drops what an earlier call selected, so that the answer depends on the given entities alone.
    window->Contacts->ClearSelection();
    for (const TQVEntity& entity : entities)
    {
        TAddressBookEntry* entry = nullptr;
        {
            TAddressBookLockGuard lock;
            entry = EntryOfEntity(entity);
        }
        // An entity without a row is passed over. The selection may then be smaller than the list,
        // or empty.
        if (TRBContactsTableItem* item = window->ItemOfEntry(entry))
        {
            window->Contacts->SetItemSelected(item, true);
            window->Contacts->SetFocused(item);
        }
    }
    // Called directly so that the visibility read next belongs to this selection and not to an
    // earlier one.
    window->UpdateActions();
    return window->actBuddy->isVisible();
}

TEST(QVUserAddressBook, BuddyActsOnTheOtherUserOnlyAndTheMenusAndSettingsPagesShow)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(Eventually([] { return SystemEntryText(PbxUser(103)) != "<none>"; })) << "no directory";
        OnProgramThread([] {
            QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewAddressBook")),
                                      &QAction::trigger, Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] { return AddressBookWindow() != nullptr && AddressBookWindow()->isVisible(); })
                .value_or(false);
        }));
        const TQVEntity own =
            OnProgramThread([] { return ClientIdToEntity(TClientConnection::Instance().OwnClientId()); })
                .value_or(TQVEntity());
        // Counted before anything is triggered, so the check below measures only this test's call.
        const size_t before = JournalCount(pbx, "call ClientGate.AddBuddy ");
        // As with the refused drag, no answer counts as true and so as a failure.
        EXPECT_FALSE(OnProgramThread([own] { return BuddyOfferedFor({own}); }).value_or(true))
            << "Buddy is offered for the user himself";
        EXPECT_TRUE(OnProgramThread([own] {
                        if (!BuddyOfferedFor({own, PbxUser(103)}))
                            return false;
                        // Triggering a checkable action flips it. Starting from unchecked, the
                        // trigger switches Buddy on, which is what leads to an AddBuddy call.
                        AddressBookWindow()->actBuddy->setChecked(false);
                        AddressBookWindow()->actBuddy->trigger();
                        return true;
                    })
                        .value_or(false))
            << "Buddy is not offered for the user and another one";
        // Two users are selected but the count may rise by one only: the call for the other user
        // is made and the user himself is left out.
        EXPECT_TRUE(Eventually([&pbx, before] { return JournalCount(pbx, "call ClientGate.AddBuddy ") == before + 1; }))
            << JournalCount(pbx, "call ClientGate.AddBuddy ");

        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookDlg* window = AddressBookWindow();
                        window->UpdateActions();
                        // Runs whatever prepares the menu before it shows, without opening it, as
                        // an open popup would take over the input.
                        emit window->PopupEntities->aboutToShow();
                        return GrabNotBlank(window->PopupEntities, QV_TEST_ARTIFACTS, "AddressBookEntryMenu.png");
                    })
                        .value_or(false))
            << "the entry menu is blank";
        // Pages 0 to 2, each shown on its own and kept as its own picture, for example
        // AddressBookSettings-1.png. A blank page is reported by number and does not stop the
        // others from being checked.
        for (int page = 0; page < 3; ++page)
            EXPECT_TRUE(OnProgramThread([page] {
                            TAddressBookSettingsForm* form = ShowAddressBookSettings(page);
                            if (form == nullptr)
                                return false;
                            form->PageControl->setCurrentIndex(page);
                            return GrabNotBlank(form, QV_TEST_ARTIFACTS,
                                                "AddressBookSettings-" + std::to_string(page) + ".png");
                        })
                            .value_or(false))
                << "settings page " << page << " is blank";
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
