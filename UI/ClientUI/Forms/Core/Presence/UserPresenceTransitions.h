#pragma once

// The presence state machines: one for the user's own presence, one shared
// by all operator groups and one shared by all ACD agent groups. They turn
// log-on and log-off, calls, call-backs, idle time and manual choices into
// automatic presence changes, always through the own-presence model, which
// owns the one TPresenceTransitions that holds them.
//
// Events re-enter: a transition that sets a presence raises
// pte_PresenceChange (and the group machines raise further events to the
// user machine) before it returns; each machine's depth in the log lines
// shows the order. User-interface thread only; no lock.

#include "QVTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TUserPresence;

// The events, in their order (the names are the ones logged).
enum TPresenceTransitionEvent : int
{
    pte_Login,
    pte_Logout,
    pte_IncomingCall,
    pte_Timeout,
    pte_ClearDown,
    pte_CallConnected,
    pte_PresenceChange,
    pte_OutgoingCall,
    pte_CallDisconnected,
    pte_ActiveAsAgentOperator,
    pte_AvaliableAsAgentOperator,
    pte_NotAvailableByTimeout,
    pte_BeRightBackByTimeout,
    pte_CheckUserActivity,
    pte_ManualUserPresenceChange,
    pte_AgentCallbackRequest,
    pte_AgentCallbackDone,
    pte_AgentCallbackCancelled,
};

enum TUserPresenceState : uint8_t
{
    ups_LoggedOut,
    ups_Avaliable,
    ups_Active,
    ups_AutomaticBusy,
    ups_AutomaticWrapUp,
    ups_NotAvaliableByTimeout,
    ups_BeRightBackByTimeout,
    ups_OtherPresence,
};

enum TOperatorPresenceState : uint8_t
{
    ops_LoggedOut,
    ops_Avaliable,
    ops_Active,
    ops_NotAvaliable,
    ops_NotAvaliableByUserPresence,
    ops_OtherPresence,
};

enum TAgentPresenceState : uint8_t
{
    aps_LoggedOut,
    aps_Avaliable,
    aps_Active,
    aps_AutomaticWrapUp,
    aps_NotAvaliable,
    aps_NotAvaliableByUserPresence,
    aps_OtherPresence,
};

QString PresenceTransitionEventName(TPresenceTransitionEvent event);
QString UserPresenceStateName(TUserPresenceState state);
QString OperatorPresenceStateName(TOperatorPresenceState state);
QString AgentPresenceStateName(TAgentPresenceState state);

// A machine's timer: created disabled; while enabled it ticks at its
// interval until disabled (a repeating timer, as a window timer is).
class IPresenceTimer
{
public:
    virtual ~IPresenceTimer() = default;
    virtual void SetInterval(int milliseconds) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTimer;
};

using TPresenceTimerFactory = std::function<std::unique_ptr<IPresenceTimer>()>;
// The factory the machines create their timers with (a Qt timer by
// default; tests install fakes). Returns the previous one.
TPresenceTimerFactory SetPresenceTimerFactory(TPresenceTimerFactory factory);

class IPresenceStateMachine
{
public:
    virtual ~IPresenceStateMachine() = default;
    virtual void OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event) = 0;
    virtual void OnTransitionEvent(TPresenceTransitionEvent event) = 0;
};

class TGenericPresenceStateMachine : public IPresenceStateMachine
{
public:
    explicit TGenericPresenceStateMachine(TUserPresence& presence);
    ~TGenericPresenceStateMachine() override;
    TGenericPresenceStateMachine(const TGenericPresenceStateMachine&) = delete;
    TGenericPresenceStateMachine& operator=(const TGenericPresenceStateMachine&) = delete;

    void StartTimer(const TGroupId& groupId, int milliseconds);
    void StopTimer();
    IPresenceTimer& Timer() const { return *FTimer; }
    // Voice calls in progress whose group is null exactly when this one is
    // (a group machine counts the calls of every group).
    int CallsInProgress(const TGroupId& groupId) const;
    // A call in progress, or an agent call-back being worked on.
    bool IsBusy(const TGroupId& groupId) const;

protected:
    // Raises the depth and logs entry; the guard's end logs the exit, also
    // when the transition raised.
    class TDepthGuard final
    {
    public:
        TDepthGuard(TGenericPresenceStateMachine& machine, const TGroupId* groupId, TPresenceTransitionEvent event);
        ~TDepthGuard();
        TDepthGuard(const TDepthGuard&) = delete;
        TDepthGuard& operator=(const TDepthGuard&) = delete;

    private:
        TGenericPresenceStateMachine& FMachine;
        const TGroupId* FGroupId;
    };

    virtual QString Prefix() const = 0;
    virtual QString StateName() const = 0;

    TUserPresence& FPresence;
    int32_t FDepth = 0;

private:
    std::unique_ptr<IPresenceTimer> FTimer;
    TGroupId FTimerGroup;
};

class TUserPresenceStateMachine final : public TGenericPresenceStateMachine
{
public:
    using TGenericPresenceStateMachine::TGenericPresenceStateMachine;
    void OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event) override;
    // Does nothing.
    void OnTransitionEvent(TPresenceTransitionEvent event) override;
    TUserPresenceState State() const { return FState; }

protected:
    QString Prefix() const override { return QStringLiteral("UPSM"); }
    QString StateName() const override { return UserPresenceStateName(FState); }

private:
    void Handle(const TGroupId& groupId, TPresenceTransitionEvent event);
    TUserPresenceState FState = ups_LoggedOut;
};

class TOperatorPresenceStateMachine final : public TGenericPresenceStateMachine
{
public:
    using TGenericPresenceStateMachine::TGenericPresenceStateMachine;
    void OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event) override;
    // Reacts to pte_ManualUserPresenceChange only.
    void OnTransitionEvent(TPresenceTransitionEvent event) override;
    TOperatorPresenceState State() const { return FState; }

protected:
    QString Prefix() const override { return QStringLiteral("OPSM"); }
    QString StateName() const override { return OperatorPresenceStateName(FState); }

private:
    void Handle(const TGroupId& groupId, TPresenceTransitionEvent event);
    TOperatorPresenceState FState = ops_LoggedOut;
};

class TAgentPresenceStateMachine final : public TGenericPresenceStateMachine
{
public:
    using TGenericPresenceStateMachine::TGenericPresenceStateMachine;
    void OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event) override;
    // Reacts to pte_ManualUserPresenceChange only.
    void OnTransitionEvent(TPresenceTransitionEvent event) override;
    TAgentPresenceState State() const { return FState; }

protected:
    QString Prefix() const override { return QStringLiteral("APSM"); }
    QString StateName() const override { return AgentPresenceStateName(FState); }

private:
    void Handle(const TGroupId& groupId, TPresenceTransitionEvent event);
    TAgentPresenceState FState = aps_LoggedOut;
};

class TPresenceTransitions final
{
public:
    explicit TPresenceTransitions(TUserPresence& presence);
    ~TPresenceTransitions();
    TPresenceTransitions(const TPresenceTransitions&) = delete;
    TPresenceTransitions& operator=(const TPresenceTransitions&) = delete;

    // By the kind of the group in the user mode's group list: operator
    // groups to the operator machine, ACD groups to the agent machine,
    // anything else (the null group included) to the user machine.
    void Dispatch(const TGroupId& groupId, TPresenceTransitionEvent event);
    // The group-less event to the user, operator and agent machine.
    void Broadcast(TPresenceTransitionEvent event);

    TUserPresenceStateMachine& UserMachine() const { return *FUser; }
    TOperatorPresenceStateMachine& OperatorMachine() const { return *FOperator; }
    TAgentPresenceStateMachine& AgentMachine() const { return *FAgent; }

private:
    TUserPresence& FPresence;
    std::unique_ptr<TUserPresenceStateMachine> FUser;
    std::unique_ptr<TOperatorPresenceStateMachine> FOperator;
    std::unique_ptr<TAgentPresenceStateMachine> FAgent;
};
