#pragma once

// For the session tests: surroundings that record every popup, presence
// event and sound the sessions raise, a phone stub with settable masks
// that records the commands it is given, a session list site with its
// conference waiting list, and a sounds service that records which
// conditions were added. Installing the fixture installs them all. Header
// only; user-interface thread.

#include "testing/CallsTestSupport.h"
#include "SessionAddress.h"
#include "SessionBase.h"
#include "SessionEnvironment.h"
#include "SessionList.h"
#include "VoiceSession.h"

#include "INeighbourPreferences.h"
#include "QVUserResourcesLocal.h"
#include "ServiceInfoHolder.h"
#include "UserSounds.h"

#include "IPC_NotifyTypes.h"
#include "XRPC_Memory.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

class TFakeSessionPhoneStub final : public ISessionPhoneStub
{
public:
    TSessionCmdSet Allowed = 0xFFFF;
    TSessionCmdSet Enabled = 0xFFFF;
    bool Result = true;
    // "<command> <address id>", "transfer <number> <address id>".
    QStringList Requests;
    // Notes by address id; a missing id has none.
    std::map<int32_t, std::pair<int32_t, std::vector<std::string>>> Notes;
    int NotesRequests = 0;

    void GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) override
    {
        allowed = Allowed;
        enabled = Enabled;
    }
    bool ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command) override
    {
        Requests << SessionCmdName(command) + QStringLiteral(" ") + QString::number(address.GetId());
        return Result;
    }
    bool BlindTransfer(const ISessionAddr& address, const QString& number) override
    {
        Requests << QStringLiteral("transfer ") + number + QStringLiteral(" ") + QString::number(address.GetId());
        return Result;
    }
    bool SupportsCallNotes() override { return true; }
    bool GetCallNotes(const ISessionAddr& address, CallNotesArrayRecord& record) override
    {
        ++NotesRequests;
        const auto found = Notes.find(address.GetId());
        if (found == Notes.end())
            return false;
        record.notableCallId = found->second.first;
        const std::vector<std::string>& texts = found->second.second;
        record.notes.count = static_cast<ESL_UINT32>(texts.size());
        record.notes.items =
            static_cast<CallNoteRecord*>(XRPC_MemAlloc(sizeof(CallNoteRecord) * (texts.size() + 1)));
        for (size_t i = 0; i < texts.size(); ++i)
        {
            record.notes.items[i] = CallNoteRecord{};
            record.notes.items[i].notableCallId = record.notableCallId;
            record.notes.items[i].timestamp = 3600 * 13 + 60 * 5;
            std::strncpy(record.notes.items[i].name, "Ann", sizeof(record.notes.items[i].name) - 1);
            record.notes.items[i].note = static_cast<char*>(XRPC_MemAlloc(texts[i].size() + 1));
            std::memcpy(record.notes.items[i].note, texts[i].c_str(), texts[i].size() + 1);
        }
        return true;
    }
};

class TFakeSessionListSite final : public ISessionListSite
{
public:
    TConferenceWaitingList Waiting;
    std::vector<TSession*> Sessions;
    QStringList Executed; // "<command> <display name>"

    TConferenceWaitingList& ConferenceWaitingList() override { return Waiting; }
    TSession* FindByAddress(const ISessionAddr& address) override
    {
        for (TSession* session : Sessions)
            if (session->GetAddress().IsSame(address))
                return session;
        return nullptr;
    }
    bool ExecuteCommand(TSession& session, TSessionCmd command) override
    {
        Executed << SessionCmdName(command) + QStringLiteral(" ") + session.GetDisplayName();
        return session.ExecuteCommand(command);
    }
    int GetCount() const override { return static_cast<int>(Sessions.size()); }
    TSession* GetItem(int index) const override
    {
        return index >= 0 && index < GetCount() ? Sessions[static_cast<size_t>(index)] : nullptr;
    }
    std::unique_ptr<TChatSetup> ExtractChatSetup(const ISessionAddr&) override { return nullptr; }
};

class TFakeSessionEnvironment final : public ISessionEnvironment
{
public:
    struct TPopup
    {
        QString Key;
        QString Text;
        QStringList Commands; // captions in order
        int Sound = 0;
        int Kind = 0;
        QString Title;
        int TimeOut = 0;
    };
    TFakeSessionPhoneStub Stub;
    TFakeSessionListSite List;
    bool HasList = true;
    // When set, the sessions' list in place of List (a real one).
    ISessionListSite* Site = nullptr;
    bool Answerable = true;
    bool OnHook = false;
    bool VoiceMailAllowed = true;
    bool RestoreOnIncoming = false;
    int MainWindowShown = 0;
    std::vector<TServiceInfo> Services;
    // Number → name; unknown numbers answer themselves.
    std::map<QString, QString> Names;
    std::vector<TPopup> Popups;
    QStringList Closed;
    QStringList Presence;    // "<event> <group id>"
    QStringList Conferences; // "<conference GUID> <kind>"
    QStringList Parked;      // the parties of the parks asked
    // The commands of the popups, kept as the pool would keep them.
    TNotifyCommands Commands;
    TDateTime Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    std::vector<std::unique_ptr<TServiceInfoHolder>> Holders;

    ISessionPhoneStub& CurrentPhoneStub() override { return Stub; }
    ISessionListSite* SessionList() override
    {
        if (Site != nullptr)
            return Site;
        return HasList ? &List : nullptr;
    }
    void ShowStartConferencePopup(const TGUID& conference, uint8_t kind) override
    {
        Conferences << GuidToStr(conference) + QStringLiteral(" ") + QString::number(kind);
    }
    bool CanAnswer() override { return Answerable; }
    bool AnswerNeedsHandset() override { return OnHook; }
    void NoteParkedCall(const QString& party) override { Parked << party; }
    const TServiceInfoHolder* FindService(const TGroupId& groupId) override
    {
        for (const TServiceInfo& info : Services)
            if (info.ServiceID.boxID == groupId.Lo && info.ServiceID.dbID == groupId.Hi)
            {
                Holders.push_back(std::make_unique<TServiceInfoHolder>(info));
                return Holders.back().get();
            }
        return nullptr;
    }
    QString GetServiceName(const TGroupId& groupId) override
    {
        const TServiceInfoHolder* service = FindService(groupId);
        return service != nullptr ? service->GetName() : QStringLiteral("Unknown service");
    }
    QString ResolveNumberToName(const QString& number) override
    {
        const auto found = Names.find(number);
        return found != Names.end() ? found->second : number;
    }
    bool IsVoiceMailAllowed(int, const TGroupId&) override { return VoiceMailAllowed; }
    void RaisePresenceEvent(const TGroupId& groupId, TPresenceTransitionEvent event) override
    {
        Presence << QString::number(static_cast<int>(event)) + QStringLiteral(" ") + GroupIdToStr(groupId);
    }
    bool RestoreApplicationOnIncomingCall() override { return RestoreOnIncoming; }
    void ShowMainWindow() override { ++MainWindowShown; }
    void ShowPopup(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                   uint8_t sessionKind, const QString& title) override
    {
        TPopup popup{key, text, {}, soundKind, sessionKind, title};
        for (auto& command : commands)
        {
            popup.Commands << command->Caption();
            Commands.push_back(std::move(command));
        }
        Popups.push_back(popup);
    }
    void ClosePopup(const QString& key) override { Closed << key; }
    void ShowPopupTimed(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                        uint8_t sessionKind, int timeOut) override
    {
        ShowPopup(key, text, std::move(commands), soundKind, sessionKind, QString());
        Popups.back().TimeOut = timeOut;
    }
    // The chat requests: "dial <address> <group>", "connect <line>",
    // "disconnect <line>"; each answers ChatResult, a dial with NextChatLine.
    QStringList ChatRequests;
    bool ChatResult = true;
    int32_t NextChatLine = 41;
    bool DialChat(const QString& address, const TGroupId& groupId, int32_t& chatLine) override
    {
        ChatRequests << QStringLiteral("dial %1 %2").arg(address, GroupIdToStr(groupId));
        chatLine = NextChatLine++;
        return ChatResult;
    }
    bool ConnectChat(int32_t chatLine) override
    {
        ChatRequests << QStringLiteral("connect %1").arg(chatLine);
        return ChatResult;
    }
    bool DisconnectChat(int32_t chatLine) override
    {
        ChatRequests << QStringLiteral("disconnect %1").arg(chatLine);
        return ChatResult;
    }
    QStringList Logged;
    void Log(int, const QString& text) override { Logged << text; }
    TDateTime Now() override { return Clock; }
    // Whole days from 1970 as the calendar counts them.
    TDateTime TimeTToDateTime(int32_t seconds) override { return 25569.0 + seconds / 86400.0; }

    // The popups' texts.
    QStringList Texts() const
    {
        QStringList texts;
        for (const TPopup& popup : Popups)
            texts << popup.Text;
        return texts;
    }
};

// A sound condition that only says what it stands for.
class TLabelSoundCondition final : public IUserSoundsCondition
{
public:
    explicit TLabelSoundCondition(QString label) : Label(std::move(label)) {}
    QString Label;
    bool SameCondition(const IUserSoundsCondition&) const override { return false; }
    bool ReplacesExisting(const IUserSoundsCondition&) const override { return true; }
    bool IsDue() override { return false; }
    bool IsFinished() override { return true; }
    const TUserSound& GetSound() const override { return FSound; }
    void Play() override {}

private:
    TUserSound FSound{uskFailure};
};

// Records the sound conditions added: "hold", "internal <GUID>",
// "external <GUID>", "chat <GUID>".
class TRecordingSounds final : public IPreferencesServices
{
public:
    QStringList Added;

    TRecordingSounds() : FPrevious(SetPreferencesServices(this)) {}
    ~TRecordingSounds() { SetPreferencesServices(FPrevious); }
    TRecordingSounds(const TRecordingSounds&) = delete;
    TRecordingSounds& operator=(const TRecordingSounds&) = delete;

    void PlaySoundFile(const QString&) override {}
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}
    void AddSoundCondition(TUserSoundsConditionPtr condition) override
    {
        auto* label = dynamic_cast<TLabelSoundCondition*>(condition.get());
        Added << (label != nullptr ? label->Label : QStringLiteral("beep"));
    }
    TUserSoundsConditionPtr NewOnHoldSoundCondition() override
    {
        return std::make_unique<TLabelSoundCondition>(QStringLiteral("hold"));
    }
    TUserSoundsConditionPtr NewOnInternalIncomingCallSoundCondition(const TGUID& guid) override
    {
        return std::make_unique<TLabelSoundCondition>(QStringLiteral("internal ") + GuidToStr(guid));
    }
    TUserSoundsConditionPtr NewOnExternalIncomingCallSoundCondition(const TGUID& guid) override
    {
        return std::make_unique<TLabelSoundCondition>(QStringLiteral("external ") + GuidToStr(guid));
    }
    TUserSoundsConditionPtr NewOnChatRequestSoundCondition(const TGUID& guid) override
    {
        return std::make_unique<TLabelSoundCondition>(QStringLiteral("chat ") + GuidToStr(guid));
    }

private:
    IPreferencesServices* FPrevious;
};

// Every session test: the calls test set-up, the recording surroundings
// installed, and helpers that make sessions.
class TSessionTestBase : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        FPrevious = SetSessionEnvironment(&Environment);
    }
    void TearDown() override
    {
        SetSessionEnvironment(FPrevious);
        TCallsTestBase::TearDown();
    }

    static TGUID Guid(uint32_t n)
    {
        TGUID guid;
        guid.D1 = n;
        return guid;
    }
    static TGroupId Group(uint32_t low)
    {
        TGroupId id;
        id.Lo = low;
        id.Hi = 0;
        return id;
    }
    static TQVEntity User(int32_t id)
    {
        return ClientIdToEntity(TClientId{static_cast<uint32_t>(id), 0});
    }

    // A call on a leg with its far party.
    std::unique_ptr<TVoiceSession> Call(uint8_t direction, uint32_t flags, const QString& display = QStringLiteral("Bob"),
                                        const QString& number = QStringLiteral("200"), TGUID guid = Guid(7),
                                        TGroupId group = TGroupId(), TQVEntity entity = TQVEntity())
    {
        auto session = TVoiceSession::CreateWithGuid(direction, NewLegSessionAddr(MakeLegId(3, 4)), guid, flags, group);
        session->AssignCallInfo(MakeLogAddr(QString(), number, display), entity);
        return session;
    }

    TFakeSessionEnvironment Environment;
    TRecordingSounds Sounds;

private:
    ISessionEnvironment* FPrevious = nullptr;
};
