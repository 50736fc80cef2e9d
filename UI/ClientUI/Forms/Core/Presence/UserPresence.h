#pragma once

// TUserPresence: the logged-on user's own presence (the user presence the
// PBX shows for the person) and the agent presence (one value for all the
// operator and ACD groups the user is active in). It is the one writer of
// both: every change is logged, sent to the PBX (one-way: the value changes
// even when the request cannot be sent) and announced with
// KM_USER_PRESENCE_CHANGED. It owns the presence state machines and runs
// the idle check that turns inactivity into Be Right Back and Not
// Available.
//
// Owned by the client state; user-interface thread only.

#include "ClientPresenceCommon.h"
#include "QVTypes.h"
#include "UserPresenceTransitions.h"

#include <cstdint>
#include <memory>

class TAgentCallbackState;
class TUserMode;
class TUserPreferences;

class TUserPresence final
{
public:
    // Registers for KM_LOGOUT and KM_CONNECTION_LOST (needs the singleton
    // registry).
    TUserPresence();
    ~TUserPresence();
    TUserPresence(const TUserPresence&) = delete;
    TUserPresence& operator=(const TUserPresence&) = delete;

    // What the machines and the idle check read (none owned; each may be
    // null: no groups and the user mode, default preferences, no call-back).
    void SetUserMode(TUserMode* mode) { FMode = mode; }
    void SetPreferences(TUserPreferences* preferences) { FPreferences = preferences; }
    void SetCallbackState(const TAgentCallbackState* state) { FCallbackState = state; }
    TUserMode* UserMode() const { return FMode; }
    TUserPreferences* Preferences() const { return FPreferences; }
    const TAgentCallbackState* CallbackState() const { return FCallbackState; }

    // ---- reading ----
    Client_Presence GetUserPresence() const { return FUserPresence; }
    Client_Presence GetAgentPresence() const { return FAgentPresence; }
    TGroupId AgentPresenceGroup() const { return FAgentPresenceGroup; }
    // The user presence in the user mode, else the agent presence.
    Client_Presence CurrentPresence() const;
    TClientPresenceSet AllowedPresences() const;
    TClientPresenceSet GlobalPresences() const;

    // ---- writing; results say whether the value changed ----
    bool AssignUserPresence(Client_Presence presence);
    bool AssignAgentPresence(Client_Presence presence);
    void UpdateUserPresence(Client_Presence presence);
    void UpdateAgentPresence(Client_Presence presence);
    // A manual choice always re-evaluates the machines, even unchanged.
    void ApplyManualUserPresence(Client_Presence presence);
    void ApplyManualAgentPresence(Client_Presence presence);
    // What the machines call: update, then announce.
    void SetUserPresence(Client_Presence presence);
    void SetAgentPresence(Client_Presence presence);
    // The presence menus and toolbar.
    void SetCurrentPresence(Client_Presence presence);
    // The "Global" entries: a presence outside GlobalPresences is an
    // assertion failure.
    void SetGlobalPresence(Client_Presence presence);
    void NotifyPresenceChanged();

    // ---- events ----
    void RaiseEvent(const TGroupId& groupId, TPresenceTransitionEvent event);
    // To the user machine (the null group).
    void RaiseUserEvent(TPresenceTransitionEvent event);
    void RaiseEvent(TPresenceTransitionEvent event) { RaiseUserEvent(event); }
    void BroadcastEvent(TPresenceTransitionEvent event);
    TPresenceTransitions& Transitions() const { return *FTransitions; }

    // ---- life cycle ----
    // Both values start at Appear Offline without effect, then become
    // Available (role active) or Logged Out, so both always go to the PBX.
    void AfterSuccessLogin(const TUserMode& mode);
    // The PBX's user notification of kind 80: the stored values stay.
    void OnServerPresenceNotification();
    // The idle check, once a second.
    void CheckUserActivity();

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void RaiseForActiveGroups(TPresenceTransitionEvent event);

    TUserMode* FMode = nullptr;
    TUserPreferences* FPreferences = nullptr;
    const TAgentCallbackState* FCallbackState = nullptr;
    Client_Presence FUserPresence = Client_AppearOffline;
    Client_Presence FAgentPresence = Client_AppearOffline;
    TGroupId FAgentPresenceGroup;
    std::unique_ptr<TPresenceTransitions> FTransitions;
};
