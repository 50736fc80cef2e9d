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

private:
    int32_t FUserPresence = 0;  // Client_Presence
    int32_t FAgentPresence = 0; // Client_Presence
    TGroupId FAgentPresenceGroup;
};
