#include "LoginProcedure.h"

#include "DCXResident.h"

#include "ClientConnect.h"
#include "ClientLibrary.h"
#include "testing/ClientLibraryTestSupport.h"
#include "ConnectionPrompts.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "QtWindowHost.h"
#include "testing/SecretStoreFake.h"

#include "qvplatform/login_lock.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <type_traits>

#include <vector>

namespace
{
// The connection library's exports, answering each log-on with the next
// code of a list (the last repeats).
class TLogonLibrary final : public IConnectionLibrary
{
public:
    bool CreateResult = true;
    bool CreateMayRetry = true;
    std::vector<int32_t> Codes{0};
    bool LoginCallFails = false;
    int Creates = 0;
    int Destroys = 0;
    int Logins = 0;
    int Logouts = 0;
    QString LastLogin;
    QString LastPassword;
    QString LastServer;

    bool Create(const QString& serverAddress, bool& mayRetry) override
    {
        ++Creates;
        LastServer = serverAddress;
        mayRetry = CreateMayRetry;
        return CreateResult;
    }
    void Destroy() override { ++Destroys; }
    bool Login(const QString& loginName, const QString& password, bool, bool, TLoginResult& result) override
    {
        LastLogin = loginName;
        LastPassword = password;
        const size_t index = std::min(static_cast<size_t>(Logins), Codes.size() - 1);
        ++Logins;
        result.ResultCode = Codes[index];
        result.SessionId = 5;
        result.ClientId = Int64ToId(99);
        return !LoginCallFails;
    }
    bool Logout(uint32_t) override { return ++Logouts, true; }
    bool Test() override { return true; }
    bool RestoreConnection(bool& retry) override { return retry = true, true; }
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
};

std::vector<QString> GPrompts;
int GPromptAnswer = ConnectionPrompt::mrNo;
int RecordPrompt(const QString& text, int, int)
{
    GPrompts.push_back(text);
    return GPromptAnswer;
}

const QDateTime Start = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

class LoginProcedureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousLibrary = SetConnectionLibrary(&FLibrary);
        FPreviousClientLibrary = SetClientLibrary(&FClientLibrary);
        FPreviousPrompt = ConnectionPrompt::SetMessageDialog(&RecordPrompt);
        GPrompts.clear();
        GPromptAnswer = ConnectionPrompt::mrNo;
        TClientConnection::Instance().SetPasswordChangeFlow([] { return false; });
        TLoginProcedureHooks hooks;
        hooks.CommandLine = [this] { return FCommandLine; };
        hooks.Now = [this] { return FNow; };
        hooks.Pause = [this](int milliseconds) { FPauses.push_back(milliseconds); };
        hooks.EnforceDCXMode = [this](int32_t value) { FEnforced.push_back(value); };
        hooks.LoginDialog = [this](const QString& login, const QString& server) {
            FDialogs.push_back({login, server});
            return false;
        };
        FPreviousHooks = SetLoginProcedureHooks(hooks);
    }
    void TearDown() override
    {
        ReleaseLoginLock();
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetPasswordChangeFlow(nullptr);
        TClientConnection::Instance().SetLogoutHook(nullptr);
        SetLoginProcedureHooks(FPreviousHooks);
        ConnectionPrompt::SetMessageDialog(FPreviousPrompt);
        SetClientLibrary(FPreviousClientLibrary);
        SetConnectionLibrary(FPreviousLibrary);
    }

    TLogonLibrary FLibrary;
    TFakeClientLibrary FClientLibrary;
    TFakeSecretStore FSecrets;
    TFakeSecretStoreScope FSecretScope{FSecrets};
    QStringList FCommandLine{QStringLiteral("new")};
    QDateTime FNow = Start;
    std::vector<int> FPauses;
    std::vector<int32_t> FEnforced;
    std::vector<std::pair<QString, QString>> FDialogs;

private:
    IConnectionLibrary* FPreviousLibrary = nullptr;
    IClientLibrary* FPreviousClientLibrary = nullptr;
    ConnectionPrompt::TMessageDialog FPreviousPrompt = nullptr;
    TLoginProcedureHooks FPreviousHooks;
};
} // namespace

TEST(LoginProcedureRecords, FreshMeansFewerThanTenWholeMinutesEitherWay)
{
    const struct
    {
        int seconds;
        bool fresh;
    } cases[] = {{0, true}, {9 * 60, true}, {10 * 60 - 1, true}, {10 * 60, false}, {-9 * 60, true}, {-10 * 60, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.fresh, IsHandOverRecordFresh(Start, Start.addSecs(c.seconds))) << c.seconds;
}

TEST(LoginProcedureRecords, CommandLineHasItemsInOrderAndNewLast)
{
    EXPECT_EQ(QStringLiteral("u=pbx n=anna new"), BuildCommandLine(QStringLiteral("pbx"), QStringLiteral("anna"), true));
    EXPECT_EQ(QStringLiteral("n=anna "), BuildCommandLine(QString(), QStringLiteral("anna"), false));
    EXPECT_EQ(QStringLiteral("new"), BuildCommandLine(QString(), QString(), true));
}

// A command line is readable by every local user of the machine: the one
// built for starting programs has no way to take a password.
TEST(LoginProcedureRecords, CommandLineCannotCarryAPassword)
{
    EXPECT_FALSE((std::is_invocable_v<decltype(&BuildCommandLine), QString, QString, QString, bool>));
    EXPECT_TRUE((std::is_invocable_r_v<QString, decltype(&BuildCommandLine), QString, QString, bool>));
}

TEST_F(LoginProcedureTest, RecordRoundTripsThroughTheSecretStoreOnly)
{
    const QString key = GetRememberedPasswordRegistryKey();
    ASSERT_TRUE(WriteHandOverRecord(key, QStringLiteral("pbx"), QStringLiteral("anna"), QStringLiteral("s3cr=t \"x\"")));
    THandOverRecord record;
    ASSERT_TRUE(ReadHandOverRecord(key, record));
    EXPECT_EQ(QStringLiteral("pbx"), record.ServerAddress);
    EXPECT_EQ(QStringLiteral("anna"), record.LoginName);
    EXPECT_EQ(QStringLiteral("s3cr=t \"x\""), record.Password);
    EXPECT_EQ(Start, record.Time);
    EXPECT_FALSE(record.HasDCX);
    // Outside the secret store there is nothing: no registry key.
    HKEY handle = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, GetRelaunchRegistryKey().toUtf8().constData(), 0,
                                           KEY_READ, &handle));
    DeleteHandOverRecord(key);
    EXPECT_FALSE(ReadHandOverRecord(key, record));
}

TEST_F(LoginProcedureTest, UnreadableRecordCountsAsNone)
{
    const QString key = GetRelaunchRegistryKey();
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{\"u\":\"a\",\"n\":1}")})
    {
        FSecrets.Items[key] = bytes;
        THandOverRecord record;
        EXPECT_FALSE(ReadHandOverRecord(key, record)) << bytes.constData();
        EXPECT_TRUE(record.LoginName.isEmpty());
    }
    // An unreadable time is the moment of reading.
    FSecrets.Items[key] = QByteArray("{\"u\":\"pbx\",\"n\":\"anna\",\"p\":\"pw\",\"t\":\"yesterday\"}");
    THandOverRecord record;
    ASSERT_TRUE(ReadHandOverRecord(key, record));
    EXPECT_EQ(Start, record.Time);
}

TEST_F(LoginProcedureTest, WithoutSecretServiceNothingIsStored)
{
    FSecrets.Available = false;
    EXPECT_FALSE(WriteHandOverRecord(GetRelaunchRegistryKey(), QStringLiteral("pbx"), QStringLiteral("anna"),
                                     QStringLiteral("pw")));
    EXPECT_TRUE(FSecrets.Items.isEmpty());
}

TEST_F(LoginProcedureTest, HandOverRecordIsUsedOnlyWhenFreshAndAlwaysDeleted)
{
    const struct
    {
        int minutesAgo;
        QString expectedLogin;
    } cases[] = {{9, QStringLiteral("fromrecord")}, {10, QStringLiteral("fromline")}};
    for (const auto& c : cases)
    {
        FNow = Start;
        ASSERT_TRUE(WriteHandOverRecord(GetRelaunchRegistryKey(), QStringLiteral("recordpbx"),
                                        QStringLiteral("fromrecord"), QStringLiteral("recordpw")));
        FNow = Start.addSecs(c.minutesAgo * 60);
        FCommandLine = {QStringLiteral("new"), QStringLiteral("u=linepbx"), QStringLiteral("n=fromline"),
                        QStringLiteral("p=linepw"), QStringLiteral("i=") + QLatin1String(HAND_OVER_TOKEN)};
        EXPECT_TRUE(RunLoginProcedure());
        EXPECT_EQ(c.expectedLogin, FLibrary.LastLogin);
        EXPECT_EQ(c.expectedLogin, CommandLineLoginName());
        EXPECT_FALSE(FSecrets.Items.contains(GetRelaunchRegistryKey())) << c.minutesAgo;
        TClientConnection::Instance().Close();
    }
}

TEST_F(LoginProcedureTest, AHandOverUnderTheCompanionPutsTheProgramIntoCompanionModeAndNamesTheLogin)
{
    // Written by an instance under the companion with the value 25.
    FClientLibrary.DCXMode = true;
    FClientLibrary.DCXValue = 25;
    FNow = Start;
    ASSERT_TRUE(WriteHandOverRecord(GetRelaunchRegistryKey(), QStringLiteral("recordpbx"),
                                    QStringLiteral("fromrecord"), QStringLiteral("recordpw")));
    FClientLibrary.DCXMode = false;
    FClientLibrary.DCXValue = 0;
    // The program's own enforcement: no hook for it.
    TLoginProcedureHooks hooks = SetLoginProcedureHooks({});
    hooks.EnforceDCXMode = nullptr;
    SetLoginProcedureHooks(hooks);
    FCommandLine = {QStringLiteral("new"), QStringLiteral("i=") + QLatin1String(HAND_OVER_TOKEN)};
    EXPECT_TRUE(RunLoginProcedure());
    EXPECT_TRUE(FEnforced.empty());
    EXPECT_TRUE(FClientLibrary.DCXMode);
    EXPECT_EQ(FClientLibrary.DCXValue, 25);
    EXPECT_EQ(DCXLoginName(), QStringLiteral("fromrecord"));
    SetDCXLoginName(QString());
}

TEST_F(LoginProcedureTest, WrongTokenIgnoresTheRecordButDeletesIt)
{
    ASSERT_TRUE(WriteHandOverRecord(GetRelaunchRegistryKey(), QStringLiteral("recordpbx"), QStringLiteral("rec"),
                                    QStringLiteral("pw")));
    FCommandLine = {QStringLiteral("new"), QStringLiteral("i=") + QString::fromLatin1(HAND_OVER_TOKEN).toLower()};
    EXPECT_FALSE(RunLoginProcedure());
    ASSERT_EQ(1u, FDialogs.size());
    EXPECT_TRUE(FDialogs[0].first.isEmpty());
    EXPECT_FALSE(FSecrets.Items.contains(GetRelaunchRegistryKey()));
}

TEST_F(LoginProcedureTest, FailedDirectLogonOpensThePrefilledDialogWithoutMessage)
{
    FLibrary.Codes = {4};
    FCommandLine = {QStringLiteral("new"), QStringLiteral("u=pbx"), QStringLiteral("n=anna"), QStringLiteral("p=bad")};
    EXPECT_FALSE(RunLoginProcedure());
    ASSERT_EQ(1u, FDialogs.size());
    EXPECT_EQ(QStringLiteral("anna"), FDialogs[0].first);
    EXPECT_EQ(QStringLiteral("pbx"), FDialogs[0].second);
    EXPECT_TRUE(GPrompts.empty());
    EXPECT_FALSE(HoldsLoginLock());
}

TEST_F(LoginProcedureTest, IncompatibleVersionHandsTheCredentialsOver)
{
    FLibrary.CreateResult = false;
    FLibrary.CreateMayRetry = false;
    EXPECT_FALSE(LoginWithParameters(QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("pbx"), true));
    EXPECT_TRUE(FDialogs.empty());
    THandOverRecord record;
    ASSERT_TRUE(ReadHandOverRecord(GetRelaunchRegistryKey(), record));
    EXPECT_EQ(QStringLiteral("anna"), record.LoginName);
    EXPECT_EQ(QStringLiteral("pw"), record.Password);
}

TEST_F(LoginProcedureTest, UnreachableServerInDirectLogonOpensTheDialog)
{
    FLibrary.CreateResult = false;
    FLibrary.CreateMayRetry = true;
    EXPECT_FALSE(LoginWithParameters(QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("pbx"), true));
    EXPECT_EQ(1u, FDialogs.size());
    EXPECT_TRUE(FSecrets.Items.isEmpty());
}

TEST_F(LoginProcedureTest, EveryResultCodeGivesItsMessageAndField)
{
    const QString failed = QStringLiteral("Login attempt failed. Please try again.");
    const struct
    {
        int32_t code;
        bool success;
        QString message;
        TLoginField field;
    } cases[] = {
        {-2, false, QString(), lfPassword},
        {-1, true, QString(), lfLoginName},
        {0, true, QString(), lfLoginName},
        {1, false, failed, lfLoginName},
        {2, false, failed, lfLoginName},
        {3, false, QStringLiteral("Invalid login name. Please correct it and try again."), lfLoginName},
        {4, false, QStringLiteral("Invalid password. Please correct it and try again."), lfPassword},
        {5, false, failed, lfLoginName},
        {6, false, QString(), lfLoginName},
        {7, false,
         QStringLiteral("An administrator has blocked your ability to use the QVOR. Please contact your administrator."),
         lfLoginName},
        {8, false, QStringLiteral("You are not allowed to login into a non-home QV node"), lfLoginName},
        {42, false, QString(), lfLoginName},
    };
    for (const auto& c : cases)
    {
        FLibrary.Codes = {c.code};
        FLibrary.Logins = 0;
        FPauses.clear();
        bool mayRetry = false;
        ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
        QString message;
        TLoginField field = lfServerAddress;
        EXPECT_EQ(c.success, LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field)) << c.code;
        EXPECT_EQ(c.message, message) << c.code;
        EXPECT_EQ(c.field, field) << c.code;
        EXPECT_EQ(c.success, HoldsLoginLock()) << c.code;
        EXPECT_EQ(c.success, TClientConnection::Instance().IsCreated()) << c.code;
        EXPECT_EQ(c.code == 4 ? std::vector<int>{300} : std::vector<int>{}, FPauses) << c.code;
        TClientConnection::Instance().Close();
        EXPECT_FALSE(HoldsLoginLock()) << "the log-out releases the lock, code " << c.code;
    }
}

// A call that got no answer (time-out, lost link) is told apart from a
// refusal, so that the user does not retype a correct password; it still
// counts as a failed attempt.
TEST_F(LoginProcedureTest, FailedCallWithoutCodeSaysTheSystemDidNotAnswer)
{
    FLibrary.LoginCallFails = true;
    bool mayRetry = false;
    ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
    QString message;
    TLoginField field = lfPassword;
    EXPECT_FALSE(LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field));
    EXPECT_EQ(QStringLiteral("The QV system did not answer the login request. Please check network connectivity and "
                             "try again."),
              message);
    EXPECT_EQ(lfLoginName, field);
    EXPECT_FALSE(HoldsLoginLock());
    EXPECT_FALSE(TClientConnection::Instance().IsCreated());
}

TEST_F(LoginProcedureTest, TakeOverQuestionYesLogsOnAndNoFailsQuietly)
{
    for (int answer : {ConnectionPrompt::mrYes, ConnectionPrompt::mrNo})
    {
        GPrompts.clear();
        GPromptAnswer = answer;
        FLibrary.Codes = {6, 0};
        FLibrary.Logins = 0;
        bool mayRetry = false;
        ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
        QString message;
        TLoginField field = lfPassword;
        const bool yes = answer == ConnectionPrompt::mrYes;
        EXPECT_EQ(yes, LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field));
        ASSERT_EQ(1u, GPrompts.size());
        EXPECT_TRUE(GPrompts[0].startsWith(QStringLiteral("You are currently logged in using another instance")));
        EXPECT_TRUE(message.isEmpty());
        EXPECT_EQ(yes ? 2 : 1, FLibrary.Logins);
        TClientConnection::Instance().Close();
    }
}

TEST_F(LoginProcedureTest, SecondLogonWithTheSameNameGetsTheAlreadyLoggedOnMessage)
{
    // The other instance's hold on the name: a lock taken apart from this
    // procedure's, as another process would hold it.
    QV_LOGIN_LOCK other = QV_NO_LOGIN_LOCK;
    ASSERT_EQ(QV_LOGIN_LOCK_HELD,
              QvAcquireLoginLock(LoginMutexName(QStringLiteral("anna")).toUtf8().constData(), &other));
    bool mayRetry = false;
    ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
    QString message;
    TLoginField field = lfPassword;
    EXPECT_FALSE(LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field));
    EXPECT_EQ(QStringLiteral("You are already logged into the QV system from another instance of the QVOR running on "
                             "this computer"),
              message);
    EXPECT_EQ(lfLoginName, field);
    EXPECT_EQ(0, FLibrary.Logins) << "the server is not asked";
    EXPECT_FALSE(TClientConnection::Instance().IsCreated());

    // Another login name is not affected; the first holder's end frees the name.
    ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
    EXPECT_TRUE(LogonAttempt(QStringLiteral("ben"), QStringLiteral("pw"), message, field));
    TClientConnection::Instance().Close();
    QvReleaseLoginLock(other);
    ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
    EXPECT_TRUE(LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field));
}

TEST_F(LoginProcedureTest, FinalisationReleasesTheLock)
{
    bool mayRetry = false;
    ASSERT_TRUE(OpenServerConnection(QStringLiteral("pbx"), mayRetry));
    QString message;
    TLoginField field = lfLoginName;
    ASSERT_TRUE(LogonAttempt(QStringLiteral("anna"), QStringLiteral("pw"), message, field));
    TLoginProcedureStep step;
    step.FinalizeModule();
    EXPECT_FALSE(HoldsLoginLock());
}

#ifdef QV_PLATFORM_TEST_HELPER
TEST_F(LoginProcedureTest, RunningInstanceIsBroughtForwardUnlessNewIsGiven)
{
    EXPECT_FALSE(ActivateRunningInstance());

    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "LoginTestReady");
    HANDLE posted = CreateEventA(nullptr, TRUE, FALSE, "LoginTestPosted");
    HANDLE forward = CreateEventA(nullptr, TRUE, FALSE, "LoginTestForward");
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, "LoginTestGate");
    QProcess other;
    other.start(QString::fromUtf8(QV_PLATFORM_TEST_HELPER),
                {QStringLiteral("identity-window"), QLatin1String(APPLICATION_WINDOW_CLASS),
                 QStringLiteral("QVOR User: anna"), QStringLiteral("LoginTestReady"),
                 QStringLiteral("LoginTestPosted"), QStringLiteral("LoginTestForward"),
                 QStringLiteral("LoginTestGate")});
    ASSERT_TRUE(other.waitForStarted(10000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000));

    // A window of this process with the same class and caption is not another instance.
    TQtWindowHost own({QByteArray(APPLICATION_WINDOW_CLASS), QByteArray("QVOR User: own"), nullptr, nullptr});

    FCommandLine = {QStringLiteral("u=pbx"), QStringLiteral("n=anna"), QStringLiteral("p=pw")};
    EXPECT_FALSE(RunLoginProcedure());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(forward, 10000));
    EXPECT_EQ(0, FLibrary.Creates) << "the program ends without logging on";
    EXPECT_TRUE(FDialogs.empty());

    FCommandLine.append(QStringLiteral("new"));
    EXPECT_TRUE(RunLoginProcedure());

    const HWND window = FindWindowA(APPLICATION_WINDOW_CLASS, "QVOR User: anna");
    ASSERT_NE(nullptr, window);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(other.waitForFinished(10000));
    for (HANDLE event : {ready, posted, forward, gate})
        CloseHandle(event);
}
#endif
