// The neutral implementations of the neighbouring subsystems' services and
// their install points. Each answers as "nothing there yet": empty lists,
// steps that do nothing, permissions refused.

#include "NeighbourServices.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "QVEntity.h"
#include "UserNotification.h"

#include <QApplication>
#include <QCoreApplication>

namespace
{
// Keeps one pointer slot for each neighbouring subsystem and a neutral object that answers while
// the slot is null. Accessors such as CallsServices() read the slot at each call, so a caller
// reaches whatever is installed at that moment, and the Set functions swap the pointer and give
// back the old one. The later part defines default bodies of the interfaces themselves: the
// neutral classes inherit them, and so does an installed implementation for each member it does
// not override. A change to such a default can therefore alter a real subsystem as well as the
// neutral answer.
template <class I> struct TInstalled
{
    // Not owned: nothing here deletes the object, so an implementation must stay alive until
    // another one, or null, takes its place.
    I* Current = nullptr;
    // The previous pointer lets the caller put the old implementation back. From an empty slot,
    // Set(A) returns null, Set(B) then returns A, and Set(nullptr) returns B and leaves the
    // neutral object answering.
    I* Set(I* next)
    {
        I* previous = Current;
        Current = next;
        return previous;
    }
};

class TNoAddressBook final : public IAddressBookServices
{
public:
    void AfterSuccessLogin() override {}
    void SynchronousLoad() override {}
    void Save() override {}
    void Close() override {}
    void HandleAddressBookUpdate(const AddressBookUpdate&) override {}
    void HandleAddressBookListUpdate(const AddressBookListUpdate&) override {}
    void HandleSpeedDialUpdate(const SpeedDialUpdate&) override {}
    // Reports success with nothing locked, so a caller that goes on only with the lock still
    // reaches its lookups, which find nothing, and the matching unlock has nothing to undo.
    bool LockAddressBook() override { return true; }
    void UnlockAddressBook() override {}
    bool FindEntryByEntity(const TQVEntity&, const IAddressBookEntry*& entry) override
    {
        // Cleared so that a caller who reads the pointer despite the false result finds null, not
        // an uninitialised or earlier value.
        entry = nullptr;
        return false;
    }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};

// Members with a body in ISessionList are inherited: FindByGuid gives null, CountOfKinds gives 0,
// and IsSomeSessionOnHold ends at once because GetCount is 0.
class TNoSessionList final : public ISessionList
{
public:
    void Clear() override {}
    int GetCount() const override { return 0; }
    ISession* GetItem(int) const override { return nullptr; }
    bool Contains(const ISession*) const override { return false; }
    bool IsActiveCall(const ISession*) const override { return false; }
    int CountActive(unsigned) const override { return 0; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}
};

// Empty because IPhoneStub has no pure virtual member: each answer comes from its default bodies.
// A pure virtual member added there would have to be implemented here too.
class TNoPhoneStub final : public IPhoneStub
{
};

class TNoBoundState final : public IBoundState
{
public:
    void ResetBindHistory() override {}
    void Load() override {}
    void Save() override {}
    void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    // Nobody waits for a bind by a call: the notice goes out failed.
    void HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification&) override
    {
        UI_Notification(KM_BIND_BY_CALL_NOTIF_RECVD, 1, 0);
    }
    void DropDeletedDevice() override {}
    bool IsBound() const override { return false; }
    bool IsBoundDeviceActive() const override { return false; }
    bool IsBoundDeskPhoneInUse() const override { return false; }
    QString BoundDeviceDescription() const override { return QString(); }
    // Defined further down, since it needs the complete type of the command it puts on the popup.
    void ShowReminder(const QString& text) override;
};

// The three models the neutral calls service hands out.
TNoSessionList& NoSessionList()
{
    // Built on the first call, not at program start, so it can be used from another file's static
    // initialisation. It holds no data of its own, so sharing one object among all callers carries
    // nothing from one to the next.
    static TNoSessionList list;
    return list;
}
TNoBoundState& NoBoundState()
{
    static TNoBoundState bound;
    return bound;
}
TNoPhoneStub& NoPhoneStub()
{
    static TNoPhoneStub phone;
    return phone;
}

// Not every inherited answer is a refusal: IsVoiceMailAllowed keeps the rule of the base class and
// can be true here, while CanSendVoiceMailTo stays false.
class TNoVoicemail final : public IVoicemailServices
{
public:
    // True, because false would tell the log-on sequence that the centre cannot exist.
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
};

// The sound conditions come from the base class: its factories return null, and its
// AddSoundCondition ends in the PlaySoundFile below.
class TNoPreferences final : public IPreferencesServices
{
public:
    void PlaySoundFile(const QString&) override { QApplication::beep(); }
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}
};

class TNoKeyboardMonitor final : public IKeyboardActivityMonitor
{
public:
    bool MDLL_StartKeyboardHook() override { return false; }
    // True fits the start above, which never installs a hook: there is none left to remove.
    bool MDLL_StopKeyboardHook() override { return true; }
    uint32_t MDLL_GetLastKeyboardActivity() override { return 0; }
};

// The slots start as null by constant initialisation, before any constructor runs. A subsystem
// that installs itself from a static object in another file is therefore not overwritten later.
TInstalled<IAddressBookServices> InstalledAddressBook;
TInstalled<ICallsServices> InstalledCalls;
TInstalled<IVoicemailServices> InstalledVoicemail;
TInstalled<IPreferencesServices> InstalledPreferences;
TInstalled<IKeyboardActivityMonitor> InstalledKeyboard;

// Until the calls subsystem brings its own, the reminder is a popup whose
// command opens the binding wizard.
class TStartBindingNotifyCommand final : public TAbstractNotifyCommand
{
public:
    TStartBindingNotifyCommand()
        : TAbstractNotifyCommand(QCoreApplication::translate("INeighbourCalls", "Bind to..."))
    {
    }
    bool Execute() override
    {
        // Asks for the service when the command is run, not when the popup is made. A reminder
        // shown by the neutral state thus opens the wizard of a subsystem installed in the
        // meantime.
        CallsServices().ShowBindWizard();
        return true;
    }
};

void TNoBoundState::ShowReminder(const QString& text)
{
    TNotifyCommands commands;
    commands.push_back(std::make_unique<TStartBindingNotifyCommand>());
    // The command list is handed over by move and must not be used after this call.
    ShowPopupNotification(text, NewNotificationKey(), std::move(commands), PopupSoundNone, 0,
                          nullptr);
}
} // namespace

IAddressBookServices& AddressBookServices()
{
    static TNoAddressBook neutral;
    // The choice is made anew at each call. A caller that keeps the reference goes on talking to
    // the old object after a Set, so fetch it again for each use.
    return InstalledAddressBook.Current ? *InstalledAddressBook.Current : neutral;
}
IAddressBookServices* SetAddressBookServices(IAddressBookServices* services)
{
    // Null is accepted and brings the neutral object back; the same holds for the other Set
    // functions.
    return InstalledAddressBook.Set(services);
}

ICallsServices& CallsServices()
{
    // Unlike the other neutral classes this one is not local to the file; the members that need
    // the local models are defined below.
    static TNeutralCallsServices neutral;
    return InstalledCalls.Current ? *InstalledCalls.Current : neutral;
}
ICallsServices* SetCallsServices(ICallsServices* services)
{
    return InstalledCalls.Set(services);
}

IVoicemailServices& VoicemailServices()
{
    static TNoVoicemail neutral;
    return InstalledVoicemail.Current ? *InstalledVoicemail.Current : neutral;
}
IVoicemailServices* SetVoicemailServices(IVoicemailServices* services)
{
    return InstalledVoicemail.Set(services);
}

IPreferencesServices& PreferencesServices()
{
    static TNoPreferences neutral;
    return InstalledPreferences.Current ? *InstalledPreferences.Current : neutral;
}
IPreferencesServices* SetPreferencesServices(IPreferencesServices* services)
{
    return InstalledPreferences.Set(services);
}

IKeyboardActivityMonitor& KeyboardActivityMonitor()
{
    static TNoKeyboardMonitor neutral;
    return InstalledKeyboard.Current ? *InstalledKeyboard.Current : neutral;
}
IKeyboardActivityMonitor* SetKeyboardActivityMonitor(IKeyboardActivityMonitor* monitor)
{
    return InstalledKeyboard.Set(monitor);
}

// ---- the neutral calls service -----------------------------------------------

ISessionList& TNeutralCallsServices::SessionList()
{
    return NoSessionList();
}
IBoundState& TNeutralCallsServices::BoundState()
{
    return NoBoundState();
}
IPhoneStub& TNeutralCallsServices::CurrentPhoneStub()
{
    return NoPhoneStub();
}
QString TNeutralCallsServices::GetServiceName(const TGroupId&) const
{
    return QCoreApplication::translate("INeighbourCalls", "Unknown service");
}

// ---- neutral answers of the members a later subsystem overrides --------------

bool ICallsServices::IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands) const
{
    // ChooseDisconnectCommand passes its session on unchecked and relies on this test for null.
    if (session == nullptr)
        return false;
    // One command in all three masks is enough; not all the given ones need be available. With
    // shown 0110 and enabled 0011 only 0010 is left, so commands 0010 gives true and 0101 gives
    // false. An empty command set always gives false.
    return (session->ShownCommands() & session->EnabledCommands() & commands) != 0;
}

bool ICallsServices::ChooseDisconnectCommand(const ISession* session, TSessionCmdSet commands,
                                             TSessionCmd& command) const
{
    // The order is the priority: if Disc and SendToVM are both asked for and available, Disc is
    // chosen. A command outside the given set is skipped even when the session offers it.
    for (TSessionCmd candidate : {Reject, Disc, SendToVM})
        if (SessionCmdIn(candidate, commands) &&
            IsSessionCommandEnabled(session, SessionCmdBit(candidate)))
        {
            // Written only on success; after a false result the caller's variable still has its
            // old value.
            command = candidate;
            return true;
        }
    return false;
}

ISession* ICallsServices::FindConnectedVoiceSession() const
{
    // SessionList() is not const, hence the cast; the search itself only reads. The call is
    // virtual, so an implementation that overrides SessionList alone has its own list searched
    // here.
    ISessionList& list = const_cast<ICallsServices*>(this)->SessionList();
    // The lowest index wins when several voice sessions are connected. An empty row is skipped
    // before its kind is asked.
    for (int i = 0; i < list.GetCount(); ++i)
        if (ISession* session = list.GetItem(i);
            session != nullptr && session->Kind() == 1 && session->IsConnected())
            return session;
    return nullptr;
}

// ---- the neutral phone stub: nothing can be done --------------------------------

bool IPhoneStub::MakeCall(const QString&, const TGroupId&, uint8_t)
{
    return false;
}
bool IPhoneStub::MakeConferenceCall(const QString&, const TGroupId&, uint8_t, const TGUID&)
{
    return false;
}
void IPhoneStub::GetPhoneFunctions(unsigned& shown, unsigned& enabled, unsigned& checked) const
{
    // All three masks are written, so a caller may pass uninitialised variables and finds no
    // function shown, enabled or checked.
    shown = enabled = checked = 0;
}
bool IPhoneStub::ExecutePhoneFunction(int, const QString&)
{
    return false;
}
void IPhoneStub::GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled)
{
    allowed = enabled = 0;
}
bool IPhoneStub::ExecuteSessionCommand(const ISessionAddr&, TSessionCmd)
{
    return false;
}
bool IPhoneStub::TransferToSession(const ISessionAddr&, const ISessionAddr&)
{
    return false;
}
bool IPhoneStub::BlindTransfer(const ISessionAddr&, const QString&)
{
    return false;
}
bool IPhoneStub::TransferToVoiceMail(const TSession&, const QString&, const QString&)
{
    return false;
}
bool IPhoneStub::CallServiceNumber(const QString&, const TGroupId&)
{
    return false;
}
void IPhoneStub::HandleUserNotification(const IPC_Client2UI::CLNT_UI_Notification&) {}
bool IPhoneStub::GetCallNotes(const ISessionAddr&, CallNotesArrayRecord&)
{
    // The record is left as it was, so after false the caller has no notes to free.
    return false;
}

bool ISessionList::IsSomeSessionOnHold() const
{
    // Works through the virtual GetCount and GetItem, so each list that does not override this
    // gets the right answer from its own rows. A session that does not override IsOnHold never
    // counts.
    for (int i = 0; i < GetCount(); ++i)
        if (const ISession* session = GetItem(i); session != nullptr && session->IsOnHold())
            return true;
    return false;
}

bool ICallsServices::GetTransferTarget(const ISession*, int, QString& text) const
{
    // Emptied so that a target from an earlier call cannot be taken for this session's.
    text.clear();
    return false;
}

void ICallsServices::ShowTransferDialog(ISession*, const QPoint&, const QString&) {}
void ICallsServices::ShowSendToVoiceMailDialog(ISession*, const QPoint&, const QString&) {}
void ICallsServices::TransferToSession(ISession*, ISession*) {}
void ICallsServices::StartConference(const QStringList&) {}
bool ICallsServices::CallToAddress(const QString&)
{
    return false;
}

// The item tests and requests from here on refuse without looking at their arguments, so a null
// item is accepted too.
bool ICallsServices::CanCallItem(const TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::CanConferenceItem(TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::CanConferenceItems(const TAddressBookItemsList*) const
{
    return false;
}
bool ICallsServices::CanChatWithItem(const TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::CanSendIMToItem(const TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::CanSendIMToItems(const TAddressBookItemsList*) const
{
    return false;
}
bool ICallsServices::CanSendEMailToItem(const TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::CanSendVoiceMailToItem(const TGroupId&, const TAddressBookItem*) const
{
    return false;
}
bool ICallsServices::StartChat(const QString&)
{
    return false;
}
bool ICallsServices::BlindTransfer(ISession*, const QString&)
{
    return false;
}
bool ICallsServices::TransferToEntry(const TAddressBookEntry*, ISession*, bool, const QPoint&)
{
    return false;
}
// The menu keeps the items it had; nothing is added or cleared.
void ICallsServices::FillEntryCallMenu(const TAddressBookEntry*, QMenu*) {}
void ICallsServices::ShowEntryContactMenu(const TAddressBookEntry*, int, const QPoint&) {}
bool ICallsServices::ConferenceItems(const TAddressBookItemsList&, int)
{
    return false;
}
bool ICallsServices::SendIMToItem(TAddressBookItem*)
{
    return false;
}
bool ICallsServices::SendIMToItems(const TAddressBookItemsList&)
{
    return false;
}
bool ICallsServices::SendEMailToItem(const TAddressBookEntry*)
{
    return false;
}
bool ICallsServices::SendEMailToItems(const TAddressBookItemsList&)
{
    return false;
}
bool ICallsServices::SendVoiceMailToItem(TAddressBookItem*, const TGroupId&)
{
    return false;
}
bool ICallsServices::SendVoiceMailToItems(const TAddressBookItemsList&, const TGroupId&)
{
    return false;
}
bool ICallsServices::DropEntriesOnSessionArea(const TAddressBookItemsList&, int, const QPoint&)
{
    return false;
}
bool ICallsServices::DropConference(const TAddressBookItemsList&, int)
{
    return false;
}
bool ICallsServices::DropIM(const TAddressBookItemsList&)
{
    return false;
}
bool ICallsServices::DropVoiceMail(const TAddressBookItemsList&, const TGroupId&)
{
    return false;
}
bool ICallsServices::CanAddToAddressBook(const ISession*) const
{
    return false;
}
bool ICallsServices::ShowCallNotesEditor(const QPoint&, ISession*, const QString&)
{
    return false;
}

void IPreferencesServices::AddSoundCondition(TUserSoundsConditionPtr)
{
    // The condition, null or not, is never played itself and is freed with the parameter. The
    // sound goes through the virtual PlaySoundFile, so an implementation that overrides only that
    // member decides what is heard.
    PlaySoundFile(QString());
}
// Taking the pattern by value is enough to free it; no list is kept here that could hold an equal
// one.
void IPreferencesServices::RemoveSoundCondition(TUserSoundsConditionPtr) {}
// Null is a valid argument for AddSoundCondition, so a caller may pass the result of these
// factories straight on without a test; with the neutral object that gives one beep and no
// repeats.
TUserSoundsConditionPtr IPreferencesServices::NewOnHoldSoundCondition()
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewOnInternalIncomingCallSoundCondition(const TGUID&)
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewOnExternalIncomingCallSoundCondition(const TGUID&)
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewOnChatRequestSoundCondition(const TGUID&)
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewOnChatSoundCondition(const QString&)
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewOnIMSoundCondition(const QString&)
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewVoiceMailSoundCondition()
{
    return nullptr;
}
TUserSoundsConditionPtr IPreferencesServices::NewFailureSoundCondition(const QString&)
{
    return nullptr;
}

void IAddressBookServices::ApplyServiceChanges(const TClient_ServicesChanged&) {}

std::vector<TGroupId> ICallsServices::ServiceIds() const
{
    return {};
}

QString IAddressBookServices::ResolveNumberToName(const QString& number)
{
    // The number stands in for the name, so a caller always has something to display.
    return number;
}

bool IAddressBookServices::FindDirectoryEntryByNumber(const QString&, TQVEntity&)
{
    // The entity is not written; its content means nothing after false.
    return false;
}

QStringList IAddressBookServices::GetEntryCallList(const IAddressBookEntry&)
{
    return {};
}

QString IAddressBookServices::ExtractCallListNumber(const QString& item)
{
    // Only the first colon separates the label: "Work: 100" gives "100", and "Home:sip:100" gives
    // "sip:100". Text without a colon is taken whole, and a colon at the very end gives an empty
    // number.
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? item.mid(colon + 1) : item).trimmed();
}

bool IAddressBookServices::PickAddressFromUserLookup(QString&)
{
    return false;
}

bool IVoicemailServices::IsVoiceMailAllowed(int mode, const TGroupId& groupId)
{
    // Checked before the group, so a wrong mode is reported even where the group alone would
    // settle the answer.
    if (mode < 0 || mode > 2)
        RaiseAssertionFailed("VoiceMailCenter", __LINE__);
    // A real group with mode 0 ends here, as does the null group with mode 1. The null group with
    // mode 0 or 2 goes on to the user's own entity, so only then is the client connection needed.
    if (!IsNullGroupId(groupId) || mode == 1)
        return true;
    return CanReceiveVoiceMail(TClientConnection::Instance().GetOwnEntity());
}

// The four drop tests refuse whatever the list holds, even an empty one, and never touch the
// entries. TNoAddressBook relies on these bodies, as it does not override them.
bool IAddressBookServices::AcceptEntriesDropForCall(
    const std::vector<const IAddressBookEntry*>&) const
{
    return false;
}
bool IAddressBookServices::AcceptEntriesDropForChat(
    const std::vector<const IAddressBookEntry*>&) const
{
    return false;
}
bool IAddressBookServices::AcceptEntriesDropForIM(
    const std::vector<const IAddressBookEntry*>&) const
{
    return false;
}
bool IAddressBookServices::AcceptEntriesDropForVoiceMail(
    const std::vector<const IAddressBookEntry*>&) const
{
    return false;
}
