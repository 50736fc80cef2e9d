#pragma once

// TUserMode: the roles the user's profiles allow (user, operator/agent,
// administrator), the ones chosen at log-on, the groups of the operator
// profile and which of them are active.
//
// Incomplete: this holds what the log-on sequence asks of it (profiles,
// roles at log-on, applying roles and modes) and a receiver entry point for
// the PBX's group notifications that changes nothing yet. The group
// members, captions, active mode, change-role command and administrator
// program come with the windows that use them. User-interface thread only.

#include "QVTypes.h"
#include "QVUserGlobals.h"

#include <QString>
#include <QVector>

namespace IPC_Client2UI
{
struct CLNT_UI_ACDGroup_Notification;
}

enum TUserRole : int
{
    urUser = 0,
    urOperatorAgent = 1,
    urAdministrator = 2,
};

struct TUserGroup
{
    TGroupId Id;
    int ServiceType = 0;
    QString Name;
};

class TUserMode final
{
public:
    bool IsRoleAllowed(TUserRole role) const { return FAllowed[role]; }
    bool IsRoleFixed(TUserRole role) const { return FFixed[role]; }
    bool IsRoleActive(TUserRole role) const { return FActive[role]; }
    // Fewer fixed roles than allowed ones, the administrator role not
    // counted.
    bool HasRoleChoice() const;
    void SetRoleActive(TUserRole role, bool active) { FActive[role] = active; }

    int GroupCount() const { return FGroups.size(); }
    const TUserGroup& GetGroup(int index) const { return FGroups.at(index); }
    int ActiveGroupCount() const { return FActiveGroups.size(); }
    TGroupId ActiveGroup(int index) const { return FActiveGroups.at(index); }

    // The start of the after-log-on sequence: no groups, no cache.
    void ResetGroups();
    // GetUserProfile: 2 when the request failed, 1 when not succeeded.
    TStepResult UpdateProfiles();
    TStepResult GetRolesAtLogon();
    TStepResult ApplyRoles();
    // Logged-in services, subscription, SwitchToMode, active groups.
    TStepResult ApplyModes();
    void UpdateActiveGroups();

    // The receiver's ACD group notification.
    void OnGroupNotification(const IPC_Client2UI::CLNT_UI_ACDGroup_Notification& notification);
    // The PBX's user notification of kind 90.
    void ProfileChangedNotice();

private:
    bool FAllowed[3] = {false, false, false};
    bool FFixed[3] = {false, false, false};
    bool FActive[3] = {false, false, false};
    QString FNames[3];
    QVector<TUserGroup> FGroups;
    TGroupIdDynArray FActiveGroups;
};
