/*
 * Joins the client core and the main window to the calls models and the dial centre. Pushed
 * notifications go to the services, devices, parked-calls or log model that keeps them, while user
 * commands go to the program-wide TDialCenter or to a free function of the same name. Transfers
 * started here first have their sessions checked against the service's own session list.
 * InstallCallsModule registers the hooks that create one service, put it in place of the previous
 * one and later undo this, with the service freed last.
 */
#include "CallsServices.h"

#include "AgentCallbackViewForm.h"
#include "DevicesViewForm.h"
#include "DialCenterEntries.h"
#include "ParkingList.h"
#include "ParkingListDlg.h"
#include "BindWizardForm.h"
#include "BoundState.h"
#include "CallLog.h"
#include "CallNotesEditForm.h"
#include "LogViewCallForm.h"
#include "MissedCalls.h"
#include "CallsPbx.h"
#include "ClientConnect.h"
#include "DialCenter.h"
#include "DialDialog.h"
#include "IMChat.h"
#include "SessionBase.h"
#include "TransferToDialog.h"
#include "INeighbourAddressBook.h"
#include "PhoneStub.h"
#include "QVUserProgram.h"
#include "Services.h"
#include "SessionList.h"
#include "SoftPhone.h"
#include "UserDevices.h"

#include "Tools.h"

#include "IPC_Client2UI.h"
#include "IPC_ClientLists.h"
#include "IPC_URMNotify.h"

#include <QApplication>
#include <QCoreApplication>

namespace
{
// Set and cleared by the module hooks, which own the object; null outside the module's life.
TCallsServices* CallsServicesInstalled = nullptr;

// What the phone stubs see of the calls service and the program. It stores nothing but a reference
// and asks anew at each call, so a changed binding shows at the next question. The service owns
// it, so the reference holds as long as the site does.
class TCallsPhoneStubSite final : public IPhoneStubSite
{
public:
    explicit TCallsPhoneStubSite(TCallsServices& calls) : FCalls(calls) {}

    TSessionList* Sessions() override { return &FCalls.Sessions(); }
    QString BoundDeviceId() override { return FCalls.Bound().DeviceId(); }
    QString ParkServerExtension() override { return FCalls.Services().ParkServerExtension(); }
    QString ParkNumber(const QString& parkId) override { return FCalls.Services().ParkNumber(parkId); }
    // The own entry is found by the connection's own entity, and its address is copied while the
    // address book is locked. The result is empty when the lock is refused or no entry is found.
    QString OwnCallAddress() override
    {
        IAddressBookServices& book = AddressBookServices();
        if (!book.LockAddressBook())
            return QString();
        QString address;
        const IAddressBookEntry* entry = nullptr;
        if (book.FindEntryByEntity(TClientConnection::Instance().GetOwnEntity(), entry) && entry != nullptr)
            address = entry->GetCallAddress();
        // Reached with or without an entry, so a lock taken above is released on both ways.
        book.UnlockAddressBook();
        return address;
    }
    bool IsConnected() override { return TClientConnection::Instance().IsConnected(); }
    ISoftPhoneCalls& SoftPhone() override { return ProgramSoftPhoneCalls(); }

private:
    TCallsServices& FCalls;
};
} // namespace

TCallsServices::TCallsServices() : TCallsServices(ConnectionCallsPbx(), ProgramBoundStateEnvironment()) {}

// Members are built in the order the class declares them, not in the order written here. The
// missed calls need the log, the wizard environment the bound state and the stubs their site, so
// those have to stay declared first. The site gets this object half built and does no more than
// keep the reference.
TCallsServices::TCallsServices(ICallsPbx& pbx, IBoundStateEnvironment& environment)
    : FServices(std::make_unique<TServices>(pbx)),
      FDevices(std::make_unique<TUserDevices>()),
      FParking(std::make_unique<TParkingList>()),
      FBound(std::make_unique<TBoundState>(pbx, environment)),
      FLog(std::make_unique<TLog>()),
      FMissed(std::make_unique<TMissedCalls>(*FLog)),
      FSessions(std::make_unique<TSessionList>()),
      FWizardEnvironment(NewProgramBindWizardEnvironment(*FBound)),
      FStubSite(std::make_unique<TCallsPhoneStubSite>(*this)),
      FStubs(std::make_unique<TPhoneStubs>(*FStubSite))
{
}

// The windows go in the body because the models they read are members, freed right after it.
// Without an application object there can be no widgets, and the step is left out.
// QApplication::topLevelWidgets returns a list of its own, so deleting editors does not disturb
// the loop.
TCallsServices::~TCallsServices()
{
    // The wizard works on this service's bound state: it goes first.
    if (QCoreApplication::instance() != nullptr)
    {
        delete FindBindWizard();
        // So are the parked calls and the devices windows, over its models.
        delete FindFormByName(QString::fromLatin1(TParkingListDlg::FormName));
        delete FindFormByName(QString::fromLatin1(TDevicesViewForm::FormName));
        delete FindFormByName(QString::fromLatin1(TLogViewCallForm::FormName));
        // The notes editors read this service's sessions and log.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<TCallNotesEditForm*>(widget) != nullptr)
                delete widget;
    }
}

void TCallsServices::CallLogStartDownload()
{
    FLog->StartDownload();
}

void TCallsServices::CallLogRecords(const IPC_CDR2Qvor_Client::CdrRecords& records)
{
    FLog->AddRecords(records);
}

void TCallsServices::CallLogUpdateCallNotes(int32_t notableCallId)
{
    FLog->OnCallNotesChanged(notableCallId);
}

int TCallsServices::MissedCallCount() const
{
    return FMissed->Count();
}

void TCallsServices::ResetMissedCalls()
{
    FMissed->ResetSince();
}

void TCallsServices::ShowCallLogView()
{
    ShowCallLog(*FLog);
}

bool TCallsServices::ShowCallNotesEditor(const QPoint& screenPoint, ISession* session, const QString& title)
{
    // A null session or one of another class gives null, and one the list does not hold is
    // refused, so the editor opens just for the notes of a listed session.
    auto* own = dynamic_cast<TSession*>(session);
    return own != nullptr && FSessions->Contains(own) && ::ShowCallNotesEditor(own->GetCallNotes(), title, screenPoint);
}

bool TCallsServices::IsSoftphoneCodecSupported(int codec) const
{
    return TSoftPhone::Instance().IsCodecSupported(codec);
}

void TCallsServices::ApplySoftphonePreferences()
{
    TSoftPhone::Instance().ApplyPreferences();
}

void TCallsServices::ShowBindWizard()
{
    ::ShowBindWizard(*FWizardEnvironment);
}

// The leading :: is what picks the free function; without it this method would call itself without
// end.
void TCallsServices::ShowAgentCallbackView()
{
    ::ShowAgentCallbackView();
}

void TCallsServices::ShowParkingListView()
{
    ShowParkingList(*FParking);
}

void TCallsServices::ShowDevicesView()
{
    ::ShowDevicesView(*FDevices);
}

void TCallsServices::HandleParkNotification(const IPC_Client2UI::CLNT_UI_Park_Notification& notification)
{
    FParking->OnParkNotify(notification);
}

// The notification must carry park info: its class is not looked at before ParkInfo() is read.
void TCallsServices::HandleParkResult(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    FParking->OnParkResult(notification.Body.ParkInfo());
}

IBoundState& TCallsServices::BoundState()
{
    return *FBound;
}

// Looked up by the present binding kind at each call, so a caller that keeps the reference stays
// with the old kind's stub after the binding changes.
IPhoneStub& TCallsServices::CurrentPhoneStub()
{
    return FStubs->ForKind(FBound->Kind());
}

ISessionList& TCallsServices::SessionList()
{
    return *FSessions;
}

// The main window asks with its selected session, which may be none.
bool TCallsServices::IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands) const
{
    return session != nullptr && ::IsSessionCommandEnabled(session, commands);
}

// With no session the answer is false and command stays as the caller left it, so its value counts
// only after true.
bool TCallsServices::ChooseDisconnectCommand(const ISession* session, TSessionCmdSet commands,
                                             TSessionCmd& command) const
{
    return session != nullptr && ::ChooseDisconnectCommand(session, commands, command);
}

ISession* TCallsServices::FindConnectedVoiceSession() const
{
    return ::FindConnectedVoiceSession(*FSessions);
}

bool TCallsServices::GetTransferTarget(const ISession* session, int mode, QString& text) const
{
    // Cleared first so that a false answer for a missing session does not leave an earlier target
    // in the caller's string.
    text.clear();
    return session != nullptr && ::GetTransferTarget(*FSessions, session, mode, text);
}

void TCallsServices::DialCenterLoad()
{
    TDialCenter::Instance().Load();
}

void TCallsServices::DialCenterSave()
{
    TDialCenter::Instance().Save();
}

void TCallsServices::RegularCheck()
{
    TDialCenter::Instance().IMChat().PurgeHistory();
    FLog->ApplyLimits();
}

void TCallsServices::HandleIMSMessage(const IPC_IMS_Node::ims_msg_wrapper& message)
{
    TDialCenter::Instance().IMChat().DoClientUI_IMSMessageArrived(message);
}

void TCallsServices::HandleIMSAck(const IPC_IMS_Node::ims_msg_ack& ack)
{
    TDialCenter::Instance().IMChat().IMSAckArrived(ack);
}

void TCallsServices::ShowDialDialog(int kind, const QPoint& screenPoint, const QString& address)
{
    ::ShowDialDialog(kind, screenPoint, address);
}

void TCallsServices::ShowTransferDialog(ISession* session, const QPoint& screenPoint, const QString& address)
{
    ::ShowTransferDialog(session, screenPoint, address);
}

void TCallsServices::ShowSendToVoiceMailDialog(ISession* session, const QPoint& screenPoint, const QString& address)
{
    ::ShowSendToVoiceMailDialog(session, screenPoint, address);
}

void TCallsServices::TransferToSession(ISession* source, ISession* target)
{
    // ValidSession turns the interface pointer into this list's session, or null when it is not
    // one of them. Both ends have to pass, otherwise the transfer is dropped silently.
    TSession* own = FSessions->ValidSession(source);
    TSession* ownTarget = FSessions->ValidSession(target);
    if (own != nullptr && ownTarget != nullptr)
        TDialCenter::Instance().TransferToSession(*own, *ownTarget);
}

void TCallsServices::StartConference(const QStringList& addresses)
{
    TDialCenter::Instance().StartConference(addresses, skVoice);
}

bool TCallsServices::CallToAddress(const QString& address)
{
    return TDialCenter::Instance().CallAddress(address);
}

// This and the item checks below go to free functions of the same name, so the :: is needed to
// keep them from calling themselves. Voice mail is the exception and asks the dial centre.
bool TCallsServices::CanCallItem(const TAddressBookItem* item) const
{
    return ::CanCallItem(item);
}

bool TCallsServices::CanConferenceItem(TAddressBookItem* item) const
{
    return ::CanConferenceItem(item);
}

bool TCallsServices::CanConferenceItems(const TAddressBookItemsList* items) const
{
    return ::CanConferenceItems(items);
}

bool TCallsServices::CanChatWithItem(const TAddressBookItem* item) const
{
    return ::CanChatWithItem(item);
}

bool TCallsServices::CanSendIMToItem(const TAddressBookItem* item) const
{
    return ::CanSendIMToItem(item);
}

bool TCallsServices::CanSendIMToItems(const TAddressBookItemsList* items) const
{
    return ::CanSendIMToItems(items);
}

bool TCallsServices::CanSendEMailToItem(const TAddressBookItem* item) const
{
    return ::CanSendEMailToItem(item);
}

bool TCallsServices::CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* item) const
{
    return TDialCenter::Instance().CanSendVoiceMailToItem(groupId, item);
}

bool TCallsServices::StartChat(const QString& address)
{
    return TDialCenter::Instance().StartChat(address);
}

bool TCallsServices::BlindTransfer(ISession* session, const QString& number)
{
    TSession* own = FSessions->ValidSession(session);
    return own != nullptr && TDialCenter::Instance().BlindTransfer(*own, number);
}

bool TCallsServices::TransferToEntry(const TAddressBookEntry* entry, ISession* session, bool offerNumbers,
                                     const QPoint& screenPoint)
{
    TSession* own = FSessions->ValidSession(session);
    // The null tests come first, since && stops there and the dial centre then gets a listed
    // session and a real entry.
    return own != nullptr && entry != nullptr &&
           TDialCenter::Instance().TransferToEntry(entry, own, offerNumbers, screenPoint);
}

void TCallsServices::FillEntryCallMenu(const TAddressBookEntry* entry, QMenu* menu)
{
    ::FillEntryCallMenu(entry, menu);
}

void TCallsServices::ShowEntryContactMenu(const TAddressBookEntry* entry, int kinds, const QPoint& screenPoint)
{
    if (entry != nullptr && kinds != 0)
        ::ShowEntryContactMenu(entry, static_cast<TSessionKindSet>(kinds), screenPoint);
}

bool TCallsServices::ConferenceItems(const TAddressBookItemsList& items, int kind)
{
    // The kind is narrowed to 8 bits: values from 0 to 255 pass unchanged, while 256 would arrive
    // as 0.
    return TDialCenter::Instance().ConferenceItems(items, static_cast<uint8_t>(kind));
}

bool TCallsServices::SendIMToItem(TAddressBookItem* item)
{
    return TDialCenter::Instance().SendIMToItem(item);
}

bool TCallsServices::SendIMToItems(const TAddressBookItemsList& items)
{
    return TDialCenter::Instance().SendIMToItems(items);
}

bool TCallsServices::SendEMailToItem(const TAddressBookEntry* entry)
{
    return ::SendEMailToItem(entry);
}

bool TCallsServices::SendEMailToItems(const TAddressBookItemsList& items)
{
    return ::SendEMailToItems(items);
}

bool TCallsServices::SendVoiceMailToItem(TAddressBookItem* item, const TGroupId& groupId)
{
    return TDialCenter::Instance().SendVoiceMailToItem(item, groupId);
}

bool TCallsServices::SendVoiceMailToItems(const TAddressBookItemsList& items, const TGroupId& groupId)
{
    return TDialCenter::Instance().SendVoiceMailToItems(items, groupId);
}

bool TCallsServices::DropEntriesOnSessionArea(const TAddressBookItemsList& items, int kinds,
                                              const QPoint& screenPoint)
{
    return ::DropEntriesOnSessionArea(items, static_cast<TSessionKindSet>(kinds), screenPoint);
}

bool TCallsServices::DropConference(const TAddressBookItemsList& items, int kinds)
{
    return ::DropConference(items, static_cast<TSessionKindSet>(kinds));
}

bool TCallsServices::DropIM(const TAddressBookItemsList& items)
{
    return ::DropIM(items);
}

bool TCallsServices::DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId)
{
    return ::DropVoiceMail(items, groupId);
}

bool TCallsServices::CanAddToAddressBook(const ISession* session) const
{
    return TDialCenter::Instance().CanAddSessionToAddressBook(session);
}

bool TCallsServices::IsVoiceCallAllowed() const
{
    return ::IsVoiceCallAllowed();
}

bool TCallsServices::IsChatAllowed() const
{
    return ::IsChatAllowed();
}

bool TCallsServices::IsIMAllowed() const
{
    return ::IsIMAllowed();
}

bool TCallsServices::CanCallNow() const
{
    return ::CanCallNow();
}

void TCallsServices::HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    // The class tag says which body is present, so it is read before an accessor is chosen. The
    // three cases each go to their own handler in the device model, and other classes are ignored.
    switch (notification.Body._Class)
    {
    case NTC_ChangeDevState: FDevices->OnDeviceStateChange(notification.Body.DevState()); return;
    case NTC_ChangeAssign: FDevices->OnAssignChange(notification.Body.ChangeAssign()); return;
    case NTC_DeviceListChange: FDevices->OnDeviceListChange(notification.Body.DeviceListChange()); return;
    default: return;
    }
}

void TCallsServices::ServicesAfterSuccessLogin()
{
    FServices->Load();
}

void TCallsServices::HandleServicesChanged(const TClient_NotifyInfo& info)
{
    // The caller has to pass a services change: the body is read as one without a look at its
    // kind.
    FServices->OnServicesChanged(info.Body.ServicesChangeInfo());
}

const TServiceInfoHolder* TCallsServices::FindServiceById(const TGroupId& id) const
{
    return FServices->FindById(id);
}

// Returns copies of the ids in list order, so the caller's vector does not change when the
// services are loaded again. No services give an empty vector.
std::vector<TGroupId> TCallsServices::ServiceIds() const
{
    std::vector<TGroupId> ids;
    for (int i = 0; i < FServices->GetCount(); ++i)
        ids.push_back(FServices->GetItem(i)->ServiceId());
    return ids;
}

QString TCallsServices::GetServiceName(const TGroupId& id) const
{
    return FServices->GetServiceName(id);
}

// Null before the module starts and again from the moment its end hook clears the pointer, which
// is before the service is destroyed.
TCallsServices* InstalledCallsServices()
{
    return CallsServicesInstalled;
}

void InstallCallsModule()
{
    // One service for the module's life; the previous one (the neutral)
    // comes back at its end.
    struct TInstalled
    {
        std::unique_ptr<TCallsServices> Services;
        ICallsServices* Previous = nullptr;
        IDialCenterChat* PreviousChat = nullptr;
    };
    // Static, so both hooks reach it without capturing and it outlives this function's return.
    static TInstalled installed;
    SetProgramModuleHooks(TProgramModule::PhoneStubs,
                          {[]() {
                               installed.Services = std::make_unique<TCallsServices>();
                               CallsServicesInstalled = installed.Services.get();
                               // The setter hands back what it replaced, for the end hook to put
                               // back.
                               installed.Previous = SetCallsServices(installed.Services.get());
                               // The chat sessions reach the dial centre's chat engine.
                               installed.PreviousChat = SetDialCenterChat(&TDialCenter::Instance().IMChat());
                           },
                           []() {
                               // The chat access goes first and then its windows, while the calls
                               // service is still installed for whatever they ask on closing.
                               SetDialCenterChat(installed.PreviousChat);
                               TDialCenter::Instance().IMChat().DestroyWindows();
                               // The previous service is back before this one is freed, so the
                               // installed pointer does not lead callers to a dead object.
                               SetCallsServices(installed.Previous);
                               // The destructor run by the next step deletes windows; by then
                               // InstalledCallsServices() already answers null.
                               CallsServicesInstalled = nullptr;
                               installed.Services.reset();
                           }});
}
