#pragma once

// TUserMode: the roles the user's profiles allow (user, operator/agent,
// administrator) and the ones chosen for this session (the container it
// derives from), the groups of the operator/agent profile with their
// members, the groups the user is logged in to at the PBX (the active
// groups) and the active mode: the user mode (null group) or one active
// group. It asks the PBX for the profiles after log-on, switches the PBX
// to the chosen roles, keeps the groups current from group notifications,
// reminds an agent to bind a device and starts the administrator program.
//
// Owned by the client state; user-interface thread only.

#include "QVTypes.h"
#include "QVUserGlobals.h"
#include "UserModeContainer.h"
#include "UserRoleGroupList.h"

#include <QString>

#include <cstdint>

namespace IPC_Client2UI
{
struct CLNT_UI_ACDGroup_Notification;
}
class TUserPreferences;
class TUserPresence;

enum TUserRole : int
{
    urUser = 0,
    urOperatorAgent = 1,
    urAdministrator = 2,
};

class TUserMode final : public TUserModeContainer
{
public:
    // Registers for KM_BIND_CHANGED (needs the singleton registry).
    TUserMode();
    ~TUserMode();
    TUserMode(const TUserMode&) = delete;
    TUserMode& operator=(const TUserMode&) = delete;

    // The default-mode preferences GetRolesAtLogon and ApplyRoles use, and
    // the own presence the group updates raise their events to (neither
    // owned; either may be null).
    void SetPreferences(TUserPreferences* preferences) { FPreferences = preferences; }
    void SetPresence(TUserPresence* presence) { FPresence = presence; }

    // ---- roles and captions ----
    // Fewer fixed roles than allowed ones, the administrator role not
    // counted.
    bool HasRoleChoice() const;
    QString RoleProfileCaption(int role) const;
    QString ModeCaption(const TGroupId& groupId) const;
    QString ModeName(const TGroupId& groupId) const;
    // GetRolesAtLogon took the stored default roles ("UseDefaultOnLogon"):
    // the log-on does not ask for them.
    bool RolesFromDefaults() const { return FRolesFromDefaults; }

    // ---- modes ----
    int ActiveGroupCount() const { return FActiveGroups.size(); }
    TGroupId ActiveGroup(int index) const { return FActiveGroups.at(index); }
    const TGroupIdDynArray& ActiveGroups() const { return FActiveGroups; }
    TGroupId ActiveModeGroup() const { return FActiveModeGroup; }
    bool IsModeActive(const TGroupId& groupId) const;
    bool IsUserMode() const;
    bool IsOperatorMode() const;
    bool IsAgentMode() const;
    bool IsOnlyMode(const TGroupId& groupId) const;
    // Null or an active group that differs from the current one (or the
    // force flag is set): logged and announced. Anything else is ignored.
    void SetActiveGroupId(const TGroupId& groupId);

    // ---- groups ----
    TGroupList& GroupList() { return FGroupList; }
    const TGroupList& GroupList() const { return FGroupList; }
    // KM_ACD_GROUP_CHANGED with the notification when it changed the groups.
    void OnGroupNotification(const IPC_Client2UI::CLNT_UI_ACDGroup_Notification& notification);

    // ---- life cycle and requests (step results) ----
    // The start of the after-log-on sequence: no groups, no cache.
    void ResetGroups();
    // GetUserProfile: 2 when the request failed, 1 when not succeeded.
    TStepResult UpdateProfiles();
    TStepResult GetRolesAtLogon();
    TStepResult ApplyRoles();
    // Logged-in services, subscription, SwitchToMode, SetAgentOMState in
    // chunks of 128, then the active groups and the administrator program.
    TStepResult ApplyModes();
    void UpdateActiveGroups();

    // The main window's change-role command.
    void ChangeRole();
    void BindReminder();
    // The PBX's user notification of kind 90.
    void ProfileChangedNotice();
    const QString& NoticeKey() const { return FNoticeKey; }
    // Only with the administrator role active; whether it started.
    bool StartAdminUI();

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TUserPreferences* FPreferences = nullptr;
    TUserPresence* FPresence = nullptr;
    QString FNoticeKey;
    bool FForce = true;
    bool FRolesFromDefaults = false;
    TGroupId FActiveModeGroup;
    TGroupList FGroupList;
    TGroupIdDynArray FActiveGroups;
};
