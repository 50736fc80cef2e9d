/*
 * Keeps track of the phone the user is bound to: sends binds and unbinds to the PBX, remembers the
 * outcome and restores it at the next start. A device or contact bind drops the old bind, records
 * the new kind and target, sends the request and ends in BindingChanged, which updates the
 * history, saves and announces. The PBX's notices come in through the two Handle methods and
 * change the device's state or activity. Storage, popups and the softphone are reached through
 * IBoundStateEnvironment. Nothing is saved until Load has run.
 */
#include "BoundState.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "CallsPbx.h"
#include "ClientState.h"
#include "PresenceMonitor.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "SoftPhone.h"
#include "UserNotification.h"
#include "WaitCursor.h"

#include "IPC_Client2UI.h"
#include "IPC_ClientLists.h"
#include "IPC_URMNotify.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

#include <cstring>

namespace
{
struct TBoundStateTexts
{
    Q_DECLARE_TR_FUNCTIONS(BoundState)
};

// Used in both the global and the user storage, with an "IsBound" value in each; the two are kept
// apart only by the storage object.
const QString HistorySection = QStringLiteral("BindHistory");

// Together with DbIdOf this has to be an exact round trip: GetContacts turns the PBX's id into
// this form, and BindToContact turns it back to name the same contact.
TInt64Id IdOf(const DB_ID& id)
{
    TInt64Id result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

DB_ID DbIdOf(const TInt64Id& id)
{
    DB_ID result;
    result.boxID = id.Lo;
    result.dbID = id.Hi;
    return result;
}

template <size_t N> QString FieldText(const char (&field)[N])
{
    // The length is looked for only within the field, so a text that fills all N bytes without a
    // terminator is read correctly.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The text's UTF-8 in the field, cut at a whole character, terminated.
template <size_t N> void CopyField(char (&field)[N], const QString& text)
{
    QByteArray bytes = text.toUtf8();
    qsizetype size = std::min<qsizetype>(bytes.size(), N - 1);
    // Looks at the first byte left out and steps back while it continues a character. With N = 4
    // and the bytes 61 62 C3 A9, size starts at 3; A9 is a continuation, so size becomes 2, where
    // C3 starts a character, and only "ab" is copied. A text that fits skips the loop.
    while (size > 0 && size < bytes.size() && (static_cast<unsigned char>(bytes[size]) & 0xC0) == 0x80)
        --size;
    // At most N - 1 bytes are copied over the zeros, which leaves the terminator in place and no
    // old bytes behind the text.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(size));
}

// A bind request as its default: the record's union constructors stay
// inside the client library (not exported) and their default is all zero
// bytes (discriminant 0, Force 0), so zeroed storage is the record.
class TBindRequest final
{
public:
    // The reference points into this object, so the object has to stay a named local until the
    // request has been sent.
    t_bind_req& Get() { return *reinterpret_cast<t_bind_req*>(FStorage); }

private:
    alignas(t_bind_req) unsigned char FStorage[sizeof(t_bind_req)] = {};
};

// "Bind": opens the bind wizard.
class TStartBindNotifyCommand final : public TAbstractNotifyCommand
{
public:
    explicit TStartBindNotifyCommand(IBoundStateEnvironment& environment)
        : TAbstractNotifyCommand(TBoundStateTexts::tr("Bind")), FEnvironment(environment)
    {
    }
    bool Execute() override
    {
        FEnvironment.ShowBindWizard();
        return true;
    }

private:
    // Held for as long as the popup's command exists, so the environment must outlive the popup.
    IBoundStateEnvironment& FEnvironment;
};

// "OK": only closes the popup.
class TBoundDeviceStateNotifyCommand final : public TDismissNotifyCommand
{
};

// The tool bar's picture 11.
class TBoundStateImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    TBoundStateImageProvider() : TQVORRefBitmapImageProvider(GetToolbarImage(11, true)) {}
};

class TProgramBoundStateEnvironment final : public IBoundStateEnvironment
{
public:
    // A client state that is not there raises an assertion; it becomes null here, and callers test
    // for null and go on without storage.
    TAbstractStorage* UserStorage() override
    {
        try
        {
            return &TClientState::Instance().UserStorage();
        }
        catch (const EAssertionFailed&)
        {
            return nullptr;
        }
    }
    TAbstractStorage* GlobalStorage() override
    {
        try
        {
            return &TClientState::Instance().GlobalStorage();
        }
        catch (const EAssertionFailed&)
        {
            return nullptr;
        }
    }
    // The first argument is the program itself and is dropped.
    QStringList CommandLine() override { return QCoreApplication::arguments().mid(1); }
    // The leading colons pick the global function; without them the method would call itself for
    // ever.
    void MarkActivity() override { ::MarkActivity(); }
    void Beep() override { QApplication::beep(); }
    void ShowPopup(const QString& key, const QString& text, std::unique_ptr<TAbstractNotifyCommand> command,
                   int sound, int timeOut) override
    {
        TNotifyCommands commands;
        // A notice without a command arrives as null and must not enter the list; the popup then
        // gets an empty one.
        if (command)
            commands.push_back(std::move(command));
        ShowPopupNotification(text, key, std::move(commands), sound, timeOut,
                              std::make_unique<TBoundStateImageProvider>());
    }
    void ClosePopup(const QString& key) override { ClosePopupNotification(key); }
    void ShowBindWizard() override { CallsServices().ShowBindWizard(); }
    bool SoftphoneAvailable() override { return TSoftPhone::Instance().IsEngineAvailable(); }
    QString SoftphoneContact() override { return TSoftPhone::Instance().Contact(); }
    bool StartSoftphone() override { return TSoftPhone::Instance().Start(); }
    void StopSoftphone() override { TSoftPhone::Instance().Stop(); }
};

// Looked at once a run of the program.
bool CommandLineBindingTaken = false;
} // namespace

IBoundStateEnvironment& ProgramBoundStateEnvironment()
{
    // Built at the first call and kept until the program ends, so references to it may be stored.
    static TProgramBoundStateEnvironment environment;
    return environment;
}

void TBoundState::ForgetCommandLineBinding()
{
    // The flag belongs to the file and not to an object: one bound state's Load uses up the
    // command line for the others, and this makes the next Load look at it again.
    CommandLineBindingTaken = false;
}

TBoundState::TBoundState(ICallsPbx& pbx, IBoundStateEnvironment& environment)
    : FPbx(pbx), FEnvironment(environment), FPopupKey(NewNotificationKey())
{
    // Starts out as failed, so that IsBound is false before the first bind.
    ResetBindResult();
}

// ---- texts -------------------------------------------------------------------------------------

QString TBoundState::KindWord(int kind)
{
    // These words are written to the storage and read back by ParseBindText, so they stay
    // untranslated. Changing one would make stored entries of that kind read as devices.
    switch (kind)
    {
    case bkNone: return QString();
    case bkDevice: return QStringLiteral("Device");
    case bkContact: return QStringLiteral("Contact");
    case bkSoftphone: return QStringLiteral("Internal");
    default: RaiseAssertionFailed("BoundState", __LINE__);
    }
}

// The translated counterpart of KindWord, for display only; its result must not be stored or
// parsed.
QString TBoundState::KindName(int kind)
{
    switch (kind)
    {
    case bkNone: return TBoundStateTexts::tr("Unknown");
    case bkDevice: return TBoundStateTexts::tr("Device");
    case bkContact: return TBoundStateTexts::tr("Contact");
    case bkSoftphone: return TBoundStateTexts::tr("Internal");
    default: RaiseAssertionFailed("BoundState", __LINE__);
    }
}

QString TBoundState::BindResultText(int code, const QString& target)
{
    // The target takes the place of %s: an out of service code with 2001 gives "Device 2001 out of
    // service". Some formats have no %s and leave the target out. A code without a case raises an
    // assertion, so a new code needs its text here.
    QString format;
    switch (code)
    {
    case Bind_Ok: format = TBoundStateTexts::tr("OK"); break;
    case Bind_Failed: format = TBoundStateTexts::tr("Bind %s failed"); break;
    case Bind_InvalidUser: format = TBoundStateTexts::tr("Bind failed: unknown user"); break;
    case Bind_InvalidDeviceId: format = TBoundStateTexts::tr("Invalid device ID: %s"); break;
    case Bind_Divice_OOS: format = TBoundStateTexts::tr("Device %s out of service"); break;
    case Bind_UserHasNoContact: format = TBoundStateTexts::tr("User has no contact %s"); break;
    case Bind_BadContactId: format = TBoundStateTexts::tr("Bad contact ID (%s) in the request"); break;
    case Bind_ExternalContact: format = TBoundStateTexts::tr("External contact binding is not supported"); break;
    case Bind_DeniedByProfile:
    case Bind_UserDenyBinding: format = TBoundStateTexts::tr("The owner has prohibited you from binding to device %s"); break;
    case Bind_DifferentLocation:
        format = TBoundStateTexts::tr(
            "In order to bind, the QVOR and the bound device must have the same location selection");
        break;
    default: RaiseAssertionFailed("BoundState", __LINE__);
    }
    return FormatPopupText(format, {target});
}

int TBoundState::ParseBindText(const QString& text, QString& target)
{
    // Cleared first, so an empty text gives back an empty target and not what the caller had in
    // it.
    target.clear();
    if (text.isEmpty())
        return bkNone;
    // A text without a known word is taken as a device id: "1001" gives a device with target 1001,
    // "contact alice@desk" a contact with target alice@desk. The case of the word does not matter,
    // and the blank after it is trimmed away.
    int kind = bkDevice;
    QString rest = text;
    for (int candidate : {bkDevice, bkContact, bkSoftphone})
    {
        const QString word = KindWord(candidate);
        if (text.startsWith(word, Qt::CaseInsensitive))
        {
            kind = candidate;
            rest = text.mid(word.size());
            break;
        }
    }
    target = rest.trimmed();
    return kind;
}

// ---- queries -----------------------------------------------------------------------------------

bool TBoundState::IsBound() const
{
    // Both parts are needed. The kind is set before the PBX answers and stays after a refusal,
    // while a cancelled bind resets the kind but can leave an old Bind_Ok in the result.
    return FKind != bkNone && FBindResult.BindResult == Bind_Ok;
}

bool TBoundState::IsBoundDeviceActive() const
{
    // An activity not yet known counts as not active.
    return IsBound() && FActivity == daActive;
}

bool TBoundState::CanAnswer() const
{
    // For the softphone being active is enough; any other phone must also be connected already.
    if (FKind == bkSoftphone)
        return IsBoundDeviceActive();
    return IsBoundDeviceActive() && FDeviceState == DS_CONNECTED;
}

bool TBoundState::AnswerNeedsHandset() const
{
    // Covers what CanAnswer refuses for an active device or contact, so for those exactly one of
    // the two is true.
    return FKind != bkSoftphone && IsBoundDeviceActive() && FDeviceState != DS_CONNECTED;
}

bool TBoundState::IsBoundDeviceInCall() const
{
    return FKind != bkSoftphone && IsBoundDeviceActive() &&
           (FDeviceState == DS_DIALING || FDeviceState == DS_CONNECTED);
}

bool TBoundState::CanBindKind(int kind) const
{
    switch (kind)
    {
    case bkNone: return false;
    case bkDevice:
    case bkContact: return true;
    // The softphone's contact comes from the PBX's list, so a login is needed as well as a working
    // engine.
    case bkSoftphone: return FPbx.IsLoggedIn() && FEnvironment.SoftphoneAvailable();
    default: RaiseAssertionFailed("BoundState", __LINE__);
    }
}

QString TBoundState::GetKindWord() const
{
    return IsBound() ? KindWord(FKind) : QString();
}

QString TBoundState::GetKindName() const
{
    return IsBound() ? KindName(FKind) : QString();
}

QString TBoundState::GetTarget() const
{
    if (!IsBound())
        return QString();
    switch (FKind)
    {
    case bkDevice: return FDeviceId;
    case bkContact: return FContact.Display;
    // This ends up in the history as "Internal Softphone". When it is read back only the kind
    // counts, so the translated target does no harm there.
    case bkSoftphone: return TBoundStateTexts::tr("Softphone");
    default: return QString();
    }
}

void TBoundState::GetHistory(QStringList& texts, std::vector<int>& indexes) const
{
    texts.clear();
    indexes.clear();
    for (int i = 0; i < FHistory.Count(); ++i)
    {
        QString target;
        const int kind = ParseBindText(FHistory.Get(i), target);
        // Skipped entries make rows and history positions differ, hence the second list. With
        // "Internal Softphone" and "Device 1001" stored and no engine, texts holds only the
        // device, and its index is 1.
        if (!CanBindKind(kind))
            continue;
        texts << KindName(kind) + QLatin1Char(' ') + target;
        indexes.push_back(i);
    }
}

bool TBoundState::GetContacts(TUserContactDataArray& contacts)
{
    contacts.clear();
    t_user_contact_list list{};
    const bool done = FPbx.GetContactList(list);
    if (done)
    {
        // The softphone's own contact is left out only while it is the bound one; otherwise it is
        // listed like the rest.
        const QString softphone = FKind == bkSoftphone ? FEnvironment.SoftphoneContact() : QString();
        // The count comes from the answer, so it is held to 0..8 before it is used as an index; a
        // len of 12 would read 8 entries.
        const int count = std::clamp<int>(list.len, 0, 8);
        for (int i = 0; i < count; ++i)
        {
            TUserContactData contact{IdOf(list.list[i].ContactID), FieldText(list.list[i].Display)};
            if (FKind == bkSoftphone && contact.Display == softphone)
                continue;
            contacts.push_back(contact);
        }
    }
    // Runs after a failed call too, so what the record may hold by then is released on both paths.
    t_user_contact_list_Free(&list);
    return done;
}

// ---- binding -------------------------------------------------------------------------------------

void TBoundState::ResetBindResult()
{
    FBindResult.BindResult = Bind_Failed;
    FBindResult.DeviceNum = DbIdOf(GetNullId());
}

void TBoundState::SendBind(const t_bind_req& request)
{
    const TWaitCursor wait;
    t_bind_result result{};
    // When the call itself fails, the result is reset; otherwise the Bind_Ok of an earlier bind
    // would remain and IsBound would report a bind that does not exist.
    if (FPbx.Bind(request, result))
        FBindResult = result;
    else
        ResetBindResult();
}

int TBoundState::BindToDevice(const QString& deviceId)
{
    // Kind and id are set before the request because BindingChanged builds the history entry from
    // them. An answer of 0 for 1001 adds "Device 1001"; an answer of 4 leaves the kind set but
    // IsBound false, and nothing is added.
    Unbind();
    FKind = bkDevice;
    FDeviceId = deviceId;
    TBindRequest storage;
    t_bind_req& request = storage.Get();
    // The discriminant goes first: it names the union member that the next line fills.
    request.bind_info.bind_type = BIND_DEVICE_ID;
    CopyField(request.bind_info.device_id().device_id, deviceId);
    // Force 0 carries no control type on the wire.
    request.force_session_control_info.Force = TCC_FSCT_USE_USER_PREF;
    SendBind(request);
    BindingChanged(IsBound());
    return FBindResult.BindResult;
}

int TBoundState::BindToContact(const TUserContactData& contact)
{
    Unbind();
    FKind = bkContact;
    // The request carries only the id. The display text is kept because the history stores it, and
    // a later bind from the history finds the contact by it.
    FContact = contact;
    TBindRequest storage;
    t_bind_req& request = storage.Get();
    request.bind_info.bind_type = BIND_CONTACT_ID;
    request.bind_info.contact_id() = DbIdOf(contact.ContactID);
    request.force_session_control_info.Force = TCC_FSCT_USE_USER_PREF;
    SendBind(request);
    BindingChanged(IsBound());
    return FBindResult.BindResult;
}

int TBoundState::BindToSoftphone()
{
    // Checked before anything is dropped, so a softphone that is not available leaves the present
    // bind as it is.
    if (!CanBindKind(bkSoftphone))
        return Bind_Failed;
    // The old bind has to be gone before the engine starts. If the PBX refuses to drop it, the
    // user is told and the bind stays.
    if (!Unbind())
    {
        ShowNotice(TBoundStateTexts::tr("Unable to cancel binding"), PopupSoundFailure);
        return Bind_Failed;
    }
    TSoftPhone& softphone = TSoftPhone::CreateLocked<TSoftPhone>();
    // Releases the lock on every way out of the function, also when something below throws.
    struct TUnlock
    {
        TSoftPhone& Phone;
        ~TUnlock() { Phone.Unlock(); }
    } unlock{softphone};
    bool success = false;
    if (FEnvironment.StartSoftphone())
    {
        t_user_contact_list list{};
        if (FPbx.GetContactList(list))
        {
            const QString contact = FEnvironment.SoftphoneContact();
            const int count = std::clamp<int>(list.len, 0, 8);
            for (int i = 0; i < count; ++i)
                if (FieldText(list.list[i].Display) == contact)
                {
                    TBindRequest storage;
                    t_bind_req& request = storage.Get();
                    request.bind_info.bind_type = BIND_CONTACT_ID;
                    request.bind_info.contact_id() = list.list[i].ContactID;
                    // Unlike the other binds, this one sets Force together with a control type, so
                    // both fields have to be filled.
                    request.force_session_control_info.Force = TCC_FSCT_FORCE;
                    request.force_session_control_info.ControlType() = sct_ByDevice;
                    t_bind_result result{};
                    const TWaitCursor wait;
                    // Both the call and the PBX's code have to succeed; either one alone is no
                    // bind.
                    success = FPbx.Bind(request, result) && result.BindResult == Bind_Ok;
                    FBindResult = result;
                    break;
                }
        }
        t_user_contact_list_Free(&list);
    }
    if (success)
    {
        // Set only after success, and before BindingChanged, which reads the kind for the history.
        FKind = bkSoftphone;
        // Has to come before the activity is set, since it writes daInactive itself. From
        // daUnknown the first report of the device's activity passes without a popup.
        BindingChanged(false);
        // The softphone's registration tells whether it is active.
        FActivity = daUnknown;
    }
    else
    {
        FEnvironment.StopSoftphone();
        CancelBindNow();
        // Comes last and overrides whatever the PBX answered, so callers see one code for any
        // failed softphone bind.
        FBindResult.BindResult = Bind_Failed;
    }
    return FBindResult.BindResult;
}

int TBoundState::BindByText(const QString& text, QString* targetOut)
{
    QString target;
    const int kind = ParseBindText(text, target);
    // Handed out before the bind, so the caller can name the target in its message even when the
    // bind fails.
    if (targetOut != nullptr)
        *targetOut = target;
    switch (kind)
    {
    case bkDevice: return BindToDevice(target);
    case bkContact:
    {
        TUserContactDataArray contacts;
        // A list that cannot be read gives Bind_Failed, and a name that is not in it gives
        // Bind_BadContactId. Both return before Unbind, so the present bind remains.
        if (!GetContacts(contacts))
            return Bind_Failed;
        for (const TUserContactData& contact : contacts)
            if (contact.Display == target)
                return BindToContact(contact);
        return Bind_BadContactId;
    }
    case bkSoftphone: return BindToSoftphone();
    default: return Bind_Failed;
    }
}

int TBoundState::BindToHistoryEntry(int index, QString* target)
{
    // Called with 0 at start even for a short history, and with rows picked by the user, so a
    // position outside the history is a failed bind and not an error.
    if (index < 0 || index >= FHistory.Count())
        return Bind_Failed;
    return BindByText(FHistory.Get(index), target);
}

// Takes a position in the history, not a row of the filtered list; BindRecent does that
// translation. Only a failure is shown here, since a success is announced by BindingChanged.
int TBoundState::BindRecentEntry(int index)
{
    QString target;
    const int code = BindToHistoryEntry(index, &target);
    if (code != Bind_Ok)
        ShowNotice(BindResultText(code, target), PopupSoundFailure);
    return code;
}

bool TBoundState::Unbind()
{
    // Leaves FKind alone, so the caller has to set the new kind or reset it.
    switch (FKind)
    {
    case bkNone: return true;
    case bkDevice:
    case bkContact: return FPbx.Unbind();
    case bkSoftphone:
        // The answer is ignored for the softphone: its engine is stopped in any case, and the bind
        // counts as dropped.
        FPbx.Unbind();
        FEnvironment.StopSoftphone();
        return true;
    default: RaiseAssertionFailed("BoundState", __LINE__);
    }
}

bool TBoundState::CancelBindNow()
{
    if (!Unbind())
    {
        ShowNotice(TBoundStateTexts::tr("Unable to cancel binding"), PopupSoundFailure);
        return false;
    }
    // Reset before BindingChanged, so that IsBound is already false there: no history entry is
    // added and the stored flag becomes false.
    FKind = bkNone;
    BindingChanged(IsBound());
    return true;
}

int TBoundState::BindByCall(TBindByCallRequest& request)
{
    const TWaitCursor wait;
    // A call that did not get through is given a code other than 0, so callers need to look only
    // at the code.
    if (!FPbx.BindByCall(request))
        request.ResultCode = 1;
    return request.ResultCode;
}

bool TBoundState::CancelBindByCall(const TBindByCallRequest& request)
{
    // The number goes back exactly as the PBX gave it, with any blanks, as it identifies the
    // request.
    if (FPbx.CancelBindByCall(request.Number))
        return true;
    ShowNotice(TBoundStateTexts::tr("Unable to cancel bind by call request"), PopupSoundFailure);
    return false;
}

void TBoundState::BindingChanged(bool active)
{
    // The order counts: the popup about the old bind goes first, the history is updated before it
    // is saved, and listeners are told last, when what they ask for is up to date.
    FEnvironment.ClosePopup(FPopupKey);
    // Kind word and target make a text that ParseBindText can split again, such as "Device 1001".
    // Failed and cancelled binds stay out.
    if (IsBound())
        FHistory.Add(GetKindWord() + QLatin1Char(' ') + GetTarget());
    FActivity = active ? daActive : daInactive;
    Save();
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
        storage->Flush();
    if (TAbstractStorage* storage = FEnvironment.GlobalStorage())
        storage->Flush();
    Announce();
}

void TBoundState::Announce()
{
    UI_Notification(KM_BIND_CHANGED);
}

// ---- the PBX's notices ------------------------------------------------------------------------------

void TBoundState::SetDeviceState(int state)
{
    // A repeated state ends here, so listeners are told of changes only, and a phone that stays
    // connected does not mark activity again.
    if (state == FDeviceState)
        return;
    FDeviceState = state;
    Announce();
    if (state == DS_CONNECTED)
        FEnvironment.MarkActivity();
}

void TBoundState::SetDeviceActive(bool active)
{
    const uint8_t activity = active ? daActive : daInactive;
    if (activity == FActivity)
        return;
    // The first report after a softphone bind replaces daUnknown and is no news to the user. Later
    // changes are shown: a plain notice when the device becomes active, one with a button and a
    // beep when it stops.
    if (FActivity != daUnknown)
    {
        if (active)
            ShowNotice(TBoundStateTexts::tr("The device you are currently bound to is now active."), PopupSoundNone);
        else
            ShowDeviceNotice(TBoundStateTexts::tr("The device you are currently bound to is no longer active!\r\n"
                                        "Please contact your system administrator."));
    }
    FActivity = activity;
    Announce();
}

void TBoundState::OnBindCallResult(const TDeviceInfo& info)
{
    // The text lives until the broadcast's handlers are done: the
    // broadcast is synchronous.
    const QByteArray deviceId = FieldText(info.DeviceID).toUtf8();
    // The handler gets a terminated copy, as the record's field may be full to its last byte. The
    // wparam is 0 for success and 1 for any other response.
    UI_Notification(KM_BIND_BY_CALL_NOTIF_RECVD, info.Responce != BRN_Success ? 1 : 0,
                    reinterpret_cast<LPARAM>(deviceId.constData()));
}

void TBoundState::HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    switch (notification.Body._Class)
    {
    case NTC_ChangeState:
    {
        const TURM_ChangeState& change = notification.Body.NewState();
        // The nested type is checked before the new state is read, because the state is valid only
        // for that type.
        if (change.Body.Type == NT_ChangeState)
            SetDeviceState(change.Body.NewDeviceState());
        return;
    }
    case NTC_ChangeDevState: SetDeviceActive(notification.Body.DevState().Active); return;
    default: return;
    }
}

void TBoundState::HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    // Does not look at the class itself, so the caller must pass only a notification that carries
    // bind info.
    OnBindCallResult(notification.Body.BindInfo());
}

// ---- notices -------------------------------------------------------------------------------------------

void TBoundState::ShowNotice(const QString& text, int sound)
{
    FEnvironment.ShowPopup(FPopupKey, text, nullptr, sound, 0);
}

void TBoundState::ShowCommandNotice(const QString& text, std::unique_ptr<TAbstractNotifyCommand> command,
                                    int timeOut)
{
    FEnvironment.ShowPopup(FPopupKey, text, std::move(command), PopupSoundNone, timeOut);
    // The popup is shown with no sound of its own, and the beep stands in for it.
    FEnvironment.Beep();
}

void TBoundState::ShowDeviceNotice(const QString& text)
{
    ShowCommandNotice(text, std::make_unique<TBoundDeviceStateNotifyCommand>(), -1);
}

void TBoundState::ShowBindPrompt(const QString& text, int timeOut)
{
    ShowCommandNotice(text, std::make_unique<TStartBindNotifyCommand>(FEnvironment), timeOut);
}

QStringList TBoundState::RecentlyBoundDevices() const
{
    QStringList texts;
    // Also refills FRecentIndexes, which BindRecent needs. The row given to BindRecent counts in
    // the list returned last.
    GetHistory(texts, FRecentIndexes);
    return texts;
}

void TBoundState::BindRecent(int index)
{
    // Before the list has been asked for there are no indexes, so any row is ignored.
    if (index < 0 || static_cast<size_t>(index) >= FRecentIndexes.size())
        return;
    BindRecentEntry(FRecentIndexes[static_cast<size_t>(index)]);
}

// ---- life -----------------------------------------------------------------------------------------------

void TBoundState::Reset()
{
    FHistory.Clear();
    // Switches saving off until the next Load, so the cleared history does not overwrite the
    // stored one. A bind in force is not touched.
    FLoaded = false;
}

void TBoundState::Save()
{
    // Binds made inside the first Load also come here. Without this check a failed rebind at start
    // would store IsBound as false, and the next start would not try again.
    if (!FLoaded)
        return;
    TAbstractStorage* global = FEnvironment.GlobalStorage();
    TAbstractStorage* user = FEnvironment.UserStorage();
    if (global != nullptr)
    {
        global->SetSection(HistorySection);
        global->WriteMRUList(FHistory, QString());
        global->WriteBool(QStringLiteral("IsBound"), IsBound());
    }
    if (user != nullptr)
    {
        user->SetSection(HistorySection);
        // The latest entry comes first in the history, so this is the last successful bind, kept
        // in the user's own storage even after it has been cancelled.
        user->WriteString(QStringLiteral("Bound"), FHistory.IsEmpty() ? QString() : FHistory.First());
        user->WriteBool(QStringLiteral("IsBound"), IsBound());
    }
}

void TBoundState::Load()
{
    Unbind();
    QString target;
    bool globalIsBound = false;
    if (TAbstractStorage* global = FEnvironment.GlobalStorage())
    {
        global->SetSection(HistorySection);
        global->ReadMRUList(FHistory, QString());
        // Goes backwards because deleting an entry moves the later ones down; counting up would
        // skip the one after each deletion.
        for (int i = FHistory.Count() - 1; i >= 0; --i)
            if (ParseBindText(FHistory.Get(i), target) == bkNone)
                FHistory.Delete(i);
        globalIsBound = global->ReadBool(QStringLiteral("IsBound"), false);
    }
    QString boundText;
    bool userIsBound = false;
    if (TAbstractStorage* user = FEnvironment.UserStorage())
    {
        user->SetSection(HistorySection);
        boundText = user->ReadString(QStringLiteral("Bound"), QString());
        userIsBound = user->ReadBool(QStringLiteral("IsBound"), false);
    }
    const int boundKind = ParseBindText(boundText, target);
    if (boundKind == bkNone)
        boundText.clear();

    QString commandLineText;
    if (!CommandLineBindingTaken)
    {
        // Set before the bind is tried, so a later Load restores the stored bind and does not
        // repeat the command line's.
        CommandLineBindingTaken = true;
        // The last matching parameter wins. "b=1001" gives 1001, which is then read as a device
        // id; "B=Contact alice@desk" gives a contact.
        for (const QString& parameter : FEnvironment.CommandLine())
            if (parameter.startsWith(QLatin1String("b="), Qt::CaseInsensitive))
                commandLineText = parameter.mid(2);
    }
    // A target on the command line replaces the stored binds altogether: they are not tried even
    // when it fails.
    if (!commandLineText.isEmpty())
        BindByText(commandLineText);
    else
    {
        const int firstKind = FHistory.IsEmpty() ? bkNone : ParseBindText(FHistory.First(), target);
        int code = Bind_Failed;
        // The user's own entry goes first when it is a contact or the history starts with the
        // softphone. With "Contact alice@desk" for the user and "Device 1001" in the history, the
        // contact is tried and, if bound, the device is left alone.
        if (userIsBound && !boundText.isEmpty() && (boundKind == bkContact || firstKind == bkSoftphone))
            code = BindByText(boundText);
        // Otherwise the newest history entry is tried, and if that fails the user's entry. The
        // conditions run from left to right, so when the global flag is false neither of these two
        // is tried.
        if (code != Bind_Ok && !FHistory.IsEmpty() && globalIsBound && BindToHistoryEntry(0) != Bind_Ok &&
            userIsBound && !boundText.isEmpty())
            BindByText(boundText);
    }
    // Set after the binds above, so that saving starts only now. The announcement follows even
    // when nothing was bound, as listeners need the state after loading too.
    FLoaded = true;
    Announce();
}
