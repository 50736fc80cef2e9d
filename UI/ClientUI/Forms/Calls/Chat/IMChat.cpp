/*
 * Keeps the client's chat and instant-message windows, carries text between them and the
 * connection, and writes the transcripts to disk. The engine reaches connection, directory,
 * preferences, popups and clock through IMChatEnvironment(), so installing another environment
 * replaces them together. An incoming message finds or creates its windows, is added to them, goes
 * into the day's history and is then acknowledged; an outgoing one is sent once per party and
 * recorded once. Chat windows are found by session GUID and have to be attached before text
 * arrives, IM windows by their parties. Both lists hold guarded pointers that turn null when a
 * window dies, so the loops test each entry.
 */
#include "IMChat.h"

#include "CallsServices.h"
#include "ChatForm.h"
#include "ChatNotifyCommands.h"
#include "DialCenter.h"
#include "SessionBase.h"
#include "SessionList.h"

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "INeighbourPreferences.h"
#include "ProgramStartup.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "Tools.h"
#include "UserNotification.h"

#include "IPC_NotifyTypes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace
{
struct TIMChatTexts
{
    // Sets the translation context of the texts below; a changed name would lose their
    // translations.
    Q_DECLARE_TR_FUNCTIONS(IMChat)
};

// Reads at most N bytes, so a field filled to its last byte without a terminator is taken whole
// and the read stays inside the array.
template <size_t N> QString Field(const char (&field)[N])
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The environment in use while no other is installed. It keeps no state of its own but forwards to
// the program's singletons and global functions, and turns their missing results into false, null
// or defaults that the engine can test.
class TProgramIMChatEnvironment final : public IIMChatEnvironment
{
public:
    bool StateLoaded() override { return TClientState::Instance().Loaded(); }
    bool IsConnected() override { return TClientConnection::Instance().IsConnected(); }
    // The leading :: picks the global function; without it the method would call itself without
    // end. The same holds for the other methods here that share a global function's name.
    bool IsIMAllowed() override { return ::IsIMAllowed(); }
    bool IsChatAllowed() override { return ::IsChatAllowed(); }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message) override
    {
        return TClientConnection::Instance().DeliverIMSMessage(message);
    }
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack) override { return TClientConnection::Instance().SendIMSAck(ack); }
    bool SendChatMessage(int32_t chatLine, const QString& text) override
    {
        return TClientConnection::Instance().Message(chatLine, text);
    }
    TQVEntity OwnEntity() override { return TClientConnection::Instance().GetOwnEntity(); }
    // The name starts out empty and the result of GetEntityTitle is not looked at. SendIM puts
    // this name into the number field of the sender's address.
    QString OwnEntityName() override
    {
        QString name;
        GetEntityTitle(OwnEntity(), name);
        return name;
    }
    QString OwnDisplayName() override
    {
        // As the popups' title: the log-on name while the directory has no
        // entry for the user.
        TClientConnection& connection = TClientConnection::Instance();
        const QString name = ::EntityDisplayName(connection.GetOwnEntity());
        return name.isEmpty() ? connection.LoginName() : name;
    }
    // The names cross over: the user id is what the connection calls its client id, while the
    // client id in the next method is the connection's session id.
    TClientId OwnUserId() override { return TClientConnection::Instance().OwnClientId(); }
    uint32_t OwnClientId() override { return TClientConnection::Instance().SessionId(); }
    bool ResolveAddressToEntity(const QString& address, TQVEntity& entity) override
    {
        return ::ResolveAddressToEntity(address, entity);
    }
    QString EntityDisplayName(const TQVEntity& entity) override { return ::EntityDisplayName(entity); }
    // The address is written only after the record was found, so on false the caller's value is
    // unchanged.
    bool GetEntityContact(const TQVEntity& entity, TLogAddr& address) override
    {
        TChatContactRecord contact;
        if (!::GetEntityContact(entity, contact))
            return false;
        address = MakeLogAddr(Field(contact.CallAddress), Field(contact.BusinessPhone), Field(contact.Title));
        return true;
    }
    // Tolerates calls services that are not installed as well as an unknown session. In both cases
    // the answer is false, with entity and name left as they were.
    bool FindChatSession(const TGUID& sessionGuid, TQVEntity& entity, QString& name) override
    {
        TCallsServices* calls = InstalledCallsServices();
        const TSession* session = calls != nullptr ? calls->Sessions().FindByGuid(sessionGuid) : nullptr;
        if (session == nullptr)
            return false;
        entity = session->GetEntity();
        name = session->GetDisplayName();
        return true;
    }
    // Key and text change places on the way: the environment takes the key first, ShowPopupText
    // the text.
    void ShowPopup(const QString& key, const QString& text, int soundKind, int timeOut, uint8_t kind) override
    {
        ShowPopupText(text, key, soundKind, timeOut, std::make_unique<TIMChatImageProvider>(kind));
    }
    // Takes the commands by value and moves them on, so they pass to the notification without a
    // copy. Such a popup makes no sound.
    void ShowCommandPopup(const QString& key, const QString& text, uint8_t kind, TNotifyCommands commands) override
    {
        ShowPopupNotification(text, key, std::move(commands), PopupSoundNone, 0,
                              std::make_unique<TIMChatImageProvider>(kind));
    }
    void ClosePopup(const QString& key) override { ClosePopupNotification(key); }
    bool EntityHasPresence(const TQVEntity& entity) override { return ::EntityHasPresence(entity); }
    bool GetEntityPresence(const TQVEntity& entity, t_client_presence& presence) override
    {
        return ::GetEntityPresence(entity, presence);
    }
    void FlashTaskbarButton(QWidget* window) override
    {
        // Nothing when the window is the foreground window already.
        if (window != nullptr && !window->isActiveWindow())
            QApplication::alert(window);
    }
    void OpenDocument(const QString& address) override { QDesktopServices::openUrl(QUrl(address)); }
    // Leaves the font as it came until the client state is loaded, since the appearance settings
    // are part of that state.
    void ApplyAppearanceFont(QFont& font) override
    {
        if (!TClientState::Instance().Loaded())
            return;
        const TGeneralAppearancePreferences& appearance = TClientState::Instance().UserPreferences().GeneralAppearance();
        ::ApplyAppearanceFont(font, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
    }
    // No condition object is kept here. RemoveSoundCondition builds one anew from kind and key, so
    // it has to be given the same two values that were added.
    void AddSoundCondition(uint8_t kind, const QString& windowKey) override
    {
        IPreferencesServices& preferences = PreferencesServices();
        preferences.AddSoundCondition(kind == ckChat ? preferences.NewOnChatSoundCondition(windowKey)
                                                     : preferences.NewOnIMSoundCondition(windowKey));
    }
    void RemoveSoundCondition(uint8_t kind, const QString& windowKey) override
    {
        IPreferencesServices& preferences = PreferencesServices();
        preferences.RemoveSoundCondition(kind == ckChat ? preferences.NewOnChatSoundCondition(windowKey)
                                                        : preferences.NewOnIMSoundCondition(windowKey));
    }
    // Works before the client state is loaded too: the static object keeps the returned reference
    // valid, and its defaults are set again on each call. Once the state is loaded, callers get a
    // reference to the user's own preferences.
    const TIMChatPreferences& Preferences() override
    {
        if (TClientState::Instance().Loaded())
            return TClientState::Instance().UserPreferences().IMChat();
        static TIMChatPreferences defaults;
        defaults.SetDefaults();
        return defaults;
    }
    QString LocalSettingsFolder() override { return GetLocalSettingsFolder(); }
    // Turns the assertion exception into null, so callers test the pointer instead of catching.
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
    // Local time. History file names, the day of an IM file and the purge's cut-offs are all
    // derived from the environment's clock or from times in the same form.
    TDateTime Now() override { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
    TDateTime TimeTToDateTime(int32_t seconds) override { return ::TimeTToDateTime(seconds); }
    void Log(int level, const QString& text) override { DebugPrint(QStringLiteral("im_chat"), level, text); }
};

// Null stands for the program's own environment. The pointer is borrowed, so an installed object
// has to outlive its use here.
IIMChatEnvironment* IMChatInstalledEnvironment = nullptr;

// The window of the list in which the user typed last; the first one when
// none was typed in, null for an empty list.
template <typename TList> TChatForm* LastTypedWindow(const TList& windows)
{
    TChatForm* last = nullptr;
    // The strict comparison keeps the earlier window on a tie: key times 0, 5, 5 give the second
    // window. Null entries are passed over, so a list of dead windows gives null like an empty
    // one.
    for (TChatForm* window : windows)
        if (window != nullptr && (last == nullptr || window->LastKeyTime() > last->LastKeyTime()))
            last = window;
    return last;
}

// The pair is the first alternative, so a CR LF counts as one break; tried last, it would be split
// in two and doubled. Text with LF, CR LF and CR breaks comes out with three CR LF breaks, and
// text that has CR LF throughout is unchanged.
QString CRLFLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return text.split(breaks).join(QStringLiteral("\r\n"));
}

// Accepts ASCII digits alone, not those of other scripts. An empty text counts as all digits,
// which is why PurgeHistory first asks that the separator is not at position 0.
bool AllDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
} // namespace

// The program's environment is built on the first call, and an installed one takes precedence.
// Callers ask here on each use, so a replacement takes effect with the next engine call.
IIMChatEnvironment& IMChatEnvironment()
{
    static TProgramIMChatEnvironment program;
    return IMChatInstalledEnvironment != nullptr ? *IMChatInstalledEnvironment : program;
}

// Hands back what was installed before, so that a temporary replacement can be undone by passing
// the result in again; null returns to the program's environment.
IIMChatEnvironment* SetIMChatEnvironment(IIMChatEnvironment* environment)
{
    IIMChatEnvironment* previous = IMChatInstalledEnvironment;
    IMChatInstalledEnvironment = environment;
    return previous;
}

// The party's number decides when it has one, and the URL counts only without it. The order of the
// arguments therefore matters: a party with number 100 does not match an address holding just the
// same URL, while a party holding just that URL does match an address with both.
bool SameLogAddress(const TLogAddr& party, const TLogAddr& address)
{
    if (party.Phn__[0] != '\0')
        return strncmp(party.Phn__, address.Phn__, sizeof(party.Phn__)) == 0;
    return strncmp(party.Url__, address.Url__, sizeof(party.Url__)) == 0;
}

// ---- file names and header lines ----------------------------------------------------------

QString ChatHistoryFileName(TDateTime time)
{
    // Two digits for each part, from year down to second, so the names have a fixed width and sort
    // by time within a century; PurgeHistory relies on this. A start at 14:07:09 ends the name in
    // 140709.txt.
    return DateTimeToQDateTime(time).toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".txt");
}

QString IMHistoryFileName(TDateTime date)
{
    // Holds no time of day, so all messages written on one day go to the same file. The fixed six
    // digits let PurgeHistory compare these names as text.
    return DateTimeToQDateTime(date).toString(QStringLiteral("yyMMdd")) + QStringLiteral("_IM.txt");
}

// Puts the time first, then the date, and closes with a full stop and a blank, so that the
// sender's name can follow directly. With neither part wanted the result is empty, without the
// stop. The longDate choice affects the date alone.
QString SaysPrefix(const TIMChatRecord& record, bool longDate, TDateTime time)
{
    if (!record.ShowDate && !record.ShowTime)
        return QString();
    const QDateTime when = DateTimeToQDateTime(time);
    const QLocale locale = QLocale::system();
    QString prefix;
    if (record.ShowTime)
    {
        // The long time format without its time-zone part: a time of day
        // has none.
        static const QRegularExpression zone(QStringLiteral("\\s*t+"));
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Removes the zone letters together with the blanks before them: "HH:mm:ss t" becomes
        // "HH:mm:ss".
        format.remove(zone);
        prefix += locale.toString(when.time(), format.trimmed());
    }
    if (record.ShowTime && record.ShowDate)
        prefix += QLatin1Char(' ');
    if (record.ShowDate)
        prefix += locale.toString(when.date(), longDate ? QLocale::LongFormat : QLocale::ShortFormat);
    return prefix + QStringLiteral(". ");
}

// The prefix brings its own trailing blank, hence no blank between the first two markers. Time
// 14:07:09, sender A and recipient B give "14:07:09. A says to B:"; without a recipient the line
// ends in "A says:".
QString FormatSaysToLine(const TIMChatRecord& record, bool longDate, const QString& sender, const QString& recipient,
                         TDateTime time)
{
    const QString prefix = SaysPrefix(record, longDate, time);
    if (recipient.isEmpty())
        return FormatPopupText(TIMChatTexts::tr("%s%s says:"), {prefix, sender});
    return FormatPopupText(TIMChatTexts::tr("%s%s says to %s:"), {prefix, sender, recipient});
}

QString ChatHistorySeparator()
{
    return QString(40, QLatin1Char('-'));
}

// ---- the engine ----------------------------------------------------------------------------

TIMChat::TIMChat() = default;

TIMChat::~TIMChat()
{
    // Widgets go only while the application lives.
    if (QCoreApplication::instance() != nullptr)
        DestroyWindows();
}

void TIMChat::DestroyWindows()
{
    // Each window unregisters itself while it goes.
    const QList<QPointer<TChatForm>> windows = FChatWindows + FIMWindows;
    // The loop runs over a joined copy because the member lists shrink as windows go. A window
    // that died along with an earlier one reads as null here, and deleting null does nothing.
    for (const QPointer<TChatForm>& window : windows)
        delete window.data();
}

// AttachChatSession asks here before it creates a window, which keeps a session to one window.
// Null means that the session has none, and callers have to test for it.
TChatForm* TIMChat::ChatWindowFor(const TGUID& sessionGuid) const
{
    for (const QPointer<TChatForm>& window : FChatWindows)
        if (window != nullptr && SameGuid(window->SessionGuid(), sessionGuid))
            return window;
    return nullptr;
}

// A window the session already has, such as one kept open by EndChatSession, is used again with
// its transcript and just gets the new sender. Without this call there is no window, and
// ChatTextArrived drops the text.
void TIMChat::AttachChatSession(const TGUID& sessionGuid, TChatSender sender)
{
    TChatForm* window = ChatWindowFor(sessionGuid);
    if (window == nullptr)
    {
        window = CreateChatWindow(*this, sessionGuid, nullptr);
        FChatWindows << window;
    }
    window->AttachSession(std::move(sender));
}

void TIMChat::ShowChatWindow(const TGUID& sessionGuid)
{
    if (TChatForm* window = ChatWindowFor(sessionGuid))
        window->ShowAndFocus();
}

// The window's title serves as the sender's name and the local clock as the time, since the event
// brings neither. Text for a session without a window is dropped.
void TIMChat::ChatTextArrived(const TGUID& sessionGuid, const QString& text)
{
    if (TChatForm* window = ChatWindowFor(sessionGuid))
        window->AddIncomingMessage(window->GetTitle(), text, IMChatEnvironment().Now());
}

void TIMChat::EndChatSession(const TGUID& sessionGuid, TDateTime startTime, bool closeWindow)
{
    TChatForm* window = ChatWindowFor(sessionGuid);
    if (window == nullptr)
        return;
    // Has to come before the window is deleted or detached: saving reads the window's transcript
    // and asks whether its session is active.
    SaveChatHistory(window, startTime);
    if (closeWindow)
    {
        // Taken off the lists first, so that nothing running during the destruction finds the
        // window through the engine.
        UnregisterWindow(window);
        delete window;
    }
    else
        window->DetachSession();
}

bool TIMChat::SendChatText(const QString&, const QString& text, int32_t chatLine)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (!environment.IsChatAllowed())
        return false;
    // Sends at most the first 400 UTF-16 units of the text.
    return environment.SendChatMessage(chatLine, text.left(400));
}

// ---- opening windows ----

bool TIMChat::OpenIMToAddress(const QString& address)
{
    // True means the request was dealt with, also for a text that is no known user. False means
    // that no window was shown, because the address is the user's own or the entity has no contact
    // data.
    IIMChatEnvironment& environment = IMChatEnvironment();
    TQVEntity entity = NullEntity();
    if (!environment.ResolveAddressToEntity(address, entity) || IsNullEntity(entity))
    {
        // Not a user of the system: the text is the number and the name.
        if (TChatForm* window = IMWindowForAddress(MakeLogAddr(QString(), address.left(31), address.left(79))))
            window->ShowAndFocus();
        return true;
    }
    // Compares entities rather than texts, so the user's own number is recognised in whatever form
    // the directory resolves it.
    if (SameEntity(entity, environment.OwnEntity()))
    {
        environment.ShowPopup(NewNotificationKey(), TIMChatTexts::tr("You cannot send an instant message to yourself"),
                              PopupSoundFailure, 0, ckIM);
        return false;
    }
    TLogAddr contact{};
    if (!environment.GetEntityContact(entity, contact))
        return false;
    if (TChatForm* window = IMWindowForAddress(contact))
        window->ShowAndFocus();
    return true;
}

// A single item goes the way of a list with one element, so both follow the same rules on who can
// be a party. A null item or one that takes no messages is refused beforehand.
bool TIMChat::OpenIMToItem(TAddressBookItem* item)
{
    if (item == nullptr || !item->CanSendIM())
        return false;
    const TAddressBookItemsList items(item);
    return OpenIMToItems(items);
}

bool TIMChat::OpenIMToItems(const TAddressBookItemsList& items)
{
    return items.GetCount() > 0 && OpenIMToEntries(items);
}

bool TIMChat::OpenIMToEntries(const TAddressBookItemsList& items)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    const TQVEntity own = environment.OwnEntity();
    TIMChatPartyAddressDynArray parties;
    for (int i = 0; i < items.GetCount(); ++i)
    {
        // An entry deleted since the list was made is no party.
        const TAddressBookEntry* entry = items.GetLiveEntry(i);
        TQVEntity entity = NullEntity();
        // The order matters: the entry is tested before it is used, and the entity is looked at
        // only after GetEntryEntity has filled it. What remains are clients other than the user; a
        // list of one client, the user and an entry of another kind gives one party.
        if (entry == nullptr || !GetEntryEntity(entry, entity) || entity.Kind != QVE_CLIENT ||
            SameEntity(entity, own))
            continue;
        TIMChatPartyAddress party;
        party.Name = entry->GetDisplayName();
        party.Entity = entity;
        // Each part is cut before it goes into the address record. The uncut display name stays in
        // party.Name.
        party.Address = MakeLogAddr(entry->GetCallAddress().left(255), entry->GetBusinessPhone().left(31),
                                    party.Name.left(79));
        parties.append(party);
    }
    TChatForm* window = IMWindowForParties(items.Caption(), parties);
    if (window == nullptr)
        return false;
    window->ShowAndFocus();
    return true;
}

namespace
{
// The IM window's sending: each of its parties gets the text.
TChatForm::TSender IMSender(TIMChat& engine, TChatForm* window)
{
    // The sender may be called after its window is gone; the guarded pointer then reads null and
    // the result is false, with nothing sent. The engine is captured by reference and has to
    // outlive the sender.
    return [&engine, guarded = QPointer<TChatForm>(window)](const QString& text) {
        return guarded != nullptr && engine.SendIMFromWindow(guarded, text);
    };
}
} // namespace

// Looks first for a window with this very address, then resolves the number and looks for the same
// user under another address. If 100 and 200 belong to one user, a window opened for 100 is found
// for 200 too. Group windows do not count here. A new window gets its sender before it is
// registered, as registering may already activate and dock it.
TChatForm* TIMChat::IMWindowForAddress(const TLogAddr& address)
{
    for (TChatForm* window : FIMWindows)
        if (window != nullptr && window->IsSingleParty(address))
            return window;
    const QString number = LogAddrNumber(address);
    TQVEntity entity = NullEntity();
    if (!number.isEmpty() && IMChatEnvironment().ResolveAddressToEntity(number, entity) && !IsNullEntity(entity))
        for (TChatForm* window : FIMWindows)
            if (window != nullptr && window->IsSinglePartyEntity(entity))
                return window;
    TChatForm* window = CreateIMWindow(*this, address, nullptr);
    window->SetSender(IMSender(*this, window));
    RegisterIMWindow(window);
    return window;
}

// The parties alone decide whether a window is used again. The title matters just for a new one,
// so an existing window keeps the title it has.
TChatForm* TIMChat::IMWindowForParties(const QString& title, const TIMChatPartyAddressDynArray& parties)
{
    for (TChatForm* window : FIMWindows)
        if (window != nullptr && window->HasSameParties(parties))
            return window;
    TChatForm* window = CreateGroupIMWindow(*this, title, parties, nullptr);
    window->SetSender(IMSender(*this, window));
    RegisterIMWindow(window);
    return window;
}

// Unlike IMWindowForAddress this collects every window that has the sender among its parties,
// groups included: a sender with a window of their own and a place in a group gets two targets.
std::vector<TChatForm*> TIMChat::IMWindowsForSender(const TLogAddr& address)
{
    std::vector<TChatForm*> targets;
    for (TChatForm* window : FIMWindows)
        if (window != nullptr && window->HasPartyAddress(address))
            targets.push_back(window);
    // The second pass adds windows that know the sender under another address. The search in
    // targets keeps a window that passes both tests from being listed twice, which would show the
    // message in it twice.
    const QString number = LogAddrNumber(address);
    TQVEntity entity = NullEntity();
    if (!number.isEmpty() && IMChatEnvironment().ResolveAddressToEntity(number, entity) && !IsNullEntity(entity))
        for (TChatForm* window : FIMWindows)
            if (window != nullptr && window->HasPartyEntity(entity) &&
                std::find(targets.begin(), targets.end(), window) == targets.end())
                targets.push_back(window);
    // An unknown sender gets a new window, so the result has at least one element and the message
    // has a place to go.
    if (targets.empty())
    {
        TChatForm* window = CreateIMWindow(*this, address, nullptr);
        window->SetSender(IMSender(*this, window));
        RegisterIMWindow(window);
        targets.push_back(window);
    }
    return targets;
}

void TIMChat::RegisterIMWindow(TChatForm* window)
{
    // Taken before the new window counts among them.
    TChatForm* lastTyped = LastTypedWindow(FIMWindows);
    FIMWindows << window;
    // Null means that no other window was alive, so there is nothing to dock to. The new window is
    // already listed at this point and stays on its own unless the preference says dimAlways.
    if (lastTyped == nullptr || IMChatEnvironment().Preferences().HowToDockIMs != dimAlways)
        return;
    // "Always dock": a tab of the last-typed window, or of the window that
    // already hosts it.
    ActivateForm(window);
    TChatForm* host = lastTyped->Host() != nullptr ? lastTyped->Host() : lastTyped;
    host->DockPagesDockDrop(window);
    window->FormEndDock(host);
}

// ---- windows ----

void TIMChat::ShowIMWindow(TChatForm* window)
{
    // A popup's command may outlive its window.
    for (TChatForm* registered : FIMWindows)
        if (registered != nullptr && registered == window)
        {
            // Only a pointer found in the list gets this far. Until then the argument is compared
            // but not followed, so a stale one does no harm.
            window->ShowAndFocus();
            return;
        }
}

// Position and size both have to be equal: another window at the same place but of a different
// width does not count. The window itself is skipped, as it would match in any case once listed.
bool TIMChat::PlacementTaken(const TChatForm* window) const
{
    for (const QList<QPointer<TChatForm>>* list : {&FChatWindows, &FIMWindows})
        for (const TChatForm* other : *list)
            if (other != nullptr && other != window && other->pos() == window->pos() && other->size() == window->size())
                return true;
    return false;
}

// The first window with this key decides the answer. A key without a window counts as not active.
bool TIMChat::IsWindowActive(const QString& key) const
{
    for (const QList<QPointer<TChatForm>>* list : {&FChatWindows, &FIMWindows})
        for (const TChatForm* window : *list)
            if (window != nullptr && window->Key() == key)
                return window->isActiveWindow();
    return false;
}

// Searches both lists, so callers need not know the window's kind. Entries whose window has
// already gone are swept out on the same occasion.
void TIMChat::UnregisterWindow(const TChatForm* window)
{
    const auto same = [window](const QPointer<TChatForm>& entry) { return entry.data() == window || entry.isNull(); };
    FChatWindows.removeIf(same);
    FIMWindows.removeIf(same);
}

// ---- the client library's events ----

void TIMChat::DoClientUI_IMSMessageArrived(const IPC_IMS_Node::ims_msg_wrapper& message)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    // A message without a body is treated as empty text.
    const QString body = message.body != nullptr ? QString::fromUtf8(message.body) : QString();
    environment.Log(2, QStringLiteral("TIMChat.DoClientUI_IMSMessageArrived: msg_id = %1, text = %2")
                           .arg(static_cast<int>(message.msg_id))
                           .arg(body));
    const TLogAddr& from = message.full_addr.From.LogAddr;
    const QString senderText = LogAddrDisplay(from);
    // Turned away before any window or history is touched. The id is not remembered, so a
    // repetition that arrives after loading is handled as a new message.
    if (!environment.StateLoaded())
    {
        environment.ShowPopup(senderText,
                              FormatPopupText(TIMChatTexts::tr("Corrupted IM from %s received.\r\n\r\nPlease restart QVOR"),
                                              {senderText}),
                              PopupSoundFailure, -1, ckIM);
        SendIMSAck(message, IPC_IMS_Node::IMS_ERROR);
        return;
    }
    // A repetition of the sender's last message: the PBX did not hear the
    // first acknowledgement. Every client numbers its own messages from 1,
    // so the same id from another sender is a new message.
    const QString senderKey = LogAddrUrl(from) + QLatin1Char('\n') + LogAddrNumber(from);
    // One id is kept per sender. Of the ids 7, 7, 8 the second 7 is acknowledged again but not
    // shown, and 8 passes as new.
    const auto last = FLastReceivedIds.constFind(senderKey);
    if (last != FLastReceivedIds.cend() && *last == message.msg_id)
    {
        SendIMSAck(message, IPC_IMS_Node::IMS_DELIVERED);
        return;
    }
    try
    {
        const TDateTime time = environment.TimeTToDateTime(message.timestamp);
        const std::vector<TChatForm*> targets = IMWindowsForSender(from);
        QString shown;
        // Every target shows the message, and the text returned by the last one goes into the
        // history, so that it is recorded once however many windows show it.
        for (TChatForm* window : targets)
            shown = window->AddIMFromAddress(from, body, time);
        // One window gives notice even if several show the message: the one typed in last, or the
        // first if none was.
        if (TChatForm* notified = LastTypedWindow(targets))
            notified->NotifyIncoming();
        AppendIMHistory(SenderDisplayName(message.full_addr.From), environment.OwnDisplayName(), shown, time);
        // Remembered only after windows and history are done. If one of them throws, the id stays
        // unknown and a repetition is tried in full, instead of being acknowledged as delivered
        // without having been shown.
        FLastReceivedIds.insert(senderKey, message.msg_id);
        SendIMSAck(message, IPC_IMS_Node::IMS_DELIVERED);
    }
    catch (const std::exception& error)
    {
        environment.ShowPopup(
            senderText,
            FormatPopupText(TIMChatTexts::tr("Internal error occured on receiving IM from %s:\r\n%s\r\n\r\nPlease restart QVOR"),
                            {senderText, QString::fromUtf8(error.what())}),
            PopupSoundFailure, -1, ckIM);
        SendIMSAck(message, IPC_IMS_Node::IMS_ERROR);
    }
}

void TIMChat::IMSAckArrived(const IPC_IMS_Node::ims_msg_ack& ack)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (!environment.StateLoaded())
        return;
    // An acknowledgement travels with its halves swapped, as in SendIMSAck, so From is the party
    // the message was meant for.
    const QString name = LogAddrDisplay(ack.full_addr.From.LogAddr);
    switch (ack.ack_type)
    {
    case IPC_IMS_Node::IMS_SAVED:
        // Each of these notices gets a key of its own, whereas the failures below share the
        // recipient's name as their key.
        environment.ShowPopup(NewNotificationKey(),
                              FormatPopupText(TIMChatTexts::tr("Message has been saved for %s"), {name}), PopupSoundNone, 0,
                              ckIM);
        return;
    case IPC_IMS_Node::IMS_RECEPIENT_NOT_FOUND:
        environment.ShowPopup(name, FormatPopupText(TIMChatTexts::tr("Recipient not found: %s"), {name}),
                              PopupSoundFailure, 0, ckIM);
        return;
    case IPC_IMS_Node::IMS_NO_PERMISSION:
        environment.ShowPopup(
            name, FormatPopupText(TIMChatTexts::tr("You have ho permission to send an instant message to %s"), {name}),
            PopupSoundFailure, 0, ckIM);
        return;
    case IPC_IMS_Node::IMS_ERROR:
        environment.ShowPopup(name, FormatPopupText(TIMChatTexts::tr("Unable to send an instant message to %s"), {name}),
                              PopupSoundFailure, 0, ckIM);
        return;
    // Other answers, IMS_DELIVERED among them, pass without a popup.
    default: return;
    }
}

// ---- sending ----

bool TIMChat::SendIM(const QString& number, const QString& body)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (!environment.IsIMAllowed())
        return false;
    // Ids run 1, 2, ...; after the wrap through -1 the next is 1 again, 0
    // is never sent. Unsigned arithmetic: the wrap is no overflow.
    if (FOutgoingCounter == -1)
        FOutgoingCounter = 0;
    // The id is used up even if the delivery then fails, and each party of a group window draws
    // its own.
    FOutgoingCounter = static_cast<int32_t>(static_cast<uint32_t>(FOutgoingCounter) + 1u);

    // At most 1023 characters, and no more bytes than the record's body
    // holds, cut at a character's start.
    QByteArray text = body.left(1023).toUtf8();
    if (text.size() > 1023)
    {
        // The byte at length is the first to be dropped. While it is a continuation byte the cut
        // would split a character, so it moves back to the lead byte. With 600 two-byte characters
        // there are 1200 bytes; byte 1023 is a second half, the cut moves to 1022, and 511 whole
        // characters remain.
        qsizetype length = 1023;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
        text.truncate(length);
    }

    IPC_IMS_Node::ims_msg_wrapper message{};
    // The signed counter goes out as its unsigned value: after 2147483647 comes -2147483648, sent
    // as 2147483648, and -1 is sent as 4294967295.
    message.msg_id = static_cast<uint32_t>(FOutgoingCounter);
    message.req_id = 0;
    // Points into the local buffer, which has to stay alive and unchanged until the delivery
    // returns. The pointer is cleared afterwards.
    message.body = text.data();
    message.timestamp = 0;
    TUserAddr& from = message.full_addr.From;
    from.LogAddr = MakeLogAddr(QString(), environment.OwnEntityName().left(31), QString());
    from.DevAddr.Type = UD_CLIENT_UI;
    const TClientId own = environment.OwnUserId();
    from.DevAddr.ClientAddr().UrmId = DB_ID{own.Lo, own.Hi};
    // The log-on's client id: index in the low half, hash in the high.
    const uint32_t client = environment.OwnClientId();
    // For a client id of 0x00050012 idx becomes 0x0012 and hash 0x0005.
    from.DevAddr.ClientAddr().ClientId.idx = static_cast<ESL_UINT16>(client & 0xFFFFu);
    from.DevAddr.ClientAddr().ClientId.hash = static_cast<ESL_UINT16>(client >> 16);
    TUserAddr& to = message.full_addr.To;
    to.LogAddr = MakeLogAddr(QString(), number.left(31), QString());
    to.DevAddr.Type = UD_CLIENT_UI;
    to.DevAddr.ClientAddr().UrmId = DB_ID{0, -1};
    message.sender_stack = STACK_CLIENT;
    const bool ok = environment.DeliverIMSMessage(message);
    message.body = nullptr;
    return ok;
}

bool TIMChat::SendIMFromWindow(TChatForm* window, const QString& text)
{
    bool sent = false;
    // SendIM stands on the left of the ||, so it runs for every party. The other way round the
    // loop would stop sending after the first success.
    for (int i = 0; i < window->GetPartyCount(); ++i)
        sent = SendIM(LogAddrNumber(window->GetParty(i).Address), text) || sent;
    // True once at least one party's message went out. The history then gets a single entry with
    // the window's title as recipient, not one per party.
    if (sent)
    {
        IIMChatEnvironment& environment = IMChatEnvironment();
        AppendIMHistory(environment.OwnDisplayName(), window->GetTitle(), text, environment.Now());
    }
    return sent;
}

bool TIMChat::SendIMSAck(const IPC_IMS_Node::ims_msg_wrapper& message, int ackType)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    IPC_IMS_Node::ims_msg_ack ack{};
    // Both ids are echoed, so that the answer can be matched to its message.
    ack.msg_id = message.msg_id;
    ack.req_id = message.req_id;
    ack.ack_type = static_cast<IPC_IMS_Node::Delivery_ACK_Type>(ackType);
    ack.err_details = static_cast<IPC_IMS_Node::ErrorDetails>(0);
    // The acknowledgement goes back: the two halves swapped.
    ack.full_addr.From = message.full_addr.To;
    ack.full_addr.To = message.full_addr.From;
    ack.sender_stack = STACK_CLIENT;
    // A failure is logged and returned, but not tried again here.
    const bool ok = environment.SendIMSAck(ack);
    environment.Log(2, ok ? QStringLiteral("TIMChat.SendIMSAck: acknowledge for msg_id = %1 has been sent successfully")
                                .arg(static_cast<int>(message.msg_id))
                          : QStringLiteral("TIMChat.SendIMSAck: FAILED to send acknowledge for msg_id = %1")
                                .arg(static_cast<int>(message.msg_id)));
    return ok;
}

QString TIMChat::SenderDisplayName(const TUserAddr& from)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    QString name;
    // The client part of the device address is read only when the type says that it holds one.
    // Names are tried in order: the user id sent along, then the directory entry for the number,
    // and last the address as text.
    if (from.DevAddr.Type == UD_CLIENT_UI)
    {
        const DB_ID& id = from.DevAddr.ClientAddr().UrmId;
        const TClientId user{id.boxID, id.dbID};
        if (!IsNullId(user))
            name = environment.EntityDisplayName(ClientIdToEntity(user));
    }
    const QString number = LogAddrNumber(from.LogAddr);
    TQVEntity entity = NullEntity();
    if (name.isEmpty() && !number.isEmpty() && environment.ResolveAddressToEntity(number, entity) &&
        !IsNullEntity(entity))
        name = environment.EntityDisplayName(entity);
    return name.isEmpty() ? LogAddrDisplay(from.LogAddr) : name;
}

// ---- history ----

QString TIMChat::HistoryFolder()
{
    // The folder from the preferences comes first, then the local settings folder. The result ends
    // in a slash so that file names can be appended directly: "logs" becomes "logs/". If both are
    // empty it stays empty, which PurgeHistory checks.
    IIMChatEnvironment& environment = IMChatEnvironment();
    QString folder = environment.Preferences().SaveSessionsTo;
    if (folder.isEmpty())
        folder = environment.LocalSettingsFolder();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

void TIMChat::SaveChatHistory(TChatForm* window, TDateTime startTime)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    // A transcript whose lines are all empty counts as nothing to save, so no file is made for it.
    if (window != nullptr && window->IsActiveSession() && environment.Preferences().Chat.SaveSessions &&
        !window->TranscriptLines().join(QString()).isEmpty())
    {
        const QString folder = HistoryFolder();
        QDir().mkpath(folder);
        QFile file(folder + ChatHistoryFileName(startTime));
        // A second chat started in the same second follows the first one's
        // transcript rather than replacing it.
        const bool follows = file.exists() && file.size() > 0;
        // An existing file may be read-only, and opening it for writing would then fail.
        if (follows)
            file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
        // Append keeps the earlier transcript; WriteOnly alone would empty the file. If opening
        // fails, nothing is saved and the purge still runs.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        {
            QByteArray content;
            if (follows)
                content += ChatHistorySeparator().toUtf8() + "\r\n";
            for (const QString& line : window->TranscriptLines())
                content += line.toUtf8() + "\r\n";
            file.write(content);
        }
    }
    // Runs in any case, so old files are removed even when saving is switched off or there was
    // nothing to save.
    PurgeHistory();
}

// Serves both directions: incoming messages come with their sent time, outgoing ones with the
// current time. It does not purge; that happens when a chat ends.
void TIMChat::AppendIMHistory(const QString& sender, const QString& recipient, const QString& text, TDateTime time)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    const TIMChatPreferences& preferences = environment.Preferences();
    if (!preferences.IM.SaveSessions)
        return;
    const QString folder = HistoryFolder();
    QDir().mkpath(folder);
    // One file a day: the day of writing, not of the message.
    QFile file(folder + IMHistoryFileName(environment.Now()));
    if (file.exists())
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    QByteArray content;
    // The header carries the message's own time. One sent at 23:59 and written at 00:01 stands in
    // the new day's file under 23:59.
    const QString header = FormatSaysToLine(preferences.IM, preferences.LongDateFmt, sender, recipient, time);
    if (!header.isEmpty())
        content += header.toUtf8() + "\r\n";
    // Breaks are made uniform to match the header's CR LF, and the empty line at the end separates
    // one message from the next.
    content += CRLFLines(text).toUtf8() + "\r\n\r\n";
    file.write(content);
}

void TIMChat::PurgeHistory()
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    const QString folder = HistoryFolder();
    QDir directory(folder);
    // The test for an empty name matters: QDir takes an empty path as the working directory, and
    // the purge would then look for files there.
    if (folder.isEmpty() || !directory.exists())
        return;
    const int days = environment.Preferences().DeleteSessionsAfterNDays;
    const TDateTime now = environment.Now();
    // Cut to the second: a chat file goes once its start lies more than the set number of days
    // back.
    const QString chatCutOff = ChatHistoryFileName(now - days);
    // Whole days here: a file dated exactly that many days back has the same name as the cut-off,
    // is not less than it, and stays.
    const QString imCutOff = IMHistoryFileName(std::floor(now) - days);
    QStringList expired;
    // Hidden and system files are listed too, since the default listing would leave them out and
    // they would stay for good.
    const QStringList names = directory.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
    {
        const qsizetype dot = name.indexOf(u'.');
        const qsizetype bar = name.indexOf(u'_');
        // A name qualifies by length, 16 characters for a chat and 13 for messages, and by digits
        // up to its first dot or bar; "notes.txt" fails both tests. Equal length is also what
        // makes the comparison of names a comparison of times.
        const bool chatName = name.size() == chatCutOff.size() && dot > 0 && AllDigits(name.left(dot));
        const bool imName = name.size() == imCutOff.size() && bar > 0 && AllDigits(name.left(bar));
        // Byte-wise comparison of the names.
        if ((chatName && name.toUtf8() < chatCutOff.toUtf8()) || (imName && name.toUtf8() < imCutOff.toUtf8()))
            expired << name;
    }
    // The result of the removal is not looked at: a file that cannot be removed now is listed
    // again by the next purge.
    for (const QString& name : expired)
        directory.remove(name);
}
