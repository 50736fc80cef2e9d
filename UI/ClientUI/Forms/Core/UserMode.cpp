#include "UserMode.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "MessageDialogs.h"

#include "IPC_ClientLists.h"
#include "IPC_NotifyTypes.h"

#include <QCoreApplication>

#include <vector>

namespace
{
TGroupId GroupIdOf(const DB_ID& id)
{
    TGroupId result;
    result.Lo = static_cast<uint32_t>(id.boxID);
    result.Hi = id.dbID;
    return result;
}

DB_ID DbIdOf(const TGroupId& id)
{
    DB_ID result{};
    result.boxID = static_cast<decltype(result.boxID)>(id.Lo);
    result.dbID = id.Hi;
    return result;
}

QString ProfileName(const t_user_profile& profile)
{
    return QString::fromUtf8(profile.ProfileName, static_cast<int>(qstrnlen(profile.ProfileName, sizeof(profile.ProfileName))));
}

QString Tr(const char* text)
{
    return QCoreApplication::translate("UserMode", text);
}
} // namespace

bool TUserMode::HasRoleChoice() const
{
    int allowed = 0, fixed = 0;
    for (int role = urUser; role <= urOperatorAgent; ++role)
    {
        allowed += FAllowed[role] ? 1 : 0;
        fixed += FAllowed[role] && FFixed[role] ? 1 : 0;
    }
    return fixed < allowed;
}

void TUserMode::ResetGroups()
{
    FGroups.clear();
}

TStepResult TUserMode::UpdateProfiles()
{
    t_user_profiles profiles{};
    if (!TClientConnection::Instance().GetUserProfile(profiles))
        return STEP_FAILED;
    if (!profiles.succeeded)
        return STEP_CANCELLED;
    FAllowed[urUser] = profiles.UserProfile.HasProfile;
    FFixed[urUser] = true;
    FNames[urUser] = ProfileName(profiles.UserProfile);
    bool onlyHuntGroups = profiles.len > 0;
    const int count = profiles.len < 0 ? 0 : (profiles.len > 16 ? 16 : profiles.len);
    for (int index = 0; index < count; ++index)
        onlyHuntGroups = onlyHuntGroups && profiles.list[index].service_type == stHuntGroup;
    FAllowed[urOperatorAgent] = profiles.OperatorProfile.HasProfile;
    FFixed[urOperatorAgent] = onlyHuntGroups;
    FNames[urOperatorAgent] = ProfileName(profiles.OperatorProfile);
    FAllowed[urAdministrator] = profiles.AdministratorProfile.HasProfile;
    FFixed[urAdministrator] = false;
    FNames[urAdministrator] = ProfileName(profiles.AdministratorProfile);
    FGroups.clear();
    for (int index = 0; index < count; ++index)
    {
        const t_user_service& service = profiles.list[index];
        const TGroupId id = GroupIdOf(service.service_id);
        const QString name = QString::fromUtf8(service.display, static_cast<int>(qstrnlen(service.display, sizeof(service.display))));
        auto existing = std::find_if(FGroups.begin(), FGroups.end(), [&](const TUserGroup& g) { return SameId(g.Id, id); });
        if (existing != FGroups.end())
        {
            existing->Name = name;
            existing->ServiceType = service.service_type;
        }
        else
            FGroups.push_back({id, service.service_type, name});
    }
    std::sort(FGroups.begin(), FGroups.end(),
              [](const TUserGroup& a, const TUserGroup& b) { return QString::localeAwareCompare(a.Name, b.Name) < 0; });
    return STEP_DONE;
}

TStepResult TUserMode::GetRolesAtLogon()
{
    const TStepResult profiles = UpdateProfiles();
    if (profiles != STEP_DONE)
    {
        ShowError(Tr("Unable to retrieve user profile information."));
        return profiles;
    }
    auto refuse = [](const QString& text) { return ShowError(text) == 2 ? STEP_FAILED : STEP_CANCELLED; };
    if (FAllowed[urAdministrator] && !FAllowed[urUser] && !FAllowed[urOperatorAgent])
        return refuse(Tr("Sorry, but you have Administrator rights only.\r\n\r\nYou are not allowed to use QVOR User"));
    if (!FAllowed[urUser] && !FAllowed[urOperatorAgent])
        return refuse(Tr("Unable to retrieve user profile information."));
    // The stored defaults of the preferences are not kept yet: every
    // allowed role is chosen.
    for (int role = urUser; role <= urAdministrator; ++role)
        FActive[role] = FAllowed[role];
    return STEP_DONE;
}

TStepResult TUserMode::ApplyRoles()
{
    if (FActive[urOperatorAgent] && FGroups.isEmpty())
    {
        const int answer = ShowError(
            FormatDialogText(Tr("Sorry, but there are no ACD Groups or Operators in the profile %s.\r\n\r\n"
                                "Please contact your System Administrator."),
                             FNames[urOperatorAgent]));
        return answer == 1 ? STEP_CANCELLED : STEP_FAILED;
    }
    return ApplyModes();
}

TStepResult TUserMode::ApplyModes()
{
    TClientConnection& connection = TClientConnection::Instance();
    t_logged_in_services services{};
    if (!connection.GetLoggedInServices(services))
        return STEP_FAILED;
    if (!services.succeeded)
        return STEP_CANCELLED;
    const int loggedIn = services.len < 0 ? 0 : (services.len > 16 ? 16 : services.len);
    std::vector<t_switch_to_mode_group> on, off;
    auto isLoggedIn = [&](const TGroupId& id) {
        for (int index = 0; index < loggedIn; ++index)
            if (SameId(GroupIdOf(services.list[index].service_id), id))
                return true;
        return false;
    };
    for (int index = 0; index < loggedIn; ++index)
    {
        const TGroupId id = GroupIdOf(services.list[index].service_id);
        const bool inProfile =
            std::any_of(FGroups.begin(), FGroups.end(), [&](const TUserGroup& g) { return SameId(g.Id, id); });
        if (!FActive[urOperatorAgent] || !inProfile)
            off.push_back({services.list[index].service_type, services.list[index].service_id});
    }
    if (FActive[urOperatorAgent])
        for (const TUserGroup& group : FGroups)
            if (!isLoggedIn(group.Id))
                on.push_back({static_cast<SystemServiceType>(group.ServiceType), DbIdOf(group.Id)});
    if (FActive[urUser])
    {
        bool subscribed = false;
        if (!connection.SubscribeToUserNotification(subscribed))
            return STEP_FAILED;
        if (!subscribed)
            return STEP_CANCELLED;
    }
    t_switch_to_mode mode{};
    mode.AsUser = FActive[urUser];
    mode.GroupOn.count = static_cast<ESL_UINT32>(on.size());
    mode.GroupOn.items = on.data();
    mode.GroupOff.count = static_cast<ESL_UINT32>(off.size());
    mode.GroupOff.items = off.data();
    bool switched = false;
    if (!connection.SwitchToMode(mode, switched))
        return STEP_FAILED;
    if (!switched)
        return STEP_CANCELLED;
    if (!on.empty())
    {
        TGroupIdDynArray ids;
        for (const t_switch_to_mode_group& group : on)
            ids.push_back(GroupIdOf(group.GroupId));
        for (int first = 0; first < ids.size(); first += TClientConnection::MaxActiveGroupIdsPerRequest)
            if (!connection.SendActiveGroupIds(ids.mid(first, TClientConnection::MaxActiveGroupIdsPerRequest)))
                return STEP_FAILED;
    }
    UpdateActiveGroups();
    return STEP_DONE;
}

void TUserMode::UpdateActiveGroups()
{
    t_logged_in_services services{};
    if (TClientConnection::Instance().GetLoggedInServices(services) && services.succeeded)
    {
        FActiveGroups.clear();
        const int count = services.len < 0 ? 0 : (services.len > 16 ? 16 : services.len);
        for (int index = 0; index < count; ++index)
            FActiveGroups.push_back(GroupIdOf(services.list[index].service_id));
    }
    UI_Notification(KM_USER_ROLE_CHANGED);
}

void TUserMode::OnGroupNotification(const IPC_Client2UI::CLNT_UI_ACDGroup_Notification&)
{
    // The group members are not kept yet, so nothing changes.
}

void TUserMode::ProfileChangedNotice()
{
    // The popup comes with the user notifications.
}
