#pragma once

// TClientState: the hub of what the program knows about the logged-on
// user. It owns the client core's models, runs the after-log-on sequence
// that fills them in a fixed order, loads and saves what is stored per
// user, logs out, and routes the notifications the receiver window
// delivers to the model concerned. Until Load has finished, the routed
// notifications are dropped.
//
// The models of the calls, address-book and voicemail subsystems are
// reached through their neighbour interfaces.
//
// User-interface thread only; no lock.

#include "QVUserGlobals.h"
#include "Singleton.h"

#include <QString>

#include <functional>
#include <memory>

class TAbstractStorage;
class TAgentCallbackState;
class TUserCallHandlingRulesState;
class TQVGroups;
class TQVDirectoryInfo;
class TPresenceAlerts;
namespace ClientCore
{
class TUserLocation;
}
class TUserMode;
class TUserPreferences;
class TUserPresence;
class TUserProfiles;

struct CLNT_Command;
struct AddressBookUpdate;
struct AddressBookListUpdate;
struct BuddyObserverUpdate;
struct SpeedDialUpdate;
struct t_presence_update_info_list;
struct Vmclient_init_resp;
struct TURM_EmergencyNotifyInfoBody;
struct TClient_NotifyInfo;
namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
struct CLNT_CmdResponse;
struct CLNT_UI_Park_Notification;
} // namespace IPC_Client2UI
namespace IPC_CDR2Qvor_Client
{
struct CdrRecords;
}

class TClientState final : public TSingleton
{
    friend class TSingleton;

public:
    static TClientState& Instance() { return Create<TClientState>(); }
    // The process ends once the state is done: the directory's records are
    // then left to it rather than freed one by one.
    static void SetProcessEnding();

    bool Loaded() const { return FLoaded; }
    // True while Logout runs (its message pump included).
    bool Closing() const { return FClosing; }
    // From Load on; asking before is a programming error (an assertion).
    TAbstractStorage& UserStorage() const;
    TAbstractStorage& GlobalStorage() const;

    TUserPresence& UserPresence() const { return *FUserPresence; }
    TQVDirectoryInfo& QVDirectoryInfo() const { return *FQVDirectoryInfo; }
    TUserMode& UserMode() const { return *FUserMode; }
    TUserPreferences& UserPreferences() const { return *FUserPreferences; }
    ClientCore::TUserLocation& UserLocation() const { return *FUserLocation; }
    TQVGroups& QVGroups() const { return *FQVGroups; }
    TPresenceAlerts& PresenceAlerts() const { return *FPresenceAlerts; }
    TUserProfiles& UserProfiles() const { return *FUserProfiles; }
    TAgentCallbackState& AgentCallbackState() const { return *FAgentCallbackState; }
    TUserCallHandlingRulesState& CallHandlingRulesState() const { return *FCallHandlingRulesState; }

    // The after-log-on sequence, returning when it ended.
    TStepResult AfterSuccessLogin();
    // The same sequence, its steps in the same order, without waiting on
    // the user-interface thread for the directory refresh: the steps after
    // the address book's run once the refresh ended, then done with the
    // result. A cancelled start calls done at once; a log-off while the
    // refresh runs drops the rest (done is not called).
    void StartAfterSuccessLogin(std::function<void(TStepResult)> done);
    void Load();
    // False when logged out or when any step failed (each step still runs).
    bool Save();
    void Logout();
    void ForcedLogout();
    void UserDeleted();
    // Logs out and opens the prefilled log-on dialog; true when logged on
    // again. Active chats are confirmed first; declining keeps the session
    // and answers whether the connection is usable.
    bool LogonAgain();
    // LogonAgain, then the after-log-on sequence; true when it succeeded.
    bool LogonAgainAndStart();
    // After a restored connection: logs on again with the kept credentials;
    // 1 when the program must exit.
    TStepResult ReloginAfterRestore();
    void RegularCheck();
    TStepResult GetRoleAndLocation();

    // ---- the receiver window's entry points: nothing until loaded ----
    void ClntCommand(const CLNT_Command& command);
    void UINotification(const IPC_Client2UI::CLNT_UI_Notification& notification);
    void EntityDeleted(int value);
    void CmdResponse(const IPC_Client2UI::CLNT_CmdResponse& response);
    void AddressBookUpdate(const ::AddressBookUpdate& update);
    void AddressBookListUpdate(const ::AddressBookListUpdate& update);
    void BuddyObserverUpdate(const ::BuddyObserverUpdate& update);
    void SpeedDialUpdate(const ::SpeedDialUpdate& update);
    void CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords& records);
    void ParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification& notification);
    void PresenceUpdate(const t_presence_update_info_list& update);
    void VMInitResponse(const Vmclient_init_resp& response);
    void EmergencyNotify(const TURM_EmergencyNotifyInfoBody& notification);
    void ClientNotify(const TClient_NotifyInfo& info);
    void CallNotesChanged(int32_t notableCallId);

    // Popup with the third-party-call picture and the failure sound.
    void ShowCallPopup(const QString& text);

private:
    TClientState();
    ~TClientState() override;
    void Init() override;
    void Done() override;

    // The after-log-on steps before the address book's and after it;
    // false from the first: the sequence is cancelled.
    bool AfterSuccessLoginFirstSteps();
    TStepResult AfterSuccessLoginLastSteps();
    void Log(const QString& text) const;
    void SilentPopup(const QString& text);

    bool FLoaded = false;
    bool FClosing = false;
    std::unique_ptr<TUserPresence> FUserPresence;
    std::unique_ptr<TQVDirectoryInfo> FQVDirectoryInfo;
    std::unique_ptr<TUserMode> FUserMode;
    std::unique_ptr<TUserPreferences> FUserPreferences;
    std::unique_ptr<ClientCore::TUserLocation> FUserLocation;
    std::unique_ptr<TQVGroups> FQVGroups;
    std::unique_ptr<TPresenceAlerts> FPresenceAlerts;
    std::unique_ptr<TUserProfiles> FUserProfiles;
    std::unique_ptr<TAgentCallbackState> FAgentCallbackState;
    std::unique_ptr<TUserCallHandlingRulesState> FCallHandlingRulesState;
    std::unique_ptr<TAbstractStorage> FUserStorage;
    std::unique_ptr<TAbstractStorage> FGlobalStorage;
};
