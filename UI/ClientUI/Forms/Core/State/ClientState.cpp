/*
 * Runs the session of the logged-on user from log-on to log-out. Init builds the models and links
 * them with plain pointers, and Done takes them apart in reverse. After a log-on the first steps
 * end in Load, which opens the two storages and sets FLoaded; then comes the address book's own
 * step, then the last steps, which choose role and location and announce the log-on. The waiting
 * and the callback form of that sequence share both halves, so a step added to a half reaches
 * both. Messages from the receiver are tested against FLoaded before they are passed to a model or
 * a neighbour service.
 */
#include "ClientState.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "EmergencyCallsView.h"
#include "LibraryCallWaiter.h"
#include "LoginProcedure.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "QVDirectoryInfo.h"
#include "QVGroups.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "UserLocation.h"
#include "UserMode.h"
#include "UserModeContainer.h"
#include "UserModeOnLogonForm.h"
#include "UserPreferences.h"
#include "UserPresence.h"
#include "AgentCallback.h"
#include "PresenceAlerts.h"
#include "PresenceMonitor.h"
#include "UserCHRState.h"
#include "UserNotification.h"
#include "UserProfiles.h"

#include "IPC_CallControl.h"
#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_DBResponse.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "QVUILibU.h"

#include "qvplatform/win_registry.h"

#include <QCoreApplication>

namespace
{
// Same value as the Windows message WM_SETTINGCHANGE. Load broadcasts it right after
// KM_STATE_LOADED.
constexpr uint32_t WM_SETTINGCHANGE_ID = 0x001A;

// The texts this module translates, in one context of the translation files.
struct TClientStateTexts
{
    // Gives the struct a static tr() whose translation context is "ClientState". Texts are looked
    // up under that name, so changing it would lose their translations.
    Q_DECLARE_TR_FUNCTIONS(ClientState)
};

// The popup texts keep their printf-style field ("%s", "%d"); QString::arg
// knows only %1 and would show the field itself.
QString FillIn(QString format, const QString& value)
{
    // "%d" is tried only when there is no "%s", and just the first field found is replaced. With
    // "%d chat sessions are still active" and "2" the result is "2 chat sessions are still
    // active".
    qsizetype at = format.indexOf(QLatin1String("%s"));
    if (at < 0)
        at = format.indexOf(QLatin1String("%d"));
    // Both fields are two characters long, hence the fixed length 2. A text without a field, for
    // instance a translation that dropped it, comes back unchanged.
    if (at >= 0)
        format.replace(at, 2, value);
    return format;
}

// The picture of the command-response popups: a voice call.
class T3rdPartyCallImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    T3rdPartyCallImageProvider() : TQVORRefBitmapImageProvider(GetSessionTypeImage(1, false, false)) {}
};

// Reads a character array of a library record that may be filled to its last byte without a
// terminator. The length is taken up to the first zero byte but at most width, so "2001" in a
// longer array gives four characters and a full array gives width characters.
QString FixedText(const char* text, size_t width)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, width)));
}
} // namespace

// Constructor and destructor are defaulted here and not in the header: the unique_ptr members
// point to types the header only declares forward, and deleting them needs the full definitions.
TClientState::TClientState() = default;
TClientState::~TClientState() = default;

// Creates the models and hands them plain, non-owning pointers to each other, so a pointer can be
// set only once its target exists. Where an older model gets a pointer to a younger one, Done has
// to clear it before the younger one is freed; a new link of that kind needs its counterpart
// there.
void TClientState::Init()
{
    // The order of creation; Done frees them newest first.
    FUserPresence = std::make_unique<TUserPresence>();
    FQVDirectoryInfo = std::make_unique<TQVDirectoryInfo>();
    FUserMode = std::make_unique<TUserMode>();
    FUserPreferences = std::make_unique<TUserPreferences>();
    // The default-mode section starts from the roles the user has now.
    FUserPreferences->SetUserModeSource([this] { return UserModeContainerOf(*FUserMode); });
    // The mode is older than the preferences and outlives them in Done, so this pointer is cleared
    // there before the preferences go.
    FUserMode->SetPreferences(FUserPreferences.get());
    FUserMode->SetPresence(FUserPresence.get());
    FUserLocation = std::make_unique<ClientCore::TUserLocation>();
    // This link needs no clearing: the location is younger than the preferences and is freed
    // before them. The same holds for the callback state's two links below.
    FUserLocation->SetPreferences(FUserPreferences.get());
    FQVGroups = std::make_unique<TQVGroups>();
    FPresenceAlerts = std::make_unique<TPresenceAlerts>();
    FUserProfiles = std::make_unique<TUserProfiles>();
    FQVDirectoryInfo->SetUserMode(FUserMode.get());
    FQVDirectoryInfo->SetUserProfiles(FUserProfiles.get());
    FQVDirectoryInfo->SetQVGroups(FQVGroups.get());
    FAgentCallbackState = std::make_unique<TAgentCallbackState>();
    FAgentCallbackState->SetPresence(FUserPresence.get());
    FAgentCallbackState->SetUserMode(FUserMode.get());
    FCallHandlingRulesState = std::make_unique<TUserCallHandlingRulesState>();
    // The presence is the first model created, so its links to the mode, the preferences and the
    // callback state have to wait until those three exist.
    FUserPresence->SetUserMode(FUserMode.get());
    FUserPresence->SetPreferences(FUserPreferences.get());
    FUserPresence->SetCallbackState(FAgentCallbackState.get());
}

namespace
{
// Kept outside the object so that SetProcessEnding can raise it without creating the state through
// Instance(). Nothing sets it back to false; Done reads it once, near its end.
bool ProcessEnding = false;
}

void TClientState::SetProcessEnding()
{
    ProcessEnding = true;
}

// Undoes Init in reverse order. Pointers from older models to younger ones are set to null before
// their targets are freed, so a model still alive at that point holds no pointer to a freed one.
// The storages go after the models, and the base class's Done runs last.
void TClientState::Done()
{
    // Stopped first, while all the models still exist.
    StopPresenceMonitoring();
    FUserPresence->SetCallbackState(nullptr);
    FUserPresence->SetPreferences(nullptr);
    FUserPresence->SetUserMode(nullptr);
    FCallHandlingRulesState.reset();
    FAgentCallbackState.reset();
    FQVDirectoryInfo->SetUserProfiles(nullptr);
    FQVDirectoryInfo->SetQVGroups(nullptr);
    FQVDirectoryInfo->SetUserMode(nullptr);
    FUserProfiles.reset();
    FPresenceAlerts.reset();
    FQVGroups.reset();
    FUserLocation.reset();
    FUserMode->SetPreferences(nullptr);
    FUserMode->SetPresence(nullptr);
    // The preferences go before the mode, because the source function set in Init reads
    // *FUserMode.
    FUserPreferences.reset();
    FUserMode.reset();
    // AbandonRecords acts on the living directory object, so it has to come before the reset.
    if (ProcessEnding)
        FQVDirectoryInfo->AbandonRecords();
    FQVDirectoryInfo.reset();
    FUserPresence.reset();
    FGlobalStorage.reset();
    FUserStorage.reset();
    TSingleton::Done();
}

// Prefixes the current login name, so with the user anna the text "Load" becomes "anna: Load". The
// sequence logs a step after it returned: if the log stops, the step after the last line is the
// one to look at. The tests compare these texts literally, so rewording one means changing them
// too.
void TClientState::Log(const QString& text) const
{
    DebugPrint(QStringLiteral("client_state"), 2,
               TClientConnection::Instance().LoginName() + QStringLiteral(": ") + text);
}

// Logout keeps the storage, so this still answers after a log-off. Load replaces the object, which
// ends references taken earlier; ask again after a Load rather than keep one.
TAbstractStorage& TClientState::UserStorage() const
{
    if (!FUserStorage)
        throw EAssertionFailed("ClientState", __LINE__);
    return *FUserStorage;
}

TAbstractStorage& TClientState::GlobalStorage() const
{
    if (!FGlobalStorage)
        throw EAssertionFailed("ClientState", __LINE__);
    return *FGlobalStorage;
}

// The waiting form: the address book's step returns before the last steps begin. When the first
// steps fail the user has already been logged out, so the caller has nothing left to undo.
TStepResult TClientState::AfterSuccessLogin()
{
    if (!AfterSuccessLoginFirstSteps())
        return STEP_CANCELLED;
    AddressBookServices().AfterSuccessLogin();
    return AfterSuccessLoginLastSteps();
}

// When the first steps fail, done is called before this method returns, and the same happens when
// the address book finishes at once. The caller must therefore have all that done touches ready
// before the call.
void TClientState::StartAfterSuccessLogin(std::function<void(TStepResult)> done)
{
    if (!AfterSuccessLoginFirstSteps())
    {
        done(STEP_CANCELLED);
        return;
    }
    // The continuation holds a plain pointer to the state and takes over done, so the state must
    // still exist when the address book calls it.
    AddressBookServices().StartAfterSuccessLogin(
        [this, done = std::move(done)] { done(AfterSuccessLoginLastSteps()); });
}

// Runs up to and including the voicemail centre. Load sits in the middle and sets FLoaded, so
// receiver messages are routed from then on although role and location are not chosen yet.
bool TClientState::AfterSuccessLoginFirstSteps()
{
    FQVGroups->AfterSuccessLogin();
    Log(QStringLiteral("QVGroups.AfterSuccessLogin"));
    CallsServices().ServicesAfterSuccessLogin();
    Log(QStringLiteral("Services.AfterSuccessLogin"));
    FUserMode->ResetGroups();
    Log(QStringLiteral("UserMode.AfterSuccessLogin"));
    FUserMode->UpdateProfiles();
    Log(QStringLiteral("UserMode.UpdateProfiles"));
    FUserProfiles->AfterSuccessLogin();
    Log(QStringLiteral("UserProfiles.AfterSuccessLogin"));
    Load();
    Log(QStringLiteral("Load"));
    // Comes after Load, so the Logout below also has to take back FLoaded, which it does together
    // with closing the neighbours.
    if (!VoicemailServices().CreateCenter())
    {
        // Like a refused role: nothing may stay logged on half set up.
        Logout();
        return false;
    }
    return true;
}

// Three outcomes are told apart. STEP_CANCELLED from the role and location step logs the user out
// and ends the sequence. STEP_FAILED keeps the user logged on and still runs the loading steps,
// but skips the readiness call and KM_LOGIN. STEP_DONE runs everything.
TStepResult TClientState::AfterSuccessLoginLastSteps()
{
    // Logs the step the caller ran between the two halves. It stands here so that both forms of
    // the sequence log it at the same place.
    Log(QStringLiteral("AddressBook.Instance.AfterSuccessLogin"));
    FQVDirectoryInfo->GetOthersPresence();
    Log(QStringLiteral("UserPresence.GetOthersPresence"));
    StartPresenceMonitoring();
    Log(QStringLiteral("StartPresenceMonitoring"));
    RegularCheck();
    Log(QStringLiteral("RegularCheck"));
    // May open modal dialogs, so messages can be handled before it returns.
    TStepResult result = GetRoleAndLocation();
    if (result == STEP_CANCELLED)
    {
        Log(QStringLiteral("Result := GetRoleAndLocation() FAILED"));
        Logout();
        return STEP_CANCELLED;
    }
    Log(QStringLiteral("Result := GetRoleAndLocation()"));
    FUserPresence->AfterSuccessLogin(*FUserMode);
    Log(QStringLiteral("UserPresence.AfterSuccessLogin"));
    CallsServices().BoundState().Load();
    Log(QStringLiteral("BoundState.Load"));
    // The storage is still null if Load returned early because the connection was not logged in.
    if (FUserStorage)
        FPresenceAlerts->LoadAlerts(*FUserStorage);
    Log(QStringLiteral("PresenceAlerts.Load"));
    CallsServices().CallLogStartDownload();
    Log(QStringLiteral("TLog.Instance.StartDownload"));
    if (result == STEP_DONE)
    {
        // The answer replaces the result, so KM_LOGIN goes out only if it is STEP_DONE after this
        // call as well.
        result = BoolToStepResult(TClientConnection::Instance().ReadyForClientNotification());
        Log(QStringLiteral("TClientConnection.Instance.ReadyForClientNotification"));
    }
    if (result == STEP_DONE)
    {
        UI_Notification(KM_LOGIN);
        Log(QStringLiteral("UI_Notification(KM_LOGIN)"));
    }
    return result;
}

// Without a logged-in connection only the bind history is reset: the storages and FLoaded stay as
// they were, and nothing is broadcast.
void TClientState::Load()
{
    CallsServices().BoundState().ResetBindHistory();
    TClientConnection& connection = TClientConnection::Instance();
    if (!connection.IsLoggedIn())
        return;
    // Both roots get the same key path, and that path depends on the login name. The user storage
    // is therefore built anew at each Load, while the program storage uses a path without the
    // name.
    FUserStorage = CreateMirroredRegistryStorage(HKEY_CURRENT_USER, GetUserSettingsRegistryKey(connection.LoginName()),
                                                 HKEY_LOCAL_MACHINE, GetUserSettingsRegistryKey(connection.LoginName()));
    FGlobalStorage = CreateMirroredRegistryStorage(HKEY_CURRENT_USER, GetProgramSettingsRegistryKey(),
                                                   HKEY_LOCAL_MACHINE, GetProgramSettingsRegistryKey());
    FUserPreferences->LoadSettings(*FUserStorage);
    Log(QStringLiteral("Load - UserPreferences.Load"));
    CallsServices().DialCenterLoad();
    Log(QStringLiteral("Load - TDialCenter.Instance.Load"));
    AddressBookServices().SynchronousLoad();
    Log(QStringLiteral("Load - AddressBook.Instance.SynchronousLoad"));
    AddressBookServices().RoamingDataDownload();
    Log(QStringLiteral("Load - RoamingDataHolder.Load"));
    // The graphic resources keep no per-user state yet.
    Log(QStringLiteral("Load - QVUserGraphicRes.Load"));
    // Set before the two broadcasts, so a listener that asks Loaded() or causes a routed call
    // while handling KM_STATE_LOADED is already served.
    FLoaded = true;
    UI_Notification(KM_STATE_LOADED);
    UI_Notification(WM_SETTINGCHANGE_ID);
}

bool TClientState::Save()
{
    if (!TClientConnection::Instance().IsLoggedIn())
        return false;
    // Every step runs even when one before it failed; the result says
    // whether all of them succeeded.
    bool saved = true;
    // Runs one action and folds its outcome into saved, which only ever goes from true to false. A
    // false answer and a std::exception both count as a failure, and the exception is logged and
    // ends here. Actions whose call has no result return true and so fail only by raising.
    auto step = [&saved](const auto& action) {
        try
        {
            if (!action())
                saved = false;
        }
        catch (const std::exception& error)
        {
            DebugPrint(QStringLiteral("client_state"), 2, QString::fromUtf8(error.what()));
            saved = false;
        }
    };
    step([] { CallsServices().BoundState().Save(); return true; });
    // A storage that does not exist counts as a failed step here and in the flushes, so Save
    // before the first Load answers false.
    step([this] { if (FUserStorage) FPresenceAlerts->SaveAlerts(*FUserStorage); return FUserStorage != nullptr; });
    step([] { CallsServices().DialCenterSave(); return true; });
    step([this] { return FUserStorage ? FUserPreferences->SaveSettings(*FUserStorage) : false; });
    // The flush has to follow the alerts and the preferences, which are written into this storage
    // by the steps above.
    step([this] { if (FUserStorage) FUserStorage->Flush(); return FUserStorage != nullptr; });
    step([this] { if (FGlobalStorage) FGlobalStorage->Flush(); return FGlobalStorage != nullptr; });
    step([] { AddressBookServices().Save(); return true; });
    // Runs even if the address book's Save just raised. In that case the upload may succeed, and
    // Save as a whole still answers false.
    step([] { return AddressBookServices().RoamingDataUpload(); });
    return saved;
}

// Announces the end while everything is still open, lets the windows react, closes the neighbours
// and logs off the connection last, so listeners and closing neighbours still meet a logged-in
// connection.
void TClientState::Logout()
{
    TClientConnection& connection = TClientConnection::Instance();
    // Makes a second call in a row do nothing. During the message pump below this test still
    // passes, since the connection is logged off at the end; there it is FClosing, read by the
    // router, that keeps a second log-out from starting.
    if (!connection.IsLoggedIn())
        return;
    // Receiver messages delivered by the pump below are dropped by the
    // router: the models they would reach are closing.
    FClosing = true;
    try
    {
        StopPresenceMonitoring();
        UI_Notification(KM_LOGOUT);
        UI_Notification(KM_CLOSE);
        // Delivers what the two broadcasts and earlier posts left in the queue before the address
        // book, voicemail and the sessions close.
        QCoreApplication::processEvents();
        AddressBookServices().Close();
        VoicemailServices().CloseCenter();
        CallsServices().SessionList().Clear();
        connection.Logout();
    }
    catch (...)
    {
        // Both flags are cleared on an exception too. If FClosing stayed true, the router would go
        // on dropping messages in the next session.
        FClosing = false;
        FLoaded = false;
        throw;
    }
    FClosing = false;
    FLoaded = false;
}

// The broadcast follows the log-out, so listeners find the state unloaded. It is sent even if
// Logout had nothing to do. UserDeleted works the same way with its own message.
void TClientState::ForcedLogout()
{
    Logout();
    UI_Notification(KM_FORCED_LOGOUT);
}

void TClientState::UserDeleted()
{
    Logout();
    UI_Notification(KM_USER_DELETED);
}

bool TClientState::LogonAgain()
{
    TClientConnection& connection = TClientConnection::Instance();
    // Read before the question is asked: declining answers with the connection as it was when the
    // call began, even if it is lost while the dialog is open.
    const bool connected = connection.IsConnected();
    // No active chat means no question: with 0 both branches are skipped and the log-out starts
    // directly.
    const int chats = CallsServices().SessionList().CountActive(1u);
    if (chats == 1)
    {
        if (AskConfirmation(
                TClientStateTexts::tr("A chat session is still active. Do you want to close this session and continue exiting "
                           "the program?")) != mrYes)
            return connected;
    }
    else if (chats > 1)
    {
        if (AskConfirmation(
                FillIn(TClientStateTexts::tr("%d chat sessions are still active. Do you want to close these sessions and "
                                  "continue to log out?"),
                       QString::number(chats))) != mrYes)
            return connected;
    }
    // Copied before the log-out, because the log-on dialog is to be prefilled with the values of
    // the session being closed.
    const QString loginName = connection.LoginName();
    const QString serverAddress = connection.ServerAddress();
    Logout();
    return LoginWithParameters(loginName, QString(), serverAddress, false);
}

bool TClientState::LogonAgainAndStart()
{
    if (!LogonAgain())
        return false;
    // STEP_FAILED gives false as well, although the user is then still logged on; false does not
    // prove a log-out.
    return AfterSuccessLogin() == STEP_DONE;
}

// Clears the sessions, saves, and logs on again with the kept name and password. If that works,
// the whole sequence runs again, including Load. If it does not, the log-on dialog is offered,
// unless the user declined to take over the other session or the program is to end.
TStepResult TClientState::ReloginAfterRestore()
{
    CallsServices().SessionList().Clear();
    // The result is not used: a failed save does not hold up the new log-on.
    Save();
    TClientConnection& connection = TClientConnection::Instance();
    bool relogged = false;
    {
        // The PBX may hold the log-on a library minute: the user-interface
        // thread goes on meanwhile, so the program's end (Exit, another
        // instance's close request, a termination signal) is served and
        // cancels the call instead of waiting it out.
        TResponsiveCallWaiter waiter;
        // The waiter lives on the stack of this block while the library keeps a pointer to it. The
        // previous one has to be put back before the block ends, on the normal path and on an
        // exception alike, or later calls would wait through a destroyed object.
        ILibraryCallWaiter* const previous = SetLibraryCallWaiter(&waiter);
        try
        {
            relogged = connection.Relogin(connection.LoginName(), connection.Password());
        }
        catch (...)
        {
            SetLibraryCallWaiter(previous);
            throw;
        }
        SetLibraryCallWaiter(previous);
    }
    if (relogged)
        return AfterSuccessLogin();
    // In both cases a log-on dialog would ask the user something already answered, so the sequence
    // ends here.
    if (connection.TakeOverDeclined() || ProgramEndRequested())
        return STEP_CANCELLED;
    return LogonAgainAndStart() ? STEP_DONE : STEP_CANCELLED;
}

void TClientState::RegularCheck()
{
    CallsServices().RegularCheck();
}

// Fetches the possible roles and the proposed location once, then loops over asking and sending.
// The loop is left when both were accepted, the user gave up, or a step answered STEP_FAILED. The
// user's choice is kept in FUserMode and in location, so a retry begins with the last one.
TStepResult TClientState::GetRoleAndLocation()
{
    TStepResult result = FUserMode->GetRolesAtLogon();
    if (result != STEP_DONE)
        return result;
    TLocationId location;
    result = FUserLocation->GetLocationForLogon(location);
    if (result != STEP_DONE)
        return result;
    for (;;)
    {
        // Roles taken from the stored defaults ("UseDefaultOnLogon") are
        // the user's standing answer: nothing is asked then.
        const bool roleChoice = FUserMode->HasRoleChoice();
        // With one location and no role to choose, nothing is asked. Two locations alone bring up
        // the location dialog; a role choice brings up the combined one, however many locations
        // there are.
        if (!FUserMode->RolesFromDefaults() && (roleChoice || FUserLocation->Count() > 1))
        {
            result = roleChoice ? TUserModeOnLogonForm::ShowRoleAndLocationDialog(*FUserMode, location)
                                : TUserModeOnLogonForm::ShowLocationDialog(location);
            if (result != STEP_DONE)
                return result;
        }
        // STEP_CANCELLED here means that sending failed, and the user may try again. The retry
        // starts at the top of the loop, so the dialog comes back if one was due.
        result = FUserMode->ApplyRoles();
        if (result == STEP_CANCELLED)
        {
            if (ShowInformation(TClientStateTexts::tr("Failed to send user role information. Please try again."), true) == mrOk)
                continue;
            return STEP_CANCELLED;
        }
        // Ends without a message and without a retry. The caller leaves the user logged on in this
        // case.
        if (result == STEP_FAILED)
            return STEP_FAILED;
        // Sent only once the roles were accepted. If it fails and the user retries, the roles are
        // sent again too.
        result = FUserLocation->SetLocation(location);
        if (result == STEP_CANCELLED)
        {
            if (ShowInformation(TClientStateTexts::tr("Failed to send location information. Please try again.")) == mrOk)
                continue;
            return STEP_CANCELLED;
        }
        return result;
    }
}

// ---- notifications ----------------------------------------------------------------

void TClientState::SilentPopup(const QString& text)
{
    ShowPopupText(text, QString(), PopupSoundNone, 0, nullptr);
}

void TClientState::ShowCallPopup(const QString& text)
{
    ShowPopupText(text, NewNotificationKey(), PopupSoundFailure, 0,
                  std::make_unique<T3rdPartyCallImageProvider>());
}

void TClientState::ClntCommand(const CLNT_Command& command)
{
    if (FLoaded)
        CallsServices().SessionList().HandleCommand(command);
}

void TClientState::UINotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    if (!FLoaded)
        return;
    // This is the class of the body. The member notification.kind is a different number: it says
    // whether a user (1) or a device (2) is concerned and selects the switch below.
    const int kind = notification.Body._Class;
    if (notification.kind == 1)
    {
        switch (kind)
        {
        case NTC_ChangeState:
        case NTC_SetupRequest:
            CallsServices().CurrentPhoneStub().HandleUserNotification(notification);
            return;
        case NTC_ChangeDevState:
        case NTC_ChangeAssign:
        case NTC_DeviceListChange:
            CallsServices().HandleDeviceNotification(notification);
            return;
        case NTC_VoiceMailNotify:
            VoicemailServices().HandleNotification(notification);
            return;
        // Known, and passed over on purpose so that it does not end in the popup for unknown
        // notifications. The log-out itself comes through ForcedLogout.
        case NTC_UserForceLogout:
            return;
        case NTC_CallParkResult:
            CallsServices().HandleParkResult(notification);
            return;
        case NTC_BindCallResult:
            // The bound state announces KM_BIND_BY_CALL_NOTIF_RECVD with
            // the result and the calling phone's device id.
            CallsServices().BoundState().HandleBindCallResult(notification);
            return;
        case NTC_ChangePresence:
            FUserPresence->OnServerPresenceNotification();
            return;
        case NTC_ChangeOpProfile:
            FUserMode->ProfileChangedNotice();
            return;
        case NTC_ChangeLocation:
            FUserLocation->OnLocationNotification(notification);
            return;
        case NTC_OM_Availability:
            FAgentCallbackState->OnAvailabilityNotification(notification.Body.OM_Availability());
            return;
        default:
            SilentPopup(TClientStateTexts::tr("Unknown UI_NS_User notification"));
            return;
        }
    }
    // Of the device notifications only classes 10 and 20 are routed, others show a popup. A
    // notification whose kind is neither 1 nor 2 ends here without a trace.
    if (notification.kind == 2)
    {
        if (kind == 10 || kind == 20)
            CallsServices().BoundState().HandleDeviceNotification(notification);
        else
            SilentPopup(TClientStateTexts::tr("Unknown UI_NS_Device notification"));
    }
}

// 1 stands for the user and ends the session, 2 for the bound device, which keeps the session and
// only drops the binding. Other values are ignored.
void TClientState::EntityDeleted(int value)
{
    if (!FLoaded)
        return;
    if (value == 1)
        UserDeleted();
    else if (value == 2)
    {
        CallsServices().BoundState().DropDeletedDevice();
        ShowInformation(
            TClientStateTexts::tr("The device bound by your QVOR has been deleted by an Administrator and is no longer "
                       "available."));
    }
}

// Turns a rejected command into a popup. The response type selects the switch, since one cause can
// mean different things: cause 3 marks a session for a rejected command but falls to the default
// for a rejected setup. Listed causes get their own text with picture and sound, the rest a silent
// popup naming the cause.
void TClientState::CmdResponse(const IPC_Client2UI::CLNT_CmdResponse& response)
{
    if (!FLoaded)
        return;
    const int type = response.Body.CmdResponseType;
    const int cause = response.Cause;
    const QString causeName = QString::fromUtf8(__E2S_TCC_Cause(response.Cause));
    // Texts that both kinds of rejection share. Other codes give an empty string, so a case added
    // to the callers' lists needs its text here too.
    auto common = [&](int code) -> QString {
        switch (code)
        {
        case 11: return TClientStateTexts::tr("The system is going to shutdown and will not accept new calls.");
        case 13: return TClientStateTexts::tr("All voicemail or automated attendant ports are in use.");
        case 14: return TClientStateTexts::tr("You are not authorized to make this call.");
        case 16: return TClientStateTexts::tr("Your call was rejected by the recipient.");
        case 17: return TClientStateTexts::tr("This user cannot be reached.");
        default: return QString();
        }
    };
    const QString rejected = TClientStateTexts::tr("Third party command rejected\r\nReject cause: %s");
    if (type == CC_3RDPARTY_SETUP_REJECT)
    {
        switch (cause)
        {
        case 4:
            ShowCallPopup(TClientStateTexts::tr("All system resources are currently in use.Please try your call again later."));
            return;
        case 6:
            ShowCallPopup(TClientStateTexts::tr("All calls must be answered or on hold before you can initiate another call."));
            return;
        case 11: case 13: case 14: case 16: case 17: ShowCallPopup(common(cause)); return;
        case 15:
            ShowCallPopup(TClientStateTexts::tr("This call cannot be completed. Please contact your System Administrator."));
            return;
        case 18:
            // sizeof yields the width of the array inside the record, which FixedText needs as its
            // upper bound.
            ShowCallPopup(FillIn(TClientStateTexts::tr("Recipient not found: %s"),
                                 FixedText(response.Body.SetupReject().FullAddr.To.LogAddr.Url__,
                                           sizeof(response.Body.SetupReject().FullAddr.To.LogAddr.Url__))));
            return;
        case 19: ShowCallPopup(TClientStateTexts::tr("You cannot place a call to yourself")); return;
        default: SilentPopup(FillIn(rejected, causeName)); return;
        }
    }
    if (type == CC_3RDPARTY_COMMAND_REJECT)
    {
        switch (cause)
        {
        case 3:
            // Puts the two halves of the handle into one number, idx in the low and hash in the
            // high 16 bits: idx 5 with hash 2 gives 0x00020005. The session list marks the call;
            // no popup is shown.
            CallsServices().SessionList().MarkCommandRejected(static_cast<uint32_t>(response.Handle.idx) |
                                                              (static_cast<uint32_t>(response.Handle.hash) << 16));
            return;
        case 6: case 26: ShowCallPopup(TClientStateTexts::tr("Command rejected")); return;
        case 11: case 13: case 14: case 16: case 17: ShowCallPopup(common(cause)); return;
        case 15:
            ShowCallPopup(TClientStateTexts::tr("This command cannot be completed. Please contact your System Administrator."));
            return;
        // The address is read only for a rejected setup, so here the field is filled with nothing.
        case 18: ShowCallPopup(FillIn(TClientStateTexts::tr("Recipient not found: %s"), QString())); return;
        default: SilentPopup(FillIn(rejected, causeName)); return;
        }
    }
    // An answer that is no rejection needs no popup; it returns here so that it is not reported as
    // an unknown reject type below.
    if (type == CC_3RDPARTY_SETUP_RESPONSE)
        return;
    SilentPopup(FillIn(TClientStateTexts::tr("Third party command rejected\r\nReject type: %s"),
                       QString::fromUtf8(__E2S_TCC_CmdResponseType(response.Body.CmdResponseType))));
}

void TClientState::AddressBookUpdate(const ::AddressBookUpdate& update)
{
    if (FLoaded)
        AddressBookServices().HandleAddressBookUpdate(update);
}

void TClientState::AddressBookListUpdate(const ::AddressBookListUpdate& update)
{
    if (FLoaded)
        AddressBookServices().HandleAddressBookListUpdate(update);
}

void TClientState::BuddyObserverUpdate(const ::BuddyObserverUpdate& update)
{
    if (!FLoaded)
        return;
    // The directory takes the update first, so the address book handles it with the directory
    // already informed.
    FQVDirectoryInfo->OnBuddyObserverUpdate(update);
    AddressBookServices().HandleBuddyObserverUpdate(update);
}

void TClientState::SpeedDialUpdate(const ::SpeedDialUpdate& update)
{
    if (FLoaded)
        AddressBookServices().HandleSpeedDialUpdate(update);
}

void TClientState::CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords& records)
{
    if (FLoaded)
        CallsServices().CallLogRecords(records);
}

void TClientState::ParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification& notification)
{
    if (FLoaded)
        CallsServices().HandleParkNotification(notification);
}

void TClientState::PresenceUpdate(const t_presence_update_info_list& update)
{
    if (FLoaded)
        FQVDirectoryInfo->OnPresenceUpdate(update);
}

void TClientState::VMInitResponse(const Vmclient_init_resp& response)
{
    if (FLoaded)
        VoicemailServices().HandleInitResponse(response);
}

void TClientState::EmergencyNotify(const TURM_EmergencyNotifyInfoBody& notification)
{
    // The type is tested before Call() reads the body as an emergency call.
    if (FLoaded && notification.Type == URM_EmergencyCall)
        AddEmergencyCall(notification.Call());
}

void TClientState::ClientNotify(const TClient_NotifyInfo& info)
{
    if (!FLoaded)
        return;
    switch (info.Body._Class)
    {
    // Ignored silently, unlike classes without a case of their own, which show a popup.
    case CNTC_Unknown:
        return;
    case CNTC_ServicesChanged:
        CallsServices().HandleServicesChanged(info);
        return;
    case CNTC_CHStatusChanged:
        FCallHandlingRulesState->OnStatusChanged(info.Body.CHStatusInfo().CallHandlingPresent,
                                                 info.Body.CHStatusInfo().CallHandlingActive);
        return;
    case CNTC_CHRChanged:
        FCallHandlingRulesState->OnRuleChanged(info.Body.CHRChanged());
        return;
    default:
        SilentPopup(FillIn(TClientStateTexts::tr("Unknown client notification %s"),
                           QString::fromUtf8(__E2S_TClient_NotifyTypeClass(info.Body._Class))));
        return;
    }
}

void TClientState::CallNotesChanged(int32_t notableCallId)
{
    // -1 marks the absence of a call id, so there is nothing to refresh.
    if (!FLoaded || notableCallId == -1)
        return;
    CallsServices().SessionList().UpdateCallNotes(notableCallId);
    CallsServices().CallLogUpdateCallNotes(notableCallId);
    // Sent after the session list and the call log were updated, so a window that reads the notes
    // on this message finds them refreshed. The id travels in the last parameter.
    UI_Notification(KM_CALL_NOTES_CHANGED, 0, static_cast<LPARAM>(notableCallId));
}
