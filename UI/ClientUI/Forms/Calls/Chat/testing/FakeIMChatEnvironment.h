/*
 * Answers every call of IIMChatEnvironment from plain public members, with no server, tray or
 * settings store behind it. A test fills the flags and maps first, runs the code under test, then
 * reads the lists to see what was asked for. Nothing here empties those lists, so they hold each
 * call in order since construction. A lookup that misses returns false and leaves its output
 * arguments as they were.
 */
#pragma once

// The chat engine's and windows' surroundings for tests: what they sent,
// acknowledged, popped up, sounded, flashed and opened, with a directory,
// presence, preferences and a clock of the test's own.

#include "IMChat.h"

#include "QVUserResourcesLocal.h"
#include "SessionBase.h"
#include "SettingsContainer.h"
#include "UserNotification.h"

#include "IPC_NotifyTypes.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <stdexcept>
#include <vector>

class TFakeIMChatEnvironment final : public IIMChatEnvironment
{
public:
    struct TPopup
    {
        QString Key;
        QString Text;
        int Sound = 0;
        int TimeOut = 0;
        int Kind = 0;
    };
    struct TSentIM
    {
        uint32_t Id = 0;
        QString Body;
        QString FromNumber;
        QString ToNumber;
        TUserAddr From{};
        TUserAddr To{};
        int Stack = 0;
    };

    // The defaults describe a connected client with everything allowed, so a test changes only the
    // condition it is about.
    bool Loaded = true;
    bool Connected = true;
    bool IMAllowed = true;
    bool ChatAllowed = true;
    // Handed back after the message has been recorded: with false here, the refused message still
    // appears in Sent.
    bool DeliverResult = true;
    bool ThrowOnTime = false;
    std::vector<TSentIM> Sent;
    std::vector<IPC_IMS_Node::ims_msg_ack> Acks;
    QStringList ChatTexts; // "<line> <text>"
    std::vector<TPopup> Popups;
    QStringList Closed;
    // The commands of each popup shown with commands, in order.
    std::vector<TNotifyCommands> PopupCommands;
    // Entities with presence (by id): the presence, or -1 while unknown.
    std::map<int64_t, int> Presence;
    QList<QWidget*> Flashed;
    QStringList Opened;
    QStringList SoundsAdded; // "<kind> <key>"
    QStringList SoundsRemoved;
    // Address -> entity; display names by entity id.
    std::map<QString, TQVEntity> Directory;
    std::map<int64_t, QString> Names;
    std::map<int64_t, TLogAddr> Contacts;
    std::map<QString, std::pair<TQVEntity, QString>> ChatSessions; // by GUID text
    TIMChatPreferences Prefs;
    // QTemporaryDir deletes the directory and its contents with this object, so files written
    // under LocalSettingsFolder do not outlive the test.
    QTemporaryDir Folder;
    TDateTime Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    QStringList LogLines;

    TFakeIMChatEnvironment() { Prefs.SetDefaults(); }

    bool StateLoaded() override { return Loaded; }
    bool IsConnected() override { return Connected; }
    bool IsIMAllowed() override { return IMAllowed; }
    bool IsChatAllowed() override { return ChatAllowed; }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message) override
    {
        TSentIM sent;
        sent.Id = message.msg_id;
        sent.Body = QString::fromUtf8(message.body);
        sent.FromNumber = LogAddrNumber(message.full_addr.From.LogAddr);
        sent.ToNumber = LogAddrNumber(message.full_addr.To.LogAddr);
        sent.From = message.full_addr.From;
        sent.To = message.full_addr.To;
        sent.Stack = message.sender_stack;
        Sent.push_back(sent);
        return DeliverResult;
    }
    // Succeeds whatever Connected says; only IsConnected reports that flag.
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack) override
    {
        Acks.push_back(ack);
        return true;
    }
    bool SendChatMessage(int32_t chatLine, const QString& text) override
    {
        ChatTexts << QStringLiteral("%1 %2").arg(chatLine).arg(text);
        return true;
    }
    // Built from the same client id as OwnUserId; change both together or the test's own user no
    // longer matches its own entity.
    TQVEntity OwnEntity() override { return ClientIdToEntity(TClientId{1, 1}); }
    QString OwnEntityName() override { return QStringLiteral("201"); }
    QString OwnDisplayName() override { return QStringLiteral("Alice"); }
    TClientId OwnUserId() override { return TClientId{1, 1}; }
    uint32_t OwnClientId() override { return 0x00050007u; }
    bool ResolveAddressToEntity(const QString& address, TQVEntity& entity) override
    {
        const auto found = Directory.find(address);
        if (found == Directory.end())
            return false;
        entity = found->second;
        return true;
    }
    // An entity without an entry in Names gives a null string, which is how a test gets a nameless
    // user.
    QString EntityDisplayName(const TQVEntity& entity) override
    {
        const auto found = Names.find(IdToInt64(entity.Id));
        return found != Names.end() ? found->second : QString();
    }
    bool GetEntityContact(const TQVEntity& entity, TLogAddr& address) override
    {
        const auto found = Contacts.find(IdToInt64(entity.Id));
        if (found == Contacts.end())
            return false;
        address = found->second;
        return true;
    }
    bool FindChatSession(const TGUID& sessionGuid, TQVEntity& entity, QString& name) override
    {
        const auto found = ChatSessions.find(GuidToStr(sessionGuid));
        if (found == ChatSessions.end())
            return false;
        entity = found->second.first;
        name = found->second.second;
        return true;
    }
    void ShowPopup(const QString& key, const QString& text, int soundKind, int timeOut, uint8_t kind) override
    {
        Popups.push_back({key, text, soundKind, timeOut, kind});
    }
    // The popup goes into Popups as well, but PopupCommands grows only here, so the two indexes
    // can differ: one plain popup followed by one with commands leaves the latter at Popups[1] and
    // PopupCommands[0].
    void ShowCommandPopup(const QString& key, const QString& text, uint8_t kind, TNotifyCommands commands) override
    {
        Popups.push_back({key, text, PopupSoundNone, 0, kind});
        PopupCommands.push_back(std::move(commands));
    }
    void ClosePopup(const QString& key) override { Closed << key; }
    bool EntityHasPresence(const TQVEntity& entity) override { return Presence.count(IdToInt64(entity.Id)) != 0; }
    // Told apart from EntityHasPresence by negative values: an entity stored with -1 does have
    // presence there, yet its state cannot be read here. An entity missing from the map fails
    // both.
    bool GetEntityPresence(const TQVEntity& entity, t_client_presence& presence) override
    {
        const auto found = Presence.find(IdToInt64(entity.Id));
        if (found == Presence.end() || found->second < 0)
            return false;
        presence = t_client_presence{};
        presence.UserPresence = static_cast<Client_Presence>(found->second);
        return true;
    }
    void FlashTaskbarButton(QWidget* window) override { Flashed << window; }
    void OpenDocument(const QString& address) override { Opened << address; }
    void ApplyAppearanceFont(QFont&) override {}
    void AddSoundCondition(uint8_t kind, const QString& windowKey) override
    {
        SoundsAdded << QStringLiteral("%1 %2").arg(kind).arg(windowKey);
    }
    void RemoveSoundCondition(uint8_t kind, const QString& windowKey) override
    {
        SoundsRemoved << QStringLiteral("%1 %2").arg(kind).arg(windowKey);
    }
    const TIMChatPreferences& Preferences() override { return Prefs; }
    // Only composes the path, with its trailing slash; the "local" subfolder is not created by
    // this call.
    QString LocalSettingsFolder() override { return Folder.path() + QStringLiteral("/local/"); }
    // With no storage, TChatForm neither reads nor writes a placement, so windows in tests start
    // from their built-in size.
    TAbstractStorage* UserStorage() override { return nullptr; }
    // TDateTime counts days, so one millisecond is a day divided by 86400 seconds and again by
    // 1000. The first answer is therefore 09:05:07.001, not the starting value itself.
    TDateTime Now() override
    {
        // Each question is a moment later: key presses are told apart.
        Clock += 1.0 / 86400.0 / 1000.0;
        return Clock;
    }
    // 25569 is the day number of 1 January 1970 in TDateTime, and the seconds are added as a
    // fraction of a day: 43200 gives 25569.5, noon of that day. The result is in UTC, with no
    // shift to local time. ThrowOnTime lets a test see how a failing conversion is handled.
    TDateTime TimeTToDateTime(int32_t seconds) override
    {
        if (ThrowOnTime)
            throw std::runtime_error("no clock");
        return 25569.0 + seconds / 86400.0;
    }
    void Log(int, const QString& text) override { LogLines << text; }
};

