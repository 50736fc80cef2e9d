/*
 * Holds the user presence and the agent presence and passes their changes on in a fixed order. An
 * Assign method stores the value and sends it, the Update and Apply methods then raise
 * pte_PresenceChange, and the Set methods finish with the user-interface notification. The state
 * machines behind FTransitions may answer an event by calling a Set method again, so calls nest;
 * the Update methods raise nothing for an unchanged value, which ends the recursion.
 * CheckUserActivity drives the same machines from the idle time.
 */
#include "UserPresence.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "NotificationCenter.h"
#include "PresenceMonitor.h"
#include "QVUserGlobals.h"
#include "UserMode.h"
#include "UserPreferences.h"

#include "IPC_ClientTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
void LogAssign(const char* what, Client_Presence now, Client_Presence was)
{
    DebugPrint(QStringLiteral("presence"), 2,
               QStringLiteral("%1: %2 (was %3)")
                   .arg(QLatin1String(what), ClientPresenceToStr(now), ClientPresenceToStr(was)));
}
} // namespace

TUserPresence::TUserPresence() : FAgentPresenceGroup(GetNullGroupId())
{
    // The machines must exist before the observers are added, because OnNotify raises events
    // through FTransitions.
    FTransitions = std::make_unique<TPresenceTransitions>(*this);
    TNotificationCenter& center = TSingleton::Create<TNotificationCenter>();
    center.AddObserver(KM_LOGOUT, NotificationHandler<&TUserPresence::OnNotify>(this));
    center.AddObserver(KM_CONNECTION_LOST, NotificationHandler<&TUserPresence::OnNotify>(this));
}

TUserPresence::~TUserPresence()
{
    TNotificationCenter& center = TSingleton::Create<TNotificationCenter>();
    center.RemoveObserver(KM_CONNECTION_LOST, NotificationHandler<&TUserPresence::OnNotify>(this));
    center.RemoveObserver(KM_LOGOUT, NotificationHandler<&TUserPresence::OnNotify>(this));
    FTransitions.reset();
}

// ---- reading -------------------------------------------------------------------------

Client_Presence TUserPresence::CurrentPresence() const
{
    if (FMode == nullptr || IsNullGroupId(FMode->ActiveModeGroup()))
        return FUserPresence;
    return FAgentPresence;
}

TClientPresenceSet TUserPresence::AllowedPresences() const
{
    TGroupKind kind = gkOperator;
    if (FMode == nullptr || IsNullGroupId(FMode->ActiveModeGroup()) ||
        !FMode->GroupList().GetGroupKind(FMode->ActiveModeGroup(), kind))
        return UserModePresences();
    return kind == gkOperator ? OperatorModePresences() : AgentModePresences();
}

TClientPresenceSet TUserPresence::GlobalPresences() const
{
    return ::GlobalPresences();
}

// ---- writing -------------------------------------------------------------------------

bool TUserPresence::AssignUserPresence(Client_Presence presence)
{
    if (presence == FUserPresence)
        return false;
    LogAssign("assign_user_presence", presence, FUserPresence);
    FUserPresence = presence;
    TClientConnection::Instance().ChangeUserPresence(presence);
    return true;
}

// The group is taken from the active mode at the moment the value changes. Switching the active
// group while the presence stays equal neither updates FAgentPresenceGroup nor sends a request.
bool TUserPresence::AssignAgentPresence(Client_Presence presence)
{
    if (presence == FAgentPresence)
        return false;
    LogAssign("assign_agent_presence", presence, FAgentPresence);
    FAgentPresence = presence;
    FAgentPresenceGroup = FMode != nullptr ? FMode->ActiveModeGroup() : GetNullGroupId();
    TClientConnection::Instance().ChangeAgentPresence(presence, FAgentPresenceGroup);
    return true;
}

void TUserPresence::UpdateUserPresence(Client_Presence presence)
{
    if (AssignUserPresence(presence))
        RaiseUserEvent(pte_PresenceChange);
}

void TUserPresence::UpdateAgentPresence(Client_Presence presence)
{
    if (AssignAgentPresence(presence))
        RaiseForActiveGroups(pte_PresenceChange);
}

// The event is raised even when the value is unchanged, because the machine's state may differ.
// Choosing Busy by hand during the automatic wrap-up, which also shows Busy, stops the wrap-up
// timer and moves the machine to ups_OtherPresence, so the choice is not replaced by Available
// when the time runs out.
void TUserPresence::ApplyManualUserPresence(Client_Presence presence)
{
    AssignUserPresence(presence);
    RaiseUserEvent(pte_PresenceChange);
    BroadcastEvent(pte_ManualUserPresenceChange);
}

void TUserPresence::ApplyManualAgentPresence(Client_Presence presence)
{
    AssignAgentPresence(presence);
    RaiseForActiveGroups(pte_PresenceChange);
}

void TUserPresence::SetUserPresence(Client_Presence presence)
{
    UpdateUserPresence(presence);
    NotifyPresenceChanged();
}

void TUserPresence::SetAgentPresence(Client_Presence presence)
{
    UpdateAgentPresence(presence);
    NotifyPresenceChanged();
}

void TUserPresence::SetCurrentPresence(Client_Presence presence)
{
    if (FMode == nullptr || IsNullGroupId(FMode->ActiveModeGroup()))
        ApplyManualUserPresence(presence);
    else
        ApplyManualAgentPresence(presence);
    NotifyPresenceChanged();
}

void TUserPresence::SetGlobalPresence(Client_Presence presence)
{
    QV_ASSERT(presence >= 0 && presence <= Client_OnThePhone && (GlobalPresences() & PresenceBit(presence)) != 0,
              "UserPresence");
    // The user presence goes first because its broadcast may make a group machine change the agent
    // presence. Applying the agent presence afterwards lets the explicit choice win.
    ApplyManualUserPresence(presence);
    ApplyManualAgentPresence(presence);
    NotifyPresenceChanged();
}

void TUserPresence::NotifyPresenceChanged()
{
    UI_Notification(KM_USER_PRESENCE_CHANGED);
}

// ---- events --------------------------------------------------------------------------

void TUserPresence::RaiseEvent(const TGroupId& groupId, TPresenceTransitionEvent event)
{
    FTransitions->Dispatch(groupId, event);
}

void TUserPresence::RaiseUserEvent(TPresenceTransitionEvent event)
{
    RaiseEvent(GetNullGroupId(), event);
}

void TUserPresence::BroadcastEvent(TPresenceTransitionEvent event)
{
    FTransitions->Broadcast(event);
}

// The agent presence is one value, but its machines are reached through groups. With two active
// operator groups the operator machine gets the event twice; with no active group neither group
// machine hears of the change.
void TUserPresence::RaiseForActiveGroups(TPresenceTransitionEvent event)
{
    if (FMode == nullptr)
        return;
    // A copy: a transition may change the active groups.
    const TGroupIdDynArray groups = FMode->ActiveGroups();
    for (const TGroupId& id : groups)
        RaiseEvent(id, event);
}

// ---- life cycle ----------------------------------------------------------------------

void TUserPresence::AfterSuccessLogin(const TUserMode& mode)
{
    FAgentPresenceGroup = GetNullGroupId();
    // Assigned directly, with no event or request. After a logout the stored value is
    // Client_LoggedOut, so a new login without the user role would otherwise compare equal and
    // send nothing.
    FUserPresence = Client_AppearOffline;
    UpdateUserPresence(mode.IsRoleActive(urUser) ? Client_Avaliable : Client_LoggedOut);
    FAgentPresence = Client_AppearOffline;
    UpdateAgentPresence(mode.IsRoleActive(urOperatorAgent) ? Client_Avaliable : Client_LoggedOut);
    NotifyPresenceChanged();
}

void TUserPresence::OnServerPresenceNotification()
{
    NotifyPresenceChanged();
}

void TUserPresence::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id != KM_LOGOUT && id != KM_CONNECTION_LOST)
        return;
    // When both notifications arrive for one session, the second finds the values already at
    // Client_LoggedOut: it sends no new request but still announces the presence to the user
    // interface.
    SetUserPresence(Client_LoggedOut);
    FAgentPresenceGroup = GetNullGroupId();
    SetAgentPresence(Client_LoggedOut);
}

void TUserPresence::CheckUserActivity()
{
    RefreshActivity();
    // Whole minutes, truncated. The date-time's rounding noise (about a
    // microsecond at today's dates) is absorbed at milliseconds first; a
    // clock that went back counts as no idle time.
    const double milliseconds = std::round((PresenceMonitorNow() - LastActivity()) * 86400000.0);
    // Five minutes computed as 299999.6 ms have been rounded to 300000 and give 5, not 4. The cap
    // of 1e9 keeps the conversion within the range of int.
    const int idle = milliseconds > 0 ? static_cast<int>(std::min(milliseconds / 60000.0, 1e9)) : 0;
    int brb = 0;
    int na = 0;
    if (FPreferences != nullptr)
    {
        const TPresenceViewPreferences& section = FPreferences->PresenceView();
        brb = section.BeRightBackTimeoutActive ? section.BeRightBackTimeout : 0;
        na = section.NotAvailableTimeoutActive ? section.NotAvailableTimeout : 0;
    }
    int threshold = 0;
    if (brb > 0 && na > 0)
        threshold = std::min(brb, na);
    else
        threshold = brb > 0 ? brb : na;
    // The smaller active timeout decides whether the user counts as present. With both timeouts
    // off the threshold is 0, no idle time is below it, and the check ends at the next test.
    if (idle < threshold)
    {
        RaiseUserEvent(pte_CheckUserActivity);
        return;
    }
    if (threshold == 0 || FMode == nullptr || !FMode->IsRoleAllowed(urUser))
        return;
    // The Not Available timeout runs on from the Be Right Back one: with 5 and 10 minutes, Be
    // Right Back comes at 5 and Not Available at 15. If Be Right Back is off, brb is 0 and Not
    // Available comes at 10. This test comes first so that an Available user already idle for 15
    // minutes goes straight to Not Available; the changed presence then fails the test below.
    if (na > 0 && idle >= brb + na && (FUserPresence == Client_Avaliable || FUserPresence == Client_BeRightBack))
        RaiseUserEvent(pte_NotAvailableByTimeout);
    if (brb > 0 && idle >= brb && FUserPresence == Client_Avaliable)
        RaiseUserEvent(pte_BeRightBackByTimeout);
}
