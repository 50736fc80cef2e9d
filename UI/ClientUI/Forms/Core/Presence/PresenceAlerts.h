#pragma once

// Presence alerts: an alert watches another user (or a group) and tells
// the logged-on user by a popup and or a sound when that party's presence
// becomes one it waits for. The abstract alert, the two generic classes
// the concrete alerts derive from, the registry of alert kinds by name
// ("AlertType"), and the list the client state owns, which checks every
// alert on KM_CLIENT_PRESENCE_ARRIVED and stores them all in the user's
// settings under "PresenceAlerts" so that they survive log-off.
//
// User-interface thread only. CheckAll runs inside the notification
// centre's dispatch, with its lock held.

#include "ClientPresenceCommon.h"

#include "IPC_ClientTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TAbstractStorage;

// "Cannot assign a <source class> to a <receiver class>".
class EPresenceAlertAssign final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TPresenceNotificationData
{
    TClientPresenceSet WaitingFor = PresenceBit(Client_Avaliable);
    bool ShowPopup = true;
    bool PlaySound = false;
    QString SoundFile;
};

class IPresenceAlert
{
public:
    virtual ~IPresenceAlert() = default;
    // A new alert of the same class, in its initial state.
    virtual std::unique_ptr<IPresenceAlert> Create() const = 0;
    // A new alert of the same class with Assign from this one.
    virtual std::unique_ptr<IPresenceAlert> Clone() const = 0;
    virtual void Assign(const IPresenceAlert& other) = 0;
    // The kind's name, stored as "AlertType".
    virtual QString AlertType() const = 0;
    virtual const char* ClassName() const = 0;
    // Identifies the alert in the list.
    virtual QString Key() const = 0;
    // The watched party's name in messages.
    virtual QString Title() const = 0;
    virtual bool GetPersistent() const = 0;
    virtual void SetPersistent(bool value) = 0;
    // IsValid afterwards.
    virtual bool SetNotificationData(const TPresenceNotificationData& data) = 0;
    virtual TPresenceNotificationData GetNotificationData() const = 0;
    virtual bool IsValid() const = 0;
    // The watched party no longer exists: the list drops the alert.
    virtual bool IsObsolete() const = 0;
    // Whether the alert should fire now.
    virtual bool Check() = 0;
    virtual void Fire() = 0;
    // In the storage's current section.
    virtual void Load(TAbstractStorage& storage) = 0;
    virtual void Save(TAbstractStorage& storage) const = 0;
};

class TGenericPresenceAlert : public IPresenceAlert
{
public:
    TGenericPresenceAlert();

    std::unique_ptr<IPresenceAlert> Clone() const override;
    void Assign(const IPresenceAlert& other) override;
    const char* ClassName() const override { return "TGenericPresenceAlert"; }
    QString Key() const override { return FKey; }
    bool GetPersistent() const override { return false; }
    void SetPersistent(bool) override {}
    bool SetNotificationData(const TPresenceNotificationData& data) override;
    TPresenceNotificationData GetNotificationData() const override { return FData; }
    bool IsValid() const override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) const override;

    // Stores the party's presence; true when it should fire: never on the
    // first report, else when the user presence changed (or the alert was
    // just loaded) into a waited-for one, Logged Out counted as Appear
    // Offline.
    virtual bool PresenceChanged(const t_client_presence& presence);

    bool Initialized() const { return FInitialized; }
    bool JustLoaded() const { return FJustLoaded; }
    const t_client_presence& LastPresence() const { return FLastPresence; }

protected:
    // The common Fire: the sound file when sound is on, and with popup on
    // "%s is now %s\r\n%s" (Title, the display text of the normalised last
    // presence, the current date and time) under the alert's key.
    void FireNotification();
    [[noreturn]] void AssignError(const IPresenceAlert& source) const;

private:
    t_client_presence FLastPresence{};
    bool FInitialized = false;
    bool FJustLoaded = false;
    TPresenceNotificationData FData;
    QString FKey;
};

class TPersistentPresenceAlert : public TGenericPresenceAlert
{
public:
    void Assign(const IPresenceAlert& other) override;
    const char* ClassName() const override { return "TPersistentPresenceAlert"; }
    bool GetPersistent() const override { return FPersistent; }
    void SetPersistent(bool value) override { FPersistent = value; }
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) const override;

private:
    bool FPersistent = false;
};

// ---- the registry of alert kinds -----------------------------------------------------

// A class: its kind name and how to make an alert of it.
struct TPresenceAlertClass
{
    QString AlertType;
    std::function<std::unique_ptr<IPresenceAlert>()> Create;
};

// The program's module start and end (OthersPresenceAndAlerts).
void InitPresenceAlertClasses();
void FreePresenceAlertClasses();
// Adds the class under its AlertType unless that name is taken.
void RegisterPresenceAlertClass(const TPresenceAlertClass& alertClass);
template <class T>
void RegisterPresenceAlertClass()
{
    RegisterPresenceAlertClass(TPresenceAlertClass{T().AlertType(), [] { return std::make_unique<T>(); }});
}
// Null when no class has that name.
const TPresenceAlertClass* FindPresenceAlertClass(const QString& alertType);

// The system tick count SaveAlerts' clean-up measures its time with (tests
// install a fake clock); returns the previous source.
using TPresenceAlertsTickSource = std::function<uint32_t()>;
TPresenceAlertsTickSource SetPresenceAlertsTickSource(TPresenceAlertsTickSource source);

// ---- the list ------------------------------------------------------------------------

class TPresenceAlerts final
{
public:
    // Registers for KM_CLIENT_PRESENCE_ARRIVED (needs the singleton registry).
    TPresenceAlerts();
    ~TPresenceAlerts();
    TPresenceAlerts(const TPresenceAlerts&) = delete;
    TPresenceAlerts& operator=(const TPresenceAlerts&) = delete;

    int Count() const { return static_cast<int>(FAlerts.size()); }
    IPresenceAlert& GetAlert(int index) const { return *FAlerts.at(static_cast<size_t>(index)); }
    // Frees the alert; no notification.
    void Delete(int index);
    // Appends (the list owns it); KM_PRESENCE_ALERTS_CHANGED.
    void Add(std::unique_ptr<IPresenceAlert> alert);
    IPresenceAlert* Find(const QString& key) const;
    bool Exists(const QString& key) const { return Find(key) != nullptr; }
    // Takes it out unfreed; KM_PRESENCE_ALERTS_CHANGED. Null when not listed.
    std::unique_ptr<IPresenceAlert> Extract(IPresenceAlert* alert);
    // Takes it out and frees it; KM_PRESENCE_ALERTS_CHANGED when listed.
    bool Remove(IPresenceAlert* alert);
    // Fires when Check says so; answers Check. A null alert raises
    // EAssertionFailed.
    bool CheckAndFire(IPresenceAlert* alert);
    // Last to first: obsolete alerts go, the others are checked, and a
    // fired alert that is not persistent goes (no notification).
    void CheckAll();
    void LoadAlerts(TAbstractStorage& storage);
    void SaveAlerts(TAbstractStorage& storage) const;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    int IndexOf(const IPresenceAlert* alert) const;

    std::vector<std::unique_ptr<IPresenceAlert>> FAlerts;
};
