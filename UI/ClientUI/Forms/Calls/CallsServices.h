#pragma once

// The calls subsystem's answer to the client core and the main window: the
// services list, the user's devices and the bound state; the members this
// subsystem does not bring yet answer neutrally. User-interface thread only.

#include "NeighbourServices.h"

#include <functional>
#include <memory>

class ICallsPbx;
class IBindWizardEnvironment;
class IBoundStateEnvironment;
class IPhoneStubSite;
class TBoundState;
class TLog;
class TMissedCalls;
class TParkingList;
class TPhoneStubs;
class TServices;
class TSessionList;
class TUserDevices;

class TCallsServices final : public TNeutralCallsServices
{
public:
    // The program's PBX connection and surroundings unless given.
    TCallsServices();
    TCallsServices(ICallsPbx& pbx, IBoundStateEnvironment& environment);
    ~TCallsServices();
    TCallsServices(const TCallsServices&) = delete;
    TCallsServices& operator=(const TCallsServices&) = delete;

    TServices& Services() { return *FServices; }
    TUserDevices& UserDevices() { return *FDevices; }
    TParkingList& ParkingList() { return *FParking; }
    TBoundState& Bound() { return *FBound; }
    TLog& CallLog() { return *FLog; }
    TMissedCalls& MissedCalls() { return *FMissed; }

    TSessionList& Sessions() { return *FSessions; }
    TPhoneStubs& PhoneStubs() { return *FStubs; }

    ISessionList& SessionList() override;
    IBoundState& BoundState() override;
    // The stub of the current binding kind.
    IPhoneStub& CurrentPhoneStub() override;
    bool IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands) const override;
    bool ChooseDisconnectCommand(const ISession* session, TSessionCmdSet commands,
                                 TSessionCmd& command) const override;
    ISession* FindConnectedVoiceSession() const override;
    bool IsVoiceCallAllowed() const override;
    bool IsChatAllowed() const override;
    bool IsIMAllowed() const override;
    bool CanCallNow() const override;
    bool GetTransferTarget(const ISession* session, int mode, QString& text) const override;
    // ---- the dial centre and its dialogs ----
    void DialCenterLoad() override;
    void DialCenterSave() override;
    // The history files' purge of the log-on's regular check.
    void RegularCheck() override;
    void HandleIMSMessage(const IPC_IMS_Node::ims_msg_wrapper& message) override;
    void HandleIMSAck(const IPC_IMS_Node::ims_msg_ack& ack) override;
    void ShowDialDialog(int kind, const QPoint& screenPoint, const QString& address) override;
    void ShowTransferDialog(ISession* session, const QPoint& screenPoint, const QString& address) override;
    void ShowSendToVoiceMailDialog(ISession* session, const QPoint& screenPoint, const QString& address) override;
    // "Transfer rejected" when refused; sessions the list does not hold
    // are left alone.
    void TransferToSession(ISession* source, ISession* target) override;
    void StartConference(const QStringList& addresses) override;
    bool CanAddToAddressBook(const ISession* session) const override;
    bool CallToAddress(const QString& address) override;
    // ---- the dial centre's item functions ----
    bool CanCallItem(const TAddressBookItem* item) const override;
    bool CanConferenceItem(TAddressBookItem* item) const override;
    bool CanConferenceItems(const TAddressBookItemsList* items) const override;
    bool CanChatWithItem(const TAddressBookItem* item) const override;
    bool CanSendIMToItem(const TAddressBookItem* item) const override;
    bool CanSendIMToItems(const TAddressBookItemsList* items) const override;
    bool CanSendEMailToItem(const TAddressBookItem* item) const override;
    bool CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* item) const override;
    bool StartChat(const QString& address) override;
    bool BlindTransfer(ISession* session, const QString& number) override;
    bool TransferToEntry(const TAddressBookEntry* entry, ISession* session, bool offerNumbers,
                         const QPoint& screenPoint) override;
    void FillEntryCallMenu(const TAddressBookEntry* entry, QMenu* menu) override;
    void ShowEntryContactMenu(const TAddressBookEntry* entry, int kinds, const QPoint& screenPoint) override;
    bool ConferenceItems(const TAddressBookItemsList& items, int kind) override;
    bool SendIMToItem(TAddressBookItem* item) override;
    bool SendIMToItems(const TAddressBookItemsList& items) override;
    bool SendEMailToItem(const TAddressBookEntry* entry) override;
    bool SendEMailToItems(const TAddressBookItemsList& items) override;
    bool SendVoiceMailToItem(TAddressBookItem* item, const TGroupId& groupId) override;
    bool SendVoiceMailToItems(const TAddressBookItemsList& items, const TGroupId& groupId) override;
    bool DropEntriesOnSessionArea(const TAddressBookItemsList& items, int kinds, const QPoint& screenPoint) override;
    bool DropConference(const TAddressBookItemsList& items, int kinds) override;
    bool DropIM(const TAddressBookItemsList& items) override;
    bool DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId) override;
    // User-source notifications of kinds 20, 100 and 120.
    void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    void ServicesAfterSuccessLogin() override;
    void HandleServicesChanged(const TClient_NotifyInfo& info) override;
    const TServiceInfoHolder* FindServiceById(const TGroupId& id) const override;
    std::vector<TGroupId> ServiceIds() const override;
    QString GetServiceName(const TGroupId& id) const override;
    // Shows the one bind wizard, over this service's bound state.
    void ShowBindWizard() override;
    void ShowAgentCallbackView() override;
    void ShowParkingListView() override;
    void ShowDevicesView() override;
    void HandleParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification& notification) override;
    void HandleParkResult(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    // ---- the call log ----
    void CallLogStartDownload() override;
    void CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords& records) override;
    void CallLogUpdateCallNotes(int32_t notableCallId) override;
    int MissedCallCount() const override;
    void ShowCallLogView() override;
    bool ShowCallNotesEditor(const QPoint& screenPoint, ISession* session, const QString& title) override;
    void ResetMissedCalls() override;
    bool IsSoftphoneCodecSupported(int codec) const override;
    void ApplySoftphonePreferences() override;

private:
    std::unique_ptr<TServices> FServices;
    std::unique_ptr<TUserDevices> FDevices;
    std::unique_ptr<TParkingList> FParking;
    std::unique_ptr<TBoundState> FBound;
    std::unique_ptr<TLog> FLog;
    std::unique_ptr<TMissedCalls> FMissed;
    std::unique_ptr<TSessionList> FSessions;
    std::unique_ptr<IBindWizardEnvironment> FWizardEnvironment;
    std::unique_ptr<IPhoneStubSite> FStubSite;
    std::unique_ptr<TPhoneStubs> FStubs;
};

// The installed calls service when it is the calls subsystem's; else null.
TCallsServices* InstalledCallsServices();

// Fills the program's phone-stubs module: at its start the calls service
// (with its phone stubs) is made and installed with SetCallsServices, at
// its end taken out again and freed.
// main() calls it before the program runs, and so does a test that runs
// the program in its own process.
void InstallCallsModule();
