// Loading and saving the user's address book file through the load and save
// threads, checked against the file's bytes and against independent readers
// (xmllint with a schema of the file, a Python reader and editor).

#include "AddressBookPersistency.h"

#include "AddressBookFile.h"
#include "AddressBookPreferences.h"
#include "AddressBookPropertyName.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "SanitizerBuild.h"

#include "qvplatform/termination_signals.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// The macro comes from the build. The folder it names holds the schema and the Python script that
// the tests run.
const QString PersistencyTestData = QString::fromUtf8(QVUSER_ADDRESSBOOK_TESTDATA);

// The file as it is once the last load's write-back ended.
QByteArray PersistencyFileBytes(const QString& path)
{
    // The wait has to come before the open: the write-back runs on the load's own thread, and an
    // earlier read could see the old text or a half-written file.
    FinishAddressBookWriteBack();
    QFile file(path);
    // A file that cannot be opened gives "<missing>", which matches none of the expected texts, so
    // the comparison fails with a readable reason.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the file's content without waiting for a write-back. A test that calls it again after a
// load must first have read the file through PersistencyFileBytes, as the loops below do at the
// end of each round; otherwise the write-back could land on top of the new bytes.
void PersistencyPutFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion leaves this helper but not the calling test, which runs on with the file
    // not prepared.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct TToolRun
{
    // Stays -1 when the tool is missing, times out or crashes, so a test that expects 0 fails in
    // these cases too and prints Output as the reason.
    int ExitCode = -1;
    QByteArray Output;
};

// A program run with a bounded wait.
TToolRun RunTool(const QString& program, const QStringList& arguments)
{
    TToolRun run;
    const QString path = QStandardPaths::findExecutable(program);
    // A missing tool makes the test fail; it is not skipped.
    if (path.isEmpty())
    {
        run.Output = (program + " is not installed").toUtf8();
        return run;
    }
    QProcess process;
    // Error messages land in Output beside the normal text, so a failed check can show them. It
    // also means that a script whose output is parsed as JSON must print nothing to its error
    // stream when it succeeds.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForFinished(60000))
    {
        process.kill();
        // Gives the killed process time to end, so that the QProcess object is not destroyed while
        // its child still runs.
        process.waitForFinished(10000);
        run.Output = "timed out";
        return run;
    }
    // The exit code means nothing after a crash, so a crash is turned into -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = process.readAll();
    return run;
}

TToolRun RunPythonTool(const QStringList& arguments)
{
    // The script's path must be the interpreter's first argument; the caller's arguments follow it
    // and reach the script.
    return RunTool(QStringLiteral("python3"),
                   QStringList{PersistencyTestData + QStringLiteral("/address_book_tool.py")} + arguments);
}

// Notifications may come from the save thread.
class TPersistencyNotifications final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    // Keeps the id alone, in order of arrival; the two message parameters are dropped, so tests
    // can check which notifications came and in what order, but not what they carried.
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FIds.push_back(id);
    }
    // Hands over what was recorded and leaves the list empty, so every call reports just what came
    // since the call before. Tests also use it to throw away the notifications of their
    // preparation.
    std::vector<uint32_t> Take()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return std::exchange(FIds, {});
    }

private:
    std::mutex FMutex;
    std::vector<uint32_t> FIds;
};

// Gives each test its own temporary folder and preferences that point into it, and replaces the
// process-wide notification output and dialog runner with recorders. Both are put back in
// TearDown, because they refer to this object and would otherwise outlive it.
class TAddressBookPersistencyTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        ASSERT_TRUE(FFolder.isValid());
        // Tests hand these preferences to the load and save functions, so the file they work on is
        // the one in the temporary folder.
        FPreferences.AddressBookFileName = FilePath();
        FPreviousOutput = SetUINotificationOutput(&FNotifications);
        // Answers every message box at once with OK and keeps its text. A real dialog would block
        // the test, and the recorded texts let tests count how often the user was told something.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            FDialogs.push_back(text);
            return mrOk;
        });
    }
    void TearDown() override
    {
        // Comes first because the write-back may still be writing into the temporary folder, which
        // goes away with this object.
        FinishAddressBookWriteBack();
        // The guard is kept outside this object, so a test that provoked a failed load must not
        // leave it set for the next one.
        ClearAddressBookFileGuard();
        SetMessageDialogRunner(FPreviousRunner);
        SetUINotificationOutput(FPreviousOutput);
        TAddressBookModelTest::TearDown();
    }
    QString FilePath() const { return FFolder.filePath(QStringLiteral("address_book.xml")); }
    TGenericAddressBook& Directory() { return *FindBuiltIn(QStringLiteral("QV Directory")); }
    // Looks at the direct children only and returns the first with that caption, or null. A deeper
    // book is reached by nesting the calls, as with "Team" inside "Work".
    TGenericAddressBook* SubBook(TGenericAddressBook& parent, const QString& caption)
    {
        for (int i = 0; i < parent.GetBookCount(); ++i)
            if (parent.GetBook(i)->GetDisplayName() == caption)
                return parent.GetBook(i);
        return nullptr;
    }
    // The class id must name a phone property of the entry. The check is an EXPECT because a
    // function that returns a value cannot use ASSERT.
    static TAB_PropertyPhone& Phone(TAddressBookEntry& entry, const QString& classId)
    {
        auto* phone = dynamic_cast<TAB_PropertyPhone*>(entry.GetProperties().FindByClassId(classId));
        EXPECT_NE(phone, nullptr);
        return *phone;
    }

    // A contact with name, company and two phones with country and area,
    // an empty contact, a directory user linked into the local book, and a
    // book of the user's own with a sub-book.
    void BuildSmallBook()
    {
        // Client id 7 is what the file later shows as id="7", both in the directory and in the
        // local book.
        const TQVEntity user = ClientIdToEntity(TClientId{7, 0});
        // The full name is split into its parts when it is set: "Bob Hill" is written as First
        // Name "Bob" and Last Name "Hill", and "Ann Marie Lee" below also gets a Middle Name.
        Directory().AddSystemEntry(user, false)->SetPropertyText("FullName", "Bob Hill");
        TAddressBookEntry* ann = FAnn = Local().AppendEntry(Local().NewEntry());
        ann->SetPropertyText("FullName", "Ann Marie Lee");
        // The ampersand makes the save escape a character; the file must hold "Kovrin &amp; Sons".
        ann->SetPropertyText("Company Name", "Kovrin & Sons");
        TAB_PropertyPhone& business = Phone(*ann, "Business Phone");
        // Number, country and area are kept apart. The file has 333 as the element's text with
        // C="1" and A="22", and the property's text after a load reads "+1 (22) 333".
        business.SetNumber("333");
        business.SetCountry("1");
        business.SetArea("22");
        TAB_PropertyPhone& mobile = Phone(*ann, "Mobile Phone");
        mobile.SetNumber("555 0100");
        mobile.SetCountry("49");
        mobile.SetArea("30");
        Local().AppendEntry(Local().NewEntry());
        // The same user a second time, now as a link. Its entry in the local book is written with
        // the id alone, while the name stays with the directory's entry.
        Local().AddSystemEntry(user, true);
        TGenericAddressBook* work = Root().AddSubBook();
        // "Work" has no entries of its own, so the file shows it without an Entries element,
        // holding just the book "Team".
        work->SetCaption("Work");
        TGenericAddressBook* team = work->AddSubBook();
        team->SetCaption("Team");
        team->AppendEntry(team->NewEntry())->SetPropertyText("FullName", "Cy");
    }

    // The address book's log lines go to the client library.
    TFakeClientLibrary FLibrary;
    // Must be declared after FLibrary: members are built in this order and destroyed in reverse,
    // so the scope ends before the library it refers to.
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    QTemporaryDir FFolder{TestTempRoot() + "/ab-persistency-XXXXXX"};
    // Null until BuildSmallBook ran. Not to be used after a load, which clears the root and the
    // entries in it.
    TAddressBookEntry* FAnn = nullptr;
    TAddressBookPersistencyPreferences FPreferences;
    TPersistencyNotifications FNotifications;
    IUINotificationOutput* FPreviousOutput = nullptr;
    TMessageDialogRunner FPreviousRunner;
    QStringList FDialogs;
};

// The exact bytes expected for BuildSmallBook, indentation included. The vocabulary gives each
// property name a number, also names that no entry uses, such as p10. The numbers do not follow
// the order inside an entry: Ann's middle name is p13 yet stands between p0 and p1. Any change to
// the writer's format or to BuildSmallBook has to be matched here.
const char* const SmallBookFile = "<AddressBook title=\"Address Book\">\n"
                                  "  <Vocabluary>\n"
                                  "    <p0>First Name</p0>\n"
                                  "    <p1>Last Name</p1>\n"
                                  "    <p2>Name Title</p2>\n"
                                  "    <p3>Name Suffix</p3>\n"
                                  "    <p4>Name Nick</p4>\n"
                                  "    <p5>Company Name</p5>\n"
                                  "    <p6>Business Phone</p6>\n"
                                  "    <p7>Mobile Phone</p7>\n"
                                  "    <p8>Home Phone</p8>\n"
                                  "    <p9>SIP Address</p9>\n"
                                  "    <p10>Fax Number</p10>\n"
                                  "    <p11>Email 1</p11>\n"
                                  "    <p12>Email 2</p12>\n"
                                  "    <p13>Middle Name</p13>\n"
                                  "  </Vocabluary>\n"
                                  "  <Book title=\"Address Book\">\n"
                                  "    <Book title=\"QV Directory\">\n"
                                  "      <Entries>\n"
                                  "        <Entry id=\"7\">\n"
                                  "          <p0>Bob</p0>\n"
                                  "          <p1>Hill</p1>\n"
                                  "        </Entry>\n"
                                  "      </Entries>\n"
                                  "    </Book>\n"
                                  "    <Book title=\"Local Address Book\">\n"
                                  "      <Entries>\n"
                                  "        <Entry>\n"
                                  "          <p0>Ann</p0>\n"
                                  "          <p13>Marie</p13>\n"
                                  "          <p1>Lee</p1>\n"
                                  "          <p5>Kovrin &amp; Sons</p5>\n"
                                  "          <p6 C=\"1\" A=\"22\">333</p6>\n"
                                  "          <p7 C=\"49\" A=\"30\">555 0100</p7>\n"
                                  "        </Entry>\n"
                                  "        <Entry id=\"7\"/>\n"
                                  "      </Entries>\n"
                                  "    </Book>\n"
                                  "    <Book title=\"Work\">\n"
                                  "      <Book title=\"Team\">\n"
                                  "        <Entries>\n"
                                  "          <Entry>\n"
                                  "            <p0>Cy</p0>\n"
                                  "          </Entry>\n"
                                  "        </Entries>\n"
                                  "      </Book>\n"
                                  "    </Book>\n"
                                  "  </Book>\n"
                                  "</AddressBook>\n";
} // namespace

TEST_F(TAddressBookPersistencyTest, ASmallBookIsWrittenExactlyAndIndependentReadersAgree)
{
    BuildSmallBook();
    // SaveIfModified also returns true when there is nothing to write, so this makes sure that the
    // next line really asks for a save.
    ASSERT_TRUE(Root().IsModified());
    ASSERT_TRUE(SaveIfModified(FPreferences));
    EXPECT_EQ(PersistencyFileBytes(FilePath()), QByteArray(SmallBookFile));
    EXPECT_FALSE(Root().IsModified());
    // One notification for the whole save, and none of those that belong to a load.
    EXPECT_EQ(FNotifications.Take(), std::vector<uint32_t>{KM_ADDRESS_BOOK_SAVED});

    const TToolRun wellFormed = RunTool("xmllint", {"--noout", FilePath()});
    EXPECT_EQ(wellFormed.ExitCode, 0) << wellFormed.Output.toStdString();
    // The schema checks the structure, which the well-formedness check above says nothing about.
    const TToolRun valid =
        RunTool("xmllint", {"--noout", "--relaxng", PersistencyTestData + "/address_book.rng", FilePath()});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Output.toStdString();

    const TToolRun dump = RunPythonTool({"dump", FilePath()});
    // The checks that follow read this output as JSON, so there is no point in going on without
    // it.
    ASSERT_EQ(dump.ExitCode, 0) << dump.Output.toStdString();
    const QJsonObject file = QJsonDocument::fromJson(dump.Output).object();
    EXPECT_EQ(file["title"].toString(), "Address Book");
    const QJsonObject root = file["book"].toObject();
    // Arrays keep the file's order, so the indexes below also check that the directory comes
    // before the local book and the user's own book comes last.
    const QJsonArray books = root["books"].toArray();
    ASSERT_EQ(books.size(), 3);
    EXPECT_EQ(books[0].toObject()["title"].toString(), "QV Directory");
    EXPECT_EQ(books[1].toObject()["title"].toString(), "Local Address Book");
    EXPECT_EQ(books[2].toObject()["title"].toString(), "Work");
    EXPECT_EQ(books[2].toObject()["books"].toArray()[0].toObject()["title"].toString(), "Team");

    const QJsonArray directory = books[0].toObject()["entries"].toArray();
    ASSERT_EQ(directory.size(), 1);
    EXPECT_EQ(directory[0].toObject()["attributes"].toObject()["id"].toString(), "7");
    const QJsonObject bob = directory[0].toObject()["properties"].toObject();
    // Compared with the model instead of a literal, so the file and the tree are shown to agree.
    // The script reports properties under their vocabulary names, not as p0 or p1.
    EXPECT_EQ(bob["First Name"].toObject()["text"].toString(), Directory().GetEntry(0)->GetPropertyText("First Name"));
    EXPECT_EQ(bob["Last Name"].toObject()["text"].toString(), "Hill");

    const QJsonArray local = books[1].toObject()["entries"].toArray();
    ASSERT_EQ(local.size(), 2); // the empty contact is not written
    const TAddressBookEntry& annModel = *FAnn;
    const QJsonObject ann = local[0].toObject()["properties"].toObject();
    // A contact of the user's own has no id; the linked user further down is the opposite case,
    // with an id and no properties.
    EXPECT_TRUE(local[0].toObject()["attributes"].toObject().isEmpty());
    for (const char* name : {"First Name", "Middle Name", "Last Name", "Company Name"})
        EXPECT_EQ(ann[name].toObject()["text"].toString(), annModel.GetPropertyText(name)) << name;
    const QJsonObject business = ann["Business Phone"].toObject();
    EXPECT_EQ(business["text"].toString(), "333");
    EXPECT_EQ(business["C"].toString(), "1");
    EXPECT_EQ(business["A"].toString(), "22");
    EXPECT_EQ(ann["Mobile Phone"].toObject()["text"].toString(), "555 0100");
    const QJsonObject linked = local[1].toObject();
    EXPECT_EQ(linked["attributes"].toObject()["id"].toString(), "7");
    EXPECT_TRUE(linked["properties"].toObject().isEmpty());
}

TEST_F(TAddressBookPersistencyTest, AFileLoadsAfterLogOnIsWrittenBackAndTakesAnEntryAddedByAnotherProgram)
{
    BuildSmallBook();
    ASSERT_TRUE(SaveIfModified(FPreferences));
    // The script plays the other program. "Pager Number" is not in the saved vocabulary, which
    // ends at p13, so the new name must turn up as p14.
    const TToolRun added =
        RunPythonTool({"add", FilePath(), "Team", "First Name=Dan", "Last Name=Ford", "Pager Number=77"});
    ASSERT_EQ(added.ExitCode, 0) << added.Output.toStdString();
    // Drops the notification of the save above, so that the next check sees the load's alone.
    FNotifications.Take();

    ASSERT_TRUE(SynchronousLoad(FPreferences));
    EXPECT_EQ(FNotifications.Take(),
              (std::vector<uint32_t>{KM_ADDRESS_BOOK_CLOSING, KM_ADDRESS_BOOK_OPENED, KM_ADDRESS_BOOK_CHANGED}));
    EXPECT_TRUE(FDialogs.isEmpty());
    // Filling the tree from the file does not count as a change by the user; otherwise each log-on
    // would be followed by a needless save.
    EXPECT_FALSE(Root().IsModified());
    TGenericAddressBook* team = SubBook(*SubBook(Root(), "Work"), "Team");
    ASSERT_NE(team, nullptr);
    ASSERT_EQ(team->GetEntryCount(), 2);
    QStringList names;
    for (int i = 0; i < team->GetEntryCount(); ++i)
        names << team->GetEntry(i)->GetDisplayName();
    // Sorted because the place of the added entry among the others is not what is checked here.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Cy", "Dan Ford"}));
    // Ann and the linked user. The empty contact was left out of the file, so it is gone after the
    // load.
    EXPECT_EQ(Local().GetEntryCount(), 2);
    EXPECT_EQ(Local().GetEntry(0)->GetPropertyText("Business Phone"), "+1 (22) 333");
    // The load wrote the document back the way this program writes it.
    const QByteArray written = PersistencyFileBytes(FilePath());
    EXPECT_TRUE(written.startsWith("<AddressBook title=\"Address Book\">\n  <Vocabluary>\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("    <p14>Pager Number</p14>\n"));

    // Model to file to model: nothing changes and nothing is written.
    ASSERT_TRUE(SaveIfModified(FPreferences));
    // The return value alone cannot tell a save from no save; the absence of KM_ADDRESS_BOOK_SAVED
    // shows that none ran.
    EXPECT_TRUE(FNotifications.Take().empty());
    // Deleting an entry must mark the root as modified just as adding one does. The reload below
    // proves that the deletion reached the file, since one of the two entries is left.
    team->DeleteItem(team->GetEntry(0));
    ASSERT_TRUE(SaveIfModified(FPreferences));
    ASSERT_TRUE(SynchronousLoad(FPreferences));
    EXPECT_EQ(SubBook(*SubBook(Root(), "Work"), "Team")->GetEntryCount(), 1);
}

TEST_F(TAddressBookPersistencyTest, NoFileGivesTheBuiltInBooksAndTheFirstSaveWritesIt)
{
    // Fills the tree without saving it, so that the load has something to clear even though there
    // is no file to read.
    BuildSmallBook();
    // False, yet without a dialog: a missing file is an ordinary first start, not a failed read,
    // and it does not stop the save further down.
    EXPECT_FALSE(SynchronousLoad(FPreferences));
    EXPECT_TRUE(FDialogs.isEmpty());
    // The built-in books alone; "Work" from the tree before the load is gone.
    EXPECT_EQ(Root().GetBookCount(), 4);
    EXPECT_EQ(Local().GetEntryCount(), 0);
    EXPECT_FALSE(QFile::exists(FilePath()));
    Local().AppendEntry(Local().NewEntry())->SetPropertyText("FullName", "Eve");
    ASSERT_TRUE(SaveIfModified(FPreferences));
    EXPECT_TRUE(PersistencyFileBytes(FilePath()).contains("<p0>Eve</p0>"));
}

// Files that exist but are no address book the program could read whole.
TEST_F(TAddressBookPersistencyTest, AFileThatCouldNotBeReadIsNeverOverwritten)
{
    // The nesting cases are built from the limits themselves. One has exactly one book more than
    // AddressBookMaxBookNesting allows; in the last, the x elements alone reach
    // AddressBookMaxElementDepth and the two elements around them go past it. The case with
    // 200,000 books goes far beyond the limit and would need as many stack frames in code that
    // recurses once per level.
    const struct
    {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"not well-formed", "<AddressBook title=\"Address Book\"><Book title=\"Address Book\">"},
        {"another document", "<Contacts><Book title=\"Address Book\"/></Contacts>\n"},
        {"books nested too deep", "<AddressBook title=\"Address Book\">" +
                                      QByteArray("<Book title=\"b\">").repeated(AddressBookMaxBookNesting + 1) +
                                      QByteArray("</Book>").repeated(AddressBookMaxBookNesting + 1) +
                                      "</AddressBook>\n"},
        {"200,000 books nested", "<AddressBook title=\"Address Book\">" + QByteArray("<Book title=\"b\">").repeated(200000) +
                                     QByteArray("</Book>").repeated(200000) + "</AddressBook>\n"},
        {"elements nested too deep", "<AddressBook title=\"Address Book\"><Book title=\"Address Book\">" +
                                         QByteArray("<x>").repeated(AddressBookMaxElementDepth) +
                                         QByteArray("</x>").repeated(AddressBookMaxElementDepth) +
                                         "</Book></AddressBook>\n"},
    };
    for (const auto& unreadable : cases)
    {
        SCOPED_TRACE(unreadable.Name);
        PersistencyPutFile(FilePath(), unreadable.Bytes);
        FDialogs.clear();
        EXPECT_FALSE(SynchronousLoad(FPreferences));
        // One message per failed load, and it names the file, so the user knows which one to mend.
        EXPECT_EQ(FDialogs.size(), 1);
        EXPECT_TRUE(FDialogs.value(0).contains(FilePath())) << FDialogs.value(0).toStdString();
        EXPECT_EQ(GuardedAddressBookFile(), FilePath());
        // The built-in books are there even after a failed load, so the address book can still be
        // used.
        EXPECT_EQ(Root().GetBookCount(), 4);

        // Without a change SaveIfModified would return true with nothing to write, and the refusal
        // would not be tested.
        Local().AppendEntry(Local().NewEntry())->SetPropertyText("FullName", "Eve");
        EXPECT_FALSE(SaveIfModified(FPreferences));
        EXPECT_FALSE(SynchronousSave(FilePath()));
        // Returns nothing to check; that it left the file alone shows in the comparison of the
        // bytes below.
        SaveAsync(FPreferences);
        EXPECT_EQ(PersistencyFileBytes(FilePath()), unreadable.Bytes);
        // Still the one from the load: the refused saves add no message of their own.
        EXPECT_EQ(FDialogs.size(), 1);
    }
    // Choosing the file again lets the address book replace it.
    ClearAddressBookFileGuard();
    // Eve was added in the last round and never saved, so the root is still modified and this save
    // has something to write.
    EXPECT_TRUE(SaveIfModified(FPreferences));
    EXPECT_TRUE(PersistencyFileBytes(FilePath()).contains("<p0>Eve</p0>"));
}

// A termination signal while a large book loads: the load ends at once,
// nothing is written over the file, and no dialog holds up the end.
TEST_F(TAddressBookPersistencyTest, ATerminationSignalStopsALargeBooksLoadAtOnceAndTheFileIsKept)
{
    QByteArray bytes = "<AddressBook title=\"Address Book\">\n  <Vocabluary><p0>First Name</p0></Vocabluary>\n"
                       "  <Book title=\"Address Book\">\n    <Book title=\"Local Address Book\">\n      <Entries>\n";
    // Runs until the text has 8 MB, whatever number of entries that takes; i just makes the names
    // differ. The size makes the parse long enough for the signal to arrive during it.
    for (int i = 0; bytes.size() < 8 * 1024 * 1024; ++i)
        bytes += "        <Entry><p0>Contact number " + QByteArray::number(i) + "</p0></Entry>\n";
    bytes += "      </Entries>\n    </Book>\n  </Book>\n</AddressBook>\n";
    PersistencyPutFile(FilePath(), bytes);

    // The signal goes once the load has read the file, as it parses.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set after the file was written, since a watch needs an existing file. It reports reads, so
    // the event comes when the load starts to read.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(FilePath()).constData(), IN_ACCESS), 0);
    // Must be open before the signal is sent: by default SIGTERM would end the test program
    // itself.
    ASSERT_GE(QvOpenTerminationSignals(), 0);
    // Keeps its zero value when the signal was never sent, which the check after the load looks
    // for.
    std::chrono::steady_clock::time_point signalledAt{};
    // No ASSERT may stand between here and the join: leaving the function with the thread still
    // joinable would end the whole program.
    std::thread signaller([&] {
        pollfd ready{watch, POLLIN, 0};
        // The wait is bounded, so the join below returns even if the file is never read.
        if (poll(&ready, 1, 60000) == 1)
        {
            // Taken before the signal is sent, so the measured time includes its delivery.
            signalledAt = std::chrono::steady_clock::now();
            kill(getpid(), SIGTERM);
        }
    });
    FDialogs.clear();
    const bool loaded = SynchronousLoad(FPreferences);
    const auto endedAt = std::chrono::steady_clock::now();
    // Also makes it valid to read signalledAt here, which the other thread wrote without a lock.
    signaller.join();
    ::close(watch);
    // Takes the signal off the pending count, so that no later load in this program sees the end
    // as requested.
    EXPECT_EQ(QvTakeTerminationSignals(), 1);
    QvCloseTerminationSignals();

    EXPECT_FALSE(loaded);
    // Without a signal the difference below would be measured from the clock's zero point and say
    // nothing about the load.
    ASSERT_NE(signalledAt, std::chrono::steady_clock::time_point{});
    // The second is the program's (its own end-to-end test holds it to
    // that); under a sanitizer the parse of the 8 MB that the signal
    // interrupts runs several times slower on a busy machine.
#if QV_SANITIZER_BUILD
    constexpr auto bound = std::chrono::seconds(5);
#else
    constexpr auto bound = std::chrono::seconds(1);
#endif
    EXPECT_LT(endedAt - signalledAt, bound);
    EXPECT_TRUE(FDialogs.isEmpty());
    // A cancelled load guards the file as a failed one does, because the tree may hold just a part
    // of it; saving that part would lose the rest.
    EXPECT_EQ(GuardedAddressBookFile(), FilePath());
    // The end's save leaves the file as it was.
    EXPECT_FALSE(SaveIfModified(FPreferences));
    EXPECT_EQ(PersistencyFileBytes(FilePath()), bytes);
    EXPECT_TRUE(FDialogs.isEmpty());
}

// The load returns once the book is filled and writes the file back
// meanwhile; a save asked at once, on any path, waits for that write-back,
// so the file ends with the change and not with the file as it was read.
TEST_F(TAddressBookPersistencyTest, ASaveRightAfterTheLoadWaitsForItsWriteBackAndKeepsTheChange)
{
    // On one line, unlike the write-back; a large element no book reads
    // makes the write-back take far longer than a save, which drops it.
    QByteArray bytes = "<AddressBook title=\"Address Book\"><Vocabluary><p0>First Name</p0></Vocabluary>"
                       "<Book title=\"Address Book\"><Book title=\"Local Address Book\"><Entries>";
    // Numbered 0 to 99, so finding "Contact 99" later shows that the last entry was kept as well.
    for (int i = 0; i < 100; ++i)
        bytes += "<Entry><p0>Contact " + QByteArray::number(i) + "</p0></Entry>";
    bytes += "</Entries></Book><Notes>";
    // 200,000 times 36 bytes, about 7 MB. The write-back has to write them because it writes the
    // document as it was read; a save builds its document from the tree, where they do not exist.
    for (int i = 0; i < 200000; ++i)
        bytes += "<Note>kept by another program</Note>";
    bytes += "</Notes></Book></AddressBook>";
    const struct
    {
        const char* What;
        std::function<void(TAddressBookPersistencyPreferences&)> Save;
    } saves[] = {
        {"at log-off", [](TAddressBookPersistencyPreferences& preferences) { EXPECT_TRUE(SaveIfModified(preferences)); }},
        {"asked by the settings", [](TAddressBookPersistencyPreferences& preferences) {
             // Writes whether or not the root was modified, unlike the other two ways.
             EXPECT_TRUE(SynchronousSave(preferences.AddressBookFileName));
         }},
        {"by the address book window", [](TAddressBookPersistencyPreferences& preferences) {
             SaveAsync(preferences);
             // At most 400 times 50 ms, so 20 seconds; a save that still runs then fails the check
             // below instead of hanging the test.
             for (int check = 0; check < 400 && RunningAddressBookSaves() > 0; ++check)
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
             EXPECT_EQ(RunningAddressBookSaves(), 0);
         }},
    };
    for (const auto& save : saves)
    {
        SCOPED_TRACE(save.What);
        // Each round needs the long text again, because the save of the round before left a file
        // without the notes.
        PersistencyPutFile(FilePath(), bytes);
        ASSERT_TRUE(SynchronousLoad(FPreferences));
        ASSERT_EQ(Local().GetEntryCount(), 100);
        TAddressBookEntry* added = Local().AppendEntry(Local().NewEntry());
        added->SetPropertyText(QStringLiteral("First Name"), QStringLiteral("Zoe"));
        // Nothing waits between the load and this call on purpose: the save itself has to wait.
        // Were it to write first, the write-back would follow and put back the file without Zoe.
        save.Save(FPreferences);
        const QByteArray written = PersistencyFileBytes(FilePath());
        EXPECT_TRUE(written.contains("<p0>Zoe</p0>"));
        EXPECT_TRUE(written.contains("<p0>Contact 99</p0>"));
        EXPECT_FALSE(Root().IsModified());
    }
    // Nothing changed after a load: what is on disk once the write-back
    // ended is the text the program writes.
    PersistencyPutFile(FilePath(), bytes);
    ASSERT_TRUE(SynchronousLoad(FPreferences));
    FinishAddressBookWriteBack();
    QDomDocument read;
    ASSERT_TRUE(read.setContent(bytes));
    // The expected text is the original parsed and written again with an indent of 2, by the
    // function that the program uses. This shows that the write-back happened and kept the notes,
    // while the format itself is checked against literal text in other tests.
    EXPECT_EQ(PersistencyFileBytes(FilePath()), DocumentText(read, 2).toUtf8());
}

// The window shows before the log-on's last steps, and an exit then ends
// the program before the state's save: the end of the address book's use
// saves what the user changed since the load, after the write-back.
TEST_F(TAddressBookPersistencyTest, TheEndOfTheBooksUseSavesAChangeNoLogOffSaveTook)
{
    QByteArray bytes = "<AddressBook title=\"Address Book\"><Vocabluary><p0>First Name</p0></Vocabluary>"
                       "<Book title=\"Address Book\"><Book title=\"Local Address Book\"><Entries>"
                       "<Entry><p0>Kept</p0></Entry></Entries></Book><Notes>";
    for (int i = 0; i < 200000; ++i)
        bytes += "<Note>kept by another program</Note>";
    bytes += "</Notes></Book></AddressBook>";
    PersistencyPutFile(FilePath(), bytes);
    ASSERT_TRUE(SynchronousLoad(FPreferences));
    Local().AppendEntry(Local().NewEntry())->SetPropertyText(QStringLiteral("First Name"), QStringLiteral("Zoe"));
    // No save ran since the load, so the call goes through to SaveIfModified and finds Zoe's entry
    // to write.
    EXPECT_TRUE(SaveIfNotSavedSinceLoad(FPreferences));
    QByteArray written = PersistencyFileBytes(FilePath());
    EXPECT_TRUE(written.contains("<p0>Zoe</p0>"));
    EXPECT_TRUE(written.contains("<p0>Kept</p0>"));
    // The write-back keeps the notes and a save drops them, so their absence proves that the save
    // wrote last.
    EXPECT_FALSE(written.contains("kept by another program"));
    EXPECT_FALSE(Root().IsModified());
    EXPECT_TRUE(FDialogs.isEmpty());
}

TEST_F(TAddressBookPersistencyTest, AFailedSaveIsTriedAgainByTheNextSave)
{
    // The folder "later" does not exist yet, so the file cannot be created and the write fails
    // until the folder is made below.
    FPreferences.AddressBookFileName = FFolder.filePath("later/address_book.xml");
    Local().AppendEntry(Local().NewEntry())->SetPropertyText("FullName", "Eve");
    FDialogs.clear();
    EXPECT_FALSE(SaveIfModified(FPreferences)); // ten attempts: the folder is missing
    // The notification announces the end of a save even when it failed, and once for the whole
    // save, not once per attempt.
    EXPECT_EQ(FNotifications.Take(), std::vector<uint32_t>{KM_ADDRESS_BOOK_SAVED});
    // The user is told what was not saved, once for the failure.
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].contains(FPreferences.AddressBookFileName)) << FDialogs[0].toStdString();
    // Nothing changed since the first failure, so this fails only because the failed save is
    // remembered and tried again. The user is not told a second time.
    EXPECT_FALSE(SaveIfModified(FPreferences));
    EXPECT_EQ(FDialogs.size(), 1);
    ASSERT_TRUE(QDir(FFolder.path()).mkdir("later"));
    EXPECT_TRUE(SaveIfModified(FPreferences));
    EXPECT_TRUE(PersistencyFileBytes(FPreferences.AddressBookFileName).contains("<p0>Eve</p0>"));
    // One from the failed retry and one from the save that succeeded.
    EXPECT_EQ(FNotifications.Take(), (std::vector<uint32_t>{KM_ADDRESS_BOOK_SAVED, KM_ADDRESS_BOOK_SAVED}));
    EXPECT_TRUE(SaveIfModified(FPreferences));
    // The success also ended the retrying: with nothing changed, no further save runs.
    EXPECT_TRUE(FNotifications.Take().empty());
    EXPECT_EQ(FDialogs.size(), 1);
}

TEST_F(TAddressBookPersistencyTest, AUserBookNamedLikeTheBuddiesBookKeepsItsEntries)
{
    PersistencyPutFile(FilePath(), "<AddressBook title=\"Address Book\">\n"
                                   "  <Vocabluary><p0>First Name</p0></Vocabluary>\n"
                                   "  <Book title=\"Address Book\">\n"
                                   "    <Book title=\"Buddies\"><Entries><Entry><p0>Gil</p0></Entry></Entries></Book>\n"
                                   "    <Book title=\"Speed Dial\"><Entries><Entry><p0>Hal</p0></Entry></Entries></Book>\n"
                                   "  </Book>\n"
                                   "</AddressBook>\n");
    ASSERT_TRUE(SynchronousLoad(FPreferences));
    // The entries from the file must not end up in the built-in books of the same name.
    EXPECT_EQ(BuddyBook()->GetEntryCount(), 0);
    EXPECT_EQ(SpeedDialBook()->GetEntryCount(), 0);
    // A loaded book whose title is that of a built-in one gets an apostrophe appended, so
    // "Buddies" in the file becomes "Buddies'" in the tree, and both can stand side by side.
    TGenericAddressBook* buddies = SubBook(Root(), "Buddies'");
    TGenericAddressBook* speedDial = SubBook(Root(), "Speed Dial'");
    ASSERT_NE(buddies, nullptr);
    ASSERT_NE(speedDial, nullptr);
    EXPECT_EQ(buddies->GetEntry(0)->GetDisplayName(), "Gil");
    EXPECT_EQ(speedDial->GetEntry(0)->GetDisplayName(), "Hal");
    // Gives the save something to write, so that the new titles can be looked for in the file.
    Local().AppendEntry(Local().NewEntry())->SetPropertyText("FullName", "Eve");
    ASSERT_TRUE(SaveIfModified(FPreferences));
    const QByteArray written = PersistencyFileBytes(FilePath());
    EXPECT_TRUE(written.contains("<Book title=\"Buddies'\">")) << written.toStdString();
    EXPECT_TRUE(written.contains("<p0>Gil</p0>"));
}

TEST_F(TAddressBookPersistencyTest, AnAsynchronousSaveWritesTheChangesAndShutDownWaitsForIt)
{
    BuildSmallBook();
    // Returns without waiting for the write, so the checks below have to wait until no save is
    // counted as running.
    SaveAsync(FPreferences);
    // Module shut-down waits for running saves; the test waits the same way.
    for (int check = 0; check < 400 && RunningAddressBookSaves() > 0; ++check)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(RunningAddressBookSaves(), 0);
    // The same bytes as from the synchronous save: both ways build the same document.
    EXPECT_EQ(PersistencyFileBytes(FilePath()), QByteArray(SmallBookFile));
    EXPECT_FALSE(Root().IsModified());
    SaveAsync(FPreferences); // nothing changed: no save starts
    // Checked at once, without a wait: a save that had started would still be counted here.
    EXPECT_EQ(RunningAddressBookSaves(), 0);
}

TEST_F(TAddressBookPersistencyTest, TheSameDocumentAlwaysGivesTheSameBytes)
{
    QDomDocument document;
    QDomElement root = document.createElement("AddressBook");
    document.appendChild(root);
    QDomElement phone = document.createElement("p6");
    root.appendChild(phone);
    // Set in mixed order, yet expected as title, id, C, B, A, so the order in the file does not
    // depend on how the attributes were added. The value holds the characters that need care: a
    // parser turns a plain line break or tab inside an attribute into a space, so they must be
    // written as &#xd;, &#xa; and &#x9;.
    for (const char* name : {"A", "title", "C", "id", "B"})
        phone.setAttribute(name, QString::fromLatin1(name) + "\"<&\r\n\t]]>");
    // In text the quotes stay as they are, but the carriage return is still written as &#xd;,
    // since a parser would read a plain one as a line feed. The element stays on one line, because
    // added indentation would become part of its text.
    phone.appendChild(document.createTextNode("1 \"2\" ]]> \r"));
    root.appendChild(document.createComment(" kept "));
    // Called directly, without a book, so the result depends on the writer alone.
    ASSERT_TRUE(SaveDocument(document, FilePath()));
    EXPECT_EQ(PersistencyFileBytes(FilePath()),
              QByteArray("<AddressBook>\n"
                         "  <p6 title=\"title&quot;&lt;&amp;&#xd;&#xa;&#x9;]]&gt;\" id=\"id&quot;&lt;&amp;&#xd;&#xa;&#x9;]]&gt;\""
                         " C=\"C&quot;&lt;&amp;&#xd;&#xa;&#x9;]]&gt;\" B=\"B&quot;&lt;&amp;&#xd;&#xa;&#x9;]]&gt;\""
                         " A=\"A&quot;&lt;&amp;&#xd;&#xa;&#x9;]]&gt;\">1 \"2\" ]]&gt; &#xd;</p6>\n"
                         "  <!-- kept -->\n"
                         "</AddressBook>\n"));
    QDomDocument read;
    ASSERT_TRUE(read.setContent(PersistencyFileBytes(FilePath())));
    // The way back: reading the file again must give the value as it was set, control characters
    // included.
    EXPECT_EQ(read.documentElement().firstChildElement("p6").attribute("C"), "C\"<&\r\n\t]]>");
}

TEST_F(TAddressBookPersistencyTest, AFileWithADeclarationAndACommentBeforeItsRootLoadsWhole)
{
    PersistencyPutFile(FilePath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!-- kept by a sync tool -->\n"
                                   "<AddressBook title=\"Address Book\">\n"
                                   "  <Vocabluary><p0>First Name</p0></Vocabluary>\n"
                                   "  <Book title=\"Address Book\">\n"
                                   "    <Book title=\"Local Address Book\"><Entries><Entry><p0>Ivy</p0></Entry></Entries></Book>\n"
                                   "  </Book>\n"
                                   "</AddressBook>\n");
    // The root element is not the first node of this document, so the load has to look past the
    // comment to find it.
    ASSERT_TRUE(SynchronousLoad(FPreferences));
    ASSERT_EQ(Local().GetEntryCount(), 1);
    EXPECT_EQ(Local().GetEntry(0)->GetDisplayName(), "Ivy");
    // Written back without the declaration.
    const QByteArray written = PersistencyFileBytes(FilePath());
    // The comment stays and keeps its place before the root, because the write-back starts from
    // the document as it was read.
    EXPECT_TRUE(written.startsWith("<!-- kept by a sync tool -->\n<AddressBook title=\"Address Book\">\n"))
        << written.toStdString();
}
