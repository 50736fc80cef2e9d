// The client program run in this process, offscreen, against the stand-in
// PBX, with an address book file prepared in the user's roaming settings
// folder: after log-on the address book holds the file's contacts, a contact
// added then is in the file after Exit, and a file the program could not
// read is byte for byte as it was after Exit (one message box told the
// user); users the PBX adds, renames and removes reach the address book.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <string>

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "IPC_UserData.h"
#include "Pbx_Xdr.h"
#include "UserRoleGroupList.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QVUserInProcess.h"

namespace
{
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

QString AddressBookPath()
{
    return GetRoamingSettingsFolder() + QStringLiteral("address_book.xml");
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Program thread: the display names of the local address book's entries.
QStringList LocalNames()
{
    QStringList names;
    TAddressBookLockGuard lock;
    TAddressBook& root = AddressBook::Instance();
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            for (int e = 0; e < root.GetBook(i)->GetEntryCount(); ++e)
                names << root.GetBook(i)->GetEntry(e)->GetDisplayName();
    names.sort();
    return names;
}
} // namespace

// The PBX's user 150 as the address book's directory shows it.
TQVEntity Dan()
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, 150}));
}

std::string UserUpdateHex(UpdateType type, const char* first, const char* last)
{
    AddressBookUpdate update{};
    update._UpdateType = type;
    update.User_ID = DB_ID{1, 150};
    update._entry.First_Name = const_cast<char*>(first);
    update._entry.Last_Name = const_cast<char*>(last);
    update._entry.SIPAddress = const_cast<char*>("dan@pbx.test");
    update._entry.BusinessPhone = const_cast<char*>("250");
    update._entry.PresencePolicy_.VisibleByAll_ = true;
    return Pbx_Xdr_Hex<AddressBookUpdate, &XDR_AddressBookUpdate>(update);
}

std::string UserRemovedHex()
{
    DB_ID dan{1, 150};
    AddressBookListUpdate update{};
    update.del_.List.count = 1;
    update.del_.List.items = &dan;
    return Pbx_Xdr_Hex<AddressBookListUpdate, &XDR_AddressBookListUpdate>(update);
}

// Program thread: what the local address book shows of Dan, or of the
// contact he left ("<none>" when there is none).
QString LocalDan()
{
    TAddressBookLockGuard lock;
    TAddressBook& root = AddressBook::Instance();
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            for (int e = 0; e < root.GetBook(i)->GetEntryCount(); ++e)
            {
                const TAddressBookEntry* entry = root.GetBook(i)->GetEntry(e);
                if (entry->GetDisplayName().contains(QStringLiteral("Dorn")))
                    return QStringLiteral("%1|%2|%3")
                        .arg(entry->GetDisplayName(), entry->GetPropertyText(QStringLiteral("Mobile Phone")),
                             entry->IsSystemEntry() ? QStringLiteral("linked") : QStringLiteral("own"));
            }
    return QStringLiteral("<none>");
}

TEST(QVUserAddressBook, UsersThePbxAddsRenamesAndRemovesReachTheAddressBook)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_EQ(pbx.command("push Client2UI AddressBookUpdate " + UserUpdateHex(utAdd, "Dan", "Dorn")), "ok");
        ASSERT_TRUE(Eventually([] {
            return OnProgramThread([] {
                       TAddressBookLockGuard lock;
                       return EntryOfEntity(Dan()) != nullptr;
                   })
                .value_or(false);
        }));
        // The user keeps Dan in the local book with a mobile number of his own.
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        EntryOfEntity(Dan())->SetPropertyText("Mobile Phone", "555 0199");
                        TAddressBook& root = AddressBook::Instance();
                        for (int i = 0; i < root.GetBookCount(); ++i)
                            if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
                                return root.GetBook(i)->AddSystemEntry(Dan(), true) != nullptr;
                        return false;
                    }).value_or(false));

        ASSERT_EQ(pbx.command("push Client2UI AddressBookUpdate " + UserUpdateHex(utUpdate, "Daniel", "Dorn")),
                  "ok");
        EXPECT_TRUE(Eventually([] {
            return OnProgramThread([] { return LocalDan(); }).value_or("") == "Daniel Dorn|555 0199|linked";
        })) << OnProgramThread([] { return LocalDan(); }).value_or("").toStdString();

        ASSERT_EQ(pbx.command("push Client2UI AddressBookListUpdate " + UserRemovedHex()), "ok");
        EXPECT_TRUE(Eventually([] {
            return OnProgramThread([] { return LocalDan(); }).value_or("") == "Daniel Dorn|555 0199|own";
        })) << OnProgramThread([] { return LocalDan(); }).value_or("").toStdString();
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        return EntryOfEntity(Dan()) == nullptr;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserAddressBook, TheFileIsLoadedAfterLogOnAndWrittenBackWithTheNewContactAtExit)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    WriteAll(AddressBookPath(), PreparedFile);
    TQVUserRun run;
    run.Script = [] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        EXPECT_EQ(OnProgramThread([] { return LocalNames(); }).value_or(QStringList{"<no answer>"}),
                  QStringList{"Zed Prepared"});
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookLockGuard lock;
                        TAddressBook& root = AddressBook::Instance();
                        for (int i = 0; i < root.GetBookCount(); ++i)
                            if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
                            {
                                TGenericAddressBook* local = root.GetBook(i);
                                local->AppendEntry(local->NewEntry())->SetPropertyText("FullName", "Amy Added");
                                return true;
                            }
                        return false;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    const QByteArray written = ReadAll(AddressBookPath());
    EXPECT_TRUE(written.startsWith("<AddressBook title=\"Address Book\">\n  <Vocabluary>\n")) << written.toStdString();
    EXPECT_TRUE(written.contains(">Zed</")) << written.toStdString();
    EXPECT_TRUE(written.contains(">Amy</"));
    EXPECT_TRUE(written.contains("<Book title=\"Friends\"/>"));
    QProcess xmllint;
    xmllint.start(QStandardPaths::findExecutable("xmllint"), {"--noout", AddressBookPath()});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

TEST(QVUserAddressBook, AFileThatCouldNotBeReadIsAsItWasAfterExit)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    const QByteArray damaged = QByteArray(PreparedFile).left(300);
    WriteAll(AddressBookPath(), damaged);
    std::atomic<int> dialogs{0};
    TQVUserRun run;
    run.Prepare = [&dialogs] {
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
                        TGenericAddressBook* book = root.AddSubBook();
                        book->SetCaption("New");
                        return true;
                    }).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    SetMessageDialogRunner({});
    EXPECT_EQ(dialogs.load(), 1);
    EXPECT_EQ(ReadAll(AddressBookPath()), damaged);
}
