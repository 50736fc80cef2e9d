#pragma once

// TClientConnection: the client program's one gateway to the PBX. It owns
// the client library's connection (CLC_Create .. CLC_Destroy), remembers
// who is logged on, tracks whether the link is lost, answers the server's
// log-on results (take over another session, expired password) and offers
// every request the program sends, each one call of the client interface
// object or of one library export.
//
// Threads: the main thread, except RestoreConnection (the connection
// restoration thread) and the WAV operations (voicemail transfer threads).
// No lock of its own: the library serialises the requests; the flags are
// written on the main thread only.
//
// Request results: every request returns the library's success flag (false
// also when no interface object is installed). Record results belong to the
// caller, who frees them with the record's (or wrapper's) _Free export.
// Texts are cut to the width of their request field, never mid-character.
//
// The header names the library's records only by declaration, so modules
// that use the program's own presence vocabulary can include it.

#include "ClientLibrary.h"
#include "Singleton.h"
#include "QVTypes.h"

#include "SecretText.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

enum Client_Presence : int32_t;
struct t_bind_req;
struct t_bind_result;
struct t_user_contact_list;
struct t_switch_to_mode;
struct t_user_profiles;
struct t_logged_in_services;
struct Vmclient_user_update;
struct Vmclient_init_req;
struct CallHandlingRuleInfo;
struct CallHandlingRule;
struct TLocationListRequest;
struct UserPreferences;
struct UserAndRoaming;
struct t_om_base_record;
struct StartNotificationRequest;
struct TID;
struct TCC_Command3rd;
struct t_QVGroups_list;
namespace IPC_UI_UILib
{
struct t_UpdateMBoxResult_res;
struct t_path_res;
struct t_CallHandlingRuleList_res;
struct t_TURMLocationList_res;
struct t_ServicesList_res;
struct t_UserAndRoaming_res;
struct t_CallNotesArrayRecord_res;
} // namespace IPC_UI_UILib
namespace IPC_Client
{
struct address_book_block;
struct speed_dial_block;
struct user_profiles_block;
} // namespace IPC_Client
namespace IPC_IMS_Node
{
struct ims_msg_wrapper;
struct ims_msg_ack;
} // namespace IPC_IMS_Node
class UI_To_UILib;

struct TQVEntity;

using TBuddyArray = QVector<TClientId>;

// The library exports the connection uses, with the wait between log-on
// attempts and the tick count, so tests need neither the library nor real
// time. Called on the threads of the connection's operations.
class IConnectionLibrary
{
public:
    struct TLoginResult
    {
        uint32_t SessionId = 0xFFFFFFFFu;
        TClientId ClientId;
        int32_t ResultCode = 1;
        bool SoftphonePermission = false;
    };

    virtual bool Create(const QString& serverAddress, bool& mayRetry) = 0;
    virtual void Destroy() = 0;
    virtual bool Login(const QString& loginName, const QString& password, bool force, bool relogin,
                       TLoginResult& result) = 0;
    virtual bool Logout(uint32_t sessionId) = 0;
    virtual bool Test() = 0;
    virtual bool RestoreConnection(bool& retry) = 0;
    virtual bool GetLocalAddress(uint32_t& address) = 0;
    virtual bool GetApplicationAddress(int kind, uint32_t& address) = 0;
    virtual bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message) = 0;
    virtual bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack) = 0;
    virtual bool GetAddressBook(int index, IPC_Client::address_book_block& block) = 0;
    virtual bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block) = 0;
    virtual bool GetUserProfiles(int start, IPC_Client::user_profiles_block& block) = 0;
    virtual bool ForcedUpdateAdminUI(bool& updated) = 0;
    // The name of a log-on result code (its identifier).
    virtual QString LoginResultName(int32_t code) = 0;
    // Whether the client runs under the companion application.
    virtual bool IsDCXMode() = 0;
    virtual void Sleep(int milliseconds) = 0;
    virtual uint32_t GetTickCount() = 0;

protected:
    ~IConnectionLibrary() = default;
};

// The installed library (the library's own exports unless one was set).
IConnectionLibrary& ConnectionLibrary();
// Installs the object (null restores the default) and returns the previous
// one (null when it was the default).
IConnectionLibrary* SetConnectionLibrary(IConnectionLibrary* library);

// A bind by a call: the PBX's result code (0: call now; 1 when the request
// failed), the time allowed for the call in milliseconds and the number to
// call from the phone to be bound.
struct TBindByCallRequest
{
    int32_t ResultCode = 1;
    uint32_t TimeAllowed = 0;
    QString Number;
};

class TClientConnection final : public TThreadSafeSingleton
{
    friend class TSingleton;

public:
    // The widths of the request fields, in bytes of UTF-8.
    static constexpr int AddressWidth = 255;
    static constexpr int ChatTextWidth = 400;
    static constexpr int DeviceIdWidth = 32;
    static constexpr int NumberWidth = 255;
    static constexpr int PasswordWidth = 47;
    static constexpr int CallNoteWidth = 253;
    static constexpr int CancelBindTextWidth = 254;
    static constexpr int BindByCallTextWidth = 260;
    static constexpr int MaxSwitchToModeIds = 100;
    static constexpr int MaxActiveGroupIdsPerRequest = 128;

    static TClientConnection& Instance() { return Create<TClientConnection>(); }

    // The client interface object of the interface exchange at start-up
    // (not owned; null before the exchange and after shut-down).
    void SetInterfaceStub(UI_To_UILib* stub) { FStub = stub; }
    UI_To_UILib* InterfaceStub() const { return FStub; }
    // Runs the password change of a log-on (the password-change flow unless
    // replaced); true when the log-on may go on.
    void SetPasswordChangeFlow(std::function<bool()> flow) { FPasswordChangeFlow = std::move(flow); }
    // Releases the per-login mutex at log-out (installed by the log-on).
    void SetLogoutHook(std::function<void()> hook) { FLogoutHook = std::move(hook); }

    // ---- connection life ----
    // Close, then create the library connection; in companion mode up to
    // 120 attempts 1 s apart while it fails and may-retry stays true.
    bool Open(const QString& serverAddress);
    void Close();
    // resultCode: the server's Login_Result (1 when the call failed).
    bool Login(const QString& loginName, const QString& password, int32_t& resultCode);
    bool Relogin(const QString& loginName, const QString& password);
    void Logout();

    bool IsCreated() const { return FCreated; }
    bool MayRetry() const { return FMayRetry; }
    bool IsLoggedIn() const { return FCreated && FLoggedIn; }
    bool IsConnected() const { return IsLoggedIn() && !FConnectionLost; }
    bool IsConnectionLost() const { return FConnectionLost; }
    // The last log-on failed because the user declined to take over the
    // other session.
    bool TakeOverDeclined() const { return FTakeOverDeclined; }
    // The last Open or log-on was abandoned by the user while the library
    // call waited (LibraryCallWaiter.h); nothing is to be reported.
    bool Abandoned() const { return FAbandoned; }
    // The last log-on call itself failed (no answer in time, or the link
    // went), as opposed to an answer that refused it.
    bool LoginCallFailed() const { return FCallFailed; }
    uint32_t SessionId() const { return FSessionId; }
    TClientId OwnClientId() const { return FOwnClientId; }
    TQVEntity GetOwnEntity() const;
    const QString& ServerAddress() const { return FServerAddress; }
    // "Not connected" from Open until a log-on succeeds.
    const QString& LoginName() const { return FLoginName; }
    // A view of the password kept in secret memory (SecretText.h): valid
    // until the next log-on, password change or close.
    QString Password() const { return FPassword.View(); }
    // The PBX reported a new password for the logged-in user (a voice-mail
    // change notice): the kept one is replaced; nothing while logged out.
    void ReplacePassword(QStringView password);
    bool SoftphonePermission() const { return FSoftphonePermission; }

    void SetConnectionLost();
    void SetConnectionRestored();
    // Server time as a date-time (days since 1899-12-30), corrected by half
    // the round trip; 0 when the request fails.
    double GetServerTime();

    // ---- requests through the client interface object, in its order ----
    bool SubscribeToUserNotification(bool& flag);
    bool Dial(const QString& address, const TGroupId& activeGroupId, int32_t& callId);
    bool Disconnect(int32_t callId);
    bool Connect(int32_t callId);
    bool Message(int32_t callId, const QString& text);
    bool Bind(const t_bind_req& request, t_bind_result& result);
    bool Unbind();
    bool BoundDialRequest(const TGroupId& activeGroupId, const QString& deviceId, const QString& number,
                          const TGUID& callGuid, int64_t partyKind, int dialKind);
    bool BoundCommand(const TCC_Command3rd& command);
    bool GetContactList(t_user_contact_list& list);
    // Requires a log-on; at most 100 ids of each list are sent.
    bool SwitchToMode(const t_switch_to_mode& mode, bool& flag);
    bool GetUserProfile(t_user_profiles& profiles);
    // Keeps only the entries whose first login-source bit is set, in order.
    bool GetLoggedInServices(t_logged_in_services& services);
    bool UserAddressResolution(const QString& address, TClientId& clientId);
    bool SubmitVMUpdate(const Vmclient_user_update& update, IPC_UI_UILib::t_UpdateMBoxResult_res& result);
    bool InitVMInfoTransmission(const TInt64Id& id);
    bool GetVMFilePath(const Vmclient_init_req& request, IPC_UI_UILib::t_path_res& result);
    bool GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res& result);
    // Success only when the server's error code is 0.
    bool AddCallHandlingRule(const CallHandlingRuleInfo& rule, TInt64Id& newRuleId);
    bool SetCallHandlingRule(const CallHandlingRule& rule, int32_t& errorCode);
    bool DeleteCallHandlingRule(const TInt64Id& ruleId, int32_t& errorCode);
    // On success with code 0 the new password replaces the kept one.
    bool ChangePassword(const QString& oldPassword, const QString& newPassword, int32_t& resultCode,
                        int32_t& parameter);
    bool ChangeUserPresence(Client_Presence presence);
    bool ChangeAgentPresence(Client_Presence presence, const TGroupId& activeGroupId);
    bool GetOthersPresence();
    // Success only when the server's answer flag is set too.
    bool WantParkingListNotification(bool on);
    // Success only when the server's error code is 0.
    bool AddBuddy(const TClientId& buddyId);
    bool DeleteBuddy(const TClientId& buddyId);
    bool GetBuddyList(TBuddyArray& buddies);
    bool GetAvailableLocations(const TLocationListRequest& request, IPC_UI_UILib::t_TURMLocationList_res& result);
    bool SetUserLocation(const TLocationId& locationId, int32_t& reason);
    bool AddObserver(const TClientId& observerId);
    bool DeleteObserver(const TClientId& observerId);
    bool GetObserverList(TBuddyArray& observers);
    bool GetUserPreferences(UserPreferences& preferences);
    bool SetUserPreferences(const UserPreferences& preferences, bool& flag);
    bool GetServicesList(IPC_UI_UILib::t_ServicesList_res& result);
    bool ReadyForClientNotification();
    bool GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res& result);
    // The own client id goes into the record's user field.
    bool SetRoamingData(UserAndRoaming& data, int32_t& result);
    bool TakeAgentCallback(const TGroupId& groupId, t_om_base_record& record);
    bool SendAgentCallbackResult(const t_om_base_record& record);
    // One chunk of at most 128 group ids; more is an assertion failure.
    bool SendActiveGroupIds(const TGroupIdDynArray& groupIds);
    bool RequestCallLog(const StartNotificationRequest& request);
    bool ResetCallLog();
    bool GetCallNotes(int32_t notableCallId, IPC_UI_UILib::t_CallNotesArrayRecord_res& result);
    bool GetCallNotesForCall(const TID& call, IPC_UI_UILib::t_CallNotesArrayRecord_res& result);
    // The note's author is name (cut to the record's 47 bytes).
    bool SaveCallNotes(int32_t notableCallId, const QString& text, const QString& name = QString());
    bool GetServerTimeInfo(int32_t& seconds, int32_t& milliseconds);
    bool GetSoftphoneConfigValue(uint32_t& value);
    // The page server's IPv4 address (host order); false when the PBX
    // reports none (it answers 0 then).
    bool GetPageServerAddress(uint32_t& address);
    bool GetQVGroupsList(t_QVGroups_list& list);
    // Asks with the user's own client id; the answer fills the request.
    bool BindByCall(TBindByCallRequest& request);
    bool CancelBindByCall(const QString& text);

    // Bound-call wrappers for the phone stubs.
    bool BoundDialCall(const TGroupId& activeGroupId, const QString& deviceId, const QString& number,
                       const TGUID& sessionGuid);
    bool BoundDialConferenceParty(const TGroupId& activeGroupId, const QString& deviceId, const QString& number,
                                  const TGUID& partyGuid);
    bool BoundDialCallback(const TGroupId& activeGroupId, const QString& deviceId, const QString& number,
                           const TGUID& callbackGuid);
    bool BoundRetrieveParked(const TGroupId& activeGroupId, const QString& deviceId,
                             const QString& parkServerNumber, const QString& parkId);
    // Call-control commands on a leg of the bound phone, each as one
    // TCC_Command3rd: connect (110), hold (112) or retrieve (113); the
    // disconnect (111) with its cause; merge (115) with the second leg;
    // blind transfers (114) to a number (at most 32 characters), to the
    // park service's extension, to the voice mail, or to a user's mailbox
    // (number at most 32, address at most 256 characters).
    bool BoundCommand(const TID& leg, int messageType);
    bool BoundDisconnect(const TID& leg, int cause);
    bool BoundMerge(const TID& leg, const TID& secondLeg);
    bool BoundTransfer(const TID& leg, const QString& number);
    bool BoundPark(const TID& leg, const QString& parkServerExtension);
    bool BoundSendToVM(const TID& leg);
    bool BoundSendToUserVM(const TID& leg, const QString& mailboxNumber, const QString& mailboxAddress);

    // ---- requests through library exports ----
    bool GetLocalAddress(uint32_t& address);
    bool GetApplicationAddress(int kind, uint32_t& address);
    bool Test();
    bool RestoreConnection(bool& retry);
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message);
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack);
    bool GetAddressBook(int index, IPC_Client::address_book_block& block);
    bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block);
    bool GetUserProfiles(int start, IPC_Client::user_profiles_block& block);
    bool ForcedUpdateAdminUI();

    // ---- voice files (voicemail transfer threads) ----
    // The library's transfers and conversions with their progress callback
    // (stage, value, context). They never raise: a library error arrives as
    // DllException, which they catch, answering false with its message in
    // errorText.
    bool RecvWav(const QString& remote, const QString& local, void* context, TTransferProgress callback,
                 QString& errorText);
    bool SendWav(const QString& local, const QString& remote, void* context, TTransferProgress callback,
                 QString& errorText);
    bool ConvertWav(const QString& source, const QString& destination, void* context, TTransferProgress callback,
                    QString& errorText);
    bool ConvertWavToMLaw(const QString& source, const QString& destination, void* context,
                          TTransferProgress callback, QString& errorText);
    bool GetWavDurationMs(const QString& file, int32_t& milliseconds, QString& errorText);

private:
    TClientConnection() = default;
    void Done() override;

    bool DoLogin(const QString& loginName, const QString& password, bool relogin, int32_t& resultCode);
    bool PasswordExpiryHandling(int32_t code);
    void Log(const QString& text) const;
    QString LogPrefix() const { return FLoginName + QStringLiteral(": "); }

    bool FCreated = false;
    bool FMayRetry = false;
    uint32_t FSessionId = 0xFFFFFFFFu;
    TClientId FOwnClientId;
    bool FLoggedIn = false;
    bool FConnectionLost = false;
    QString FServerAddress;
    QString FLoginName;
    TSecretText FPassword;
    bool FSoftphonePermission = false;
    bool FTakeOverDeclined = false;
    bool FAbandoned = false;
    bool FCallFailed = false;

    UI_To_UILib* FStub = nullptr;
    std::function<bool()> FPasswordChangeFlow;
    std::function<void()> FLogoutHook;
};
