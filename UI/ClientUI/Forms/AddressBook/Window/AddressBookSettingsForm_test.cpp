// The address book settings dialog: the file check and what choosing a
// file writes or loads, the sort frames, the Default button, and changes
// made elsewhere that reload only their own section.

#include "AddressBookSettingsForm.h"

#include "AddressBookPersistency.h"
#include "AddressBookPreferences.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace AddressBookSettingsTests
{
// Stands in for a book file that already exists. The vocabulary block ties p0 to First Name, so
// the single entry of the local book loads with the first name Shared. A test compares the file
// with this text byte for byte, so even a rewrite with the same contacts would show.
const char* const OtherUsersBook = "<AddressBook title=\"Address Book\">\n"
                                   "  <Vocabluary>\n"
                                   "    <p0>First Name</p0>\n"
                                   "  </Vocabluary>\n"
                                   "  <Book title=\"Address Book\">\n"
                                   "    <Book title=\"Local Address Book\">\n"
                                   "      <Entries>\n"
                                   "        <Entry>\n"
                                   "          <p0>Shared</p0>\n"
                                   "        </Entry>\n"
                                   "      </Entries>\n"
                                   "    </Book>\n"
                                   "  </Book>\n"
                                   "</AddressBook>\n";

// Swallows debug output and messages to top-level windows while a test runs. Delivery to the
// dialog does not depend on it: the last test still expects UI_Notification to reach the form.
class TSettingsQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

class TAddressBookSettingsFormTest : public TAddressBookModelTest
{
protected:
    // The preferences belong to the process-wide client state, so each test starts by resetting
    // them and pointing the book at a file in its own temporary folder. That name must be set
    // before Dialog() is first called, because the form reads the preferences when it is created.
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        ASSERT_TRUE(Folder.isValid());
        FPrevious = SetUINotificationOutput(&FOutput);
        // Records each question and answers it without showing a window. Answer is read when the
        // question comes, so a test can change it between two calls.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Questions << text;
            return Answer;
        });
        Preferences().SetDefaults();
        Preferences().Persistency().AddressBookFileName = Path("current.xml");
        Local().AppendEntry(Local().NewEntry())->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Mine Only"));
    }
    // The order matters. The form is closed and its deferred deletion is carried out here, as no
    // event loop runs to do it, while the silent output, the message runner and the base fixture
    // are still in place.
    void TearDown() override
    {
        if (Form)
            Form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Preferences().SetDefaults();
        SetMessageDialogRunner(FPreviousRunner);
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    static TAddressBookPreferences& Preferences()
    {
        return TClientState::Instance().UserPreferences().AddressBook();
    }
    QString Path(const QString& name) const { return Folder.path() + QLatin1Char('/') + name; }
    // Creates the form on first use, so a test can prepare preferences beforehand. Both callbacks
    // look up the fixture's fields when called, which lets OtherUsers and Chosen be set after the
    // form exists.
    TAddressBookSettingsForm& Dialog()
    {
        if (!Form)
        {
            Form = new TAddressBookSettingsForm(nullptr, [] { return nullptr; });
            Form->OtherUsersFiles = [this] { return OtherUsers; };
            Form->ChooseFile = [this](bool, const QString&) { return Chosen; };
        }
        return *Form;
    }
    // A file that cannot be opened gives a marker text, which keeps it distinct from an empty file
    // and readable in a failure message.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir Folder;
    // The form frees itself after closing, for instance through OK; this pointer then becomes null
    // instead of dangling.
    QPointer<TAddressBookSettingsForm> Form;
    QStringList Questions;
    QStringList OtherUsers;
    QString Chosen;
    int Answer = mrYes;

private:
    TSettingsQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TMessageDialogRunner FPreviousRunner;
};

TEST_F(TAddressBookSettingsFormTest, ANameWithoutExtensionIsCheckedAsAnXmlFileAndANewOneGetsTheAddressBook)
{
    // No such file exists yet, so "book" becomes book.xml, is written with the current contacts
    // and raises no question.
    Dialog().eAddressBookPersistency->setText(Path("book"));
    Dialog().bOK->click();
    EXPECT_EQ(AddressBookFileName(Preferences().Persistency()), Path("book.xml"));
    EXPECT_TRUE(Read(Path("book.xml")).contains("Mine")) << Read(Path("book.xml")).toStdString();
    EXPECT_TRUE(Questions.isEmpty());
}

TEST_F(TAddressBookSettingsFormTest, AnInvalidNameIsRefusedAndNothingIsApplied)
{
    // Windows does not allow a question mark in a file name. The refusal must leave the stored
    // name at current.xml.
    Dialog().eAddressBookPersistency->setText(Path("bo?k"));
    EXPECT_FALSE(Dialog().Apply());
    EXPECT_EQ(Questions, QStringList{QStringLiteral("File name you entered is not valid. Please correct it and try again.")});
    EXPECT_EQ(AddressBookFileName(Preferences().Persistency()), Path("current.xml"));
}

TEST_F(TAddressBookSettingsFormTest, AFileAnotherUserSetIsSharedAndLoadedWithoutBeingWritten)
{
    const QString shared = Path("shared.xml");
    QFile file(shared);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OtherUsersBook);
    file.close();
    // The upper-case spelling must still match the chosen file, and the first name, which does not
    // match, must not end the search.
    OtherUsers = {QStringLiteral("C:/elsewhere.xml"), shared.toUpper()};
    Chosen = shared;
    Dialog().bAddressBookSelectClick();
    EXPECT_EQ(Dialog().eAddressBookPersistency->text(), shared);
    // Apply asks for itself: No makes it return false with current.xml still set, and the same
    // call succeeds after Yes. As the question can thus be recorded more than once, only the last
    // one is compared.
    Answer = mrNo;
    EXPECT_FALSE(Dialog().Apply());
    EXPECT_EQ(AddressBookFileName(Preferences().Persistency()), Path("current.xml"));
    Answer = mrYes;
    EXPECT_TRUE(Dialog().Apply());
    EXPECT_EQ(Questions.last(),
              FormatPopupText(QStringLiteral("The \"%s\" is already used as address book by other users. Do you want "
                                             "to share it?"),
                              {shared}));
    EXPECT_EQ(AddressBookFileName(Preferences().Persistency()), shared);
    EXPECT_EQ(Read(shared), QByteArray(OtherUsersBook));
    // The user's own contacts went to their own file first; the shared
    // ones are loaded.
    EXPECT_TRUE(Read(Path("current.xml")).contains("Mine"));
    EXPECT_EQ(FindEntryWithName(Local(), QStringLiteral("Mine")), nullptr);
    EXPECT_NE(FindEntryWithName(Local(), QStringLiteral("Shared")), nullptr);
}

TEST_F(TAddressBookSettingsFormTest, SaveAsWritesAtOnceAndALaterOkWritesNothingMore)
{
    Chosen = Path("copy");
    Dialog().bAddressBookSaveAsClick();
    EXPECT_EQ(Dialog().eAddressBookPersistency->text(), Path("copy.xml"));
    const QByteArray written = Read(Path("copy.xml"));
    EXPECT_TRUE(written.contains("Mine"));
    // Added after the copy was written, so a second write on OK would change the bytes compared
    // below.
    Local().AppendEntry(Local().NewEntry())->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Later Added"));
    Dialog().bOK->click();
    EXPECT_EQ(AddressBookFileName(Preferences().Persistency()), Path("copy.xml"));
    EXPECT_EQ(Read(Path("copy.xml")), written);
}

TEST_F(TAddressBookSettingsFormTest, NoFirstSortKeyDisablesAndClearsTheOthers)
{
    TSortByPropFrame** frames = Dialog().SortFrames;
    // Items carry the property name as their data, and index 0 is "(none)". Each key chosen
    // enables the next frame; putting the first back to "(none)" disables both others and clears
    // the second's choice.
    frames[0]->cbPropName->setCurrentIndex(frames[0]->cbPropName->findData(QStringLiteral("Last Name")));
    EXPECT_TRUE(frames[1]->isEnabled());
    frames[1]->cbPropName->setCurrentIndex(frames[1]->cbPropName->findData(QStringLiteral("First Name")));
    EXPECT_TRUE(frames[2]->isEnabled());
    EXPECT_TRUE(frames[1]->rbDescending->isEnabled());
    frames[0]->cbPropName->setCurrentIndex(0);
    EXPECT_FALSE(frames[1]->isEnabled());
    EXPECT_FALSE(frames[2]->isEnabled());
    EXPECT_EQ(frames[1]->PropertyName(), QString());
    EXPECT_FALSE(frames[0]->rbAscending->isEnabled());
}

TEST_F(TAddressBookSettingsFormTest, DefaultIsDisabledAtTheDefaultsAndRestoresThem)
{
    EXPECT_FALSE(Dialog().bDefaultShownProps->isEnabled());
    EXPECT_FALSE(Dialog().bApply->isEnabled());
    QListWidgetItem* last = Dialog().ShownPropsList->item(Dialog().ShownPropsList->count() - 1);
    // Flips the last item whichever way it stands, so the list differs from the defaults without
    // the test knowing what they are.
    last->setCheckState(last->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    EXPECT_TRUE(Dialog().bDefaultShownProps->isEnabled());
    EXPECT_TRUE(Dialog().bApply->isEnabled());
    Dialog().bDefaultShownPropsClick();
    EXPECT_EQ(Questions,
              QStringList{QStringLiteral("Do you want to change the properties of the entry shown to the default settings?")});
    EXPECT_FALSE(Dialog().bDefaultShownProps->isEnabled());
}

TEST_F(TAddressBookSettingsFormTest, AChangeMadeElsewhereReloadsOnlyItsSection)
{
    // An edit not yet applied. It must come before the preference change, since this call creates
    // the form and a later creation would load the new sort key directly.
    Dialog().cbConfirmMoveBook->setChecked(true);
    Preferences().OrderBy().ClearKeys();
    // False means descending, as the radio button check below confirms.
    Preferences().OrderBy().SetKey(QStringLiteral("Last Name"), false);
    UI_Notification(KM_AB_SETTINGS_CHANGED, 0, 0);
    EXPECT_EQ(Dialog().SortFrames[0]->PropertyName(), QStringLiteral("Last Name"));
    EXPECT_TRUE(Dialog().SortFrames[0]->rbDescending->isChecked());
    EXPECT_TRUE(Dialog().cbConfirmMoveBook->isChecked());
    // The box is still ticked while the preference is still off: the edit was neither reloaded nor
    // applied, which is why Apply stays enabled.
    EXPECT_FALSE(Preferences().Confirmations().OnMoveBook);
    EXPECT_TRUE(Dialog().bApply->isEnabled());
}
} // namespace AddressBookSettingsTests
