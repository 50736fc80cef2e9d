/*
 * Runs the client state against fakes for the connection library, the address book, voicemail, the
 * calls, the dialogs and the broadcasts. SetUp swaps them in and logs on the user anna at the
 * server pbx; TearDown puts the former ones back. The state itself is not loaded at that point, so
 * tests that need storage or routing call Load or the whole sequence first. Results are read from
 * recorded call names, counters, broadcast ids and debug lines, and many tests clear these records
 * just before the step they examine.
 */
#include "ClientState.h"

#include "AgentCallback.h"
#include "AppNotifications.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ConnectionLibraryFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "ConnectionPrompts.h"
#include "LoginProcedure.h"
#include "MessageDialogs.h"
#include "MessageReciever.h"
#include "NeighbourServices.h"
#include "QtTestApplication.h"
#include "ReceiverRouting.h"
#include "testing/FakePopupDesktop.h"
#include "UserCHRState.h"
#include "UserRoleGroupList.h"
#include "UserNotification.h"
#include "Singleton.h"
#include "Tools.h"

#include "IPC_CallControl.h"
#include "IPC_ClientLists.h"
#include "IPC_SystemSettings.h"
#include "IPC_NotifyTypes.h"
#include "QVUILibU.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Keeps the ids in the order they were broadcast and drops the parameters, so tests can compare
// the sequence but not the values sent along. Debug texts are ignored here; Logged looks them up
// in the fake client library.
class TStateRecordingOutput final : public IUINotificationOutput
{
public:
    std::vector<uint32_t> Ids;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Ids.push_back(id); }
};

// Records what the client state asks of the address book; a test makes
// its save raise or its upload fail.
class TStateFakeAddressBook final : public IAddressBookServices
{
public:
    // One entry per recorded call, in call order, so a test can compare the whole list or count a
    // single name.
    std::vector<std::string> Calls;
    bool SaveRaises = false;
    bool UploadResult = true;

    void AfterSuccessLogin() override { Calls.push_back("AfterSuccessLogin"); }
    // With HoldStart the step stays open until the test calls Held.
    void StartAfterSuccessLogin(std::function<void()> finished) override
    {
        // Recorded before the branch, so a test sees that the step was started even while it is
        // held open. Without HoldStart the continuation runs inside this call, and the whole
        // sequence is over when it returns.
        Calls.push_back("StartAfterSuccessLogin");
        if (HoldStart)
            Held = std::move(finished);
        else
            finished();
    }
    bool HoldStart = false;
    std::function<void()> Held;
    void SynchronousLoad() override { Calls.push_back("SynchronousLoad"); }
    void Save() override
    {
        // Recorded before raising: the list then shows that the step ran, even though it failed.
        Calls.push_back("Save");
        if (SaveRaises)
            throw std::runtime_error("address book file locked");
    }
    void Close() override { Calls.push_back("Close"); }
    void HandleAddressBookUpdate(const ::AddressBookUpdate&) override
    {
        Calls.push_back("AddressBookUpdate");
    }
    void HandleAddressBookListUpdate(const ::AddressBookListUpdate&) override
    {
        Calls.push_back("ListUpdate");
    }
    void HandleSpeedDialUpdate(const ::SpeedDialUpdate&) override
    {
        Calls.push_back("SpeedDialUpdate");
    }
    bool LockAddressBook() override { return true; }
    void UnlockAddressBook() override {}
    bool FindEntryByEntity(const TQVEntity&, const IAddressBookEntry*& entry) override
    {
        // The output is set to null along with the false answer, so a caller never reads an
        // uninitialised pointer.
        entry = nullptr;
        return false;
    }
    void HandleBuddyObserverUpdate(const ::BuddyObserverUpdate&) override
    {
        Calls.push_back("BuddyUpdate");
    }
    void RoamingDataDownload() override { Calls.push_back("RoamingDataDownload"); }
    bool RoamingDataUpload() override
    {
        Calls.push_back("RoamingDataUpload");
        return UploadResult;
    }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }

    // Counts exact names, so "AfterSuccessLogin" does not include "StartAfterSuccessLogin". That
    // lets a test tell the waiting form from the callback form.
    int Count(const std::string& call) const
    {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }
};

// CreateResult set to false plays a voicemail centre that cannot be created, which cancels the
// log-on sequence. Closes counts how often a log-out reached voicemail.
class TFakeVoicemail final : public IVoicemailServices
{
public:
    bool CreateResult = true;
    int Closes = 0;
    bool CreateCenter() override { return CreateResult; }
    void CloseCenter() override { ++Closes; }
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
};

// Active chats as the test sets them; everything else neutral.
class TFakeSessionList final : public ISessionList
{
public:
    int Chats = 0;
    int Clears = 0;
    void Clear() override { ++Clears; }
    int GetCount() const override { return 0; }
    ISession* GetItem(int) const override { return nullptr; }
    bool Contains(const ISession*) const override { return false; }
    bool IsActiveCall(const ISession*) const override { return false; }
    // Answers the chat count only if bit 1 is among the kinds asked for, which is the value
    // LogonAgain passes. If it asked for another kind it would get 0 and the chat tests would see
    // no question.
    int CountActive(unsigned kinds) const override { return (kinds & 1u) != 0 ? Chats : 0; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}
};

// Replaces just the session list; the other calls services keep the neutral behaviour of the base
// class.
class TStateFakeCalls final : public TNeutralCallsServices
{
public:
    TFakeSessionList Sessions;

    ISessionList& SessionList() override { return Sessions; }
};

// The library's clones stand in as zeroed blocks big enough for any record.
constexpr size_t StateRecordBytes = 64 * 1024;
// Number of frees by record address. 1 is the expected value, 0 means the record was leaked and 2
// that it was freed twice.
std::map<LPARAM, int> GStateFreed;

// The cast has to name the same element type that NewRecord allocated with, because delete[] must
// match its new[].
void CountStateFree(void* record)
{
    ++GStateFreed[reinterpret_cast<LPARAM>(record)];
    delete[] static_cast<std::max_align_t*>(record);
}

// Asks the real table only whether a message carries a record, and if so hands out the counting
// function in place of the real one. Messages without a record still get null, so nothing is freed
// for them.
TRecordFree CountingStateLookup(uint32_t message)
{
    return DLLMessageRecordFree(message) != nullptr ? &CountStateFree : nullptr;
}

// Allocates in units of std::max_align_t, so the block is aligned well enough for any ordinary
// record. With a 16-byte unit, 65536 / 16 gives 4096 elements. The empty braces set the whole
// block to zero.
LPARAM NewRecord()
{
    return reinterpret_cast<LPARAM>(new std::max_align_t[StateRecordBytes / sizeof(std::max_align_t)]{});
}

class TClientStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests pump events and open widgets, both of which need an application object.
        EnsureTestApplication();
        // Starts each test with fresh singletons, so this has to run before the first Instance()
        // call further down.
        SingletonRegistryInitialize();
        GStateFreed.clear();
        // No profiles to hand out and no administrator update, unless a test
        // asks for them.
        FConnectionLibrary.ProfilesFail = true;
        FConnectionLibrary.AdminUpdateResult = false;
        // From here on the fakes are put in place, and each former object is remembered for
        // TearDown. All of this happens before the connection and the state are first used.
        FPreviousConnectionLibrary = SetConnectionLibrary(&FConnectionLibrary);
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousAddressBook = SetAddressBookServices(&FAddressBook);
        FPreviousVoicemail = SetVoicemailServices(&FVoicemail);
        FPreviousCalls = SetCallsServices(&FCalls);
        // Opens no dialog: it records the question and answers with FAnswer, which is yes unless a
        // test changes it.
        FPreviousRunner = SetMessageDialogRunner(
            [this](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                FQuestions.push_back(text);
                return FAnswer;
            });
        TLoginProcedureHooks hooks;
        // Stands in for the log-on dialog. It records what would have been prefilled, such as
        // "anna@pbx". With FDialogLogsOn false it plays a user who gives up; otherwise it logs on
        // through the fake library, so the connection really changes state.
        hooks.LoginDialog = [this](const QString& loginName, const QString& serverAddress)
        {
            FDialogs.push_back(loginName + QStringLiteral("@") + serverAddress);
            if (!FDialogLogsOn)
                return false;
            int32_t code = 1;
            TClientConnection& connection = TClientConnection::Instance();
            return connection.Open(serverAddress) &&
                   connection.Login(loginName, QStringLiteral("pw"), code);
        };
        FPreviousHooks = SetLoginProcedureHooks(std::move(hooks));
        TClientConnection& connection = TClientConnection::Instance();
        // Set before Open and Login, so the connection already has the stub when it opens.
        connection.SetInterfaceStub(&FStub);
        int32_t code = 1;
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
    }
    void TearDown() override
    {
        // The connection closes and the singletons are finalised while the fakes are still
        // installed, so whatever the shutdown calls reaches them. Only then are the former
        // services put back.
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
        SetLoginProcedureHooks(std::move(FPreviousHooks));
        SetMessageDialogRunner(std::move(FPreviousRunner));
        SetCallsServices(FPreviousCalls);
        SetVoicemailServices(FPreviousVoicemail);
        SetAddressBookServices(FPreviousAddressBook);
        SetUINotificationOutput(FPreviousOutput);
        SetConnectionLibrary(FPreviousConnectionLibrary);
    }
    static TClientState& State() { return TClientState::Instance(); }
    bool Logged(const std::string& text) const
    {
        // The format is category, level and text, with the login name that Log adds:
        // "client_state/2/anna: Load". The whole line must match, so "Load" is not satisfied by
        // "Load - UserPreferences.Load".
        const std::string line = "client_state/2/anna: " + text;
        return std::find(FLibrary.DebugLines.begin(), FLibrary.DebugLines.end(), line) !=
               FLibrary.DebugLines.end();
    }

    TFakeClientLibrary FLibrary;
    // Declared after FLibrary, to which it refers, so it is built after it and destroyed before
    // it.
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    TClientInterfaceFake FStub;
    TStateRecordingOutput FOutput;
    TStateFakeAddressBook FAddressBook;
    TFakeVoicemail FVoicemail;
    IConnectionLibrary* FPreviousConnectionLibrary = nullptr;
    IUINotificationOutput* FPreviousOutput = nullptr;
    IAddressBookServices* FPreviousAddressBook = nullptr;
    IVoicemailServices* FPreviousVoicemail = nullptr;
    TStateFakeCalls FCalls;
    ICallsServices* FPreviousCalls = nullptr;
    std::vector<QString> FQuestions;
    int FAnswer = mrYes;
    TMessageDialogRunner FPreviousRunner;
    std::vector<QString> FDialogs;
    bool FDialogLogsOn = true;
    TLoginProcedureHooks FPreviousHooks;
};
} // namespace

TEST_F(TClientStateTest, LoadBroadcastsStateLoadedBeforeSettingChange)
{
    EXPECT_FALSE(State().Loaded());
    State().Load();
    EXPECT_TRUE(State().Loaded());
    // Compares the whole list: it pins the order of the two messages and also shows that Load
    // broadcasts nothing else.
    EXPECT_EQ(FOutput.Ids, std::vector<uint32_t>({KM_STATE_LOADED, 0x001Au}));
    EXPECT_TRUE(Logged("Load - AddressBook.Instance.SynchronousLoad"));
}

TEST_F(TClientStateTest, SaveFailsWhenAnyStepFailedAndStillRunsTheOthers)
{
    const struct
    {
        bool SaveRaises;
        bool UploadResult;
        bool Expected;
    } cases[] = {
        {false, true, true},
        {true, true, false},   // a step in the middle raised
        {false, false, false}, // the last step failed
        {true, false, false},
    };
    // Save counts storages that do not exist as failures, so without this the first row could not
    // expect true.
    State().Load();
    for (const auto& each : cases)
    {
        FAddressBook.Calls.clear();
        FAddressBook.SaveRaises = each.SaveRaises;
        FAddressBook.UploadResult = each.UploadResult;
        EXPECT_EQ(State().Save(), each.Expected) << each.SaveRaises << each.UploadResult;
        // The same list is expected in every row: the upload runs after a Save that raised, and
        // only the returned value tells the rows apart.
        EXPECT_EQ(FAddressBook.Calls, std::vector<std::string>({"Save", "RoamingDataUpload"}));
    }
}

TEST_F(TClientStateTest, SaveWhileLoggedOutDoesNothingAndFails)
{
    State().Load();
    State().Logout();
    // Drops the entries made by Load and by the log-out's Close, so the empty list at the end
    // speaks for Save alone.
    FAddressBook.Calls.clear();
    EXPECT_FALSE(State().Save());
    EXPECT_TRUE(FAddressBook.Calls.empty());
}

TEST_F(TClientStateTest, MissingVoicemailCentreAtLogOnLogsOutAndCancels)
{
    FVoicemail.CreateResult = false;
    EXPECT_EQ(State().AfterSuccessLogin(), STEP_CANCELLED);
    EXPECT_FALSE(TClientConnection::Instance().IsLoggedIn());
    // Load did run and set the flag, as the log line below shows; it is the log-out that cleared
    // it again.
    EXPECT_FALSE(State().Loaded());
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    EXPECT_EQ(FAddressBook.Count("Close"), 1);
    // Nothing after the voicemail step ran.
    EXPECT_TRUE(Logged("Load"));
    EXPECT_EQ(FAddressBook.Count("AfterSuccessLogin"), 0);
    EXPECT_FALSE(Logged("AddressBook.Instance.AfterSuccessLogin"));
    EXPECT_EQ(std::count(FOutput.Ids.begin(), FOutput.Ids.end(), KM_LOGIN), 0);
    EXPECT_EQ(std::count(FOutput.Ids.begin(), FOutput.Ids.end(), KM_LOGOUT), 1);
}

TEST_F(TClientStateTest, LogoutBroadcastsLogoutThenCloseAndClosesTheNeighbours)
{
    State().Load();
    // Removes the two ids Load broadcast, so that the list below starts with the log-out.
    FOutput.Ids.clear();
    State().Logout();
    // The own presence's handler of KM_LOGOUT runs before the windows get
    // it: both presences become Logged Out, each announced.
    EXPECT_EQ(FOutput.Ids, std::vector<uint32_t>({KM_USER_PRESENCE_CHANGED,
                                                  KM_USER_PRESENCE_CHANGED, KM_LOGOUT, KM_CLOSE}));
    EXPECT_EQ(FAddressBook.Count("Close"), 1);
    EXPECT_EQ(FVoicemail.Closes, 1);
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    EXPECT_FALSE(State().Loaded());
    EXPECT_FALSE(State().Closing());

    // Logged out already: nothing more.
    State().Logout();
    // Still the four ids from above, which shows that the second call returned before its first
    // broadcast.
    EXPECT_EQ(FOutput.Ids.size(), 4u);
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
}

TEST_F(TClientStateTest, CallbackCountsAndTheCallRuleStatusReachTheirStates)
{
    State().Load();
    // Zero-initialised, then filled with just the fields the routing reads: kind 1 for a user
    // notification, the class, and the body of that class.
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(1);
    notification.Body._Class = NTC_OM_Availability;
    notification.Body.OM_Availability().group_id = DB_ID{1, 6};
    notification.Body.OM_Availability().records_available = 4;
    FOutput.Ids.clear();
    State().UINotification(notification);
    // The count of 4 is looked up by group id, so this also checks that the number was stored
    // under the group it came with.
    EXPECT_EQ(State().AgentCallbackState().PendingCallbackCount(IdOfDbId(DB_ID{1, 6})), 4);
    // Exactly one message: a count that arrives once is announced once.
    EXPECT_EQ(FOutput.Ids, std::vector<uint32_t>({KM_AGENT_CALLBACK_CHANGED}));

    TClient_NotifyInfo info{};
    info.Body._Class = CNTC_CHStatusChanged;
    // Two different values, so a handler that mixed up the two arguments would be noticed.
    info.Body.CHStatusInfo().CallHandlingPresent = true;
    info.Body.CHStatusInfo().CallHandlingActive = false;
    State().ClientNotify(info);
    EXPECT_TRUE(State().CallHandlingRulesState().CallHandlingPresent());
    EXPECT_FALSE(State().CallHandlingRulesState().CallHandlingActive());
    EXPECT_EQ(FOutput.Ids.back(), KM_CHR_STATUS_CHANGED);
}

TEST_F(TClientStateTest, ForcedLogoutBroadcastsAfterTheLogout)
{
    State().Load();
    FOutput.Ids.clear();
    State().ForcedLogout();
    // The first four ids are those of an ordinary log-out; the forced one adds its own as the
    // fifth.
    EXPECT_EQ(FOutput.Ids,
              std::vector<uint32_t>({KM_USER_PRESENCE_CHANGED, KM_USER_PRESENCE_CHANGED, KM_LOGOUT,
                                     KM_CLOSE, KM_FORCED_LOGOUT}));
}

TEST_F(TClientStateTest, MessagesArrivingDuringTheLogoutPumpAreDroppedAndFreedOnce)
{
    TQVORInstanceIdentificationWindowClass identification;
    TDLLMessageReceiver receiver(&CountingStateLookup);
    TReceiverRouting routing;
    // Sends the receiver's messages through the same routing that has to drop them while the state
    // is closing.
    receiver.SetHandler(&routing);
    receiver.RegisterReceiver(identification.Handle());
    State().Load();

    // Loaded and not closing: a posted update reaches the address book.
    const LPARAM before = NewRecord();
    // First shows that the path works when nothing is closing. Otherwise the zero count below
    // could also come from a receiver that delivers nothing at all.
    ASSERT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_ADDRESS_BOOK_UPDATE, 0, before));
    QCoreApplication::processEvents();
    ASSERT_EQ(FAddressBook.Count("AddressBookUpdate"), 1);
    EXPECT_EQ(GStateFreed[before], 1);
    GStateFreed.clear(); // the next blocks may reuse the freed address

    // Queued now, delivered by the log-out's own pump.
    const LPARAM update = NewRecord();
    const LPARAM speedDial = NewRecord();
    // PostMessageA only queues. Nothing is handled until the log-out pumps events, by which time
    // Closing() is true.
    ASSERT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_ADDRESS_BOOK_UPDATE, 0, update));
    ASSERT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_SPEED_DIAL_UPDATE, 0, speedDial));
    ASSERT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_FORCED_LOGOUT, 0, 0));
    FOutput.Ids.clear();
    State().Logout();

    // Dropping a message must still free its record, and just once.
    EXPECT_EQ(GStateFreed[update], 1);
    EXPECT_EQ(GStateFreed[speedDial], 1);
    // Still the single update from before the log-out.
    EXPECT_EQ(FAddressBook.Count("AddressBookUpdate"), 1);
    EXPECT_EQ(FAddressBook.Count("SpeedDialUpdate"), 0);
    // The forced log-out met a log-out already running: no second one.
    EXPECT_EQ(FOutput.Ids, std::vector<uint32_t>({KM_USER_PRESENCE_CHANGED,
                                                  KM_USER_PRESENCE_CHANGED, KM_LOGOUT, KM_CLOSE}));
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    // The routing is declared after the receiver and is therefore destroyed first; the receiver
    // must not keep a pointer to it.
    receiver.SetHandler(nullptr);
}

TEST_F(TClientStateTest, RecipientNotFoundShowsTheDialledAddress)
{
    // Put in place before the notifier is created, so the popups use the fake desktop.
    TFakePopupDesktop desktop;
    TFakePopupDesktopScope scope(desktop);
    InitUserNotification();
    // CmdResponse returns at once while the state is not loaded, and no popup would appear.
    State().Load();
    IPC_Client2UI::CLNT_CmdResponse response{};
    response.Cause = static_cast<TCC_Cause>(18);
    response.Body.CmdResponseType = CC_3RDPARTY_SETUP_REJECT;
    std::strcpy(response.Body.SetupReject().FullAddr.To.LogAddr.Url__, "2001");
    State().CmdResponse(response);
    // A popup, with the picture of a call.
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    ASSERT_EQ(notifier->PopupCount(), 1);
    // The address is cut at its terminator, although the array in the record is wider than the
    // four digits.
    EXPECT_EQ(notifier->GetPopup(0)->Text(), QStringLiteral("Recipient not found: 2001"));
    EXPECT_EQ(notifier->GetPopup(0)->TimeOut(), 7);
    // Unknown rejections show their cause's name without a sound.
    response.Cause = static_cast<TCC_Cause>(3);
    // Only the cause was changed, so this is still a rejected setup. Cause 3 has no text of its
    // own there and takes the default branch; for a rejected command it would mark a session and
    // show nothing.
    State().CmdResponse(response);
    ASSERT_EQ(notifier->PopupCount(), 2);
    // Only the beginning is compared, which leaves the library's name for the cause open.
    EXPECT_TRUE(notifier->GetPopup(1)->Text().startsWith(
        QStringLiteral("Third party command rejected\r\nReject cause: ")));
    FinalizeUserNotification();
    // Deletes the popup widgets now, while the fake desktop is still there, rather than at some
    // later run of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Covers both wordings: the singular text has no number, the plural one gets the count filled in,
// so 2 chats give "2 chat sessions are still active". Declining must leave everything as it was.
TEST_F(TClientStateTest, LogonAgainAsksForActiveChatsAndNoKeepsTheSession)
{
    const struct
    {
        int Chats;
        const char* Question;
    } cases[] = {
        {1, "A chat session is still active. Do you want to close this session and continue "
            "exiting the program?"},
        {2, "2 chat sessions are still active. Do you want to close these sessions and continue to "
            "log out?"},
    };
    State().Load();
    FAnswer = mrNo;
    for (const auto& each : cases)
    {
        FQuestions.clear();
        FCalls.Sessions.Chats = each.Chats;
        // Declined: the connection's usability is the answer.
        EXPECT_TRUE(State().LogonAgain());
        EXPECT_EQ(FQuestions, std::vector<QString>({QString::fromUtf8(each.Question)}));
        EXPECT_TRUE(TClientConnection::Instance().IsLoggedIn());
        EXPECT_TRUE(State().Loaded());
    }
    // Checked after both rows: neither led to the log-on dialog or to a log-out.
    EXPECT_TRUE(FDialogs.empty());
    EXPECT_EQ(FConnectionLibrary.Logouts, 0);
}

TEST_F(TClientStateTest, LogonAgainLogsOutAndOpensThePrefilledDialog)
{
    State().Load();
    FDialogLogsOn = false;
    EXPECT_FALSE(State().LogonAgain());
    // The fake reports no active chats, so nothing has to be confirmed.
    EXPECT_TRUE(FQuestions.empty());
    // Name and server are those of the session just closed, so they were taken before the log-out.
    EXPECT_EQ(FDialogs, std::vector<QString>({QStringLiteral("anna@pbx")}));
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    EXPECT_FALSE(State().Loaded());
}

// The stand-in server offers no role and no location, so the sequence
// that follows a successful log-on ends refused (1) at the role step: what
// these tests show is that it ran and its answer came back.
TEST_F(TClientStateTest, LogonAgainAndStartRunsTheSequenceOnlyAfterANewLogon)
{
    State().Load();
    FDialogLogsOn = false;
    EXPECT_FALSE(State().LogonAgainAndStart());
    // Giving up in the dialog must not start any step of the sequence, and this is its first one.
    EXPECT_FALSE(Logged("QVGroups.AfterSuccessLogin"));

    FDialogLogsOn = true;
    // The user is already logged out here, so LogonAgain's log-out does nothing and the dialog
    // logs on. The false answer comes from the sequence this time, as the log lines below prove.
    EXPECT_FALSE(State().LogonAgainAndStart());
    EXPECT_EQ(FDialogs.size(), 2u);
    EXPECT_TRUE(Logged("QVGroups.AfterSuccessLogin"));
    EXPECT_TRUE(Logged("Result := GetRoleAndLocation() FAILED"));
}

TEST_F(TClientStateTest, ReloginAfterRestoreClearsSavesAndAnswersWithTheSequence)
{
    State().Load();
    EXPECT_EQ(State().ReloginAfterRestore(), STEP_CANCELLED);
    // Cleared once before the re-log-on, once more by the refused sequence's log-out.
    EXPECT_EQ(FCalls.Sessions.Clears, 2);
    // The one upload belongs to the save made before logging on again. The sequence itself only
    // downloads.
    EXPECT_EQ(FAddressBook.Count("RoamingDataUpload"), 1);
    EXPECT_TRUE(Logged("QVGroups.AfterSuccessLogin"));
    EXPECT_TRUE(Logged("Result := GetRoleAndLocation() FAILED"));
    // The kept credentials were accepted, so the user was not asked for them.
    EXPECT_TRUE(FDialogs.empty());
}

TEST_F(TClientStateTest, ReloginAfterRestoreFallsBackToTheDialog)
{
    State().Load();
    // The link is gone for good: the re-log-on cannot be sent.
    TClientConnection::Instance().Logout();
    FDialogLogsOn = false;
    // The save fails as well, because nobody is logged in, and that does not stop the attempt. The
    // dialog is then declined, which makes the answer STEP_CANCELLED.
    EXPECT_EQ(State().ReloginAfterRestore(), STEP_CANCELLED);
    EXPECT_EQ(FDialogs.size(), 1u);
}

namespace
{
// Answers no to whatever the connection asks, without opening a dialog.
int DeclineTakeOver(const QString&, int, int)
{
    return ConnectionPrompt::mrNo;
}
} // namespace

TEST_F(TClientStateTest, ReloginAfterRestoreEndsWhenTheTakeOverIsDeclined)
{
    State().Load();
    const ConnectionPrompt::TMessageDialog previous =
        ConnectionPrompt::SetMessageDialog(&DeclineTakeOver);
    FConnectionLibrary.NextCode = 6; // logged on elsewhere
    EXPECT_EQ(State().ReloginAfterRestore(), STEP_CANCELLED);
    // Restored before the remaining checks, so later tests do not inherit the declining answer.
    ConnectionPrompt::SetMessageDialog(previous);
    EXPECT_TRUE(TClientConnection::Instance().TakeOverDeclined());
    // A failed log-on would normally lead to the dialog, as the previous test shows; the declined
    // take-over is what prevents it.
    EXPECT_TRUE(FDialogs.empty());
}

namespace
{
// Acts on the role and location dialog once it runs its modal loop.
void OnRoleDialog(std::function<void(QWidget*)> act)
{
    // A zero timer fires as soon as an event loop runs, which here is the dialog's own. It
    // therefore has to be set up before the call that blocks in the dialog.
    QTimer::singleShot(0,
                       [act]
                       {
                           // Finds the dialog by its object name and requires it to be visible, so
                           // that a hidden one left from an earlier step is not acted on.
                           for (QWidget* widget : QApplication::topLevelWidgets())
                               if (widget->objectName() == QStringLiteral("UserModeOnLogonForm") &&
                                   widget->isVisible())
                                   act(widget);
                       });
}
} // namespace

// A user and operator/agent profile: the log-on asks for the roles.
TEST_F(TClientStateTest, ARoleDialogCancelledLogsOutALostConnectionLeavesTheUserOnWithoutLogin)
{
    t_user_profiles& profiles = FStub.ProfilesAnswer;
    profiles.succeeded = true;
    profiles.UserProfile.HasProfile = true;
    profiles.OperatorProfile.HasProfile = true;
    // One entry in the list, the ACD service below, which supplies the agent part of the profile.
    profiles.len = 1;
    profiles.list[0].service_id = DB_ID{1, 5};
    profiles.list[0].service_type = stACD;
    FStub.ServicesAnswer.succeeded = true;
    // A single location would not bring up a dialog by itself, so the one that appears comes from
    // the role choice.
    FStub.LocationNames = {"Home"};

    OnRoleDialog(
        [](QWidget* dialog)
        {
            if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("bCancel")))
                cancel->click();
        });
    EXPECT_EQ(State().AfterSuccessLogin(), STEP_CANCELLED);
    EXPECT_TRUE(Logged("Result := GetRoleAndLocation() FAILED"));
    // A cancelled choice logs the user out, once.
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    // Cancelling returns before ApplyRoles, so no role was sent to the server.
    EXPECT_EQ(FStub.SwitchCalls, 0);
    // Cancelling is not a failed transmission, so the message offering another try must not
    // appear.
    EXPECT_TRUE(FQuestions.empty());

    int32_t code = 1;
    TClientConnection& connection = TClientConnection::Instance();
    // The cancelled run ended the session; the second half of the test needs a new one.
    ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
    ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
    FOutput.Ids.clear();
    // The broadcast of the lost connection ends the dialog.
    OnRoleDialog(
        [](QWidget*) {
            BroadcastToTopLevelWindows(TMessage{KM_CONNECTION_LOST, 0, 0}, true);
        });
    // Unlike a cancel, the lost connection gives STEP_FAILED: the sequence goes on with its
    // loading steps but does not announce a log-on.
    EXPECT_EQ(State().AfterSuccessLogin(), STEP_FAILED);
    // Still the one log-out of the first half, so the failed run added none.
    EXPECT_EQ(FConnectionLibrary.Logouts, 1);
    EXPECT_EQ(std::count(FOutput.Ids.begin(), FOutput.Ids.end(), KM_LOGIN), 0);
    EXPECT_TRUE(TClientConnection::Instance().IsLoggedIn());
    EXPECT_EQ(FStub.SwitchCalls, 0);
}

// The sequence that does not wait for the directory: the steps up to the
// address book's run at once, the rest (and the answer) only once the
// address book's step said it finished, in the same order.
TEST_F(TClientStateTest, TheStartedSequenceGoesOnOnlyOnceTheAddressBookStepFinished)
{
    // Keeps the address book's step open, so the test can look at the state between the two
    // halves.
    FAddressBook.HoldStart = true;
    std::vector<TStepResult> answers;
    State().StartAfterSuccessLogin([&answers](TStepResult result) { answers.push_back(result); });
    EXPECT_TRUE(Logged("Load"));
    EXPECT_EQ(FAddressBook.Count("StartAfterSuccessLogin"), 1);
    // The waiting form would block on the directory, so this sequence must not use it.
    EXPECT_EQ(FAddressBook.Count("AfterSuccessLogin"), 0);
    EXPECT_FALSE(Logged("AddressBook.Instance.AfterSuccessLogin"));
    EXPECT_FALSE(Logged("UserPresence.GetOthersPresence"));
    EXPECT_TRUE(answers.empty());
    // Calling an empty std::function raises an exception, so the test stops here if nothing was
    // handed over.
    ASSERT_TRUE(FAddressBook.Held);

    // Plays the end of the refresh. The remaining steps run inside this call, so their results can
    // be checked right after it.
    FAddressBook.Held();
    EXPECT_TRUE(Logged("AddressBook.Instance.AfterSuccessLogin"));
    EXPECT_TRUE(Logged("UserPresence.GetOthersPresence"));
    // This fixture's PBX offers no roles: the sequence ends as the waited one does.
    EXPECT_TRUE(Logged("Result := GetRoleAndLocation() FAILED"));
    // Exactly one answer: done is called once, with the result of the last steps.
    EXPECT_EQ(answers, std::vector<TStepResult>{STEP_CANCELLED});
}

TEST_F(TClientStateTest, AStartedSequenceWithoutVoicemailCentreAnswersAtOnceWithoutTheAddressBookStep)
{
    FVoicemail.CreateResult = false;
    std::vector<TStepResult> answers;
    State().StartAfterSuccessLogin([&answers](TStepResult result) { answers.push_back(result); });
    // No event was pumped in between, so done was called before StartAfterSuccessLogin returned.
    EXPECT_EQ(answers, std::vector<TStepResult>{STEP_CANCELLED});
    // The sequence stopped at the voicemail step, which comes before the address book's.
    EXPECT_EQ(FAddressBook.Count("StartAfterSuccessLogin"), 0);
    EXPECT_FALSE(TClientConnection::Instance().IsLoggedIn());
}
