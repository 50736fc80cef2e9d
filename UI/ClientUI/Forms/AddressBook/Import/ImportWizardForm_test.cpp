// The import wizard, offscreen, driven through its buttons: the file page's
// checks, the mapping page, the duplicates policies, skipped and failing
// records, stopping a running import, the one wizard of the process and a
// book that goes away.

#include "ImportWizardForm.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "MappingSetup.h"
#include "MessageDialogs.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
// A picture shows something when no colour covers nearly all of it.
bool ImportGrabShowsSomething(QWidget& widget, const QString& name)
{
    // The grab is saved under artifacts in the working directory before it is judged, so a failing
    // check still leaves its picture to look at.
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral("artifacts"));
    image.save(QStringLiteral("artifacts/") + name, "PNG");
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The commonest colour is normally the background, so its share tells an empty window from a
    // drawn one.
    int most = 0;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);
    // In a 400 by 300 grab, 120000 pixels, the commonest colour must cover fewer than 117600. At
    // least three colours are needed too, so a null or single-coloured image fails.
    return counts.size() >= 3 && most < image.width() * image.height() * 98 / 100;
}

// A message dialog that the code under test asked for, recorded instead of shown.
struct TImportDialogSeen
{
    QString Text;
    TMsgDlgType Kind;
};

// Runs each test on the base fixture's address book with message dialogs intercepted. The wizard's
// widgets are private, so the helpers reach them by object name, and the pages are driven through
// the wizard's own button handlers.
class TImportWizardTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        // No real dialog opens, so nothing waits for a user. The text is recorded first, then
        // Answer picks the button; with no Answer set the dialog counts as closed with OK.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType kind, TMsgDlgButtons) {
            Dialogs.push_back({text, kind});
            return Answer ? Answer(text) : mrOk;
        });
    }
    void TearDown() override
    {
        // A test may end with its wizard still open. It is deleted at once, before the base takes
        // down the address book that the wizard points into, and while its dialogs would still
        // reach the recording runner.
        if (TImportWizardForm* wizard = TImportWizardForm::Instance())
            delete wizard;
        // The runner captures this fixture, so it must not stay installed once the fixture is
        // gone.
        SetMessageDialogRunner(FPreviousRunner);
        TAddressBookModelTest::TearDown();
    }

    // Writes the bytes unchanged, so the tests control line ends and quoting. The file is closed
    // on return, before the wizard opens it; a second call with the same name overwrites the first
    // file.
    QString File(const QByteArray& bytes, const QString& name = QStringLiteral("contacts.csv"))
    {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Finds a widget or action by type and object name. A miss is reported with its name before
    // the null is returned.
    template <class T>
    T* Find(const char* name) const
    {
        T* found = Wizard->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TMappingSetup* Frame() const { return Wizard->findChild<TMappingSetup*>(QStringLiteral("MappingSetup")); }
    // A failed ASSERT leaves only this helper, not the test that called it; the same holds for
    // ToMapping and RunImport. That is why tests check the page again where it matters.
    void Open(TGenericAddressBook& book)
    {
        Wizard = OpenImportWizard(book, nullptr);
        ASSERT_NE(Wizard, nullptr);
    }
    // Source type, then the file with the policy; on the mapping page when
    // the file opened.
    void ToMapping(const QString& path, const char* policy = "rbAllow")
    {
        // Expects a wizard still on the source type page, with CSV already selected, since nothing
        // here chooses it.
        Wizard->bNextClick();
        ASSERT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
        Find<QLineEdit>("eFileName")->setText(path);
        Find<QRadioButton>(policy)->setChecked(true);
        // A real click, unlike the direct handler calls elsewhere, so it also proves that Next was
        // enabled by the file name: a disabled button would ignore it.
        QTest::mouseClick(Find<QPushButton>("bNext"), Qt::LeftButton);
    }
    // The row is the property number from the table below, and column 1 holds the source
    // expression.
    void SetExpression(int property, const QString& expression)
    {
        Frame()->sgMap->item(property, 1)->setText(expression);
    }
    // Ready page, then the import until the result page.
    void RunImport()
    {
        // Works from either page, so a test may first step to the ready page itself to look at the
        // policy text.
        if (Wizard->CurrentPage() == TImportWizardForm::pgMapping)
            Wizard->bNextClick();
        ASSERT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgReady);
        Wizard->bNextClick();
        // Waiting this way keeps processing events, which the worker's progress and completion
        // need in order to reach the wizard on this thread.
        ASSERT_TRUE(QTest::qWaitFor([this]() { return Wizard->CurrentPage() == TImportWizardForm::pgSuccess; },
                                    30000));
    }
    QString Result() const { return Find<QLabel>("lResult")->text(); }
    // Looks only at the last name; null when no entry has it.
    TAddressBookEntry* Entry(TGenericAddressBook& book, const char* last) const
    {
        return FindEntryByName(book, 0, QStringLiteral("Last Name"), true, QLatin1String(last), QString(), false);
    }

    QTemporaryDir Dir;
    // Becomes null when the wizard frees itself, which is how the tests see that it has closed.
    QPointer<TImportWizardForm> Wizard;
    // In the order asked, so back() is the latest.
    std::vector<TImportDialogSeen> Dialogs;
    // Gets the dialog's text and returns the button pressed. It runs inside the wizard's handler,
    // before that handler goes on.
    std::function<int(const QString&)> Answer;
    TMessageDialogRunner FPreviousRunner;
};

// Property rows: First 0, Middle 1, Last 2, Full Name 3, Company 4, Business
// 5, Mobile 6, Home 7, SIP 8, Fax 9, E-mail 10, E-mail 2 11.

TEST_F(TImportWizardTest, ImportsTheMappedFieldsAndSkipsDuplicates)
{
    // The same name as the first record of the file, which makes that record the duplicate.
    TAddressBookEntry* existing = Local().AppendEntry(Local().NewEntry());
    existing->SetPropertyText("First Name", "Ann");
    existing->SetPropertyText("Last Name", "Lee");
    Open(Local());
    EXPECT_EQ(Wizard->windowTitle(), QStringLiteral("Local Address Book Import"));
    EXPECT_EQ(Find<QLabel>("lTitle")->text(), QStringLiteral("Select source type"));
    EXPECT_FALSE(Find<QRadioButton>("rbLDAP")->isEnabled());
    // The quoted comma must stay inside the first name. Work Phone and Mail match no property
    // name, so they are left for the test to map.
    ToMapping(File("First,Last,Work Phone,Mail\r\nAnn,Lee,555-0100,ann@x\r\n\"Bo, Jr\",Hill,555-0200,bo@x\r\n"),
              "rbSkip");
    ASSERT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
    // Fields named like a property are mapped at once.
    EXPECT_EQ(Frame()->sgMap->item(0, 1)->text(), QStringLiteral("<First>"));
    EXPECT_EQ(Frame()->sgMap->item(2, 1)->text(), QStringLiteral("<Last>"));
    // Takes seven digits, not seven characters: 555-0200 becomes 5550200, whereas counting the
    // dash would lose the last digit.
    SetExpression(5, QStringLiteral("_leftn(<Work Phone>,7)"));
    SetExpression(10, QStringLiteral("<Mail>"));
    Wizard->bNextClick();
    EXPECT_EQ(Find<QLabel>("lPolicy")->text(), QStringLiteral("Duplicated entries will be skipped"));
    RunImport();
    // The skipped duplicate is not counted: two records were read and one was added.
    EXPECT_EQ(Result(), QStringLiteral("1 entries were successfully imported into \"Local Address Book\""));
    EXPECT_FALSE(Find<QPushButton>("bCancel")->isVisible());
    EXPECT_EQ(Find<QPushButton>("bNext")->text(), QStringLiteral("&Finish"));
    ASSERT_EQ(Local().GetEntryCount(), 2);
    TAddressBookEntry* hill = Entry(Local(), "Hill");
    ASSERT_NE(hill, nullptr);
    EXPECT_EQ(hill->GetPropertyText("First Name"), QStringLiteral("Bo, Jr"));
    EXPECT_EQ(hill->GetPropertyText("Business Phone"), QStringLiteral("5550200"));
    EXPECT_EQ(hill->GetPropertyText("Email 1"), QStringLiteral("bo@x"));
    // Skipping leaves the existing entry as it was; the phone of the duplicate record is not
    // merged into it.
    EXPECT_EQ(existing->GetPropertyText("Business Phone"), QString());
    EXPECT_TRUE(ImportGrabShowsSomething(*Wizard, QStringLiteral("import_wizard_result.png")));
    Wizard->bNextClick();
    // The wizard goes away only once events are processed, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(QTest::qWaitFor([this]() { return Wizard.isNull(); }, 5000));
    EXPECT_EQ(TImportWizardForm::Instance(), nullptr);
}

TEST_F(TImportWizardTest, FilePageRefusesMissingAndAsksAboutBinaryFiles)
{
    Open(Local());
    Wizard->bNextClick();
    EXPECT_FALSE(Find<QPushButton>("bNext")->isEnabled());
    const QString missing = Dir.filePath(QStringLiteral("nope.csv"));
    // Any text enables Next; whether the file exists is checked only when Next is pressed.
    Find<QLineEdit>("eFileName")->setText(missing);
    EXPECT_TRUE(Find<QPushButton>("bNext")->isEnabled());
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("File \"%1\" does not exist").arg(missing));
    EXPECT_EQ(Dialogs[0].Kind, mtError);

    // 300 control characters, with no text or separators, bring up the question about the content.
    const QString binary = File(QByteArray(300, '\x02'), QStringLiteral("b.csv"));
    Find<QLineEdit>("eFileName")->setText(binary);
    Answer = [](const QString&) { return mrNo; };
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
    EXPECT_EQ(Dialogs.back().Text,
              QStringLiteral("File %1 does not look like containing comma-separated text.\r\n\r\nDo you want to "
                             "continue import?")
                  .arg(binary));
    // The same file again: the refusal was not final, and Yes goes on to the mapping page.
    Answer = [](const QString&) { return mrYes; };
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
}

TEST_F(TImportWizardTest, MappingPageChecksTheExpressions)
{
    Open(Local());
    // Neither field is named like a property, so nothing is mapped on arrival and the first Next
    // is refused.
    ToMapping(File("Given,Family\r\nAnn,Lee\r\n"));
    ASSERT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
    EXPECT_EQ(Dialogs.back().Text, QStringLiteral("Please define at least one property source."));
    SetExpression(0, QStringLiteral("_left(<Given>"));
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
    EXPECT_EQ(Dialogs.back().Text, QStringLiteral("Syntax error in the source expression\r\nfor \"_left(<Given>\" : "
                                                  "Closing bracket \")\" missing"));
    // Sample data from the menu; Back leaves it.
    SetExpression(0, QStringLiteral("_upper(<Given>)"));
    QMenu* menu = Find<QMenu>("pmMapping");
    // The menu is never popped up here, so the signal is sent by hand; its handler brings the
    // actions' states up to date.
    emit menu->aboutToShow();
    // Stepping through records is offered only in sample mode.
    EXPECT_FALSE(Find<QAction>("miNextRecord")->isEnabled());
    Find<QAction>("miSampleData")->trigger();
    ASSERT_TRUE(Frame()->InSampleMode());
    emit menu->aboutToShow();
    EXPECT_TRUE(Find<QAction>("miSampleData")->isChecked());
    EXPECT_TRUE(Find<QAction>("miNextRecord")->isEnabled());
    // The expression applied to the first record, where Given is Ann.
    EXPECT_EQ(Frame()->DisplayText(0), QStringLiteral("ANN"));
    EXPECT_TRUE(ImportGrabShowsSomething(*Wizard, QStringLiteral("import_wizard_sample.png")));
    Wizard->bBackClick();
    EXPECT_FALSE(Frame()->InSampleMode());
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
}

TEST_F(TImportWizardTest, HeaderOnlyFileImportsNothing)
{
    Open(Local());
    // Both fields map themselves, so the mapping page lets the wizard through although there are
    // no records.
    ToMapping(File("First,Last\r\n"));
    RunImport();
    EXPECT_EQ(Result(), QStringLiteral("There are no entries to import into \"Local Address Book\""));
    EXPECT_EQ(Local().GetEntryCount(), 0);
}

// Two entries match the one record: a linked system entry and a plain one whose name differs only
// in case. Only the plain one may be replaced.
TEST_F(TImportWizardTest, ReplaceKeepsALinkedSystemEntry)
{
    UserClientInfo info{};
    info.First_Name = const_cast<char*>("Ann");
    info.Last_Name = const_cast<char*>("Lee");
    info.BusinessPhone = const_cast<char*>("100");
    const TQVEntity ann = ClientIdToEntity(IdOfDbId(DB_ID{1, 7}));
    MergeDirectoryUser(ann, info, false);
    Local().AddSystemEntry(ann, true);
    TAddressBookEntry* plain = Local().AppendEntry(Local().NewEntry());
    plain->SetPropertyText("First Name", "ann");
    plain->SetPropertyText("Last Name", "LEE");
    Open(Local());
    ToMapping(File("First,Last,Mobile\r\nAnn,Lee,0170\r\n"), "rbReplace");
    Wizard->bNextClick();
    EXPECT_EQ(Find<QLabel>("lPolicy")->text(), QStringLiteral("Duplicated entries will be replaced with items imported"));
    RunImport();
    // Still two: the imported entry took the place of the plain one and the link stayed.
    ASSERT_EQ(Local().GetEntryCount(), 2);
    int links = 0;
    // The order of the entries after the replacement is not assumed, so they are told apart by
    // kind.
    for (int i = 0; i < Local().GetEntryCount(); ++i)
    {
        const TAddressBookEntry* entry = Local().GetEntry(i);
        if (entry->IsSystemEntry())
            ++links;
        else
            EXPECT_EQ(entry->GetPropertyText("Mobile Phone"), QStringLiteral("0170"));
    }
    EXPECT_EQ(links, 1);
}

TEST_F(TImportWizardTest, OverLongRecordsAreSkippedButCounted)
{
    Open(Local());
    // The second record has three fields under a two-field header. It still moves the progress to
    // 3 of 3, but only the other two records are added.
    ToMapping(File("First,Last\r\nA,One\r\nB,Two,extra\r\nC,Three\r\n"));
    RunImport();
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->value(), 3);
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->maximum(), 3);
    EXPECT_EQ(Result(), QStringLiteral("2 entries were successfully imported into \"Local Address Book\""));
    EXPECT_EQ(Entry(Local(), "Two"), nullptr);
}

TEST_F(TImportWizardTest, FailingExpressionReportsItAndKeepsWhatCameBefore)
{
    Open(Local());
    // The field named 2 passes the dry run as a count; "x" does not.
    ToMapping(File("First,Last,2\r\nAnn,Lee,1\r\nBob,Hill,x\r\nCy,Dee,2\r\n"));
    // <2> is the field with that name, not the number. The first record gives _left(Ann,1), so it
    // is imported; the second passes x as the count and fails.
    SetExpression(0, QStringLiteral("_left(<First>,<2>)"));
    RunImport();
    EXPECT_EQ(Result(), QStringLiteral("1 entries were successfully imported into \"Local Address Book\""));
    ASSERT_FALSE(Dialogs.empty());
    EXPECT_EQ(Dialogs.back().Kind, mtError);
    EXPECT_TRUE(Dialogs.back().Text.contains(
        QStringLiteral("Wrong function syntax. Second argument of _Left must be Integer")))
        << Dialogs.back().Text.toStdString();
    EXPECT_TRUE(Dialogs.back().Text.contains(QStringLiteral("1 entries were imported before it")));
    // The third record is valid but is not imported, because the failure ends the run.
    EXPECT_EQ(Local().GetEntryCount(), 1);
    // The worker gave the lock back.
    EXPECT_TRUE(TryLockAddressBook());
    UnlockAddressBook();
}

TEST_F(TImportWizardTest, CancelWhileRunningAsksAndTheLockStaysReachable)
{
    QByteArray bytes = "First,Last\r\n";
    for (int i = 0; i < 4; ++i)
        bytes += "P" + QByteArray::number(i) + ",Q" + QByteArray::number(i) + "\r\n";
    Open(Local());
    ToMapping(File(bytes));
    Wizard->bNextClick();
    bool lockedMeanwhile = false;
    int asked = 0;
    // Set before the import starts, so it is in place for both questions. The call to
    // LockAddressBook would hang the test if the worker kept the lock while the question is open.
    Answer = [&](const QString& text) {
        EXPECT_EQ(text, QStringLiteral("Are you sure you want to stop Local Address Book import?"));
        // As a PBX notification handler would: the paused worker has let
        // the lock go.
        lockedMeanwhile = LockAddressBook();
        UnlockAddressBook();
        // No to the first question, Yes to later ones.
        return ++asked == 1 ? mrNo : mrYes;
    };
    Wizard->bNextClick();
    ASSERT_TRUE(Wizard->ImportRunning());
    EXPECT_FALSE(Find<QPushButton>("bNext")->isVisible());
    Wizard->bCancelClick();
    EXPECT_TRUE(lockedMeanwhile);
    // No lets the import go on, with the wizard still open.
    EXPECT_TRUE(Wizard->ImportRunning());
    Wizard->bCancelClick();
    // Unless the last record was done before the second click, the answer
    // Yes stopped it and Cancel closed the wizard.
    EXPECT_TRUE(QTest::qWaitFor([this]() { return Wizard.isNull(); }, 5000));
    // Holds whether the stop came before the first record or after all four.
    EXPECT_LT(Local().GetEntryCount(), 5);
}

TEST_F(TImportWizardTest, OneWizardAtATime)
{
    TGenericAddressBook* friends = Root().AddSubBook();
    friends->SetCaption(QStringLiteral("Friends"));
    Open(Local());
    TImportWizardForm* first = Wizard;
    // The second book gets no wizard of its own: the caller receives the existing one, and the
    // message appears even though no import has been started in it.
    EXPECT_EQ(OpenImportWizard(*friends, nullptr), first);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Local Address Book import is in progress. You must wait until the "
                                              "current import process is finished before attempting to import "
                                              "another address book"));
    // The same book brings no message. The file name is ignored, so the path need not exist and
    // the wizard stays on its first page.
    EXPECT_EQ(OpenImportWizardForFile(Local(), QStringLiteral("/tmp/x.csv"), nullptr), first);
    EXPECT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceType);
}

TEST_F(TImportWizardTest, ForAFileStartsOnTheFilePageWithoutBack)
{
    const QString path = File("First\r\nA\r\n");
    Wizard = OpenImportWizardForFile(Local(), path, nullptr);
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgSourceFile);
    EXPECT_EQ(Find<QLineEdit>("eFileName")->text(), path);
    EXPECT_FALSE(Find<QLineEdit>("eFileName")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("bBrowse")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("bBack")->isEnabled());
    // The file name is already filled in, so Next opens it without any input.
    Wizard->bNextClick();
    EXPECT_EQ(Wizard->CurrentPage(), TImportWizardForm::pgMapping);
}

TEST_F(TImportWizardTest, DeletingTheBookClosesTheWizard)
{
    TGenericAddressBook* friends = Root().AddSubBook();
    friends->SetCaption(QStringLiteral("Friends"));
    Open(*friends);
    Root().DeleteItem(friends);
    // On this notice the wizard looks for its book, and closes because the book is gone.
    NotifyAddressBookChanged(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([this]() { return Wizard.isNull(); }, 5000));
}

TEST_F(TImportWizardTest, FollowsItsBookAcrossAReload)
{
    TGenericAddressBook* friends = Root().AddSubBook();
    friends->SetCaption(QStringLiteral("Friends"));
    Open(*friends);
    // Must come before the deletion: the wizard drops its pointer here and keeps only the path.
    // The check right after it relies on the notice being handled before the call returns.
    UI_Notification(KM_ADDRESS_BOOK_CLOSING);
    EXPECT_EQ(Wizard->Book(), nullptr);
    Root().DeleteItem(friends);
    TGenericAddressBook* again = Root().AddSubBook();
    // A different object under the same caption, which lets the stored path lead to it.
    again->SetCaption(QStringLiteral("Friends"));
    UI_Notification(KM_ADDRESS_BOOK_OPENED);
    ASSERT_FALSE(Wizard.isNull());
    EXPECT_EQ(Wizard->Book(), again);
}
} // namespace
