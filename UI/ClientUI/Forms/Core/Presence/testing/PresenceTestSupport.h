#pragma once

// For unit tests of the own presence, its machines and the call-back state:
// voice sessions a test connects and ends (raising the two call events as
// the session model does), the calls services that list them, timers the
// test fires by hand and a clock it moves. Header only.

#include "ActivitySource.h"
#include "NeighbourServices.h"
#include "UserPresence.h"
#include "UserPresenceTransitions.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <vector>

class TFakeVoiceSession final : public ISession
{
public:
    explicit TFakeVoiceSession(const TGroupId& groupId) : FGroupId(groupId) {}
    int Kind() const override { return 1; }
    bool IsValid() const override { return true; }
    bool IsActive() const override { return true; }
    bool IsConnected() const override { return true; }
    QString StateText() const override { return QString(); }
    QString DisplayName() const override { return QString(); }
    QString Number() const override { return QString(); }
    double StartTime() const override { return 0; }
    TGroupId GroupId() const override { return FGroupId; }
    int EncryptionState() const override { return 0; }
    QString EncryptionInfo() const override { return QString(); }
    TSessionCmdSet ShownCommands() const override { return 0; }
    TSessionCmdSet EnabledCommands() const override { return 0; }
    bool DefaultCommand(TSessionCmd&) const override { return false; }

private:
    TGroupId FGroupId;
};

class TFakeVoiceSessions final : public ISessionList
{
public:
    std::vector<std::unique_ptr<TFakeVoiceSession>> Sessions;
    void Clear() override { Sessions.clear(); }
    int GetCount() const override { return static_cast<int>(Sessions.size()); }
    ISession* GetItem(int index) const override
    {
        return Sessions.at(static_cast<size_t>(index)).get();
    }
    bool Contains(const ISession* session) const override
    {
        return std::any_of(Sessions.begin(), Sessions.end(),
                           [session](const auto& s) { return s.get() == session; });
    }
    bool IsActiveCall(const ISession* session) const override { return Contains(session); }
    int CountActive(unsigned kinds) const override { return (kinds & 2u) != 0 ? GetCount() : 0; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}

    // A call of the group (null: a personal call) connects, then ends.
    void Connect(TUserPresence& presence, const TGroupId& groupId)
    {
        Sessions.push_back(std::make_unique<TFakeVoiceSession>(groupId));
        presence.RaiseEvent(groupId, pte_CallConnected);
    }
    void Disconnect(TUserPresence& presence, const TGroupId& groupId)
    {
        const auto found =
            std::find_if(Sessions.begin(), Sessions.end(),
                         [&](const auto& s) { return SameGroupId(s->GroupId(), groupId); });
        if (found != Sessions.end())
            Sessions.erase(found);
        presence.RaiseEvent(groupId, pte_CallDisconnected);
    }
};

// The neutral services with the fake sessions and a desk phone in use on
// demand.
class TFakePresenceCalls final : public TNeutralCallsServices
{
public:
    TFakeVoiceSessions Sessions;
    bool DeskPhoneInUse = false;

    ISessionList& SessionList() override { return Sessions; }
    IBoundState& BoundState() override { return FBound; }
    bool CanCallNow() const override { return true; }

private:
    class TBound final : public IBoundState
    {
    public:
        explicit TBound(TFakePresenceCalls& owner) : FOwner(owner) {}
        void ResetBindHistory() override {}
        void Load() override {}
        void Save() override {}
        void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
        void HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification&) override {}
        void DropDeletedDevice() override {}
        bool IsBound() const override { return FOwner.DeskPhoneInUse; }
        bool IsBoundDeviceActive() const override { return FOwner.DeskPhoneInUse; }
        bool IsBoundDeskPhoneInUse() const override { return FOwner.DeskPhoneInUse; }
        QString BoundDeviceDescription() const override { return QString(); }
        void ShowReminder(const QString&) override {}

    private:
        TFakePresenceCalls& FOwner;
    };
    TBound FBound{*this};
};

// Timers that tick only when the test says so.
class TFakePresenceTimer final : public IPresenceTimer
{
public:
    int IntervalMs = 0;
    bool IsEnabled = false;
    void SetInterval(int milliseconds) override { IntervalMs = milliseconds; }
    void SetEnabled(bool enabled) override { IsEnabled = enabled; }
    bool Enabled() const override { return IsEnabled; }
    int Interval() const override { return IntervalMs; }
    void Tick()
    {
        if (IsEnabled && OnTimer)
            OnTimer();
    }
};

// Installs a factory that hands out fake timers for as long as it lives,
// in the order the machines are created (user, operator, agent).
class TFakePresenceTimers final
{
public:
    TFakePresenceTimers()
    {
        FPrevious = SetPresenceTimerFactory(
            [this]
            {
                auto timer = std::make_unique<TFakePresenceTimer>();
                Timers.push_back(timer.get());
                return std::unique_ptr<IPresenceTimer>(std::move(timer));
            });
    }
    ~TFakePresenceTimers() { SetPresenceTimerFactory(std::move(FPrevious)); }
    TFakePresenceTimers(const TFakePresenceTimers&) = delete;
    TFakePresenceTimers& operator=(const TFakePresenceTimers&) = delete;
    std::vector<TFakePresenceTimer*> Timers;

private:
    TPresenceTimerFactory FPrevious;
};

// A pointer and screen saver the test sets.
class TFakeActivitySource final : public IActivitySource
{
public:
    TPointerReading Pointer;
    bool ScreenSaverRunning = false;
    bool ScreenSaverAnswers = true;
    TPointerReading ReadPointer() override
    {
        TPointerReading reading = Pointer;
        Pointer.PressedSinceLastReading = false;
        return reading;
    }
    bool QueryScreenSaverRunning(bool& running) override
    {
        running = ScreenSaverRunning;
        return ScreenSaverAnswers;
    }
};
