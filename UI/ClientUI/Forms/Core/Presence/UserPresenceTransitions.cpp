/*
 * Decides how calls, timers, idle time and manual choices change the two presences.
 * TPresenceTransitions routes an event with a group to one of three machines and a broadcast to
 * all three. A machine acts through the TUserPresence they share, and a changed value comes back
 * at once as a nested pte_PresenceChange, which derives FState from the value alone. States that
 * the value cannot express, such as the automatic and timed-out ones, are therefore assigned after
 * that call returns. The group machines also tell the user machine when the agent presence becomes
 * active or available.
 */
#include "UserPresenceTransitions.h"

#include "AgentCallback.h"
#include "INeighbourCalls.h"
#include "QVUserGlobals.h"
#include "UserMode.h"
#include "UserPreferences.h"
#include "UserPresence.h"

#include <QTimer>

namespace
{
class TQtPresenceTimer final : public IPresenceTimer
{
public:
    TQtPresenceTimer()
    {
        // The callback is looked up at each tick, so OnTimer may be set or cleared after
        // construction. The connection ends with FTimer, which is a member of the object the
        // lambda captures.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (OnTimer)
                OnTimer();
        });
    }
    void SetInterval(int milliseconds) override { FTimer.setInterval(milliseconds); }
    void SetEnabled(bool enabled) override
    {
        if (enabled)
            FTimer.start();
        else
            FTimer.stop();
    }
    bool Enabled() const override { return FTimer.isActive(); }
    int Interval() const override { return FTimer.interval(); }

private:
    QTimer FTimer;
};

// An empty factory stands for the Qt timer. The static lives inside the function, so it is
// constructed on first use whatever the order in which other static objects start.
TPresenceTimerFactory& TimerFactory()
{
    static TPresenceTimerFactory factory;
    return factory;
}

std::unique_ptr<IPresenceTimer> NewPresenceTimer()
{
    if (TimerFactory())
        return TimerFactory()();
    return std::make_unique<TQtPresenceTimer>();
}

// The array length is deduced from the table, so a value outside it is printed as a number instead
// of being used as an index: with 18 event names, 18 gives "18".
template <size_t N>
QString NameOf(const char* const (&names)[N], int value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? QString::fromLatin1(names[value])
                                                        : QStringLiteral("%1").arg(value);
}

// The preference values the machines read; defaults of a fresh section
// when the model has no preferences.
struct TMachinePreferences
{
    int UserWrapUpTime = 0;
    bool UserIsNAWhenBusyAsAgentOperator = false;
    int ACDWrapUpTime = 0;
    TClientPresenceSet NotAvailableOnUserPresences = 0;
};

// The preferences are read again for each decision, so an edited value applies from the next event
// on. Without preferences both wrap-up times are 0 and no wrap-up takes place.
TMachinePreferences PreferencesOf(const TUserPresence& presence)
{
    TMachinePreferences result;
    if (const TUserPreferences* preferences = presence.Preferences())
    {
        result.UserWrapUpTime = preferences->PresenceView().UserWrapUpTime;
        result.UserIsNAWhenBusyAsAgentOperator = preferences->AgentOperator().UserIsNAWhenBusyAsAgentOperator;
        result.ACDWrapUpTime = preferences->AgentOperator().ACDWrapUpTime;
        result.NotAvailableOnUserPresences = preferences->AgentOperator().NotAvailableOnUserPresences;
    }
    return result;
}

void SetActiveMode(const TUserPresence& presence, const TGroupId& groupId)
{
    if (TUserMode* mode = presence.UserMode())
        mode->SetActiveGroupId(groupId);
}

// The preference is a set with one bit per presence. If it holds the bits for Busy and Be Right
// Back, a user presence of Busy gives true and Available gives false.
bool IsNotAvailableOnUserPresence(const TUserPresence& presence)
{
    return (PreferencesOf(presence).NotAvailableOnUserPresences & PresenceBit(presence.GetUserPresence())) != 0;
}
} // namespace

QString PresenceTransitionEventName(TPresenceTransitionEvent event)
{
    // The event's value is the index, so the names must stay in the order of
    // TPresenceTransitionEvent. An event inserted into the enumeration needs its name at the same
    // place here, or the log shows wrong names from there on.
    static const char* const names[] = {
        "pte_Login",
        "pte_Logout",
        "pte_IncomingCall",
        "pte_Timeout",
        "pte_ClearDown",
        "pte_CallConnected",
        "pte_PresenceChange",
        "pte_OutgoingCall",
        "pte_CallDisconnected",
        "pte_ActiveAsAgentOperator",
        "pte_AvaliableAsAgentOperator",
        "pte_NotAvailableByTimeout",
        "pte_BeRightBackByTimeout",
        "pte_CheckUserActivity",
        "pte_ManualUserPresenceChange",
        "pte_AgentCallbackRequest",
        "pte_AgentCallbackDone",
        "pte_AgentCallbackCancelled",
    };
    return NameOf(names, event);
}

QString UserPresenceStateName(TUserPresenceState state)
{
    static const char* const names[] = {
        "ups_LoggedOut",         "ups_Avaliable",
        "ups_Active",            "ups_AutomaticBusy",
        "ups_AutomaticWrapUp",   "ups_NotAvaliableByTimeout",
        "ups_BeRightBackByTimeout", "ups_OtherPresence",
    };
    return NameOf(names, state);
}

QString OperatorPresenceStateName(TOperatorPresenceState state)
{
    static const char* const names[] = {
        "ops_LoggedOut",    "ops_Avaliable", "ops_Active", "ops_NotAvaliable", "ops_NotAvaliableByUserPresence",
        "ops_OtherPresence",
    };
    return NameOf(names, state);
}

QString AgentPresenceStateName(TAgentPresenceState state)
{
    static const char* const names[] = {
        "aps_LoggedOut",    "aps_Avaliable",
        "aps_Active",       "aps_AutomaticWrapUp",
        "aps_NotAvaliable", "aps_NotAvaliableByUserPresence",
        "aps_OtherPresence",
    };
    return NameOf(names, state);
}

// A machine takes its timer when it is constructed, so a new factory affects only machines created
// after this call. The previous factory is returned so that the caller can restore it.
TPresenceTimerFactory SetPresenceTimerFactory(TPresenceTimerFactory factory)
{
    TPresenceTimerFactory previous = std::move(TimerFactory());
    TimerFactory() = std::move(factory);
    return previous;
}

// ---- TGenericPresenceStateMachine ------------------------------------------------------

TGenericPresenceStateMachine::TGenericPresenceStateMachine(TUserPresence& presence)
    : FPresence(presence), FTimer(NewPresenceTimer())
{
    FTimer->SetEnabled(false);
    // A timeout goes straight to the machine that owns the timer, without Dispatch, and carries
    // the group given to StartTimer.
    FTimer->OnTimer = [this] { OnTransitionEvent(FTimerGroup, pte_Timeout); };
}

TGenericPresenceStateMachine::~TGenericPresenceStateMachine()
{
    FTimer->OnTimer = nullptr;
}

// Each machine has a single timer, so starting it replaces a wait still running, together with the
// group remembered for it.
void TGenericPresenceStateMachine::StartTimer(const TGroupId& groupId, int milliseconds)
{
    FTimer->SetEnabled(false);
    FTimer->SetInterval(milliseconds);
    FTimerGroup = groupId;
    FTimer->SetEnabled(true);
}

void TGenericPresenceStateMachine::StopTimer()
{
    FTimer->SetEnabled(false);
}

// Calls are split only into personal ones and group ones; which group a call belongs to does not
// matter. With one call in group A and one in group B, the count is 2 for either group, and a
// personal call adds nothing to it. This fits the agent presence, which is one value for all
// groups.
int TGenericPresenceStateMachine::CallsInProgress(const TGroupId& groupId) const
{
    ISessionList& sessions = CallsServices().SessionList();
    const bool personal = IsNullGroupId(groupId);
    int count = 0;
    for (int i = 0; i < sessions.GetCount(); ++i)
    {
        const ISession* session = sessions.GetItem(i);
        if (session == nullptr || session->Kind() != 1 || !sessions.IsActiveCall(session))
            continue;
        if (IsNullGroupId(session->GroupId()) == personal)
            ++count;
    }
    return count;
}

// A call-back in progress keeps the machine busy even with no call connected, so the end of a call
// does not release an agent who is still handling the call-back.
bool TGenericPresenceStateMachine::IsBusy(const TGroupId& groupId) const
{
    if (CallsInProgress(groupId) > 0)
        return true;
    const TAgentCallbackState* callbacks = FPresence.CallbackState();
    return callbacks != nullptr && callbacks->IsCallbackInProgress();
}

TGenericPresenceStateMachine::TDepthGuard::TDepthGuard(TGenericPresenceStateMachine& machine, const TGroupId* groupId,
                                                       TPresenceTransitionEvent event)
    : FMachine(machine), FGroupId(groupId)
{
    // The depth shows nesting in the log: an event raised while this machine is still handling
    // another is logged with (2) between the outer event's two (1) lines. The guard keeps only a
    // pointer to the group, which must outlive it; the callers declare their copy before the guard
    // for that reason.
    ++FMachine.FDepth;
    QString line = QStringLiteral("(%1) %2::OnTransitionEvent: %3 in %4")
                       .arg(FMachine.FDepth)
                       .arg(FMachine.Prefix(), PresenceTransitionEventName(event), FMachine.StateName());
    if (FGroupId != nullptr)
        line += QStringLiteral(" (Group: %1)").arg(GroupIdToStr(*FGroupId));
    DebugPrint(QStringLiteral("presence"), 2, line);
}

TGenericPresenceStateMachine::TDepthGuard::~TDepthGuard()
{
    QString line = QStringLiteral("(%1) %2::OnTransitionEvent: to %3")
                       .arg(FMachine.FDepth)
                       .arg(FMachine.Prefix(), FMachine.StateName());
    if (FGroupId != nullptr)
        line += QStringLiteral(" (Group: %1)").arg(GroupIdToStr(*FGroupId));
    DebugPrint(QStringLiteral("presence"), 2, line);
    --FMachine.FDepth;
}

// ---- the user machine ----------------------------------------------------------------

void TUserPresenceStateMachine::OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    // The group is copied: a nested event may restart the timer, whose
    // remembered group the caller may have passed by reference.
    const TGroupId group = groupId;
    TDepthGuard guard(*this, &group, event);
    Handle(group, event);
}

// A broadcast is only logged here. The manual choice behind pte_ManualUserPresenceChange has
// already reached this machine as pte_PresenceChange, which ApplyManualUserPresence raises first.
void TUserPresenceStateMachine::OnTransitionEvent(TPresenceTransitionEvent event)
{
    TDepthGuard guard(*this, nullptr, event);
}

void TUserPresenceStateMachine::Handle(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    // The idle check is left out because it raises its event at every check while the user is
    // active, which would cancel a running wrap-up almost at once.
    if (event != pte_CheckUserActivity)
        StopTimer();
    // Only in these states may a call or group activity replace the user presence. A presence
    // chosen by hand other than Available leaves the machine in ups_OtherPresence, so a user who
    // set Busy stays Busy through a call.
    const bool automatic = FState == ups_Avaliable || FState == ups_AutomaticWrapUp ||
                           FState == ups_NotAvaliableByTimeout || FState == ups_BeRightBackByTimeout;
    switch (event)
    {
    case pte_Login:
        if (FState == ups_LoggedOut)
            FPresence.SetUserPresence(Client_Avaliable);
        return;
    case pte_Logout:
        FPresence.SetUserPresence(Client_LoggedOut);
        FState = ups_LoggedOut;
        return;
    case pte_PresenceChange:
        switch (FPresence.GetUserPresence())
        {
        case Client_LoggedOut:
            FState = ups_LoggedOut;
            return;
        case Client_Avaliable:
            FState = ups_Avaliable;
            return;
        default:
            FState = ups_OtherPresence;
            return;
        }
    // SetUserPresence runs the nested pte_PresenceChange, which leaves ups_OtherPresence; the
    // timed-out state has to be written after it. That state is what later allows
    // pte_CheckUserActivity to bring the user back to Available.
    case pte_BeRightBackByTimeout:
        FPresence.SetUserPresence(Client_BeRightBack);
        FState = ups_BeRightBackByTimeout;
        return;
    case pte_NotAvailableByTimeout:
        FPresence.SetUserPresence(Client_NotAvaliable);
        FState = ups_NotAvaliableByTimeout;
        return;
    case pte_CallConnected:
        if (automatic)
        {
            FPresence.SetUserPresence(Client_OnThePhone);
            FState = ups_Active;
            SetActiveMode(FPresence, GetNullGroupId());
        }
        return;
    // Depending on the preference, the user turns Busy while the agent presence is active. Without
    // it, a wrap-up is ended here, because its timer was stopped on entry and no timeout would
    // follow to end it.
    case pte_ActiveAsAgentOperator:
        if (!automatic)
            return;
        if (PreferencesOf(FPresence).UserIsNAWhenBusyAsAgentOperator)
        {
            FPresence.SetUserPresence(Client_Busy);
            FState = ups_AutomaticBusy;
        }
        else if (FState == ups_AutomaticWrapUp)
        {
            FPresence.SetUserPresence(Client_Avaliable);
        }
        return;
    // Only a presence set by the idle check is undone. Be Right Back chosen by hand has the state
    // ups_OtherPresence and stays.
    case pte_CheckUserActivity:
        if (FState == ups_NotAvaliableByTimeout || FState == ups_BeRightBackByTimeout)
            FPresence.SetUserPresence(Client_Avaliable);
        return;
    case pte_CallDisconnected:
        // A presence chosen by hand during the call has moved the state away from ups_Active, so
        // the end of the call leaves it alone. With two personal calls, only the end of the last
        // one gets past this test.
        if (FState != ups_Active || CallsInProgress(GetNullGroupId()) > 0)
            return;
        if (const int wrapUp = PreferencesOf(FPresence).UserWrapUpTime; wrapUp > 0)
        {
            // The order matters: the nested pte_PresenceChange stops the timer and sets
            // ups_OtherPresence, so the state and the timer must follow it. A wrap-up time of 30
            // seconds starts a timer of 30000 ms.
            FPresence.SetUserPresence(Client_Busy);
            FState = ups_AutomaticWrapUp;
            StartTimer(groupId, wrapUp * 1000);
        }
        else
        {
            FPresence.SetUserPresence(Client_Avaliable);
        }
        return;
    // Restores Available only if this machine set Busy because of group activity; a Busy chosen by
    // hand stays.
    case pte_AvaliableAsAgentOperator:
        if (FState == ups_AutomaticBusy)
            FPresence.SetUserPresence(Client_Avaliable);
        return;
    case pte_Timeout:
        if (FState == ups_AutomaticWrapUp)
            FPresence.SetUserPresence(Client_Avaliable);
        return;
    default:
        return;
    }
}

// ---- the group machines --------------------------------------------------------------

void TOperatorPresenceStateMachine::OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    const TGroupId group = groupId;
    TDepthGuard guard(*this, &group, event);
    Handle(group, event);
}

void TOperatorPresenceStateMachine::Handle(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    switch (event)
    {
    case pte_Login:
        if (FState == ops_LoggedOut)
            FPresence.SetAgentPresence(Client_Avaliable);
        return;
    case pte_Logout:
        FPresence.SetAgentPresence(Client_LoggedOut);
        // Written here as well, because the nested event does not come when the value was already
        // Client_LoggedOut or no group is active.
        FState = ops_LoggedOut;
        return;
    case pte_PresenceChange:
        switch (FPresence.GetAgentPresence())
        {
        case Client_LoggedOut:
            FState = ops_LoggedOut;
            return;
        case Client_Avaliable:
            FState = ops_Avaliable;
            FPresence.RaiseUserEvent(pte_AvaliableAsAgentOperator);
            return;
        case Client_NotAvaliable:
            FState = ops_NotAvaliable;
            return;
        // On the phone is the operator's active presence, as Client_Active is the agent machine's.
        // With both kinds of group active, a call in one puts the other machine in its
        // other-presence state, where a further call does not change the presence; the return to
        // Available resets both.
        case Client_OnThePhone:
            FState = ops_Active;
            FPresence.RaiseUserEvent(pte_ActiveAsAgentOperator);
            return;
        default:
            StopTimer();
            FState = ops_OtherPresence;
            return;
        }
    // FState is not assigned here: the nested pte_PresenceChange maps Client_OnThePhone to
    // ops_Active and informs the user machine.
    case pte_CallConnected:
    case pte_AgentCallbackRequest:
        if (FState == ops_Avaliable)
        {
            FPresence.SetAgentPresence(Client_OnThePhone);
            SetActiveMode(FPresence, groupId);
        }
        return;
    // An operator has no wrap-up and becomes Available as soon as no group call and no call-back
    // is left. A state other than ops_Active means that the presence was changed meanwhile, and it
    // is kept.
    case pte_CallDisconnected:
    case pte_AgentCallbackDone:
    case pte_AgentCallbackCancelled:
        if (FState == ops_Active && !IsBusy(groupId))
            FPresence.SetAgentPresence(Client_Avaliable);
        return;
    default:
        return;
    }
}

void TOperatorPresenceStateMachine::OnTransitionEvent(TPresenceTransitionEvent event)
{
    TDepthGuard guard(*this, nullptr, event);
    if (event != pte_ManualUserPresenceChange)
        return;
    if (FState == ops_Avaliable && IsNotAvailableOnUserPresence(FPresence))
    {
        FPresence.SetAgentPresence(Client_NotAvaliable);
        // Replaces the ops_NotAvaliable set by the nested event. The separate state marks the
        // presence as automatic, so a later user presence outside the preference set may lift it,
        // while a Not Available chosen by hand remains.
        FState = ops_NotAvaliableByUserPresence;
    }
    else if (FState == ops_NotAvaliableByUserPresence && !IsNotAvailableOnUserPresence(FPresence))
    {
        FPresence.SetAgentPresence(Client_Avaliable);
    }
}

void TAgentPresenceStateMachine::OnTransitionEvent(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    const TGroupId group = groupId;
    TDepthGuard guard(*this, &group, event);
    Handle(group, event);
}

void TAgentPresenceStateMachine::Handle(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    switch (event)
    {
    case pte_Login:
        if (FState == aps_LoggedOut)
            FPresence.SetAgentPresence(Client_Avaliable);
        return;
    case pte_Logout:
        FPresence.SetAgentPresence(Client_LoggedOut);
        FState = aps_LoggedOut;
        return;
    case pte_PresenceChange:
        switch (FPresence.GetAgentPresence())
        {
        case Client_LoggedOut:
            FState = aps_LoggedOut;
            return;
        case Client_Avaliable:
            FState = aps_Avaliable;
            FPresence.RaiseUserEvent(pte_AvaliableAsAgentOperator);
            return;
        case Client_NotAvaliable:
            FState = aps_NotAvaliable;
            return;
        case Client_Active:
            FState = aps_Active;
            FPresence.RaiseUserEvent(pte_ActiveAsAgentOperator);
            return;
        default:
            StopTimer();
            FState = aps_OtherPresence;
            return;
        }
    // A call may interrupt the wrap-up, whereas the call-back request below is taken only from
    // Available. The timer is not stopped here; if it fires during the call, the state is no
    // longer aps_AutomaticWrapUp and pte_Timeout changes nothing.
    case pte_CallConnected:
        if (FState == aps_Avaliable || FState == aps_AutomaticWrapUp)
        {
            FPresence.SetAgentPresence(Client_Active);
            SetActiveMode(FPresence, groupId);
        }
        return;
    case pte_AgentCallbackRequest:
        if (FState == aps_Avaliable)
        {
            FPresence.SetAgentPresence(Client_Active);
            SetActiveMode(FPresence, groupId);
        }
        return;
    case pte_CallDisconnected:
    case pte_AgentCallbackDone:
        // Both a finished call and a finished call-back lead to wrap-up, but only once no other
        // group call and no call-back is in progress.
        if (FState != aps_Active || IsBusy(groupId))
            return;
        if (const int wrapUp = PreferencesOf(FPresence).ACDWrapUpTime; wrapUp > 0)
        {
            // The nested pte_PresenceChange takes the default branch, which stops the timer and
            // sets aps_OtherPresence. The state and the timer are therefore set afterwards; with
            // 20 seconds configured, the timer gets 20000 ms.
            FPresence.SetAgentPresence(Client_WrapUp);
            FState = aps_AutomaticWrapUp;
            StartTimer(groupId, wrapUp * 1000);
        }
        else
        {
            FPresence.SetAgentPresence(Client_Avaliable);
        }
        return;
    // A cancelled call-back leaves nothing to wrap up, so the agent goes straight back to
    // Available whatever ACDWrapUpTime says.
    case pte_AgentCallbackCancelled:
        if (FState == aps_Active && !IsBusy(groupId))
            FPresence.SetAgentPresence(Client_Avaliable);
        return;
    case pte_Timeout:
        if (FState == aps_AutomaticWrapUp)
            FPresence.SetAgentPresence(Client_Avaliable);
        return;
    default:
        return;
    }
}

// Follows the same rule as the operator machine: only an Available agent is switched to Not
// Available, and only that automatic state is lifted again. During a call or wrap-up a manual
// change of the user presence leaves the agent presence as it is.
void TAgentPresenceStateMachine::OnTransitionEvent(TPresenceTransitionEvent event)
{
    TDepthGuard guard(*this, nullptr, event);
    if (event != pte_ManualUserPresenceChange)
        return;
    if (FState == aps_Avaliable && IsNotAvailableOnUserPresence(FPresence))
    {
        FPresence.SetAgentPresence(Client_NotAvaliable);
        FState = aps_NotAvaliableByUserPresence;
    }
    else if (FState == aps_NotAvaliableByUserPresence && !IsNotAvailableOnUserPresence(FPresence))
    {
        FPresence.SetAgentPresence(Client_Avaliable);
    }
}

// ---- TPresenceTransitions ------------------------------------------------------------

TPresenceTransitions::TPresenceTransitions(TUserPresence& presence)
    : FPresence(presence),
      FUser(std::make_unique<TUserPresenceStateMachine>(presence)),
      FOperator(std::make_unique<TOperatorPresenceStateMachine>(presence)),
      FAgent(std::make_unique<TAgentPresenceStateMachine>(presence))
{
}

TPresenceTransitions::~TPresenceTransitions()
{
    FUser.reset();
    FOperator.reset();
    FAgent.reset();
}

// A group without a known kind, or a model without a user mode, sends the event to the user
// machine; the null group reaches it this way. Every known kind other than gkOperator goes to the
// agent machine.
void TPresenceTransitions::Dispatch(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    TGroupKind kind = gkOperator;
    const TUserMode* mode = FPresence.UserMode();
    if (mode == nullptr || !mode->GroupList().GetGroupKind(groupId, kind))
        FUser->OnTransitionEvent(groupId, event);
    else if (kind == gkOperator)
        FOperator->OnTransitionEvent(groupId, event);
    else
        FAgent->OnTransitionEvent(groupId, event);
}

// The operator machine runs before the agent machine. If both are Available with active groups,
// the operator's change to Not Available reaches the agent machine as a nested event and leaves it
// in aps_NotAvaliable, so the agent machine does not act a second time. When the operator machine
// lifts it later, the nested change to Available brings both back.
void TPresenceTransitions::Broadcast(TPresenceTransitionEvent event)
{
    FUser->OnTransitionEvent(event);
    FOperator->OnTransitionEvent(event);
    FAgent->OnTransitionEvent(event);
}
