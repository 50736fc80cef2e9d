/*
 * Drives TClientConnection against fakes, so neither a PBX nor real waiting is needed. Connection
 * life and log-on calls go through IConnectionLibrary, requests through the client interface fake,
 * voice files and log lines through IClientLibrary, and prompts and window messages through two
 * replaced outputs. The connection is a singleton that outlives each test, so the fixture installs
 * the fakes before it closes the connection and closes it again before it takes them out. Tests
 * script the answers first, call the connection, then read what the fakes recorded.
 */
#include "ClientConnect.h"

#include "AppNotifications.h"
#include "testing/ClientInterfaceFake.h"
#include "ClientLibrary.h"
#include "testing/ClientLibraryTestSupport.h"
#include "DllException.h"
#include "QVUILibU.h"
#include "ConnectionPrompts.h"
#include "QVEntity.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Stands in for the library's connection exports with scripted answers and call counters. Time
// exists just in Tick: Sleep adds its milliseconds and returns at once, so two minutes of retries
// cost no real time.
class TConnectFakeLibrary final : public IConnectionLibrary
{
public:
    int Creates = 0;
    int Destroys = 0;
    int Sleeps = 0;
    int Logouts = 0;
    bool CreateResult = true;
    bool CreateMayRetry = true;
    bool DCXMode = false;
    std::vector<int32_t> Codes; // one per Login call, the last repeats
    // Gathers the force argument of each Login for the whole test. Its size also serves as the
    // attempt number that picks the answer from Codes, so clearing it restarts the script.
    std::vector<bool> Forces;
    uint32_t Tick = 1000;

    bool Create(const QString&, bool& mayRetry) override
    {
        ++Creates;
        mayRetry = CreateMayRetry;
        return CreateResult;
    }
    void Destroy() override { ++Destroys; }
    bool Login(const QString&, const QString&, bool force, bool, TLoginResult& result) override
    {
        Forces.push_back(force);
        // Forces has already grown by one here, so the index cannot fall below 0. With Codes {6,
        // 0} the first attempt answers 6, the second 0, and a third is held at index 1 and answers
        // 0 again. An empty script means success.
        result.ResultCode = Codes.empty() ? 0 : Codes[std::min(Forces.size(), Codes.size()) - 1];
        result.SessionId = 77;
        result.ClientId = Int64ToId(1234);
        // The call itself succeeds whatever the code, so a refusal is seen in ResultCode alone.
        // Session and client id are filled in even then.
        return true;
    }
    bool Logout(uint32_t) override { ++Logouts; return true; }
    bool Test() override { return true; }
    bool RestoreConnection(bool& retry) override { retry = true; return true; }
    bool GetLocalAddress(uint32_t&) override { return false; }
    bool GetApplicationAddress(int, uint32_t&) override { return false; }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper&) override { return false; }
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack&) override { return false; }
    bool GetAddressBook(int, IPC_Client::address_book_block&) override { return false; }
    bool GetSpeedDial(int, IPC_Client::speed_dial_block&) override { return false; }
    bool GetUserProfiles(int, IPC_Client::user_profiles_block&) override { return false; }
    bool ForcedUpdateAdminUI(bool& updated) override { updated = false; return true; }
    QString LoginResultName(int32_t code) override { return QStringLiteral("code%1").arg(code); }
    bool IsDCXMode() override { return DCXMode; }
    void Sleep(int milliseconds) override { ++Sleeps; Tick += static_cast<uint32_t>(milliseconds); }
    // Each reading is 40 ms after the one before: from 1000 the first returns 1040, the second
    // 1080. Two readings around a request therefore measure a round trip of exactly 40 ms.
    uint32_t GetTickCount() override { return Tick += 40; }
};

// Keeps the program's log lines for the tests and does nothing for the rest. Lines holds every
// line as "channel|text" regardless of level; Shown holds the subset with level 0 or 1 or lower.
class TQuietLibrary final : public IClientLibrary
{
public:
    QStringList Lines;
    QStringList Shown; // what a normal run prints: level 1 and below
    BOOL UDLL_Init() override { return TRUE; }
    void UDLL_Fini() override {}
    void UDLL_SetExceptionCallback(TDllExceptionHandler) override {}
    void UDLL_DelExceptionCallback() override {}
    UI_To_UILib* UDLL_GetInterfaceStub() override { return nullptr; }
    void UDLL_SetInterfaceStub(UILib_To_UI*) override {}
    void UDLL_SetMessageReceiver(HWND) override {}
    void UDLL_SetIdentityWindowParams(const char*, const char*) override {}
    void* UDLL_XRPC_MemAlloc(size_t) override { return nullptr; }
    void CMN_ClientDebugPrint(const char* channel, int level, const char* text) override
    {
        Lines.append(QString::fromUtf8(channel) + QStringLiteral("|") + QString::fromUtf8(text));
        if (level <= 1)
            Shown.append(Lines.back());
    }
    bool CMN_Decode_time_t(int32_t, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) override { return false; }
    bool CMN_Is_DCX_Mode(int32_t*) override { return false; }
    void WAV_RecvWav(const char*, const char*, TTransferProgress, void*) override {}
    void WAV_SendWav(const char*, const char*, TTransferProgress, void*) override {}
    void WAV_ConvertWav(const char*, const char*, TTransferProgress, void*) override {}
    void WAV_ConvertWavToMLaw(const char*, const char*, TTransferProgress, void*) override {}
    int32_t WAV_GetDurationMs(const char*) override { return 0; }
};

// Records the ids of the window messages in sending order and drops their parameters and the debug
// text. The order is what the lost and restored test compares.
class TConnectRecordingOutput final : public IUINotificationOutput
{
public:
    std::vector<uint32_t> Ids;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Ids.push_back(id); }
};

struct TPrompt
{
    QString Text;
    int Kind;
};
// The prompt recorder is a free function and cannot reach the fixture, so its record and its
// scripted answer live at namespace level. SetUp resets both, or one test's answer would leak into
// the next.
std::vector<TPrompt> Prompts;
int NextAnswer = ConnectionPrompt::mrYes;
int RecordConnectPrompt(const QString& text, int kind, int)
{
    Prompts.push_back({text, kind});
    return NextAnswer;
}

// Installs the fakes around each test and keeps what was installed before. The fakes are members
// of the fixture, so the connection, which lives on, must hold no pointer to them once TearDown is
// done.
class ClientConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousLibrary = SetConnectionLibrary(&FLibrary);
        FPreviousClientLibrary = SetClientLibrary(&FQuiet);
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousPrompt = ConnectionPrompt::SetMessageDialog(&RecordConnectPrompt);
        Prompts.clear();
        NextAnswer = ConnectionPrompt::mrYes;
        Connection().SetInterfaceStub(&FStub);
        // Counts the runs of the password change and answers FFlowResult, which stays false unless
        // a test sets it.
        Connection().SetPasswordChangeFlow([this] { ++FFlows; return FFlowResult; });
        // Last in SetUp, so that whatever the close calls lands in the fakes and not in the real
        // library. It clears a state left by an earlier user of the singleton.
        Connection().Close();
    }
    void TearDown() override
    {
        // First in TearDown, while the fakes are still installed: a test may end logged on, and
        // the log-out and destroy must reach the fake library.
        Connection().Close();
        Connection().SetInterfaceStub(nullptr);
        // The installed flow captures this fixture, so it has to go before the fixture does.
        Connection().SetPasswordChangeFlow(nullptr);
        ConnectionPrompt::SetMessageDialog(FPreviousPrompt);
        SetUINotificationOutput(FPreviousOutput);
        SetClientLibrary(FPreviousClientLibrary);
        SetConnectionLibrary(FPreviousLibrary);
    }
    static TClientConnection& Connection() { return TClientConnection::Instance(); }
    // Opens and logs on as "anna" with the given answers, one per attempt. The result code is
    // dropped; callers see success or failure. A second call in the same test replaces Codes but
    // goes on counting attempts in Forces, so only single-code scripts start afresh there.
    bool OpenAndLogin(std::vector<int32_t> codes = {0})
    {
        FLibrary.Codes = std::move(codes);
        int32_t code = 0;
        return Connection().Open(QStringLiteral("pbx")) && Connection().Login(QStringLiteral("anna"), QStringLiteral("pw"), code);
    }

    TConnectFakeLibrary FLibrary;
    TQuietLibrary FQuiet;
    TConnectRecordingOutput FOutput;
    TClientInterfaceFake FStub;
    int FFlows = 0;
    bool FFlowResult = false;
    IConnectionLibrary* FPreviousLibrary = nullptr;
    IClientLibrary* FPreviousClientLibrary = nullptr;
    IUINotificationOutput* FPreviousOutput = nullptr;
    ConnectionPrompt::TMessageDialog FPreviousPrompt = nullptr;
};
} // namespace

TEST_F(ClientConnectionTest, OpenWhileLoggedOnLogsOutAndDestroysFirst)
{
    ASSERT_TRUE(OpenAndLogin());
    EXPECT_TRUE(Connection().IsConnected());
    EXPECT_EQ(Connection().LoginName(), QStringLiteral("anna"));
    ASSERT_TRUE(Connection().Open(QStringLiteral("pbx2")));
    // One log-out and one destroy belong to the second Open. The closes in SetUp and in the first
    // Open found nothing created and did not reach Destroy, or the count would be higher.
    EXPECT_EQ(FLibrary.Logouts, 1);
    EXPECT_EQ(FLibrary.Destroys, 1);
    EXPECT_FALSE(Connection().IsLoggedIn());
    EXPECT_EQ(Connection().LoginName(), QStringLiteral("Not connected"));
    EXPECT_EQ(Connection().ServerAddress(), QStringLiteral("pbx2"));
}

TEST_F(ClientConnectionTest, CompanionModeRetriesOnlyConnectionFailures)
{
    FLibrary.DCXMode = true;
    FLibrary.CreateResult = false;
    EXPECT_FALSE(Connection().Open(QStringLiteral("pbx")));
    EXPECT_EQ(FLibrary.Creates, 120);
    // The wait lies between attempts, so 120 attempts need 119 sleeps; none follows the last
    // failure.
    EXPECT_EQ(FLibrary.Sleeps, 119);
    EXPECT_TRUE(Connection().MayRetry());

    FLibrary.Creates = FLibrary.Sleeps = 0;
    // A failure that may not be retried ends the loop at once, even in companion mode: one
    // attempt, no further ones.
    FLibrary.CreateMayRetry = false;
    EXPECT_FALSE(Connection().Open(QStringLiteral("pbx")));
    EXPECT_EQ(FLibrary.Creates, 1);
    EXPECT_FALSE(Connection().MayRetry());
}

TEST_F(ClientConnectionTest, DeclinedTakeOverLeavesNothingLoggedOn)
{
    NextAnswer = ConnectionPrompt::mrNo;
    // Code 6 makes the connection ask whether to take over the other session. With No there is no
    // second attempt, so one code is enough.
    EXPECT_FALSE(OpenAndLogin({6}));
    EXPECT_FALSE(Connection().IsLoggedIn());
    EXPECT_TRUE(Connection().TakeOverDeclined());
    // A refused log-on leaves the name empty, whereas Open alone leaves "Not connected".
    EXPECT_TRUE(Connection().LoginName().isEmpty());
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_TRUE(Prompts[0].Text.startsWith(QStringLiteral("You are currently logged in using another instance")));
    EXPECT_TRUE(FQuiet.Lines.contains(QStringLiteral("connection|Not connected: do_login(1) 6 = code6")));
    // Declining is the user's own choice: the result is logged, but at a level that a normal run
    // does not print.
    EXPECT_TRUE(FQuiet.Shown.isEmpty()) << FQuiet.Shown.join(u'\n').toStdString();
}

TEST_F(ClientConnectionTest, AcceptedTakeOverLogsOnWithForce)
{
    EXPECT_TRUE(OpenAndLogin({6, 0}));
    // The one line a normal run prints about it.
    EXPECT_EQ(FQuiet.Shown, QStringList{QStringLiteral("connection|anna: logged on to pbx")});
    // The first attempt is made without force. The Yes to the prompt leads to a second one with
    // it, which takes the answer 0.
    EXPECT_EQ(FLibrary.Forces, std::vector<bool>({false, true}));
    EXPECT_TRUE(Connection().IsLoggedIn());
    EXPECT_EQ(Connection().SessionId(), 77u);
    // The log-on must also make the client id from the answer, 1234, the one that the entity
    // functions treat as the user's own.
    EXPECT_TRUE(IsOwnEntity(ClientIdToEntity(Int64ToId(1234))));
}

TEST_F(ClientConnectionTest, PasswordExpiryHandling)
{
    // Forced change: success only when the change flow says so.
    EXPECT_FALSE(OpenAndLogin({-2}));
    // Code -2 runs the change flow without a choice, the prompt being mere information. The flow
    // answers false, so the log-on fails, and the session the library had already granted is
    // logged out again.
    EXPECT_EQ(FFlows, 1);
    EXPECT_EQ(Prompts.back().Kind, ConnectionPrompt::Information);
    EXPECT_FALSE(Connection().IsLoggedIn());
    EXPECT_EQ(FLibrary.Logouts, 1);

    // Expired: Yes runs the change and succeeds whatever it returns; No succeeds.
    EXPECT_TRUE(OpenAndLogin({-1}));
    EXPECT_EQ(FFlows, 2);
    NextAnswer = ConnectionPrompt::mrNo;
    EXPECT_TRUE(OpenAndLogin({-1}));
    EXPECT_EQ(FFlows, 2);
}

TEST_F(ClientConnectionTest, LostTwiceNotifiesOnceRestoredAlwaysNotifies)
{
    // Restored is announced even though nothing was lost and nobody is logged on, hence the first
    // id in the expected list. Lost, by contrast, is announced just on the change from connected
    // to lost.
    Connection().SetConnectionRestored();
    ASSERT_TRUE(OpenAndLogin());
    Connection().SetConnectionLost();
    Connection().SetConnectionLost();
    EXPECT_FALSE(Connection().IsConnected());
    Connection().SetConnectionRestored();
    EXPECT_TRUE(Connection().IsConnected());
    EXPECT_EQ(FOutput.Ids, std::vector<uint32_t>({KM_CONNECTION_RESTORED, KM_CONNECTION_LOST, KM_CONNECTION_RESTORED}));
}

TEST_F(ClientConnectionTest, SwitchToModeNeedsLogOnAndSendsAtMostHundredIds)
{
    std::vector<t_switch_to_mode_group> groups(150);
    t_switch_to_mode mode{};
    mode.GroupOn.count = 150;
    mode.GroupOn.items = groups.data();
    // Both lists share one array; their counts alone differ, 150 being above the limit of 100 and
    // 3 below it.
    mode.GroupOff.count = 3;
    mode.GroupOff.items = groups.data();
    bool flag = false;
    // Without a log-on the request is a programming error and raises, rather than answering false
    // like a failed request.
    EXPECT_THROW(Connection().SwitchToMode(mode, flag), std::logic_error);
    ASSERT_TRUE(OpenAndLogin());
    EXPECT_TRUE(Connection().SwitchToMode(mode, flag));
    EXPECT_EQ(FStub.LastGroupOnCount, 100u);
    EXPECT_EQ(FStub.LastGroupOffCount, 3u);
}

TEST_F(ClientConnectionTest, TextsAreCutToTheirFieldWidth)
{
    int32_t callId = 0;
    ASSERT_TRUE(Connection().Dial(QString(300, QLatin1Char('9')), GetNullGroupId(), callId));
    // The address width is 255, yet at most 254 bytes of text are sent. The note and cancel texts
    // further down fill their widths of 253 and 254 completely.
    EXPECT_EQ(FStub.LastAddress.size(), 254u);
    EXPECT_EQ(callId, 17);
    // A two-byte character at the cut is dropped whole.
    ASSERT_TRUE(Connection().Message(1, QString(398, QLatin1Char('a')) + QString::fromUtf8("\xC3\xA9")));
    EXPECT_EQ(FStub.LastText.size(), 398u);
    ASSERT_TRUE(Connection().CancelBindByCall(QString(300, QLatin1Char('x'))));
    EXPECT_EQ(FStub.LastText.size(), 254u);
    ASSERT_TRUE(Connection().SaveCallNotes(3, QString(300, QLatin1Char('n'))));
    EXPECT_EQ(FStub.LastText.size(), 253u);
}

TEST_F(ClientConnectionTest, PasswordChangeSendsFortySevenCharactersAndKeepsTheNewOne)
{
    ASSERT_TRUE(OpenAndLogin());
    FStub.PasswordAnswer.value.Type = pcr_OK;
    int32_t code = -1;
    int32_t parameter = -1;
    ASSERT_TRUE(Connection().ChangePassword(QStringLiteral("pw"), QString(60, QLatin1Char('k')), code, parameter));
    EXPECT_EQ(code, 0);
    // The request carries the first 47 characters, but the connection keeps all 60 as they were
    // typed.
    EXPECT_EQ(FStub.LastNewPassword.size(), 47u);
    EXPECT_EQ(Connection().Password(), QString(60, QLatin1Char('k')));

    FStub.PasswordAnswer.value.Type = pcr_RepeatingDigitsInPassword;
    FStub.PasswordAnswer.value.DuplicatedDigit() = '1';
    // True means that the server answered, not that it accepted: the refusal arrives as code -9
    // with the repeated digit as parameter, and the kept password stays as it was.
    ASSERT_TRUE(Connection().ChangePassword(QStringLiteral("pw"), QStringLiteral("11"), code, parameter));
    EXPECT_EQ(code, -9);
    EXPECT_EQ(parameter, '1');
    EXPECT_EQ(Connection().Password(), QString(60, QLatin1Char('k')));
}

TEST_F(ClientConnectionTest, ResultFiltersAndCopies)
{
    FStub.ServicesAnswer.len = 3;
    FStub.ServicesAnswer.list[0].login_sources = 1;
    FStub.ServicesAnswer.list[1].login_sources = 2;
    FStub.ServicesAnswer.list[2].login_sources = 3;
    FStub.ServicesAnswer.list[2].service_id = DB_ID{9, 0};
    t_logged_in_services services{};
    ASSERT_TRUE(Connection().GetLoggedInServices(services));
    // Sources 1, 2 and 3 are binary 01, 10 and 11, so the first bit drops the middle entry. The
    // third moves up to index 1, recognised by its box id 9.
    EXPECT_EQ(services.len, 2);
    EXPECT_EQ(services.list[1].service_id.boxID, 9u);

    TBuddyArray buddies;
    ASSERT_TRUE(Connection().GetBuddyList(buddies));
    ASSERT_EQ(buddies.size(), 3);
    EXPECT_EQ(buddies[2].Lo, 7u);

    // The requests before this one succeeded on the same stub, so the false comes from the
    // server's answer flag and not from a failed call.
    EXPECT_FALSE(Connection().WantParkingListNotification(true));
    FStub.Alive = false;
    EXPECT_FALSE(Connection().Unbind());
    Connection().SetInterfaceStub(nullptr);
    EXPECT_FALSE(Connection().GetOthersPresence());
}

namespace
{
// Records which buddy member was called with which pair.
class TBuddyRecordingFake final : public TClientInterfaceFake
{
public:
    std::string Member;
    Buddy Last{};

    void AddBuddy(IPC_UI_UILib::t_DBError_res* r, const Buddy* b) override { Record("AddBuddy", r, b); }
    void DeleteBuddy(IPC_UI_UILib::t_DBError_res* r, const Buddy* b) override { Record("DeleteBuddy", r, b); }
    void AddObserver(IPC_UI_UILib::t_DBError_res* r, const Buddy* b) override { Record("AddObserver", r, b); }
    void DeleteObserver(IPC_UI_UILib::t_DBError_res* r, const Buddy* b) override { Record("DeleteObserver", r, b); }

private:
    void Record(const char* member, IPC_UI_UILib::t_DBError_res* r, const Buddy* b)
    {
        Member = member;
        Last = *b;
        r->alive = Alive;
        // The cast follows the field's own type; 0 is the error code that counts as success.
        r->value = static_cast<decltype(r->value)>(0);
    }
};
} // namespace

TEST_F(ClientConnectionTest, BuddyAndObserverChangesSendTheOtherUserToTheirOwnMember)
{
    TBuddyRecordingFake recorder;
    Connection().SetInterfaceStub(&recorder);
    const TClientId other{42, 3};
    // The four requests have the same signature, so a mix-up between them would compile and still
    // succeed. Only the recorded member name reveals it.
    const struct
    {
        bool (TClientConnection::*call)(const TClientId&);
        const char* member;
    } cases[] = {{&TClientConnection::AddBuddy, "AddBuddy"},
                 {&TClientConnection::DeleteBuddy, "DeleteBuddy"},
                 {&TClientConnection::AddObserver, "AddObserver"},
                 {&TClientConnection::DeleteObserver, "DeleteObserver"}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE((Connection().*c.call)(other)) << c.member;
        EXPECT_EQ(recorder.Member, c.member);
        EXPECT_EQ(recorder.Last._Buddy.boxID, 42u) << c.member;
        EXPECT_EQ(recorder.Last._Buddy.dbID, 3) << c.member;
    }
    recorder.Alive = false;
    EXPECT_FALSE(Connection().AddObserver(other));
    // The recorder is local to this test; the connection must let go of it before it goes out of
    // scope, since TearDown still uses the connection.
    Connection().SetInterfaceStub(&FStub);
}

TEST_F(ClientConnectionTest, ServerTimeIsCorrectedByHalfTheRoundTrip)
{
    FStub.TimeAnswer.seconds = 86400;
    FStub.TimeAnswer.milliseconds = 500;
    FLibrary.Tick = 0xFFFFFFF0u; // the round trip crosses the wrap
    const double time = Connection().GetServerTime();
    // 86400 s after 1970-01-01, which is day 25569, is day 25570. Half of the 40 ms round trip is
    // taken from the 500 ms, leaving 480. The tolerance covers the rounding of a day count held in
    // a double.
    EXPECT_NEAR((time - 25570.0) * 86400000.0, 480.0, 0.01);
    FStub.Alive = false;
    EXPECT_EQ(Connection().GetServerTime(), 0.0);
}

TEST_F(ClientConnectionTest, VoiceFileOperationsAnswerFalseWithTheLibrarysMessage)
{
    TFakeClientLibrary library;
    TFakeClientLibraryScope scope(library);
    // With the program's handler installed, an error in the fake can arrive as DllException, as it
    // does from the real library.
    library.ExceptionCallback = &DllExceptionCallback;
    library.DurationMs = 2000;
    QString error;
    int32_t ms = 0;
    EXPECT_TRUE(Connection().RecvWav(QStringLiteral("201/m.wav"), QStringLiteral("/tmp/m.wav"), nullptr, nullptr, error));
    EXPECT_TRUE(Connection().GetWavDurationMs(QStringLiteral("/tmp/m.wav"), ms, error));
    EXPECT_EQ(ms, 2000);
    EXPECT_TRUE(error.isEmpty());

    // Set after the successful calls, so that every operation from here on fails with this text.
    library.WavError = "Unable to download file 201/m.wav";
    struct Case
    {
        std::function<bool(QString&)> call;
        std::string logged;
    };
    // Source and destination have different letters, so the logged call also shows that the two
    // paths were not swapped: receiving names the remote file first, sending the local one.
    const Case cases[] = {
        {[](QString& e) { return Connection().RecvWav(QStringLiteral("r"), QStringLiteral("l"), nullptr, nullptr, e); },
         "WAV_RecvWav(r, l)"},
        {[](QString& e) { return Connection().SendWav(QStringLiteral("l"), QStringLiteral("r"), nullptr, nullptr, e); },
         "WAV_SendWav(l, r)"},
        {[](QString& e) { return Connection().ConvertWav(QStringLiteral("s"), QStringLiteral("d"), nullptr, nullptr, e); },
         "WAV_ConvertWav(s, d)"},
        {[](QString& e) {
             return Connection().ConvertWavToMLaw(QStringLiteral("s"), QStringLiteral("d"), nullptr, nullptr, e);
         },
         "WAV_ConvertWavToMLaw(s, d)"},
        {[](QString& e) {
             int32_t m = 5;
             return Connection().GetWavDurationMs(QStringLiteral("f"), m, e);
         },
         "WAV_GetDurationMs(f)"},
    };
    for (const Case& c : cases)
    {
        QString text;
        EXPECT_FALSE(c.call(text)) << c.logged;
        EXPECT_EQ(text, QStringLiteral("Unable to download file 201/m.wav")) << c.logged;
        EXPECT_EQ(library.Calls.back(), c.logged);
    }
}

TEST_F(ClientConnectionTest, ConversionOfAMissingFileThroughTheLibraryRaisesAndIsCaught)
{
    // The library's own exports with the program's handler: the error runs
    // as DllException through the library's frames back to the operation.
    TQVUILibUClientLibrary exports;
    // The connection now uses the real exports, the same library that the direct calls below
    // initialise and give the handler to.
    IClientLibrary* previous = SetClientLibrary(&exports);
    ASSERT_TRUE(::UDLL_Init());
    ::UDLL_SetExceptionCallback(&DllExceptionCallback);
    QString error;
    const QString missing = QStringLiteral("/nonexistent/qvuser_missing.wav");
    EXPECT_FALSE(Connection().ConvertWav(missing, QStringLiteral("/nonexistent/out.wav"), nullptr, nullptr, error));
    // The output folder does not exist either, but the message names the source: that is the file
    // whose opening fails first.
    EXPECT_EQ(error, QStringLiteral("can not open file ") + missing);
    int32_t ms = 7;
    EXPECT_FALSE(Connection().GetWavDurationMs(missing, ms, error));
    ::UDLL_DelExceptionCallback();
    ::UDLL_Fini();
    // The exports object is local, so the previous library goes back before it is destroyed and
    // before TearDown closes the connection.
    SetClientLibrary(previous);
}
