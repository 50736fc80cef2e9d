#pragma once

// What the client core and the main window use of the session model, the
// phone stubs, the binding state, the services, the dial centre, the call
// log and the windows of the calls-and-chat subsystem. That subsystem
// installs its implementation with SetCallsServices; until then a neutral
// one answers (empty lists, steps that do nothing, permissions refused), so
// the after-log-on sequence runs. User-interface thread only.

#include "CallNotesList.h"
#include "QVTypes.h"
#include "ServiceInfoHolder.h"
#include "SessionCmd.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class ISessionAddr;
class TSession;
struct CallNotesArrayRecord;
struct CLNT_Command;
struct TClient_NotifyInfo;
namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
struct CLNT_UI_Park_Notification;
} // namespace IPC_Client2UI
namespace IPC_IMS_Node
{
struct ims_msg_wrapper;
struct ims_msg_ack;
} // namespace IPC_IMS_Node
namespace IPC_CDR2Qvor_Client
{
struct CdrRecords;
}

// A session row's queries, in the order of the session's operations.
class ISession
{
public:
    virtual int Kind() const = 0; // 0 chat, 1 voice
    virtual bool IsValid() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool IsConnected() const = 0;
    virtual QString StateText() const = 0;
    virtual QString DisplayName() const = 0;
    virtual QString Number() const = 0;
    virtual double StartTime() const = 0;
    virtual TGroupId GroupId() const = 0;
    virtual int EncryptionState() const = 0; // 1 = encrypted
    virtual QString EncryptionInfo() const = 0;
    virtual TSessionCmdSet ShownCommands() const = 0;
    virtual TSessionCmdSet EnabledCommands() const = 0;
    virtual bool DefaultCommand(TSessionCmd& command) const = 0;
    // Call notes: no session class supports them so far; loading is true
    // when notes exist.
    virtual bool SupportsCallNotes() const { return false; }
    virtual bool LoadCallNotes() { return false; }
    // What the event sounds ask of a session: on hold; idle or disconnected
    // (a ringing session that went). Neutral: neither.
    virtual bool IsOnHold() const { return false; }
    virtual bool IsIdleOrDisconnected() const { return false; }
    // Null when the session has none.
    virtual const TCallNotesList* CallNotes() const { return nullptr; }

protected:
    ~ISession() = default;
};

class ISessionList
{
public:
    virtual void Clear() = 0;
    virtual int GetCount() const = 0;
    virtual ISession* GetItem(int index) const = 0;
    virtual bool Contains(const ISession* session) const = 0;
    virtual bool IsActiveCall(const ISession* session) const = 0;
    // kinds: bit 0 chat, bit 1 voice.
    virtual int CountActive(unsigned kinds) const = 0;
    virtual bool ExecuteCommand(ISession* session, TSessionCmd command) = 0;
    virtual void HandleCommand(const CLNT_Command& command) = 0;
    virtual void MarkCommandRejected(uint32_t legId) = 0;
    virtual void UpdateCallNotes(int32_t notableCallId) = 0;
    // The session with that call GUID, or null. Neutral: none.
    virtual ISession* FindByGuid(const TGUID& guid) const
    {
        (void)guid;
        return nullptr;
    }
    // Some session of the list is on hold.
    virtual bool IsSomeSessionOnHold() const;
    // The number of sessions of the kinds (bit 0 chat, bit 1 voice).
    // Neutral: none.
    virtual int CountOfKinds(unsigned kinds) const
    {
        (void)kinds;
        return 0;
    }

protected:
    ~ISessionList() = default;
};

// Call control for the user's current binding, in the stubs' slot order.
// The answers here are the neutral ones (nothing can be done, nothing is
// busy); the calls subsystem's stubs bring their own. Callers never keep a
// stub across events: the binding may change.
class IPhoneStub
{
public:
    // No further call can be placed now.
    virtual bool IsBusy() const { return false; }
    // Call kinds: 0 an ordinary call, 1 a conference party, 2 an agent
    // call-back.
    virtual bool MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind);
    virtual bool CanConference() const { return false; }
    virtual bool MakeConferenceCall(const QString& address, const TGroupId& groupId, uint8_t kind,
                                    const TGUID& callHandle);
    // Bits over the phone functions 0 Hook, 1 DTMF, 2 DND, 3 Conference, 4 Mute.
    virtual void GetPhoneFunctions(unsigned& shown, unsigned& enabled, unsigned& checked) const;
    // The function's index; the text is the DTMF digit.
    virtual bool ExecutePhoneFunction(int function, const QString& text);
    // 16-bit command masks (bit n for command n).
    virtual void GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled);
    virtual bool ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command);
    virtual bool TransferToSession(const ISessionAddr& address, const ISessionAddr& target);
    virtual bool BlindTransfer(const ISessionAddr& address, const QString& number);
    // Number at most 32, address at most 256 characters.
    virtual bool TransferToVoiceMail(const TSession& session, const QString& number, const QString& address);
    // Picks up the call parked under the id.
    virtual bool CallServiceNumber(const QString& parkId, const TGroupId& groupId);
    // User-source notifications of kinds 10 and 30.
    virtual void HandleUserNotification(const IPC_Client2UI::CLNT_UI_Notification& notification);
    virtual bool SupportsCallNotes() { return false; }
    // The notes belong to the caller, who frees them with
    // CallNotesArrayRecord_Free; false when there are none.
    virtual bool GetCallNotes(const ISessionAddr& address, CallNotesArrayRecord& notes);

    // The main window's older name of IsBusy.
    bool AllLinesBusy() const { return IsBusy(); }

protected:
    ~IPhoneStub() = default;
};

class IBoundState
{
public:
    virtual void ResetBindHistory() = 0;
    virtual void Load() = 0;
    virtual void Save() = 0;
    // Device-source notifications of kinds 10 and 20.
    virtual void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual void HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual void DropDeletedDevice() = 0;
    virtual bool IsBound() const = 0;
    virtual bool IsBoundDeviceActive() const = 0;
    virtual bool IsBoundDeskPhoneInUse() const = 0;
    virtual QString BoundDeviceDescription() const = 0;
    // The bind reminder: the text with a command that starts binding.
    virtual void ShowReminder(const QString& text) = 0;
    // The recently bound devices' texts, newest first; binding again to
    // the one at an index; cancelling the binding ("Unable to cancel
    // binding" on failure). Neutral: none, nothing.
    virtual QStringList RecentlyBoundDevices() const { return {}; }
    virtual void BindRecent(int index) { (void)index; }
    virtual void CancelBind() {}
    // Binding of that kind (1 device, 2 contact, 3 softphone) is possible
    // now; the kind of the current binding (0 none). Neutral: nothing can be
    // bound, nothing is.
    virtual bool CanBind(int kind) const
    {
        (void)kind;
        return false;
    }
    virtual int BoundKind() const { return 0; }

protected:
    ~IBoundState() = default;
};

class IAddressBookEntry;
using TAddressBookEntries = std::vector<const IAddressBookEntry*>;
class QMenu;
class TAddressBookEntry;
class TAddressBookItem;
class TAddressBookItemsList;

class ICallsServices
{
public:
    // ---- models the client state holds ----
    virtual ISessionList& SessionList() = 0;
    virtual IBoundState& BoundState() = 0;
    virtual IPhoneStub& CurrentPhoneStub() = 0;
    virtual void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual void HandleParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification& notification) = 0;
    virtual void HandleParkResult(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual int MissedCallCount() const = 0;
    virtual void ResetMissedCalls() = 0;

    // ---- services ----
    virtual void ServicesAfterSuccessLogin() = 0;
    virtual void HandleServicesChanged(const TClient_NotifyInfo& info) = 0;
    // Null when the list has no such service.
    virtual const TServiceInfoHolder* FindServiceById(const TGroupId& id) const = 0;
    // "Unknown service" when the list has no such service.
    virtual QString GetServiceName(const TGroupId& id) const = 0;
    // The id of every service of the list (neutral: none).
    virtual std::vector<TGroupId> ServiceIds() const;

    // ---- dial centre and call log ----
    virtual void DialCenterLoad() = 0;
    virtual void DialCenterSave() = 0;
    virtual void RegularCheck() = 0;
    virtual void HandleIMSMessage(const IPC_IMS_Node::ims_msg_wrapper& message) = 0;
    virtual void HandleIMSAck(const IPC_IMS_Node::ims_msg_ack& ack) = 0;
    virtual void CallLogStartDownload() = 0;
    virtual void CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords& records) = 0;
    virtual void CallLogUpdateCallNotes(int32_t notableCallId) = 0;

    // ---- permissions ----
    virtual bool IsVoiceCallAllowed() const = 0;
    virtual bool IsChatAllowed() const = 0;
    virtual bool IsIMAllowed() const = 0;
    virtual bool CanCallNow() const = 0;

    // ---- windows ----
    virtual void ShowDialDialog(int kind, const QPoint& screenPoint, const QString& address) = 0;
    virtual void ShowAgentCallbackView() = 0;
    virtual void ShowBindWizard() = 0;
    virtual void ShowParkingListView() = 0;
    virtual void ShowDevicesView() = 0;
    virtual void ShowCallLogView() = 0;

    // ---- session commands, transfer and the dial centre ----
    // The members below answer neutrally until the calls subsystem brings
    // its own: what the session reports, no transfer target, nothing done.

    // One of the given commands is shown and enabled for the session;
    // false without a session.
    virtual bool IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands) const;
    // The ending command among the given ones for the session's state.
    virtual bool ChooseDisconnectCommand(const ISession* session, TSessionCmdSet commands,
                                         TSessionCmd& command) const;
    // The first connected voice session of the list, or null.
    virtual ISession* FindConnectedVoiceSession() const;
    // Mode 0 the blind-transfer target text (may be empty), mode 1 the
    // connected voice session's; false when transfer is not enabled.
    virtual bool GetTransferTarget(const ISession* session, int mode, QString& text) const;
    virtual void ShowTransferDialog(ISession* session, const QPoint& screenPoint, const QString& address);
    virtual void ShowSendToVoiceMailDialog(ISession* session, const QPoint& screenPoint,
                                           const QString& address);
    // The dial centre; a refusal shows the popup "Transfer rejected".
    virtual void TransferToSession(ISession* source, ISession* target);
    virtual void StartConference(const QStringList& addresses);
    // The dial centre's call to the address; false when nothing was started.
    virtual bool CallToAddress(const QString& address);

    // ---- address-book items: the dial centre's tests and requests ----
    // Neutral: refused, nothing done. Item lists are a view's selection or
    // what a drag carries (AddressBookItemsList.h); requests that act on
    // dragged entries read only those still in the address book. Kinds:
    // bit 0 chat, bit 1 voice.
    virtual bool CanCallItem(const TAddressBookItem* item) const;
    // More than one entry (of a book: its entries) can be called now.
    virtual bool CanConferenceItem(TAddressBookItem* item) const;
    virtual bool CanConferenceItems(const TAddressBookItemsList* items) const;
    virtual bool CanChatWithItem(const TAddressBookItem* item) const;
    virtual bool CanSendIMToItem(const TAddressBookItem* item) const;
    // At least one entry, and each takes instant messages.
    virtual bool CanSendIMToItems(const TAddressBookItemsList* items) const;
    virtual bool CanSendEMailToItem(const TAddressBookItem* item) const;
    // Voice mail may be sent to the item on behalf of the group (the null
    // id: the user).
    virtual bool CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* item) const;
    virtual bool StartChat(const QString& address);
    // "Transfer rejected" on a refusal; false without a listed session.
    virtual bool BlindTransfer(ISession* session, const QString& number);
    // The call to the entry: at once to a system entry's call address,
    // else (or with offerNumbers) its numbers offered at the point.
    virtual bool TransferToEntry(const TAddressBookEntry* entry, ISession* session, bool offerNumbers,
                                 const QPoint& screenPoint);
    // The menu's items become the entry's numbers, each calling it (or the
    // bind wizard's item while the bound device is not active).
    virtual void FillEntryCallMenu(const TAddressBookEntry* entry, QMenu* menu);
    virtual void ShowEntryContactMenu(const TAddressBookEntry* entry, int kinds, const QPoint& screenPoint);
    // Kind 1 (voice) only.
    virtual bool ConferenceItems(const TAddressBookItemsList& items, int kind);
    virtual bool SendIMToItem(TAddressBookItem* item);
    virtual bool SendIMToItems(const TAddressBookItemsList& items);
    // One message to the entries' e-mail addresses.
    virtual bool SendEMailToItem(const TAddressBookEntry* entry);
    virtual bool SendEMailToItems(const TAddressBookItemsList& items);
    // The voice message recorder for the items' system entities.
    virtual bool SendVoiceMailToItem(TAddressBookItem* item, const TGroupId& groupId);
    virtual bool SendVoiceMailToItems(const TAddressBookItemsList& items, const TGroupId& groupId);
    // Drops: several entries are conferenced, one is called (chatted with)
    // or offered in its contact menu.
    virtual bool DropEntriesOnSessionArea(const TAddressBookItemsList& items, int kinds, const QPoint& screenPoint);
    virtual bool DropConference(const TAddressBookItemsList& items, int kinds);
    virtual bool DropIM(const TAddressBookItemsList& items);
    virtual bool DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId);

    // Whether the session's party may be added to the address book.
    virtual bool CanAddToAddressBook(const ISession* session) const;
    // The call-notes editor at a screen point; false when there are no notes.
    virtual bool ShowCallNotesEditor(const QPoint& screenPoint, ISession* session, const QString& title);

    // ---- the softphone's preferences ----
    // The softphone can use the codec (0 G.711 u-law, 1 G.711 A-law, 2
    // G.729A, 3 G.729AB); the running softphone takes the user's saved
    // preferences (a codec change restarts it). Neutral: G.711 only,
    // nothing to apply.
    virtual bool IsSoftphoneCodecSupported(int codec) const { return codec == 0 || codec == 1; }
    virtual void ApplySoftphonePreferences() {}

protected:
    ~ICallsServices() = default;
};

ICallsServices& CallsServices();
ICallsServices* SetCallsServices(ICallsServices* services);
