/*
 * Implements the alert that watches one entity's presence, the commands on its popup, and the
 * functions that tie alerts to address-book entries. An alert and its entry meet through the key:
 * EntryAlertKey builds for an entry the same text that Key returns for an alert on its entity, and
 * the client state's list is searched with it. Editing an entry therefore opens the listed alert
 * if one is found and otherwise creates one, takes the current presence and passes it on for
 * adding. Popup commands keep only the entity and look up its address or entry when they are
 * executed.
 */
#include "QVEntityPresenceAlert.h"

#include "AddressBookTools.h"
#include "ClientState.h"
#include "INeighbourCalls.h"
#include "INeighbourPreferences.h"
#include "PresenceAlertView.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"

#include "IPC_ClientTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

namespace QVEntityAlertDetail
{
// Gives tr to code outside a QObject. The context name is part of the translation lookup, so
// changing it would lose the existing translations.
struct TEntityAlertTexts
{
    Q_DECLARE_TR_FUNCTIONS(QVEntityPresenceAlert)
};

// The popup text shares its translation with the generic alerts'.
struct TPopupTexts
{
    Q_DECLARE_TR_FUNCTIONS(PresenceAlerts)
};

// The popup's picture: the party's presence in the active set.
class TAlertPresenceImage final : public IImageProvider
{
public:
    explicit TAlertPresenceImage(int presence) : FImage(true, presence) {}
    void GetSize(int& width, int& height) override
    {
        const QSize size = FImage.GetSize();
        width = size.width();
        height = size.height();
    }
    void Draw(QPainter& canvas, const QRect& rect) override { FImage.Draw(&canvas, rect); }

private:
    TPresenceImageProvider FImage;
};

// Gives null both for a null item and for an item of another class, so callers need a single test.
const TAddressBookEntry* AsEntry(const TAddressBookItem* item)
{
    return dynamic_cast<const TAddressBookEntry*>(item);
}
} // namespace QVEntityAlertDetail

using namespace QVEntityAlertDetail;

Client_Presence PresenceForAlert(Client_Presence presence)
{
    return NormalizeClientPresence(presence);
}

TClientPresenceSet PresenceAlertPresences()
{
    return AlertPresences();
}

// ---- the alert ---------------------------------------------------------------------------------

void TQVEntityPresenceAlert::Assign(const IPresenceAlert& other)
{
    // The type is tested before anything is copied, so a foreign alert does not leave this one
    // half assigned. AssignError must not return, since source is dereferenced below.
    const auto* source = dynamic_cast<const TQVEntityPresenceAlert*>(&other);
    if (source == nullptr)
        AssignError(other);
    TPersistentPresenceAlert::Assign(other);
    FEntity = source->FEntity;
}

QString TQVEntityPresenceAlert::Key() const
{
    // Depends on the entity alone, so two alerts on the same entity have equal keys whatever their
    // settings.
    return EntityAlertKey(FEntity);
}

QString TQVEntityPresenceAlert::Title() const
{
    return IsNullEntity(FEntity) ? QString() : EntityDisplayName(FEntity);
}

bool TQVEntityPresenceAlert::IsValid() const
{
    return TPersistentPresenceAlert::IsValid() && !IsNullEntity(FEntity);
}

bool TQVEntityPresenceAlert::IsObsolete() const
{
    return EntryOfEntity(FEntity) == nullptr;
}

bool TQVEntityPresenceAlert::Check()
{
    // With no entity or no readable presence the method returns before PresenceChanged, so the
    // presence recorded earlier stays the one to compare with.
    if (IsNullEntity(FEntity))
        return false;
    t_client_presence presence{};
    if (!GetEntityPresence(FEntity, presence))
        return false;
    return PresenceChanged(presence);
}

void TQVEntityPresenceAlert::Fire()
{
    const TPresenceNotificationData data = GetNotificationData();
    // Sound and popup are independent: either can be used without the other.
    if (data.PlaySound)
        PreferencesServices().PlaySoundFile(data.SoundFile);
    if (!data.ShowPopup)
        return;
    // The text and the picture both use this normalized value, so they cannot disagree.
    const Client_Presence presence = PresenceForAlert(LastPresence().UserPresence);
    const QLocale locale;
    // Read once so that date and time belong to the same moment. Two readings around midnight
    // could join the old date to the new day's time.
    const QDateTime now = QDateTime::currentDateTime();
    const QString when = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), QLocale::LongFormat);
    TNotifyCommands commands;
    commands.push_back(std::make_unique<TCallToNotifyCommand>(FEntity));
    commands.push_back(std::make_unique<TSendIMNotifyCommand>(FEntity));
    // The three places are filled in order: a title "Support" and a presence "Away" give "Support
    // is now Away" with the time on the next line. The popup gets no sound of its own, because the
    // alert's sound was handled above.
    ShowPopupNotificationFmt(TPopupTexts::tr("%s is now %s\r\n%s"), {Title(), ClientPresenceToStr(presence), when},
                             PopupKey(), std::move(commands), PopupSoundNone, -1,
                             std::make_unique<TAlertPresenceImage>(presence));
}

void TQVEntityPresenceAlert::Load(TAbstractStorage& storage)
{
    TPersistentPresenceAlert::Load(storage);
    const QString id = storage.ReadString(QStringLiteral("EntityId"), QString());
    const QString kind = storage.ReadString(QStringLiteral("EntityType"), QString());
    // The kind goes first here, although the id is read first. The value names must stay the same
    // as in Save.
    FEntity = StrToEntity(kind, id);
}

void TQVEntityPresenceAlert::Save(TAbstractStorage& storage) const
{
    TPersistentPresenceAlert::Save(storage);
    // Without an entity, empty texts are still written, so values left from an earlier save do not
    // survive.
    const bool none = IsNullEntity(FEntity);
    storage.WriteString(QStringLiteral("EntityType"), none ? QString() : EntityKindToStr(FEntity.Kind));
    storage.WriteString(QStringLiteral("EntityId"), none ? QString() : EntityIdToStr(FEntity));
}

void RegisterQVEntityPresenceAlert()
{
    RegisterPresenceAlertClass<TQVEntityPresenceAlert>();
}

// ---- popup commands -----------------------------------------------------------------------

TCallToNotifyCommand::TCallToNotifyCommand(const TQVEntity& entity)
    : TCallToEntityNotifyCommand(TEntityAlertTexts::tr("Call"), entity)
{
}

// The command has its own copy of the entity and does not need the alert that showed the popup.
// The address is looked up at this moment, not when the popup was made.
bool TCallToNotifyCommand::Execute()
{
    // The text dialled is the party's call address.
    return CallsServices().CallToAddress(GetEntityCallAddress(Entity()));
}

TSendIMNotifyCommand::TSendIMNotifyCommand(const TQVEntity& entity)
    : TCallToEntityNotifyCommand(TEntityAlertTexts::tr("Send IM"), entity)
{
}

bool TSendIMNotifyCommand::Execute()
{
    // The entry may have been deleted while the popup was open; the command then returns false and
    // sends nothing.
    TAddressBookEntry* entry = EntryOfEntity(Entity());
    return entry != nullptr && CallsServices().SendIMToItem(entry);
}

// ---- entries --------------------------------------------------------------------------------

QString EntryAlertKey(const TAddressBookItem* item)
{
    // Must agree with Key for entries that have an entity, or Find would miss their alerts.
    const TAddressBookEntry* entry = AsEntry(item);
    if (entry == nullptr)
        return QString();
    if (IsNullEntity(entry->Entity()))
        return TQVEntityPresenceAlert::ClassAlertType();
    return EntityAlertKey(entry->Entity());
}

std::unique_ptr<TQVEntityPresenceAlert> CreateEntityAlert(const TQVEntity& entity)
{
    if (IsNullEntity(entity))
        return nullptr;
    auto alert = std::make_unique<TQVEntityPresenceAlert>();
    alert->SetEntity(entity);
    return alert;
}

std::unique_ptr<TQVEntityPresenceAlert> CreateEntryAlert(const TAddressBookItem* item)
{
    const TAddressBookEntry* entry = AsEntry(item);
    return entry == nullptr ? nullptr : CreateEntityAlert(entry->Entity());
}

bool DeleteEntryAlert(const TAddressBookItem* item)
{
    // Other items have an empty key, so they are turned away before the list is searched.
    if (AsEntry(item) == nullptr)
        return false;
    TPresenceAlerts& alerts = TClientState::Instance().PresenceAlerts();
    IPresenceAlert* alert = alerts.Find(EntryAlertKey(item));
    return alert != nullptr && alerts.Remove(alert);
}

bool EditEntryAlert(QWidget* owner, const TAddressBookItem* item)
{
    TPresenceAlerts& alerts = TClientState::Instance().PresenceAlerts();
    // The listed alert is tried first, so editing an entry again does not add a second alert with
    // the same key.
    if (AsEntry(item) != nullptr)
        if (IPresenceAlert* listed = alerts.Find(EntryAlertKey(item)))
            return EditListedPresenceAlert(owner, listed);
    std::unique_ptr<TQVEntityPresenceAlert> created = CreateEntryAlert(item);
    if (!created)
        return false;
    // The party's present presence is the starting point, not a change.
    created->Check();
    // AddNewPresenceAlert takes a reference to a pointer of the base type, which the derived
    // pointer cannot bind to, so ownership moves into a variable of that type first.
    std::unique_ptr<IPresenceAlert> alert = std::move(created);
    return AddNewPresenceAlert(owner, alert);
}
