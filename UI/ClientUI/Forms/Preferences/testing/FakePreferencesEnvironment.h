#pragma once

// The preferences dialog's surroundings for its tests: the user's
// preferences and settings in a registry key of their own, the roles, a
// call rules page that records what it is asked, and a PBX that keeps the
// user's record and observers in memory and can be made to fail. Dropped
// address-book entries are stood in for by data of FakeObserverDropFormat
// (entities as "kind:id" words). Header only; user-interface thread.

#include "UserPreferencesViewForm.h"

#include "QVEntity.h"
#include "SettingsContainer.h"
#include "UserPreferences.h"

#include "IPC_UserData.h"
#include "qvplatform/win_registry.h"

#include <QMimeData>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

inline const char* const FakeObserverDropFormat = "application/x-qvuser-test-observers";

class TFakeCallRulesPage final : public IPreferencesCallRulesPage
{
public:
    explicit TFakeCallRulesPage(QWidget* parent) : FWidget(new QWidget(parent)) {}
    QWidget* Widget() override { return FWidget; }
    bool IsModified() const override { return Modified; }
    bool ApplyChanges() override
    {
        ++Applied;
        if (!Accept)
            return false;
        Modified = false;
        return true;
    }
    // false: the user cancels the save (a question of the rules window).
    bool Accept = true;
    bool Modified = false;
    int Applied = 0;

private:
    QWidget* FWidget;
};

class TFakePreferencesEnvironment final : public IUserPreferencesViewEnvironment
{
public:
    TFakePreferencesEnvironment()
        : FStorage(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\PrefsView%1\\")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
        Prefs.SetDefaults();
    }
    TUserPreferences& Preferences() override { return Prefs; }
    TAbstractStorage& Storage() override { return FStorage; }
    bool OperatorRoleActive() override { return Operator; }
    bool SoftphoneBindable() override { return Softphone; }
    std::unique_ptr<IPreferencesCallRulesPage> NewCallRulesPage(QWidget* parent) override
    {
        auto page = std::make_unique<TFakeCallRulesPage>(parent);
        Rules = page.get();
        return page;
    }

    // General, Application, ACD and Operator, Calls, Softphone.
    QStringList PresenceSetNames() override { return SetNames; }
    void ApplyColorScheme() override { ++ColorSchemesApplied; }
    bool SoftphoneBound() override { return BoundToSoftphone; }
    int VoiceSessionCount() override { return VoiceSessions; }
    bool IsCodecSupported(int codec) override { return codec == scG711u || codec == scG711A || G729; }
    void ApplySoftphonePreferences() override { ++SoftphoneApplied; }

    // Device Access Policy, Presence, Chat and IM Messages.
    bool GetUserPreferences(UserPreferences& preferences) override
    {
        if (FailServerRead)
            return false;
        preferences = Server;
        return true;
    }
    bool SetUserPreferences(const UserPreferences& preferences) override
    {
        ++ServerWrites;
        if (FailServerWrite)
            return false;
        Server = preferences;
        return true;
    }
    bool GetObserverList(QVector<TClientId>& observers) override
    {
        ++ObserverReads;
        if (FailObserverRead)
            return false;
        observers = Observers;
        return true;
    }
    bool AddObserver(const TClientId& observer) override
    {
        Requests << QStringLiteral("add ") + ClientIdToStr(observer);
        Observers.append(observer);
        return true;
    }
    bool DeleteObserver(const TClientId& observer) override
    {
        Requests << QStringLiteral("delete ") + ClientIdToStr(observer);
        for (int i = Observers.size() - 1; i >= 0; --i)
            if (SameId(Observers[i], observer))
                Observers.remove(i);
        return true;
    }
    bool FindEntryByEntity(const TQVEntity& entity, QString& displayName) override
    {
        const auto found = Names.find(Key(entity));
        if (found == Names.end())
            return false;
        displayName = found->second;
        return true;
    }
    bool AcceptObserverDrop(const QMimeData* data) override
    {
        return data != nullptr && data->hasFormat(QLatin1String(FakeObserverDropFormat));
    }
    TQVEntityDynArray DroppedEntities(const QMimeData* data) override
    {
        TQVEntityDynArray entities;
        if (!AcceptObserverDrop(data))
            return entities;
        const QStringList words = QString::fromUtf8(data->data(QLatin1String(FakeObserverDropFormat))).split(' ');
        for (const QString& word : words)
        {
            const QStringList parts = word.split(':');
            if (parts.size() == 2)
                entities.append(StrToEntity(parts[0], parts[1]));
        }
        return entities;
    }

    // ---- Voice Mail and Sounds pages ----
    QString LoginName() override { return QStringLiteral("pr02cSelf"); }
    bool UseVoiceMailStorage(const QString& name) override
    {
        StorageRequests << QStringLiteral("use ") + name;
        return StorageSwitches;
    }
    bool SaveVoiceMailStorageAs(const QString& name) override
    {
        StorageRequests << QStringLiteral("save as ") + name;
        return StorageSwitches;
    }
    int ExecDialog(QDialog& dialog) override { return RunDialog ? RunDialog(dialog) : int(QDialog::Rejected); }

    // The data of a drag of address-book entries standing for these.
    static std::unique_ptr<QMimeData> ObserverDrag(const TQVEntityDynArray& entities)
    {
        QStringList words;
        for (const TQVEntity& entity : entities)
            words << EntityKindToStr(entity.Kind) + QLatin1Char(':') + EntityIdToStr(entity);
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(FakeObserverDropFormat), words.join(' ').toUtf8());
        return data;
    }
    // An entity the address book or directory knows, with its name.
    void Know(const TQVEntity& entity, const QString& name) { Names[Key(entity)] = name; }
    static QString Key(const TQVEntity& entity) { return EntityKindToStr(entity.Kind) + EntityIdToStr(entity); }

    TUserPreferences Prefs;
    bool Operator = false;
    bool Softphone = false;
    TFakeCallRulesPage* Rules = nullptr;
    QStringList SetNames{QStringLiteral("Classic"), QStringLiteral("Modern")};
    int ColorSchemesApplied = 0;
    bool BoundToSoftphone = false;
    int VoiceSessions = 0;
    bool G729 = true;
    int SoftphoneApplied = 0;

    // The PBX.
    UserPreferences Server{};
    bool FailServerRead = false;
    bool FailServerWrite = false;
    int ServerWrites = 0;
    QVector<TClientId> Observers;
    bool FailObserverRead = false;
    int ObserverReads = 0;
    QStringList Requests;
    std::map<QString, QString> Names;

    // The voice-mail storage asked for ("use <name>", "save as <name>").
    QStringList StorageRequests;
    bool StorageSwitches = true;
    std::function<int(QDialog&)> RunDialog;

private:
    TRegistryStorage FStorage;
};
