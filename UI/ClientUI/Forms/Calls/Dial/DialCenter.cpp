/*
 * Carries out the user's calls, chats, conferences, transfers and messages, and reports how they
 * went. TDialCenter reaches the phone stub, session list, popups and storage mostly through a
 * replaceable IDialCenterEnvironment, which it asks again for each action because the binding and
 * the services can change. A call runs from the binding check through the stub to ReportResult,
 * which either adds the address to the history or shows a failure popup. Init creates the history
 * and the message engine the other methods dereference, so it has to run first. The functions at
 * the end keep a conference prompt open while parties are still being called.
 */
#include "DialCenter.h"

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "IMChat.h"
#include "SessionBase.h"
#include "SessionEnvironment.h"
#include "SessionList.h"
#include "Services.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "AddressBook.h"
#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "MRUList.h"
#include "QVEntity.h"
#include "ServiceInfoHolder.h"
#include "SettingsContainer.h"
#include "UserMode.h"
#include "UserNotification.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QDesktopServices>
#include <QUrl>

namespace
{
const char* const DialCenterModule = "DialCenter";
// Serves as both key arguments in Load and in Save; the two must agree or a saved history is not
// found again.
const QString HistoryKey = QStringLiteral("DialHistory");

// Gives free functions and plain classes a tr() with the context "DialCenter". Translations are
// looked up by that context, so renaming it loses them.
struct TDialCenterTexts
{
    Q_DECLARE_TR_FUNCTIONS(DialCenter)
};

// The services that have a presence: operator, ACD and hunt group.
bool IsPresenceServiceType(int type)
{
    return type == 0 || type == 3 || type == 9;
}

// Holds no state of its own: each method asks the services at the time of the call, so a single
// instance can serve for the whole run.
class TProgramDialCenterEnvironment final : public IDialCenterEnvironment
{
public:
    IPhoneStub& CurrentPhoneStub() override { return CallsServices().CurrentPhoneStub(); }
    // The calls service may not be installed; callers take the null as a failed action, or as no
    // sessions at all.
    TSessionList* Sessions() override
    {
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr ? &calls->Sessions() : nullptr;
    }
    bool IsBoundDeviceActive() override { return CallsServices().BoundState().IsBoundDeviceActive(); }
    void ShowBindPrompt(const QString& text) override
    {
        // Without a calls service the prompt is dropped silently, and CheckBound still refuses the
        // call.
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Bound().ShowBindPrompt(text, -1);
    }
    TGroupId ActiveGroupId() override
    {
        return TClientState::Instance().UserMode().ActiveModeGroup();
    }
    bool OperatorOrAgentMode() override
    {
        const TUserMode& mode = TClientState::Instance().UserMode();
        return mode.IsOperatorMode() || mode.IsAgentMode();
    }
    void ShowPopup(const QString& key, const QString& text, int soundKind, int sessionKind) override
    {
        // The test for a negative kind must precede the cast: -1 as uint8_t would become 255 and
        // be taken for a kind instead of "no picture".
        std::unique_ptr<IImageProvider> picture;
        if (sessionKind >= 0)
            picture = std::make_unique<TSessionTypeImageProvider>(static_cast<uint8_t>(sessionKind));
        ShowPopupText(text, key, soundKind, 0, std::move(picture));
    }
    void ShowStartConferencePopup(const QString& key, const QString& text, uint8_t sessionKind) override
    {
        // The popup is given the form's class as a meta-object, not an instance. Qt can construct
        // an object from a meta-object only through a Q_INVOKABLE constructor, so the form's must
        // stay marked that way.
        ShowPopupText(text, key, PopupSoundNone, -1, std::make_unique<TSessionTypeImageProvider>(sessionKind),
                      QString(), &TStartConferencePopupNotifierForm::staticMetaObject);
    }
    void ClosePopup(const QString& key) override { ClosePopupNotification(key); }
    TAbstractStorage* UserStorage() override
    {
        // An assertion failure on reaching the storage is turned into null here, which Load and
        // Save treat as "nothing to read or write".
        try
        {
            return &TClientState::Instance().UserStorage();
        }
        catch (const EAssertionFailed&)
        {
            return nullptr;
        }
    }
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Null selects the program's environment. The pointer does not own its target: whoever installs
// one keeps it alive until it has been replaced.
IDialCenterEnvironment* DialCenterInstalledEnvironment = nullptr;
} // namespace

IDialCenterEnvironment& DialCenterEnvironment()
{
    static TProgramDialCenterEnvironment program;
    return DialCenterInstalledEnvironment != nullptr ? *DialCenterInstalledEnvironment : program;
}

// Returning the previous environment lets a caller put it back afterwards, so installations can be
// nested.
IDialCenterEnvironment* SetDialCenterEnvironment(IDialCenterEnvironment* environment)
{
    IDialCenterEnvironment* previous = DialCenterInstalledEnvironment;
    DialCenterInstalledEnvironment = environment;
    return previous;
}

bool IsKindAllowed(uint8_t sessionKind)
{
    switch (sessionKind)
    {
    case skVoice: return true;
    case skChat: return EntityCanChat(TClientConnection::Instance().GetOwnEntity());
    default: RaiseAssertionFailed(DialCenterModule, __LINE__);
    }
}

bool IsIMAllowed()
{
    return EntityCanSendIM(TClientConnection::Instance().GetOwnEntity());
}

bool IsVoiceCallAllowed()
{
    return IsKindAllowed(skVoice);
}

bool IsChatAllowed()
{
    return IsKindAllowed(skChat);
}

// The tests run from left to right, so the phone stub is asked only when connected and allowed.
// The stub comes straight from the calls service; an environment set with SetDialCenterEnvironment
// has no influence here.
bool CanCallNow()
{
    return TClientConnection::Instance().IsConnected() && IsVoiceCallAllowed() &&
           !CallsServices().CurrentPhoneStub().IsBusy();
}

// ---- the dial centre ---------------------------------------------------------------------------

void TDialCenter::Init()
{
    FDialHistory = std::make_unique<TMRUList>(DialHistoryCount);
    FIMChat = std::make_unique<TIMChat>();
    // Both keys are made once and kept: failed calls, chats and transfers share the first, and the
    // second serves a failed conference for which no GUID could be made.
    FCallPopupKey = NewNotificationKey();
    FConferencePopupKey = NewNotificationKey();
}

// The menu's actions call back into this object, so the menu is destroyed here and does not
// outlive it.
void TDialCenter::Done()
{
    FIMChat.reset();
    FContactMenu.reset();
    FDialHistory.reset();
    TSingleton::Done();
}

void TDialCenter::Load()
{
    // Cleared before the storage is asked for, so that without a storage the list is empty and
    // does not show an earlier user's addresses.
    FDialHistory->Clear();
    if (TAbstractStorage* storage = DialCenterEnvironment().UserStorage())
        storage->ReadKeyMRUList(HistoryKey, HistoryKey, *FDialHistory);
}

void TDialCenter::Save()
{
    if (TAbstractStorage* storage = DialCenterEnvironment().UserStorage())
        storage->WriteKeyMRUList(HistoryKey, HistoryKey, *FDialHistory);
}

// On false the user has already been told by the prompt, so callers just return and do not report
// a failure a second time.
bool TDialCenter::CheckBound()
{
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    if (environment.IsBoundDeviceActive())
        return true;
    environment.ShowBindPrompt(TDialCenterTexts::tr("Before making a call, you must first bind to a device"));
    return false;
}

bool TDialCenter::CanConference()
{
    return DialCenterEnvironment().CurrentPhoneStub().CanConference();
}

bool TDialCenter::Call(const QString& address, const TGroupId& groupId, const TGUID& callHandle, bool useHandle,
                       uint8_t callKind)
{
    if (!CheckBound())
        return false;
    IPhoneStub& stub = DialCenterEnvironment().CurrentPhoneStub();
    bool ok = false;
    // MakeConferenceCall is reached only if the stub can conference. Otherwise ok stays false and
    // the refusal is reported like any failed call.
    if (useHandle)
        ok = stub.CanConference() && stub.MakeConferenceCall(address, groupId, callKind, callHandle);
    else
        ok = stub.MakeCall(address, groupId, callKind);
    // callKind is the stub's kind of call, not a session kind: an agent call-back (2) is reported
    // as voice too.
    ReportResult(ok, address, skVoice);
    return ok;
}

bool TDialCenter::CallAddress(const QString& address)
{
    // Only fills the parameter: with useHandle false the handle is not looked at.
    TGUID none;
    GetNullGuid(none);
    return Call(address, DialCenterEnvironment().ActiveGroupId(), none, false, 0);
}

bool TDialCenter::CallbackCall(const QString& address, const TGroupId& groupId)
{
    TGUID none;
    GetNullGuid(none);
    return Call(address, groupId, none, false, 2);
}

bool TDialCenter::CallbackCallWithHandle(const QString& address, const TGroupId& groupId, const TGUID& callHandle)
{
    return Call(address, groupId, callHandle, true, 2);
}

// Needs no bound device, unlike a call. A profile without chat gives a silent false, whereas a
// missing session list is reported as a failed chat.
bool TDialCenter::StartChat(const QString& address)
{
    if (!IsKindAllowed(skChat))
        return false;
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TSessionList* sessions = environment.Sessions();
    const bool ok = sessions != nullptr && sessions->StartChat(address, environment.ActiveGroupId());
    ReportResult(ok, address, skChat);
    return ok;
}

// Makes one GUID for the conference and one for each party, and enters the pairs in the waiting
// list so that the parties' sessions can be matched to the conference. One accepted call is enough
// for true: with three addresses of which two fail, no failure popup appears. An empty list counts
// as a failure. The addresses do not enter the dial history.
bool TDialCenter::StartConference(const QStringList& addresses, uint8_t sessionKind)
{
    if (sessionKind != skVoice)
        return false;
    if (!CheckBound())
        return false;
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TGUID conference;
    const bool haveConference = NewGuid(conference);
    const TGroupId groupId = environment.ActiveGroupId();
    // Turns false as soon as one party meets a stub that can conference, and stays so even if the
    // binding changes for the later ones. It decides on the button prompt at the end.
    bool withoutHandles = true;
    int succeeded = 0;
    for (const QString& address : addresses)
    {
        // The binding may change between two calls: the stub is asked anew.
        IPhoneStub& stub = environment.CurrentPhoneStub();
        TGUID party;
        bool haveParty = false;
        if (stub.CanConference())
        {
            withoutHandles = false;
            haveParty = NewGuid(party);
        }
        bool ok = false;
        // Without a party handle, because the stub cannot conference or no GUID could be made, the
        // party is still called, but as a plain call of kind 1 that the waiting list does not
        // know.
        if (haveParty)
        {
            ok = stub.MakeConferenceCall(address, groupId, 1, party);
            // Also a failed party waits: its session never comes, and the
            // conference's other parties find it all the same.
            if (TSessionList* sessions = environment.Sessions())
                sessions->ConferenceWaitingList().Add(conference, party);
        }
        else
            ok = stub.MakeCall(address, groupId, 1);
        succeeded += ok ? 1 : 0;
    }
    if (succeeded == 0)
    {
        // The conference's GUID is the popup's key where there is one; the fixed key covers the
        // case that none could be made.
        environment.ShowPopup(haveConference ? GuidToStr(conference) : FConferencePopupKey,
                              FormatPopupText(TDialCenterTexts::tr("Request for conference failed: %s"),
                                              {TDialCenterTexts::tr("Unable to establish voice connection")}),
                              PopupSoundFailure, sessionKind);
        return false;
    }
    // Shown only when no party met a stub that can conference: the user then has to join the calls
    // with the phone's own button.
    if (withoutHandles)
        ShowConferenceButtonPopup(sessionKind);
    return true;
}

void TDialCenter::ReportResult(bool ok, const QString& address, uint8_t sessionKind)
{
    QString failure;
    // Runs before ok is looked at, so an unknown kind is an assertion failure even when the action
    // succeeded.
    switch (sessionKind)
    {
    case skChat: failure = TDialCenterTexts::tr("Unable to establish chat session"); break;
    case skVoice: failure = TDialCenterTexts::tr("Unable to establish voice connection"); break;
    default: RaiseAssertionFailed(DialCenterModule, __LINE__);
    }
    if (ok)
        FDialHistory->Add(address);
    else
        DialCenterEnvironment().ShowPopup(FCallPopupKey, failure, PopupSoundFailure, sessionKind);
}

bool TDialCenter::SendIMToAddress(const QString& address)
{
    return FIMChat->OpenIMToAddress(address);
}

bool TDialCenter::SendIMToItem(TAddressBookItem* item)
{
    return ::IsIMAllowed() && FIMChat->OpenIMToItem(item);
}

bool TDialCenter::SendIMToItems(const TAddressBookItemsList& items)
{
    return ::IsIMAllowed() && FIMChat->OpenIMToItems(items);
}

bool TDialCenter::BlindTransfer(TSession& session, const QString& number)
{
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TSessionList* sessions = environment.Sessions();
    // A missing session list and a refusal by it look the same to the user. The popup takes the
    // picture of the session's own kind, and a successful transfer leaves the dial history as it
    // is.
    const bool ok = sessions != nullptr && sessions->BlindTransfer(session, number);
    if (!ok)
        environment.ShowPopup(FCallPopupKey, TDialCenterTexts::tr("Transfer rejected"), PopupSoundFailure, session.GetKind());
    return ok;
}

bool TDialCenter::TransferToSession(TSession& session, TSession& target)
{
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TSessionList* sessions = environment.Sessions();
    const bool ok = sessions != nullptr && sessions->TransferToSession(session, target);
    if (!ok)
        environment.ShowPopup(FCallPopupKey, TDialCenterTexts::tr("Transfer rejected"), PopupSoundFailure, session.GetKind());
    return ok;
}

bool TDialCenter::SendEMail(const QString& address)
{
    // The address is percent-encoded into the URL and handed to the
    // desktop's handler: nothing of it is ever read by a shell.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address literally: a '?' in it becomes %3F and cannot start a query
    // part that would add a subject or body to the message.
    url.setPath(address, QUrl::DecodedMode);
    return DialCenterEnvironment().OpenUrl(url);
}

// Goes from the most direct way to the least: the call address at once, a single number at once,
// otherwise a menu. After the menu, true means only that it was opened; the transfer itself
// happens later, if an item is chosen.
bool TDialCenter::TransferToEntry(const TAddressBookEntry* entry, TSession* session, bool offerNumbers,
                                  const QPoint& screenPoint)
{
    if (!TClientConnection::Instance().IsConnected())
        return false;
    if (entry == nullptr || session == nullptr)
    {
        RaiseAssertionFailed(DialCenterModule, __LINE__);
        return false;
    }
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TSessionList* sessions = environment.Sessions();
    if (sessions == nullptr)
        return false;
    // These direct transfers go to the session list, not through this class's BlindTransfer, so a
    // refusal comes back as false without a popup.
    if (!offerNumbers && entry->IsSystemEntry())
        return sessions->BlindTransfer(*session, entry->GetCallAddress());
    const QStringList numbers = GetEntryCallList(entry);
    if (numbers.isEmpty())
    {
        // A new key each time keeps notices about different entries apart.
        environment.ShowPopup(NewNotificationKey(),
                              TDialCenterTexts::tr("No contact information specified for %1").arg(entry->GetDisplayName()),
                              PopupSoundNone, session->GetKind());
        return false;
    }
    // The list's texts hold more than the bare number, which has to be extracted before it is
    // dialled; the menu's click handler does the same.
    if (numbers.size() == 1)
        return sessions->BlindTransfer(*session, ExtractCallListNumber(numbers.front()));

    // Only remembered, not owned: the session can end while the menu is open, so the click
    // handlers look it up before using it. Replacing FContactMenu destroys the previous menu
    // together with its actions and their connections.
    FMenuSession = session;
    FContactMenu = std::make_unique<QMenu>();
    FContactMenu->setObjectName(QStringLiteral("TransferContactMenu"));
    // The lambda keeps its own copy of the numbers, because the local list is gone by the time an
    // item is clicked. For an index outside the list, value() gives an empty string and does not
    // fail.
    FillMRUMenu(numbers, FContactMenu.get(), true, nullptr,
                [this, numbers](int index) { TransferMenuClicked(numbers.value(index)); });
    // Emptied first, so that an entry without the voicemail item does not keep the target of the
    // menu before it.
    FVoiceMailNumber.clear();
    FVoiceMailAddress.clear();
    if (entry->IsSystemEntry() && IsSessionCommandEnabled(session, SessionCmdBit(SendToUserVM)))
    {
        FVoiceMailNumber = entry->GetBusinessPhone();
        FVoiceMailAddress = entry->GetCallAddress();
        FContactMenu->addSeparator();
        QAction* voiceMail =
            FContactMenu->addAction(TDialCenterTexts::tr("Send to voicemail of %1").arg(entry->GetDisplayName()));
        voiceMail->setObjectName(QStringLiteral("SendToVoicemailItem"));
        // The item stays visible but greyed when this entry cannot receive voicemail; it is left
        // out altogether when the session does not offer the command.
        voiceMail->setEnabled(CanReceiveVoiceMail(entry->Entity()));
        QObject::connect(voiceMail, &QAction::triggered, [this] { VoiceMailMenuClicked(); });
    }
    // popup() returns at once and does not wait for a choice, which is why the menu and its data
    // live in members.
    FContactMenu->popup(screenPoint);
    return true;
}

void TDialCenter::TransferMenuClicked(const QString& item)
{
    TSessionList* sessions = DialCenterEnvironment().Sessions();
    // Contains must come before the dereference: it is given only the pointer, which may belong to
    // a session that has ended since the menu opened.
    if (sessions != nullptr && sessions->Contains(FMenuSession))
        sessions->BlindTransfer(*FMenuSession, ExtractCallListNumber(item));
}

void TDialCenter::VoiceMailMenuClicked()
{
    TSessionList* sessions = DialCenterEnvironment().Sessions();
    // Uses the number and address stored when the menu was built, since the address book entry is
    // not kept and may no longer exist.
    if (sessions != nullptr && sessions->Contains(FMenuSession))
        sessions->TransferToVoiceMail(*FMenuSession, FVoiceMailNumber, FVoiceMailAddress);
}

bool TDialCenter::ConferenceItems(const TAddressBookItemsList& items, uint8_t sessionKind)
{
    QStringList addresses;
    // Entries that are no longer live or cannot be called are skipped without notice. If none
    // remains, StartConference gets an empty list and, for a voice conference on a bound device,
    // shows its failure popup.
    for (int i = 0; i < items.GetCount(); ++i)
        if (const TAddressBookEntry* entry = items.GetLiveEntry(i); entry != nullptr && entry->CanCall())
            addresses << entry->GetCallAddress();
    return StartConference(addresses, sessionKind);
}

bool TDialCenter::CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* item)
{
    // The null test stands first because the item is dereferenced last; the voicemail service is
    // asked only while connected.
    return item != nullptr && TClientConnection::Instance().IsConnected() &&
           VoicemailServices().CanSendVoiceMailTo(groupId) && item->CanSendVoiceMail();
}

bool TDialCenter::SendVoiceMailToItem(TAddressBookItem* item, const TGroupId& groupId)
{
    if (item == nullptr)
        return false;
    // Wrapped in a list of one, so a single item takes the same way as several.
    const TAddressBookItemsList items(item);
    return SendVoiceMailToItems(items, groupId);
}

bool TDialCenter::SendVoiceMailToItems(const TAddressBookItemsList& items, const TGroupId& groupId)
{
    return VoicemailServices().ComposeVoiceMessageTo(items.GetEntities(), groupId);
}

bool TDialCenter::CanSendVoiceMailToEntities(const TGroupId& groupId, const TQVEntityDynArray& entities)
{
    return VoicemailServices().CanSendVoiceMailTo(groupId) && AnyVoiceMailRecipient(entities);
}

bool TDialCenter::CanAddSessionToAddressBook(const ISession* session)
{
    // The cast gives null both for a null session and for an ISession of another class; either way
    // nothing is offered.
    const auto* own = dynamic_cast<const TSession*>(session);
    if (own == nullptr || own->HasEntity())
        return false;
    // Without a calls service no extension can be looked up, and the number counts as an outside
    // one, giving true. With it, a number belonging to a service of type 3 gives true and one of
    // type 5 false.
    TCallsServices* calls = InstalledCallsServices();
    const TServiceInfoHolder* service =
        calls != nullptr ? calls->Services().FindByExtension(own->GetNumber()) : nullptr;
    return service == nullptr || IsPresenceServiceType(service->ServiceType());
}

// ---- conference popups -------------------------------------------------------------------------

namespace
{
QString ConferenceButtonText()
{
    return TDialCenterTexts::tr("Press 'Conference' button on the bound phone to start the conference");
}
} // namespace

// The GUID's text is the key because the popup's tick turns it back into the GUID to find the
// conference's sessions; another key format would leave the popup open.
void ShowStartConferencePopup(const TGUID& conference, uint8_t sessionKind)
{
    DialCenterEnvironment().ShowStartConferencePopup(GuidToStr(conference), ConferenceButtonText(), sessionKind);
}

void ShowConferenceButtonPopup(uint8_t sessionKind)
{
    DialCenterEnvironment().ShowPopup(NewNotificationKey(), ConferenceButtonText(), PopupSoundNone, sessionKind);
}

// Counts by elimination: of three sessions in the conference, one active, one disconnected and one
// ringing, only the last counts. List items that are not a TSession are passed over.
int ConferencePartiesBeingCalled(const TSessionList& sessions, const TGUID& conference)
{
    int count = 0;
    for (int i = 0; i < sessions.GetCount(); ++i)
        if (const TSession* session = dynamic_cast<const TSession*>(sessions.GetItem(i)))
            if (session->IsInConferenceWith(conference) && !session->IsActive() && !session->IsIdleOrDisconnected())
                ++count;
    return count;
}

TStartConferencePopupNotifierForm::TStartConferencePopupNotifierForm(QWidget* owner) : TQVORPopupNotifierForm(owner)
{
    FTimer.setInterval(2000);
    connect(&FTimer, &QTimer::timeout, this, &TStartConferencePopupNotifierForm::ConferenceTimerTimer);
    FTimer.start();
}

// A key that is not a GUID gives false, so such a popup is not closed from here. A missing session
// list counts as nobody being called and closes it, as does a conference whose parties have all
// answered or gone.
bool StartConferencePopupTick(const QString& key)
{
    TGUID conference;
    try
    {
        StrToGuid(key, conference);
    }
    catch (const EConvertError&)
    {
        return false;
    }
    IDialCenterEnvironment& environment = DialCenterEnvironment();
    TSessionList* sessions = environment.Sessions();
    if (sessions != nullptr && ConferencePartiesBeingCalled(*sessions, conference) > 0)
        return false;
    environment.ClosePopup(key);
    return true;
}

void TStartConferencePopupNotifierForm::ConferenceTimerTimer()
{
    // Stopped during the tick, so it cannot fire again while the check or the closing runs. Once
    // the popup is closed it stays stopped and the form is not touched again; otherwise a full
    // 2000 ms start anew.
    FTimer.stop();
    if (!StartConferencePopupTick(NotifierId()))
        FTimer.start();
}
