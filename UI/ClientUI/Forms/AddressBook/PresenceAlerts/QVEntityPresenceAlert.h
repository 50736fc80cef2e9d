#pragma once

// The presence alert on a party of the PBX (a user, a group or a speed-dial
// number), its two popup commands ("Call", "Send IM"), and the functions
// through which the address-book, buddy and directory views find, create,
// edit and delete the alert of an entry. The alerts live in the client
// state's alert list. User-interface thread only.

#include "PresenceAlerts.h"
#include "QVEntity.h"
#include "UserNotification.h"

#include <memory>

class QWidget;
class TAddressBookItem;

// The presence an alert compares: Logged Out counts as Appear Offline.
Client_Presence PresenceForAlert(Client_Presence presence);
// The presences an alert may wait for: 1 to 8 and 10.
TClientPresenceSet PresenceAlertPresences();

class TQVEntityPresenceAlert final : public TPersistentPresenceAlert
{
public:
    static QString ClassAlertType() { return QStringLiteral("QVEntityPresenceAlert"); }

    std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TQVEntityPresenceAlert>(); }
    void Assign(const IPresenceAlert& other) override;
    QString AlertType() const override { return ClassAlertType(); }
    const char* ClassName() const override { return "TQVEntityPresenceAlert"; }
    QString Key() const override;
    QString Title() const override;
    bool IsValid() const override;
    // No address-book entry stands for the entity any more.
    bool IsObsolete() const override;
    // The directory information's record of the entity; false when there
    // is none or the user may not see it.
    bool Check() override;
    // The sound, and the popup "%s is now %s" with "Call" and "Send IM"
    // under the alert's own key, until the user closes it.
    void Fire() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) const override;

    const TQVEntity& Entity() const { return FEntity; }
    void SetEntity(const TQVEntity& entity) { FEntity = entity; }
    // The key of the popup Fire shows.
    QString PopupKey() const { return TGenericPresenceAlert::Key(); }

private:
    TQVEntity FEntity;
};

// Commands on the popup of an entity's alert.
class TCallToEntityNotifyCommand : public TAbstractNotifyCommand
{
public:
    TCallToEntityNotifyCommand(const QString& caption, const TQVEntity& entity)
        : TAbstractNotifyCommand(caption), FEntity(entity)
    {
    }
    const TQVEntity& Entity() const { return FEntity; }

private:
    TQVEntity FEntity;
};

// "Call": the dial centre calls the entity's call address.
class TCallToNotifyCommand final : public TCallToEntityNotifyCommand
{
public:
    explicit TCallToNotifyCommand(const TQVEntity& entity);
    bool Execute() override;
};

// "Send IM": the instant-message window of the entity's entry.
class TSendIMNotifyCommand final : public TCallToEntityNotifyCommand
{
public:
    explicit TSendIMNotifyCommand(const TQVEntity& entity);
    bool Execute() override;
};

// The class under its type, so that the alert list re-creates such alerts.
void RegisterQVEntityPresenceAlert();

// ---- entries and their alerts ---------------------------------------------------------

// "QVEntityPresenceAlert" with the entry's entity's kind name and id (the
// type alone for an entry without entity); empty for anything else.
QString EntryAlertKey(const TAddressBookItem* item);
// Null for the none entity, and for an item that is not an entry.
std::unique_ptr<TQVEntityPresenceAlert> CreateEntityAlert(const TQVEntity& entity);
std::unique_ptr<TQVEntityPresenceAlert> CreateEntryAlert(const TAddressBookItem* item);
// The listed alert of the entry removed and freed; true when there was one.
bool DeleteEntryAlert(const TAddressBookItem* item);
// The entry's listed alert in the dialog, else a new one (its Check first
// takes the current presence as the starting point); the dialog's answer.
bool EditEntryAlert(QWidget* owner, const TAddressBookItem* item);
