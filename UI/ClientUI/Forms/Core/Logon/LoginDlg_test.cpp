/*
 * Drives TLoginDlg through its public widgets and slots while the connection library, the client
 * library, the secret store, the message boxes and the log-on hooks are replaced by fakes. A
 * log-on test enters the fields, calls bOKClick and looks at the dialog result, the focused field,
 * the recorded messages and the counters of the fake library. A settings test ends one dialog with
 * SaveSettings and then reads QVUser.ini or opens another dialog on it. The fakes are installed
 * through global functions, so the fixture keeps the previous ones and puts them back. A stalled
 * log-on can outlive its dialog; it has to be released first and joined next, while the fake
 * library still exists.
 */
#include "LoginDlg.h"

#include "ClientConnect.h"
#include "testing/ClientLibraryTestSupport.h"
#include "DictionaryHolder.h"
#include "HistoryCombos.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "testing/SecretStoreFake.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Log-on answers by login name: "good" logs on, every other name is refused
// with a wrong password.
// With Stalled set, a log-on waits (on the call's own thread) until
// Release, as a PBX that does not answer.
class TDialogLibrary final : public IConnectionLibrary
{
public:
    // What Create answers. False with CreateMayRetry true leads to the "Unable to establish
    // communication" message; false with CreateMayRetry false leads to the hand-over record and
    // Cancel without a message.
    bool CreateResult = true;
    bool CreateMayRetry = true;
    // Atomic because Login runs on the call's own thread while the test thread reads the count,
    // even in the middle of a stalled call.
    std::atomic<int> Logins{0};
    std::atomic<int> Logouts{0};
    // Stays 0 until the first Logout, so a test can tell which session was ended.
    std::atomic<uint32_t> LoggedOutSession{0};
    // Tests set it before bOKClick, while no call is running. From then on it changes through
    // Release, under FLock, because Login reads it on another thread.
    bool Stalled = false;

    // Clears the flag under the lock that Login waits with, so the wake-up cannot fall between its
    // check of Stalled and its sleep. Calling it again is harmless: TearDown does so even when the
    // test has already released the call.
    void Release()
    {
        std::lock_guard<std::mutex> guard(FLock);
        Stalled = false;
        FReleased.notify_all();
    }

    // The comma expression first stores the retry answer in the out parameter and then returns
    // CreateResult, so mayRetry is filled on success and on failure alike.
    bool Create(const QString&, bool& mayRetry) override { return mayRetry = CreateMayRetry, CreateResult; }
    void Destroy() override {}
    // A refusal also returns true: the call itself worked, and the answer is in ResultCode, 0 for
    // "good" and 4 for any other name.
    bool Login(const QString& loginName, const QString&, bool, bool, TLoginResult& result) override
    {
        // Counted before the wait, so a count of 1 tells the test thread that a stalled log-on has
        // reached the library and not merely that OK was clicked.
        ++Logins;
        {
            std::unique_lock<std::mutex> guard(FLock);
            // Returns at once when Stalled is false. The predicate is checked again after each
            // wake-up, so a spurious one does not let the log-on through.
            FReleased.wait(guard, [this] { return !Stalled; });
        }
        result.ResultCode = loginName == QLatin1String("good") ? 0 : 4;
        result.SessionId = 4711;
        return true;
    }
    bool Logout(uint32_t session) override
    {
        // The session is stored before the counter goes up, so whoever sees the new count also
        // finds the session that belongs to it.
        LoggedOutSession = session;
        ++Logouts;
        return true;
    }
    bool Test() override { return true; }
    bool RestoreConnection(bool& retry) override { return retry = true, true; }
    // The queries from here on report failure and leave their out parameters untouched, apart from
    // ForcedUpdateAdminUI, which also sets updated to false. Sleep returns at once and the tick
    // count stands still.
    bool GetLocalAddress(uint32_t&) override { return false; }
    bool GetApplicationAddress(int, uint32_t&) override { return false; }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper&) override { return false; }
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack&) override { return false; }
    bool GetAddressBook(int, IPC_Client::address_book_block&) override { return false; }
    bool GetSpeedDial(int, IPC_Client::speed_dial_block&) override { return false; }
    bool GetUserProfiles(int, IPC_Client::user_profiles_block&) override { return false; }
    bool ForcedUpdateAdminUI(bool& updated) override { return updated = false, false; }
    QString LoginResultName(int32_t code) override { return QString::number(code); }
    bool IsDCXMode() override { return false; }
    void Sleep(int) override {}
    uint32_t GetTickCount() override { return 0; }

private:
    std::mutex FLock;
    std::condition_variable FReleased;
};

// Gives each test an empty log-on history and its own set of fakes, and collects the text of each
// message box in FMessages in the order shown.
class LoginDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        // The history file outlives a test, so it is removed here; otherwise names or a remember
        // flag saved by the test before would appear in the next dialog.
        QFile::remove(GetLogonHistoryFileName());
        FPreviousLibrary = SetConnectionLibrary(&FLibrary);
        // Records the text and answers OK at once. A real modal box would stop the test until
        // somebody closed it.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            FMessages.append(text);
            return mrOk;
        });
        TLoginProcedureHooks hooks;
        // An empty command line keeps the arguments of the test program out of the log-on
        // procedure, and a pause that returns at once keeps failed attempts fast.
        hooks.CommandLine = [] { return QStringList(); };
        hooks.Pause = [](int) {};
        FPreviousHooks = SetLoginProcedureHooks(hooks);
    }
    void TearDown() override
    {
        // The order matters. A log-on still waiting in the fake must be let go before the join,
        // which would otherwise wait for a thread that cannot finish; and the join must come
        // before FLibrary is replaced and destroyed, because the abandoned call is still using it.
        FLibrary.Release();
        JoinAbandonedLibraryCalls();
        // A test that logs on successfully ends with the log-on lock held and the connection open;
        // both are given up here so that the next test starts without them.
        ReleaseLoginLock();
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetLogoutHook(nullptr);
        SetLoginProcedureHooks(FPreviousHooks);
        SetMessageDialogRunner(FPreviousRunner);
        SetConnectionLibrary(FPreviousLibrary);
    }

    // Writes QVUser.ini in Qt's own ini form, most recent entry first: the names {recent, older}
    // become nameCount=2, name0=recent and name1=older. The QSettings object writes the file when
    // it is destroyed on return, so call this before making the dialog, which loads its settings
    // in the constructor.
    void WriteHistory(const QStringList& names, const QStringList& urls, bool remember)
    {
        QSettings ini(GetLogonHistoryFileName(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Login History"));
        ini.setValue(QStringLiteral("nameCount"), names.size());
        for (int i = 0; i < names.size(); ++i)
            ini.setValue(QStringLiteral("name%1").arg(i), names[i]);
        ini.setValue(QStringLiteral("urlCount"), urls.size());
        for (int i = 0; i < urls.size(); ++i)
            ini.setValue(QStringLiteral("url%1").arg(i), urls[i]);
        ini.endGroup();
        ini.setValue(QStringLiteral("RememberPassword/Remember"), remember);
    }
    // Sets the edit texts as typing would and does not touch the histories; a name gets into the
    // login history through bOKClick.
    static void Enter(TLoginDlg& dialog, const QString& login, const QString& password, const QString& url)
    {
        dialog.cbLogin->setEditText(login);
        dialog.ePassword->setText(password);
        dialog.cbURL->setEditText(url);
    }

    // The declaration order counts: each scope object refers to the fake declared just before it,
    // so it is made after that fake and destroyed before it.
    TDialogLibrary FLibrary;
    TFakeClientLibrary FClientLibrary;
    TFakeClientLibraryScope FClientScope{FClientLibrary};
    TFakeSecretStore FSecrets;
    TFakeSecretStoreScope FSecretScope{FSecrets};
    QStringList FMessages;

private:
    IConnectionLibrary* FPreviousLibrary = nullptr;
    TMessageDialogRunner FPreviousRunner;
    TLoginProcedureHooks FPreviousHooks;
};
} // namespace

TEST_F(LoginDlgTest, HasItsCaptionComponentsAndHistoryLimits)
{
    TLoginDlg dialog;
    EXPECT_EQ(QStringLiteral("LoginDlg"), dialog.objectName());
    EXPECT_EQ(QStringLiteral("QVOR User Login"), dialog.windowTitle());
    EXPECT_EQ(6001, dialog.property("HelpContext").toInt());
    EXPECT_EQ(QLineEdit::Password, dialog.ePassword->echoMode());
    EXPECT_EQ(QStringLiteral("&Remember Password"), dialog.cbRememberPassword->text());
    for (THistoryCombo* combo : {dialog.cbLogin, dialog.cbURL})
    {
        EXPECT_EQ(500, combo->MaxHistoryItems());
        EXPECT_EQ(50, combo->MaxComboItems());
    }
    // findChild looks for the object name, so this fails when a widget exists but was not given
    // its name. It also reaches the panels, which are private members of the dialog.
    for (const char* name : {"LoginPanel", "PasswordPanel", "URLPanel", "ButtonsPanel", "LanguagePanel", "bOK",
                             "bCancel", "bHelp", "cbLanguage"})
        EXPECT_NE(nullptr, dialog.findChild<QObject*>(QLatin1String(name))) << name;
}

// The fake refuses "anna" with code 4, which the dialog reports as an invalid password and answers
// by focusing the password field.
TEST_F(LoginDlgTest, ThirdFailureForOneNameEndsWithCancel)
{
    TLoginDlg dialog;
    Enter(dialog, QStringLiteral("anna"), QStringLiteral("bad"), QStringLiteral("pbx"));
    dialog.bOKClick();
    dialog.bOKClick();
    EXPECT_EQ(0, dialog.result());
    EXPECT_EQ(lfPassword, dialog.FocusedField());
    dialog.bOKClick();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    const QString invalid = QStringLiteral("Invalid password. Please correct it and try again.");
    // The third failure shows the limit message in place of the usual one, so three attempts give
    // three messages and not four.
    EXPECT_EQ((QStringList{invalid, invalid, QStringLiteral("Sorry, you exceeded number of attempts to login")}),
              FMessages);
    EXPECT_FALSE(TClientConnection::Instance().IsCreated());
}

// The limit counts failures in a row for the same name. Here "anna" fails at i = 0, 2 and 4 and
// "ben" at 1, 3 and 5, three times each, but the name changes every time and the count never gets
// past one.
TEST_F(LoginDlgTest, AlternatingNamesNeverReachTheLimitAndSuccessEndsWithOk)
{
    TLoginDlg dialog;
    for (int i = 0; i < 6; ++i)
    {
        Enter(dialog, i % 2 == 0 ? QStringLiteral("anna") : QStringLiteral("ben"), QStringLiteral("bad"),
              QStringLiteral("pbx"));
        dialog.bOKClick();
    }
    EXPECT_FALSE(FMessages.contains(QStringLiteral("Sorry, you exceeded number of attempts to login")));
    EXPECT_EQ(6, FMessages.size());
    Enter(dialog, QStringLiteral("good"), QStringLiteral("pw"), QStringLiteral("pbx"));
    dialog.bOKClick();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(HoldsLoginLock());
    // The name is in the history as soon as the log-on has been tried; SaveSettings has not run
    // here.
    EXPECT_EQ(QStringLiteral("good"), dialog.LoginHistory().First());
}

TEST_F(LoginDlgTest, MissingFieldsAndUnreachableServerAreReported)
{
    TLoginDlg dialog;
    Enter(dialog, QString(), QString(), QStringLiteral("pbx"));
    dialog.bOKClick();
    EXPECT_EQ(lfLoginName, dialog.FocusedField());
    // The password is empty too, but the complaint is about the address. An empty password is no
    // missing field, as the third attempt shows by getting as far as Create.
    Enter(dialog, QStringLiteral("anna"), QString(), QString());
    dialog.bOKClick();
    EXPECT_EQ(lfServerAddress, dialog.FocusedField());
    FLibrary.CreateResult = false;
    Enter(dialog, QStringLiteral("anna"), QString(), QStringLiteral("pbx"));
    dialog.bOKClick();
    ASSERT_EQ(3, FMessages.size());
    EXPECT_EQ(QStringLiteral("Please specify the login name"), FMessages[0]);
    EXPECT_EQ(QStringLiteral("Please specify the URL"), FMessages[1]);
    EXPECT_TRUE(FMessages[2].startsWith(QStringLiteral("Unable to establish communication with the QV system.")));
    EXPECT_EQ(0, dialog.result()) << "the dialog stays open";
    // The first two attempts stop at the field checks and the third at Create, so the library
    // never sees a log-on.
    EXPECT_EQ(0, FLibrary.Logins);
}

// When Create fails and forbids a retry, the dialog does not ask the user anything. It leaves the
// entered data, password included, in the relaunch record and ends with Cancel.
TEST_F(LoginDlgTest, IncompatibleServerHandsOverAndCancels)
{
    FLibrary.CreateResult = false;
    FLibrary.CreateMayRetry = false;
    TLoginDlg dialog;
    Enter(dialog, QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("pbx"));
    dialog.bOKClick();
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_TRUE(FMessages.isEmpty());
    THandOverRecord record;
    ASSERT_TRUE(ReadHandOverRecord(GetRelaunchRegistryKey(), record));
    EXPECT_EQ(QStringLiteral("pw"), record.Password);
}

TEST_F(LoginDlgTest, PrefillTakesGivenValuesElseTheMostRecent)
{
    WriteHistory({QStringLiteral("recent"), QStringLiteral("older")}, {QStringLiteral("pbx1"), QStringLiteral("pbx0")},
                 false);
    {
        TLoginDlg dialog;
        // The constructor has already filled the list from the file; Prefill decides what stands
        // in the edit field.
        EXPECT_EQ(QStringLiteral("recent"), dialog.cbLogin->itemText(0));
        dialog.Prefill(QString(), QString(), false);
        EXPECT_EQ(QStringLiteral("recent"), dialog.cbLogin->currentText());
        EXPECT_EQ(QStringLiteral("pbx1"), dialog.cbURL->currentText());
        // A login name is present, so the password is the next thing to type. With no name at all,
        // as in the last part of this test, the login name gets the focus.
        EXPECT_EQ(lfPassword, dialog.FocusedField());
    }
    {
        TLoginDlg dialog;
        dialog.Prefill(QStringLiteral("given"), QStringLiteral("server"), false);
        EXPECT_EQ(QStringLiteral("given"), dialog.cbLogin->currentText());
        EXPECT_EQ(QStringLiteral("server"), dialog.cbURL->currentText());
    }
    // The history is loaded when a dialog is constructed, so the file has to go before the next
    // one is made.
    QFile::remove(GetLogonHistoryFileName());
    TLoginDlg empty;
    empty.Prefill(QString(), QString(), false);
    EXPECT_EQ(lfLoginName, empty.FocusedField());
}

TEST_F(LoginDlgTest, RememberedPasswordFillsOnlyTheSameLoginAndServer)
{
    WriteHistory({QStringLiteral("anna")}, {QStringLiteral("pbx")}, true);
    ASSERT_TRUE(WriteHandOverRecord(GetRememberedPasswordRegistryKey(), QStringLiteral("pbx"), QStringLiteral("anna"),
                                    QStringLiteral("kept")));
    // The first case matches the stored record. Each later case differs from it in one point, the
    // login name, the server or a password given on the command line, and that alone must keep the
    // field empty.
    const struct
    {
        QString login;
        QString server;
        bool commandLinePassword;
        QString expected;
    } cases[] = {
        {QStringLiteral("anna"), QStringLiteral("pbx"), false, QStringLiteral("kept")},
        {QStringLiteral("ben"), QStringLiteral("pbx"), false, QString()},
        {QStringLiteral("anna"), QStringLiteral("other"), false, QString()},
        {QStringLiteral("anna"), QStringLiteral("pbx"), true, QString()},
    };
    for (const auto& c : cases)
    {
        TLoginDlg dialog;
        ASSERT_TRUE(dialog.cbRememberPassword->isChecked());
        dialog.Prefill(c.login, c.server, c.commandLinePassword);
        EXPECT_EQ(c.expected, dialog.ePassword->text()) << c.login.toStdString() << c.server.toStdString();
    }
}

TEST_F(LoginDlgTest, ClosingWritesOrDeletesTheRememberedPassword)
{
    const QString key = GetRememberedPasswordRegistryKey();
    {
        TLoginDlg dialog;
        dialog.cbRememberPassword->setChecked(true);
        Enter(dialog, QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("pbx"));
        // No log-on took place: the password is saved for whatever the fields hold when the dialog
        // closes.
        dialog.SaveSettings();
    }
    THandOverRecord record;
    ASSERT_TRUE(ReadHandOverRecord(key, record));
    EXPECT_EQ(QStringLiteral("pw"), record.Password);
    EXPECT_TRUE(QSettings(GetLogonHistoryFileName(), QSettings::IniFormat)
                    .value(QStringLiteral("RememberPassword/Remember"))
                    .toBool());
    QFile ini(GetLogonHistoryFileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("pw\n")) << "no password in the ini file";
    {
        TLoginDlg dialog;
        // Prefill brings back "anna", "pbx" and the stored password, so the fields match the
        // record; clearing the check box is what makes SaveSettings delete it.
        dialog.Prefill(QString(), QString(), false);
        dialog.cbRememberPassword->setChecked(false);
        dialog.SaveSettings();
    }
    EXPECT_FALSE(ReadHandOverRecord(key, record));
    // Unchecked already when the dialog opens: the record goes at once.
    ASSERT_TRUE(WriteHandOverRecord(key, QStringLiteral("pbx"), QStringLiteral("anna"), QStringLiteral("pw")));
    // The dialog before this one saved the flag as off, so this one opens unchecked. The record is
    // gone by the time Prefill returns, without a call to SaveSettings.
    TLoginDlg dialog;
    dialog.Prefill(QString(), QString(), false);
    EXPECT_FALSE(ReadHandOverRecord(key, record));
}

// The remember flag is no secret: it is kept without a secret service too,
// and the dialog says that the password itself cannot be remembered.
TEST_F(LoginDlgTest, WithoutSecretServiceTheFlagIsKeptButNoPassword)
{
    WriteHistory({QStringLiteral("anna")}, {QStringLiteral("pbx")}, true);
    // Has to be set before the dialog is made: the note and RememberAvailable are already settled
    // when the constructor returns.
    FSecrets.Available = false;
    {
        TLoginDlg dialog;
        EXPECT_FALSE(dialog.RememberAvailable());
        EXPECT_TRUE(dialog.cbRememberPassword->isEnabled());
        EXPECT_TRUE(dialog.cbRememberPassword->isChecked());
        // isHidden and not isVisible, because this dialog is never shown and isVisible would be
        // false for all its children.
        EXPECT_FALSE(dialog.lRememberUnavailable->isHidden());
        EXPECT_EQ(dialog.lRememberUnavailable->text(),
                  QStringLiteral("The password itself cannot be remembered: no secret service is running."));
        Enter(dialog, QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("pbx"));
        dialog.cbRememberPassword->setChecked(false);
        dialog.SaveSettings();
    }
    // A password was entered, yet nothing reached the store; the flag alone went to the ini file.
    EXPECT_TRUE(FSecrets.Items.isEmpty());
    EXPECT_FALSE(OpenLogonHistory()->value(QStringLiteral("RememberPassword/Remember")).toBool());
    {
        TLoginDlg dialog;
        EXPECT_FALSE(dialog.cbRememberPassword->isChecked());
        dialog.cbRememberPassword->setChecked(true);
        dialog.SaveSettings();
    }
    EXPECT_TRUE(FSecrets.Items.isEmpty());
    EXPECT_TRUE(OpenLogonHistory()->value(QStringLiteral("RememberPassword/Remember")).toBool());
    FSecrets.Available = true;
    TLoginDlg withService;
    EXPECT_TRUE(withService.lRememberUnavailable->isHidden());
}

// QVUser.ini is shared with the other clients of the system: the section
// is written "[Login History]", and a file such a client wrote is read.
TEST_F(LoginDlgTest, TheLogonHistoryFileHasTheSectionNamesOtherClientsUse)
{
    {
        QFile file(GetLogonHistoryFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written as raw bytes, since QSettings would turn the space in the section name into %20
        // and the test would no longer show that the plain form is read.
        file.write("[Login History]\r\nnameCount=2\r\nname0=ben\r\nname1=anna\r\nurlCount=1\r\nurl0=pbx.example\r\n"
                   "[RememberPassword]\r\nRemember=1\r\n");
    }
    {
        TLoginDlg dialog;
        ASSERT_EQ(dialog.LoginHistory().Count(), 2);
        EXPECT_EQ(dialog.LoginHistory().Get(0), QStringLiteral("ben"));
        EXPECT_EQ(dialog.ServerHistory().Get(0), QStringLiteral("pbx.example"));
        EXPECT_TRUE(dialog.cbRememberPassword->isChecked());
        // A new name goes to the front even when its log-on is refused, so the saved list starts
        // with carl, ahead of ben and anna.
        Enter(dialog, QStringLiteral("carl"), QStringLiteral("bad"), QStringLiteral("pbx.example"));
        dialog.bOKClick();
        dialog.SaveSettings();
    }
    QFile file(GetLogonHistoryFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[Login History]\r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("%20")) << text.toStdString();
    EXPECT_TRUE(text.contains("name0=carl\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Remember=1\r\n")) << text.toStdString();
}

// Earlier versions of the program wrote the file in Qt's own form
// ("[Login%20History]"): its histories are still read.
TEST_F(LoginDlgTest, AFileThisProgramWroteBeforeIsStillRead)
{
    {
        QSettings ini(GetLogonHistoryFileName(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Login History/nameCount"), 1);
        // The backslash, comma and quotation marks are characters that QSettings escapes or quotes
        // in an ini file, so reading the name back correctly proves that this form is undone.
        ini.setValue(QStringLiteral("Login History/name0"), QStringLiteral("DOMAIN\\anna, \"x\""));
        ini.setValue(QStringLiteral("RememberPassword/Remember"), true);
    }
    {
        QFile file(GetLogonHistoryFileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Makes sure that the file really has the older form; without this check the test could
        // pass without covering it.
        ASSERT_TRUE(file.readAll().contains("[Login%20History]"));
    }
    TLoginDlg dialog;
    ASSERT_EQ(dialog.LoginHistory().Count(), 1);
    EXPECT_EQ(dialog.LoginHistory().Get(0), QStringLiteral("DOMAIN\\anna, \"x\""));
    EXPECT_TRUE(dialog.cbRememberPassword->isChecked());
    dialog.SaveSettings();
    QFile file(GetLogonHistoryFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Saving converts the file: the section name has a plain space, and the name stands as typed,
    // DOMAIN\anna, "x", without added quotes or a doubled backslash.
    EXPECT_TRUE(text.contains("[Login History]\r\nname0=DOMAIN\\anna, \"x\"\r\n")) << text.toStdString();
}

TEST_F(LoginDlgTest, ClosingSavesBothHistoriesMostRecentFirst)
{
    TLoginDlg dialog;
    // Two refused log-ons with the same server: the names become ben, anna, while the repeated
    // address stays a single entry, so nameCount is 2 and urlCount is 1.
    for (const char* name : {"anna", "ben"})
    {
        Enter(dialog, QLatin1String(name), QStringLiteral("bad"), QStringLiteral("pbx"));
        dialog.bOKClick();
    }
    dialog.SaveSettings();
    QSettings ini(GetLogonHistoryFileName(), QSettings::IniFormat);
    EXPECT_EQ(2, ini.value(QStringLiteral("Login History/nameCount")).toInt());
    EXPECT_EQ(QStringLiteral("ben"), ini.value(QStringLiteral("Login History/name0")).toString());
    EXPECT_EQ(QStringLiteral("anna"), ini.value(QStringLiteral("Login History/name1")).toString());
    EXPECT_EQ(1, ini.value(QStringLiteral("Login History/urlCount")).toInt());
    EXPECT_EQ(QStringLiteral("pbx"), ini.value(QStringLiteral("Login History/url0")).toString());
}

TEST_F(LoginDlgTest, LanguagePanelWithoutDictionaryIsHiddenAndWritesNothing)
{
    TLoginDlg dialog;
    EXPECT_TRUE(dialog.LanguagePanel->isHidden());
    EXPECT_EQ(0, dialog.cbLanguage->count());
    dialog.SaveSettings();
    // The key must be absent, not 0, because 0 is a valid language index and is what a dictionary
    // with one language writes.
    EXPECT_FALSE(QSettings(GetLogonHistoryFileName(), QSettings::IniFormat).contains(QStringLiteral("Language/Language")));
}

TEST_F(LoginDlgTest, LanguagePanelShowsTwoLanguagesAndSwitches)
{
    // Made before the dialog, whose constructor fills the language list from the open dictionary,
    // and destroyed after it.
    TDictionaryHolder holder(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    ASSERT_TRUE(holder.Dictionary().IsOpen());
    ASSERT_GE(holder.Dictionary().LanguageCount(), 2);
    TLoginDlg dialog;
    EXPECT_FALSE(dialog.LanguagePanel->isHidden());
    EXPECT_EQ(holder.Dictionary().LanguageCount(), dialog.cbLanguage->count());
    // Changing the index is enough: the combo box signal leads to the language change, just as
    // when the user picks an entry.
    dialog.cbLanguage->setCurrentIndex(1);
    EXPECT_EQ(1, holder.Dictionary().CurrentLanguage());
    EXPECT_EQ(1, dialog.cbLanguage->currentData().toInt());
    // The dialog's own texts follow.
    EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("bCancel"))->property("text").toString(),
              QStringLiteral("Abbrechen"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QVOR User Anmeldung"));
    dialog.SaveSettings();
    EXPECT_EQ(1, QSettings(GetLogonHistoryFileName(), QSettings::IniFormat).value(QStringLiteral("Language/Language")).toInt());
    holder.ChangeLanguage(0);
}

TEST_F(LoginDlgTest, SingleLanguageHidesThePanelButWritesItsIndex)
{
    const QString folder = TestTempRoot() + QStringLiteral("/one-language");
    // QFile::copy does not overwrite, so a folder left by an earlier run would make the copy below
    // fail.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ASSERT_TRUE(
        QFile::copy(QString::fromUtf8(QVUSER_DICTIONARY_DIR) + QStringLiteral("/QVUser_en.qm"),
                    folder + QStringLiteral("/QVUser_en.qm")));
    TDictionaryHolder holder(folder);
    ASSERT_TRUE(holder.Dictionary().IsOpen());
    TLoginDlg dialog;
    EXPECT_TRUE(dialog.LanguagePanel->isHidden());
    EXPECT_EQ(1, dialog.cbLanguage->count());
    dialog.SaveSettings();
    // The default of -1 tells a missing key from the stored index 0.
    EXPECT_EQ(0, QSettings(GetLogonHistoryFileName(), QSettings::IniFormat).value(QStringLiteral("Language/Language"), -1).toInt());
}

// A PBX that does not answer the log-on: the dialog goes on painting (its
// status line counts the seconds), Cancel ends it at once, and the late
// acceptance is logged out behind it; nothing logs on a second time.
TEST_F(LoginDlgTest, WhileTheServerDoesNotAnswerTheDialogPaintsAndCancelAbandonsTheAttempt)
{
    TLoginDlg dialog;
    dialog.show();
    Enter(dialog, QStringLiteral("good"), QStringLiteral("pw"), QStringLiteral("pbx"));
    // Set before OK, so the log-on is certain to wait; the call thread does not exist yet.
    FLibrary.Stalled = true;

    QImage first, second;
    QString firstStatus, secondStatus;
    QElapsedTimer sinceCancel;
    bool waitingAtCancel = false;
    // The script runs inside the dialog's wait: a first look once the
    // log-on waits, a second once the status line has moved on (at most
    // 5 s later), then Cancel.
    QElapsedTimer sinceFirst;
    // bOKClick does not return until the attempt is over, but it handles events meanwhile, so a
    // timer is the way to act on the dialog during the wait.
    QTimer script;
    script.setInterval(50);
    QObject::connect(&script, &QTimer::timeout, &dialog, [&] {
        // Does nothing until the log-on has arrived in the library, and nothing more once Cancel
        // was clicked, so the steps below run once each.
        if (!dialog.InAttempt() || FLibrary.Logins.load() == 0 || sinceCancel.isValid())
            return;
        if (!sinceFirst.isValid())
        {
            first = dialog.grab().toImage();
            firstStatus = dialog.lStatus->text();
            sinceFirst.start();
            return;
        }
        // Looks again every 50 ms until the text differs. After 5 s it goes on regardless, so a
        // status line that stands still fails the comparison below and does not hang the test.
        if (dialog.lStatus->text() == firstStatus && sinceFirst.elapsed() < 5000)
            return;
        second = dialog.grab().toImage();
        secondStatus = dialog.lStatus->text();
        waitingAtCancel = dialog.InAttempt();
        // Started before the click, so the measured time covers the whole way from Cancel to the
        // return of bOKClick.
        sinceCancel.start();
        dialog.bCancel->click();
    });
    script.start();
    dialog.bOKClick();
    script.stop();
    // Stays -1 when Cancel was never clicked, which the check for at least 0 turns into a failure.
    const qint64 cancelMs = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;

    EXPECT_TRUE(waitingAtCancel);
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_GE(cancelMs, 0);
    // The library is still stalled at this point, so a return within a second shows that the
    // dialog did not wait for the answer.
    EXPECT_LT(cancelMs, 1000);
    EXPECT_TRUE(firstStatus.startsWith(QStringLiteral("Connecting to pbx... "))) << firstStatus.toStdString();
    EXPECT_TRUE(secondStatus.startsWith(QStringLiteral("Connecting to pbx... "))) << secondStatus.toStdString();
    EXPECT_NE(firstStatus, secondStatus);
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(first, second) << "the dialog was not painted again while it waited";
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('|')).toStdString();
    // An abandoned attempt must leave nothing behind: no log-on lock, no logged-in connection and
    // no status text.
    EXPECT_FALSE(HoldsLoginLock());
    EXPECT_FALSE(TClientConnection::Instance().IsLoggedIn());
    EXPECT_TRUE(dialog.lStatus->text().isEmpty());

    // The PBX accepts after all: that session is logged out at once.
    FLibrary.Release();
    // The logout happens on the late path, after the dialog has ended, so the counters may be read
    // only after the join.
    JoinAbandonedLibraryCalls();
    EXPECT_EQ(1, FLibrary.Logins.load());
    EXPECT_EQ(1, FLibrary.Logouts.load());
    EXPECT_EQ(4711u, FLibrary.LoggedOutSession.load());
    EXPECT_FALSE(AbandonedLibraryCallsPending());
}

// Esc while waiting is Cancel too; without an attempt Cancel just closes.
TEST_F(LoginDlgTest, EscapeWhileWaitingAbandonsAndAnIdleCancelCloses)
{
    {
        TLoginDlg dialog;
        dialog.show();
        Enter(dialog, QStringLiteral("good"), QStringLiteral("pw"), QStringLiteral("pbx"));
        FLibrary.Stalled = true;
        // Fires while bOKClick is waiting and handling events; 200 ms give the attempt time to
        // start.
        QTimer::singleShot(200, &dialog, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // A key press goes to the widget with the focus and passes up to the dialog when that
            // widget ignores it. Where no widget has the focus, as can happen when the window is
            // not active, it is sent to the dialog itself.
            QApplication::sendEvent(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                          : static_cast<QWidget*>(&dialog),
                                    &press);
        });
        dialog.bOKClick();
        EXPECT_EQ(QDialog::Rejected, dialog.result());
        FLibrary.Release();
        JoinAbandonedLibraryCalls();
        // The name is "good", so the released log-on is accepted late and its session has to be
        // logged out, as after a click on Cancel.
        EXPECT_EQ(1, FLibrary.Logouts.load());
    }
    // No attempt is running here, so there is nothing to abandon and reject closes the dialog
    // directly.
    TLoginDlg idle;
    idle.show();
    idle.bCancel->click();
    EXPECT_EQ(QDialog::Rejected, idle.result());
    EXPECT_FALSE(idle.isVisible());
}
