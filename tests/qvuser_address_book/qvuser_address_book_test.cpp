// The client program run in this process, offscreen, against the stand-in
// PBX, with an address book file prepared in the user's roaming settings
// folder: after log-on the address book holds the file's contacts, a contact
// added then is in the file after Exit, and a file the program could not
// read is byte for byte as it was after Exit (one message box told the
// user).

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <string>

#include "AddressBook.h"
#include "AddressBookPersistency.h"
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
