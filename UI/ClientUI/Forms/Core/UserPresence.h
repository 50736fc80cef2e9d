#pragma once

// TUserPresence: the user's own presence and the operator/agent presence,
// as shown and as sent to the PBX.
//
// Incomplete: this holds the two values, their log-on step and the entry
// point of the PBX's presence notification; the presence sets, the state
// machines and the manual choices come with the presence subsystem.
// User-interface thread only.

#include "QVTypes.h"

#include <cstdint>

class TUserMode;

// The events of the presence state machines, in their order.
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
};

class TUserPresence final
{
public:
    int32_t GetUserPresence() const { return FUserPresence; }
    int32_t GetAgentPresence() const { return FAgentPresence; }

    // Both values start at Appear Offline without effect, then become
    // Available (role active) or Logged Out and are sent; then
    // KM_USER_PRESENCE_CHANGED.
    void AfterSuccessLogin(const TUserMode& mode);
    // The PBX's user notification of kind 80: the stored values stay.
    void OnServerPresenceNotification();
    void NotifyPresenceChanged();

    // An event for the user machine, and one for the machine of a group.
    // The machines come with the presence subsystem: until then the events
    // change nothing.
    void RaiseEvent(TPresenceTransitionEvent event);
    void RaiseEvent(const TGroupId& groupId, TPresenceTransitionEvent event);

private:
    int32_t FUserPresence = 0;  // Client_Presence
    int32_t FAgentPresence = 0; // Client_Presence
    TGroupId FAgentPresenceGroup;
};
