/*
 * Keeps a list of alerts that fire when a watched party's presence turns into one they wait for. A
 * presence notification makes the list go through its alerts and call Check; PresenceChanged,
 * which a concrete class can call from there, remembers the presence and answers whether to fire.
 * Alerts are stored one per numbered subsection with their kind's name, and loading turns that
 * name back into an object through the registry. A kind must therefore be registered before
 * LoadAlerts runs, or its alerts are skipped.
 */
#include "PresenceAlerts.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "INeighbourPreferences.h"
#include "NotificationCenter.h"
#include "SettingsContainer.h"
#include "UserNotification.h"

#include "qvplatform/win_kernel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <map>

namespace
{
constexpr const char* PresenceAlertsModule = "PresenceAlerts";
const QString AlertsKey = QStringLiteral("PresenceAlerts");
// SaveAlerts' clean-up of left-over subsections gives up after this long;
// a later save finishes it.
constexpr uint32_t CleanupLimitMs = 3000;

struct TPresenceAlertsTexts
{
    Q_DECLARE_TR_FUNCTIONS(PresenceAlerts)
};

// Null before InitPresenceAlertClasses and again after FreePresenceAlertClasses; a lookup in that
// state finds no class, while a registration creates the map.
std::unique_ptr<std::map<QString, TPresenceAlertClass>>& PresenceAlertsRegistry()
{
    static std::unique_ptr<std::map<QString, TPresenceAlertClass>> registry;
    return registry;
}

TPresenceAlertsTickSource& TickSource()
{
    static TPresenceAlertsTickSource source;
    return source;
}

uint32_t Tick()
{
    const TPresenceAlertsTickSource& source = TickSource();
    // An empty source, the initial state, means the system's own tick count.
    return source ? source() : static_cast<uint32_t>(GetTickCount());
}

QString AlertSection(int index)
{
    return QStringLiteral("Alert%1").arg(index);
}
} // namespace

// ---- the generic alert -------------------------------------------------------------------

TGenericPresenceAlert::TGenericPresenceAlert() : FKey(NewNotificationKey())
{
    // FInitialized is still false at this point, so these values are not compared with the first
    // report.
    FLastPresence.UserPresence = Client_LoggedOut;
    FLastPresence.AgentPresence = Client_LoggedOut;
}

std::unique_ptr<IPresenceAlert> TGenericPresenceAlert::Clone() const
{
    std::unique_ptr<IPresenceAlert> copy = Create();
    copy->Assign(*this);
    return copy;
}

void TGenericPresenceAlert::AssignError(const IPresenceAlert& source) const
{
    throw EPresenceAlertAssign(QStringLiteral("Cannot assign a %1 to a %2")
                                   .arg(QString::fromUtf8(source.ClassName()), QString::fromUtf8(ClassName()))
                                   .toStdString());
}

void TGenericPresenceAlert::Assign(const IPresenceAlert& other)
{
    const auto* source = dynamic_cast<const TGenericPresenceAlert*>(&other);
    if (source == nullptr)
        AssignError(other);
    // The key goes along too, so a clone answers to the same Key() as its source. FJustLoaded is
    // not copied.
    FLastPresence = source->FLastPresence;
    FInitialized = source->FInitialized;
    FData = source->FData;
    FKey = source->FKey;
}

bool TGenericPresenceAlert::SetNotificationData(const TPresenceNotificationData& data)
{
    FData = data;
    return IsValid();
}

bool TGenericPresenceAlert::IsValid() const
{
    return FData.WaitingFor != 0 && (FData.ShowPopup || FData.PlaySound);
}

void TGenericPresenceAlert::Load(TAbstractStorage& storage)
{
    // Each read offers the field's current value as the default, so a missing entry leaves the
    // constructor's setting in place.
    FData.WaitingFor = TextToPresenceSet(storage.ReadString(QStringLiteral("WaitingFor"), PresenceSetToText(FData.WaitingFor)));
    FInitialized = storage.ReadBool(QStringLiteral("Initialized"), FInitialized);
    if (FInitialized)
        FLastPresence.UserPresence = KeyToClientPresence(
            storage.ReadString(QStringLiteral("Presence"), ClientPresenceToKey(FLastPresence.UserPresence)),
            FLastPresence.UserPresence);
    FData.ShowPopup = storage.ReadBool(QStringLiteral("ShowPopup"), FData.ShowPopup);
    FData.PlaySound = storage.ReadBool(QStringLiteral("PlaySound"), FData.PlaySound);
    FData.SoundFile = storage.ReadString(QStringLiteral("Sound"), FData.SoundFile);
    // Lets the first report after loading fire although the presence equals the stored one: saved
    // as Available and reported as Available again, it still counts as news to an alert waiting
    // for it.
    FJustLoaded = true;
}

void TGenericPresenceAlert::Save(TAbstractStorage& storage) const
{
    storage.WriteString(QStringLiteral("WaitingFor"), PresenceSetToText(FData.WaitingFor));
    storage.WriteBool(QStringLiteral("Initialized"), FInitialized);
    if (FInitialized)
        storage.WriteString(QStringLiteral("Presence"), ClientPresenceToKey(FLastPresence.UserPresence));
    storage.WriteBool(QStringLiteral("ShowPopup"), FData.ShowPopup);
    storage.WriteBool(QStringLiteral("PlaySound"), FData.PlaySound);
    storage.WriteString(QStringLiteral("Sound"), FData.SoundFile);
}

bool TGenericPresenceAlert::PresenceChanged(const t_client_presence& presence)
{
    // Without an earlier presence there is no change to judge, so the first report only sets the
    // starting point. That also holds for an alert saved before any report came: FJustLoaded is
    // cleared here and gives it no early firing.
    if (!FInitialized)
    {
        FInitialized = true;
        FJustLoaded = false;
        FLastPresence = presence;
        return false;
    }
    // The raw values are compared, but the normalised one is looked up. For an alert waiting for
    // Appear Offline, Logged Out after Available is a change, normalises to Appear Offline, and
    // fires.
    const bool changed = presence.UserPresence != FLastPresence.UserPresence;
    FLastPresence = presence;
    bool result = false;
    if (changed || FJustLoaded)
        result = (FData.WaitingFor & PresenceBit(NormalizeClientPresence(presence.UserPresence))) != 0;
    FJustLoaded = false;
    return result;
}

void TGenericPresenceAlert::FireNotification()
{
    if (FData.PlaySound)
        PreferencesServices().PlaySoundFile(FData.SoundFile);
    if (!FData.ShowPopup)
        return;
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    const QString when = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), QLocale::LongFormat);
    ShowPopupTextFmt(TPresenceAlertsTexts::tr("%s is now %s\r\n%s"),
                     {Title(), ClientPresenceToStr(NormalizeClientPresence(FLastPresence.UserPresence)), when}, FKey,
                     PopupSoundNone, 0, nullptr);
}

// ---- the persistent alert ---------------------------------------------------------------

void TPersistentPresenceAlert::Assign(const IPresenceAlert& other)
{
    // Checked before the base class copies anything, so a refused source leaves this alert
    // untouched. A plain generic alert is refused, since it has no FPersistent to copy.
    const auto* source = dynamic_cast<const TPersistentPresenceAlert*>(&other);
    if (source == nullptr)
        AssignError(other);
    TGenericPresenceAlert::Assign(other);
    FPersistent = source->FPersistent;
}

void TPersistentPresenceAlert::Load(TAbstractStorage& storage)
{
    TGenericPresenceAlert::Load(storage);
    FPersistent = storage.ReadBool(QStringLiteral("Persistent"), FPersistent);
}

void TPersistentPresenceAlert::Save(TAbstractStorage& storage) const
{
    TGenericPresenceAlert::Save(storage);
    storage.WriteBool(QStringLiteral("Persistent"), FPersistent);
}

// ---- the registry ---------------------------------------------------------------------------

void InitPresenceAlertClasses()
{
    if (!PresenceAlertsRegistry())
        PresenceAlertsRegistry() = std::make_unique<std::map<QString, TPresenceAlertClass>>();
}

void FreePresenceAlertClasses()
{
    PresenceAlertsRegistry().reset();
}

void RegisterPresenceAlertClass(const TPresenceAlertClass& alertClass)
{
    InitPresenceAlertClasses();
    PresenceAlertsRegistry()->emplace(alertClass.AlertType, alertClass);
}

// The pointer leads into the map itself. Registering further classes does not move it, but
// FreePresenceAlertClasses ends its life.
const TPresenceAlertClass* FindPresenceAlertClass(const QString& alertType)
{
    if (!PresenceAlertsRegistry())
        return nullptr;
    const auto found = PresenceAlertsRegistry()->find(alertType);
    return found == PresenceAlertsRegistry()->end() ? nullptr : &found->second;
}

TPresenceAlertsTickSource SetPresenceAlertsTickSource(TPresenceAlertsTickSource source)
{
    TPresenceAlertsTickSource previous = std::move(TickSource());
    TickSource() = std::move(source);
    return previous;
}

// ---- the list -------------------------------------------------------------------------------

TPresenceAlerts::TPresenceAlerts()
{
    TSingleton::Create<TNotificationCenter>().AddObserver(KM_CLIENT_PRESENCE_ARRIVED,
                                                NotificationHandler<&TPresenceAlerts::OnNotify>(this));
}

TPresenceAlerts::~TPresenceAlerts()
{
    // Names the same method and object as the constructor did; a handler left behind would call
    // into a destroyed list.
    TSingleton::Create<TNotificationCenter>().RemoveObserver(KM_CLIENT_PRESENCE_ARRIVED,
                                                   NotificationHandler<&TPresenceAlerts::OnNotify>(this));
}

void TPresenceAlerts::OnNotify(uint32_t, intptr_t, void*)
{
    CheckAll();
}

int TPresenceAlerts::IndexOf(const IPresenceAlert* alert) const
{
    for (size_t i = 0; i < FAlerts.size(); ++i)
        if (FAlerts[i].get() == alert)
            return static_cast<int>(i);
    return -1;
}

void TPresenceAlerts::Delete(int index)
{
    FAlerts.erase(FAlerts.begin() + index);
}

void TPresenceAlerts::Add(std::unique_ptr<IPresenceAlert> alert)
{
    FAlerts.push_back(std::move(alert));
    UI_Notification(KM_PRESENCE_ALERTS_CHANGED);
}

IPresenceAlert* TPresenceAlerts::Find(const QString& key) const
{
    for (const auto& alert : FAlerts)
        if (alert->Key() == key)
            return alert.get();
    return nullptr;
}

std::unique_ptr<IPresenceAlert> TPresenceAlerts::Extract(IPresenceAlert* alert)
{
    const int index = IndexOf(alert);
    if (index < 0)
        return nullptr;
    std::unique_ptr<IPresenceAlert> taken = std::move(FAlerts[static_cast<size_t>(index)]);
    // The slot holds a null pointer after the move and must go before the list is walked again,
    // since Find and CheckAll dereference entries without a check.
    FAlerts.erase(FAlerts.begin() + index);
    UI_Notification(KM_PRESENCE_ALERTS_CHANGED);
    return taken;
}

bool TPresenceAlerts::Remove(IPresenceAlert* alert)
{
    // The returned owner is a temporary, so a listed alert is freed at the end of this statement
    // and the caller's pointer is dead.
    return Extract(alert) != nullptr;
}

bool TPresenceAlerts::CheckAndFire(IPresenceAlert* alert)
{
    QV_ASSERT(alert != nullptr, PresenceAlertsModule);
    const bool due = alert->Check();
    if (due)
        alert->Fire();
    return due;
}

void TPresenceAlerts::CheckAll()
{
    // Backwards, so that deleting entry i shifts only entries already handled: with 0, 1 and 2
    // listed, dropping 1 moves 2 down, and the loop goes on with 0.
    for (int i = Count() - 1; i >= 0; --i)
    {
        IPresenceAlert& alert = GetAlert(i);
        if (alert.IsObsolete())
            Delete(i);
        else if (CheckAndFire(&alert) && !alert.GetPersistent())
            Delete(i);
    }
}

void TPresenceAlerts::LoadAlerts(TAbstractStorage& storage)
{
    // Whatever was listed is dropped without a notification; each alert loaded below sends one
    // through Add.
    FAlerts.clear();
    storage.SetSection(AlertsKey);
    const int count = storage.ReadInteger(QStringLiteral("AlertCount"), 0);
    for (int n = 0; n < count; ++n)
    {
        storage.OpenSection(AlertSection(n));
        const TPresenceAlertClass* alertClass =
            FindPresenceAlertClass(storage.ReadString(QStringLiteral("AlertType"), QString()));
        // An unknown kind is passed over, but its section is still closed before the next one is
        // opened. Later alerts move up: if Alert0 is skipped, the former Alert1 is listed at index
        // 0.
        if (alertClass != nullptr)
        {
            std::unique_ptr<IPresenceAlert> alert = alertClass->Create();
            alert->Load(storage);
            Add(std::move(alert));
        }
        storage.CloseSection();
    }
    storage.SetSection(QString());
}

void TPresenceAlerts::SaveAlerts(TAbstractStorage& storage) const
{
    storage.SetSection(AlertsKey);
    for (int i = 0; i < Count(); ++i)
    {
        storage.OpenSection(AlertSection(i));
        storage.WriteString(QStringLiteral("AlertType"), GetAlert(i).AlertType());
        GetAlert(i).Save(storage);
        storage.CloseSection();
    }
    storage.WriteInteger(QStringLiteral("AlertCount"), Count());

    // Subsections of a longer list saved before: found counting up from the
    // count, deleted from the highest down, within the time limit.
    const uint32_t start = Tick();
    // A tick count that has wrapped round to below start counts as time up.
    auto timeLeft = [start] {
        const uint32_t now = Tick();
        return now >= start && now - start <= CleanupLimitMs;
    };
    const QString base = storage.CurrentKey() + storage.PathDelimiter();
    int highest = Count() - 1;
    while (timeLeft() && storage.KeyExists(base + AlertSection(highest + 1)))
        ++highest;
    // Highest first keeps the left-overs in one run from the count upward. Saving 3 alerts over 10
    // finds Alert3 to Alert9; if time ends after 9 and 8 are gone, 3 to 7 remain, and the upward
    // scan of another save of 3 can still reach them.
    for (int n = highest; n >= Count() && timeLeft(); --n)
        storage.DeleteKey(base + AlertSection(n));
    storage.SetSection(QString());
}
