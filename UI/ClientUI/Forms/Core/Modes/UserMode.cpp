/*
 * Holds the roles and groups the user may work in and switches the PBX to the selected ones.
 * UpdateProfiles reads what is allowed into the roles and FGroupList. GetRolesAtLogon or the role
 * dialog settles the selection, ApplyRoles and ApplyModes turn it into group log-ins and log-outs,
 * and UpdateActiveGroups reads the outcome back into FActiveGroups. The profiles must therefore be
 * read before the modes are applied. FActiveModeGroup names the mode the user works in, with the
 * null id standing for user mode; SetActiveGroupId changes it and announces the change.
 */
#include "UserMode.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "NotificationCenter.h"
#include "Tools.h"
#include "UserModeOnLogonForm.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "UserPresence.h"

#include "IPC_ClientLists.h"
#include "IPC_NotifyTypes.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_process.h"
#include "qvplatform/win_registry.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace
{
// Only the first len entries of the fixed lists are valid.
template <size_t N> int ValidLength(int32_t len)
{
    // The PBX's count is not relied on: for a list of 4 entries, -1 gives 0 and 9 gives 4, so
    // loops stay inside the array.
    return std::clamp<int>(len, 0, static_cast<int>(N));
}

// A text that fills its whole field has no terminator, so the search for the end stops at the
// field's width.
QString UserModeFixedText(const char* text, size_t width)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, width)));
}

// The texts this module translates, in one context of the translation files.
struct TUserModeTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserMode)
};

// The profile-changed popup's only command.
class TProfileChangedOKCommand final : public TAbstractNotifyCommand
{
public:
    TProfileChangedOKCommand() : TAbstractNotifyCommand(TUserModeTexts::tr("OK")) {}
    bool Execute() override { return true; }
};

// The system's text for an error code of the platform.
QString SystemErrorText(DWORD code)
{
    // System texts end with a line break, which is trimmed off. A code without a text is shown as
    // its decimal number, so the message still says something.
    char buffer[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, sizeof(buffer), nullptr);
    return length > 0 ? QString::fromUtf8(buffer, static_cast<int>(length)).trimmed()
                      : QString::number(static_cast<qulonglong>(code));
}

// The administrator program's file under the local-machine hive, read
// only; false when the key is missing.
bool ReadAdminUIFile(QString& file)
{
    // The version is part of the key, so an administrator program installed for another version is
    // not found.
    const QByteArray key = (QStringLiteral("Software\\Kovrin\\QVAdmin\\") + GetProductVersion()).toUtf8();
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.constData(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    char value[4096] = {};
    // Leaves the last byte of the zeroed buffer untouched, because a registry string may be stored
    // without a terminator.
    DWORD size = sizeof(value) - 1;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExA(handle, "File", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(handle);
    // A key whose value is missing or not a string gives an empty file name but still true, so the
    // caller does not take it for a missing installation.
    file = status == ERROR_SUCCESS && type == REG_SZ ? QString::fromUtf8(value, static_cast<int>(qstrnlen(value, size)))
                                                     : QString();
    return true;
}
} // namespace

// The handler is bound to this object's address, so the object must stay where it is until the
// destructor has removed the same handler.
TUserMode::TUserMode() : FNoticeKey(NewNotificationKey())
{
    TSingleton::Create<TNotificationCenter>().AddObserver(KM_BIND_CHANGED,
                                                          NotificationHandler<&TUserMode::OnNotify>(this));
}

// Without the removal the notification centre would go on calling a destroyed object.
TUserMode::~TUserMode()
{
    TSingleton::Create<TNotificationCenter>().RemoveObserver(KM_BIND_CHANGED,
                                                             NotificationHandler<&TUserMode::OnNotify>(this));
}

void TUserMode::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_BIND_CHANGED)
        BindReminder();
}

// ---- roles and captions -----------------------------------------------------------

bool TUserMode::HasRoleChoice() const
{
    // A role counts as fixed only if it is also allowed, so the result is true when at least one
    // allowed role is left open. A fixed user role beside an open operator-agent role gives 1 < 2,
    // a choice; the user role alone gives 1 < 1, none.
    int allowed = 0, fixed = 0;
    for (int role = urUser; role <= urOperatorAgent; ++role)
    {
        allowed += IsRoleAllowed(role) ? 1 : 0;
        fixed += IsRoleAllowed(role) && IsRoleFixed(role) ? 1 : 0;
    }
    return fixed < allowed;
}

QString TUserMode::RoleProfileCaption(int role) const
{
    // The user role shows the login name instead of its profile's name, and a role that is neither
    // of the two named ones is treated as administrator.
    switch (role)
    {
    case urUser:
        return TClientConnection::Instance().LoginName();
    case urOperatorAgent:
        return RoleProfileName(urOperatorAgent);
    default:
        return FormatPopupText(TUserModeTexts::tr("Administrator: %s"), {RoleProfileName(urAdministrator)});
    }
}

// The name and type come from the call services, not from FGroupList, so a group unknown there has
// an empty caption. An ACD service named "Sales" gives "Agent: Sales"; a type other than operator
// or ACD shows the bare name.
QString TUserMode::ModeCaption(const TGroupId& groupId) const
{
    if (IsNullGroupId(groupId))
        return TClientConnection::Instance().LoginName();
    const TServiceInfoHolder* service = CallsServices().FindServiceById(groupId);
    if (service == nullptr)
        return QString();
    switch (service->ServiceType())
    {
    case stOperator:
        return FormatPopupText(TUserModeTexts::tr("Operator: %s"), {service->GetName()});
    case stACD:
        return FormatPopupText(TUserModeTexts::tr("Agent: %s"), {service->GetName()});
    default:
        return service->GetName();
    }
}

// Unlike ModeCaption, this gives no prefix and leaves user mode empty instead of showing the login
// name.
QString TUserMode::ModeName(const TGroupId& groupId) const
{
    if (IsNullGroupId(groupId))
        return QString();
    const TServiceInfoHolder* service = CallsServices().FindServiceById(groupId);
    return service != nullptr ? service->GetName() : QString();
}

// ---- modes ----------------------------------------------------------------------------

bool TUserMode::IsModeActive(const TGroupId& groupId) const
{
    // User mode is active when its role is selected; a group is active only if the last
    // UpdateActiveGroups found it logged in at the PBX.
    if (IsNullGroupId(groupId))
        return IsRoleActive(urUser);
    return ContainsId(FActiveGroups, groupId);
}

bool TUserMode::IsUserMode() const
{
    // The null id alone is not enough, because it is also what UpdateActiveGroups falls back to
    // when no group is logged in.
    return IsNullGroupId(FActiveModeGroup) && IsRoleAllowed(urUser);
}

bool TUserMode::IsOperatorMode() const
{
    // The starting value has no effect for an unknown group, because the lookup's false ends the
    // condition before the kind is compared.
    TGroupKind kind = gkOperator;
    return !IsUserMode() && FGroupList.GetGroupKind(FActiveModeGroup, kind) && kind == gkOperator;
}

bool TUserMode::IsAgentMode() const
{
    TGroupKind kind = gkOperator;
    return !IsUserMode() && FGroupList.GetGroupKind(FActiveModeGroup, kind) && kind == gkACDAgent;
}

// User mode stands alone while the operator-agent role is off. A group stands alone when the
// profile offers just one and the user role is off; the groups offered are counted here, not those
// logged in.
bool TUserMode::IsOnlyMode(const TGroupId& groupId) const
{
    if (IsNullGroupId(groupId))
        return !IsRoleActive(urOperatorAgent);
    return FGroupList.Count() == 1 && !IsRoleActive(urUser);
}

// A group that is not logged in is ignored, so FActiveGroups has to be up to date before this is
// called. The null id is accepted at any time. Choosing the current mode again does nothing unless
// FForce is set.
void TUserMode::SetActiveGroupId(const TGroupId& groupId)
{
    if (!IsNullGroupId(groupId) && !ContainsId(FActiveGroups, groupId))
        return;
    if (SameGroupId(groupId, FActiveModeGroup) && !FForce)
        return;
    DebugPrint(QStringLiteral("user_role"), 2,
               QStringLiteral("SetActiveGroupId: %1 (was %2)").arg(GroupIdToStr(groupId), GroupIdToStr(FActiveModeGroup)));
    // The force applies to one change only. It is cleared and the new group stored before the
    // announcement, so receivers already find the new mode.
    FForce = false;
    FActiveModeGroup = groupId;
    UI_Notification(KM_ACTIVE_USER_MODE_CHANGED);
}

// ---- groups ----------------------------------------------------------------------------

void TUserMode::OnGroupNotification(const IPC_Client2UI::CLNT_UI_ACDGroup_Notification& notification)
{
    // The notification travels by address, so the pointer is good only as long as the caller's
    // object lives.
    if (FGroupList.ApplyGroupNotification(notification.GroupID, notification.Body))
        UI_Notification(KM_ACD_GROUP_CHANGED, 0, reinterpret_cast<LPARAM>(&notification));
}

// ---- life cycle and requests ---------------------------------------------------------

void TUserMode::ResetGroups()
{
    FGroupList.ClearAll();
}

// Both early returns come before the first change, so a failed request leaves the roles and groups
// as they were.
TStepResult TUserMode::UpdateProfiles()
{
    t_user_profiles profiles{};
    if (!TClientConnection::Instance().GetUserProfile(profiles))
        return STEP_FAILED;
    if (!profiles.succeeded)
        return STEP_CANCELLED;
    const auto name = [](const t_user_profile& profile) {
        return UserModeFixedText(profile.ProfileName, sizeof(profile.ProfileName));
    };
    SetRoleAllowed(urUser, profiles.UserProfile.HasProfile);
    SetRoleFixed(urUser, true);
    SetRoleProfileName(urUser, name(profiles.UserProfile));

    const int count = ValidLength<std::size(decltype(profiles.list){})>(profiles.len);
    // Starts as false for an empty list, which would otherwise pass as consisting of hunt groups
    // only. A single service of another type makes it false and leaves the operator-agent role
    // open to choice.
    bool onlyHuntGroups = count > 0;
    for (int index = 0; index < count; ++index)
        onlyHuntGroups = onlyHuntGroups && profiles.list[index].service_type == stHuntGroup;
    SetRoleAllowed(urOperatorAgent, profiles.OperatorProfile.HasProfile);
    SetRoleFixed(urOperatorAgent, onlyHuntGroups);
    SetRoleProfileName(urOperatorAgent, name(profiles.OperatorProfile));

    SetRoleAllowed(urAdministrator, profiles.AdministratorProfile.HasProfile);
    SetRoleFixed(urAdministrator, false);
    SetRoleProfileName(urAdministrator, name(profiles.AdministratorProfile));

    // The list is rebuilt rather than merged, so groups no longer in the profile disappear.
    FGroupList.ClearGroups();
    for (int index = 0; index < count; ++index)
    {
        const t_user_service& service = profiles.list[index];
        FGroupList.AddOrUpdateGroup(IdOfDbId(service.service_id), service.service_type,
                                    UserModeFixedText(service.display, sizeof(service.display)));
    }
    FGroupList.SortByName();
    return STEP_DONE;
}

// STEP_DONE does not mean that the roles are settled. They are when just one is possible or when
// stored ones were taken over, and FRolesFromDefaults marks the second case; otherwise the choice
// is still open.
TStepResult TUserMode::GetRolesAtLogon()
{
    FRolesFromDefaults = false;
    const TStepResult profiles = UpdateProfiles();
    if (profiles != STEP_DONE)
    {
        ShowError(TUserModeTexts::tr("Unable to retrieve user profile information."));
        return profiles;
    }
    auto refuse = [](const QString& text) { return ShowError(text) == 2 ? STEP_FAILED : STEP_CANCELLED; };
    const bool user = IsRoleAllowed(urUser);
    const bool agent = IsRoleAllowed(urOperatorAgent);
    const bool administrator = IsRoleAllowed(urAdministrator);
    if (administrator && !user && !agent)
        return refuse(
            TUserModeTexts::tr("Sorry, but you have Administrator rights only.\r\n\r\nYou are not allowed to use QVOR User"));
    if (!user && !agent)
        return refuse(TUserModeTexts::tr("Unable to retrieve user profile information."));
    // True when exactly one of user and operator-agent is allowed and administrator is not. With
    // user alone, the loop selects it and deselects the other roles; with both, or with
    // administrator added, the user has something to choose.
    if (user != agent && !administrator)
    {
        // Nothing to ask.
        for (int role = urUser; role <= urAdministrator; ++role)
            SetRoleSelected(role, IsRoleAllowed(role));
        return STEP_DONE;
    }
    if (FPreferences != nullptr && FPreferences->DefaultUserMode().UseDefaultOnLogon)
    {
        const TUserModeContainer& stored = FPreferences->DefaultUserMode().UserMode;
        // Stored roles without user or operator-agent, such as administrator alone, would give no
        // mode to work in, so they are passed over and the flag stays false.
        if (!stored.IsRoleActive(urUser) && !stored.IsRoleActive(urOperatorAgent))
            return STEP_DONE;
        Assign(stored);
        FRolesFromDefaults = true;
    }
    return STEP_DONE;
}

TStepResult TUserMode::ApplyRoles()
{
    // Tested before any request goes out, so a profile without groups leaves the PBX's state
    // untouched.
    if (IsRoleActive(urOperatorAgent) && FGroupList.Count() == 0)
    {
        const int answer = ShowError(
            FormatPopupText(TUserModeTexts::tr("Sorry, but there are no ACD Groups or Operators in the profile %s.\r\n\r\n"
                                       "Please contact your System Administrator."),
                            {RoleProfileName(urOperatorAgent)}));
        return answer == 1 ? STEP_CANCELLED : STEP_FAILED;
    }
    const TStepResult result = ApplyModes();
    if (FPreferences != nullptr)
    {
        // The next log-on reuses these roles unless the user changes the
        // preference.
        FPreferences->DefaultUserMode().UseDefaultOnLogon = true;
        FPreferences->DefaultUserMode().UserMode.Assign(*this);
    }
    return result;
}

// Compares what the PBX has logged in with what the selected roles call for and sends only the
// difference. If A and B are logged in and the profile offers B and C, the operator-agent role
// switches A off and C on and leaves B alone. Without that role A and B both go off and nothing
// goes on.
TStepResult TUserMode::ApplyModes()
{
    TClientConnection& connection = TClientConnection::Instance();
    t_logged_in_services services{};
    if (!connection.GetLoggedInServices(services))
        return STEP_FAILED;
    if (!services.succeeded)
        return STEP_CANCELLED;
    const int loggedIn = ValidLength<std::size(decltype(services.list){})>(services.len);
    const bool agent = IsRoleActive(urOperatorAgent);
    std::vector<t_switch_to_mode_group> on, off;
    for (int index = 0; index < loggedIn; ++index)
    {
        const t_logged_in_service& service = services.list[index];
        if (!agent || FGroupList.FindGroup(IdOfDbId(service.service_id)) == nullptr)
            off.push_back({service.service_type, service.service_id});
    }
    if (agent)
        for (int index = 0; index < FGroupList.Count(); ++index)
        {
            const TGroupDescription& group = FGroupList.GetGroup(index);
            bool isLoggedIn = false;
            for (int s = 0; s < loggedIn && !isLoggedIn; ++s)
                isLoggedIn = SameGroupId(IdOfDbId(services.list[s].service_id), group.Id());
            if (!isLoggedIn)
                on.push_back({static_cast<SystemServiceType>(group.ServiceType()), DbIdOfId(group.Id())});
        }
    if (IsRoleActive(urUser))
    {
        // The subscription comes before the switch, so if it is refused no mode has been changed
        // yet.
        bool subscribed = false;
        if (!connection.SubscribeToUserNotification(subscribed))
            return STEP_FAILED;
        if (!subscribed)
            return STEP_CANCELLED;
    }
    t_switch_to_mode mode{};
    mode.AsUser = IsRoleActive(urUser);
    mode.GroupOn.count = static_cast<ESL_UINT32>(on.size());
    // The request borrows the vectors' storage, so neither may be changed or destroyed before
    // SwitchToMode has returned. An empty vector is passed as null because its data pointer need
    // not be.
    mode.GroupOn.items = on.empty() ? nullptr : on.data();
    mode.GroupOff.count = static_cast<ESL_UINT32>(off.size());
    mode.GroupOff.items = off.empty() ? nullptr : off.data();
    bool switched = false;
    if (!connection.SwitchToMode(mode, switched))
        return STEP_FAILED;
    if (!switched)
        return STEP_CANCELLED;
    if (!on.empty())
    {
        TGroupIdDynArray ids;
        for (const t_switch_to_mode_group& group : on)
            ids.push_back(IdOfDbId(group.GroupId));
        // Only the groups just switched on are sent, in pieces no larger than the limit; mid()
        // makes the last one shorter. With a limit of 10, 25 ids would go out as 10, 10 and 5.
        for (int first = 0; first < ids.size(); first += TClientConnection::MaxActiveGroupIdsPerRequest)
            if (!connection.SendActiveGroupIds(ids.mid(first, TClientConnection::MaxActiveGroupIdsPerRequest)))
                return STEP_FAILED;
    }
    // The PBX is asked again instead of assuming that every group was switched as requested.
    UpdateActiveGroups();
    // The result is not used: an administrator program that does not start does not undo a
    // completed switch.
    StartAdminUI();
    return STEP_DONE;
}

// If the query fails, the earlier FActiveGroups stays in force, and the notices and presence
// events below are still raised from it.
void TUserMode::UpdateActiveGroups()
{
    t_logged_in_services services{};
    if (TClientConnection::Instance().GetLoggedInServices(services) && services.succeeded)
    {
        FActiveGroups.clear();
        const int count = ValidLength<std::size(decltype(services.list){})>(services.len);
        for (int index = 0; index < count; ++index)
            FActiveGroups.push_back(IdOfDbId(services.list[index].service_id));
    }
    // Raised before the mode is corrected below, so at this moment FActiveModeGroup can still name
    // a group that has been logged out.
    UI_Notification(KM_USER_ROLE_CHANGED);
    // Runs only if the mode in use has gone. User mode is preferred when its role is selected;
    // otherwise the first logged-in group takes over. If the mode was A and only B is logged in
    // with the user role off, the mode becomes B.
    if (!IsModeActive(FActiveModeGroup))
    {
        if (IsRoleActive(urUser) || FActiveGroups.isEmpty())
            SetActiveGroupId(GetNullGroupId());
        else
            SetActiveGroupId(FActiveGroups.first());
    }
    if (FPresence != nullptr)
    {
        // The user's own log-in is raised first, then a log-out for each offered group that is not
        // logged in, then a log-in for each active one.
        FPresence->RaiseEvent(pte_Login);
        for (int index = 0; index < FGroupList.Count(); ++index)
        {
            const TGroupId id = FGroupList.GetGroup(index).Id();
            if (!ContainsId(FActiveGroups, id))
                FPresence->RaiseEvent(id, pte_Logout);
        }
        for (const TGroupId& id : FActiveGroups)
            FPresence->RaiseEvent(id, pte_Login);
    }
}

// The profiles are read again first, so the dialog works on current roles and groups. A failed
// reading or a cancelled dialog ends here without a request to switch modes.
void TUserMode::ChangeRole()
{
    if (UpdateProfiles() != STEP_DONE)
        return;
    if (TUserModeOnLogonForm::ShowRoleDialog(*this) != STEP_DONE)
        return;
    ApplyRoles();
    BindReminder();
}

void TUserMode::BindReminder()
{
    IBoundState& bound = CallsServices().BoundState();
    // Only operators and agents are reminded, and only without a bound device. The test sits here
    // so that OnNotify and ChangeRole can call this without checking first.
    if (!bound.IsBound() && IsRoleActive(urOperatorAgent))
        bound.ShowReminder(TUserModeTexts::tr("In order to receive incoming calls, you must bind QVOR to a device."));
}

void TUserMode::ProfileChangedNotice()
{
    TNotifyCommands commands;
    commands.push_back(std::make_unique<TProfileChangedOKCommand>());
    // The same key, made once in the constructor, goes with each of these notices. The commands
    // are uniquely owned, so the list has to be moved.
    ShowPopupNotification(
        TUserModeTexts::tr("Your profile defining membership in Operator and ACD groups has been modified by an "
                   "Administrator. The changes will become effective the next time you log in."),
        FNoticeKey, std::move(commands), PopupSoundNone, 0, nullptr);
}

// True means that the process was started; a user without the administrator role gets false
// without a message.
bool TUserMode::StartAdminUI()
{
    if (!IsRoleActive(urAdministrator))
        return false;
    QString file;
    if (!ReadAdminUIFile(file))
    {
        // The installation is requested only after a yes, and the error box appears only if that
        // request fails. The result is false either way, because the program is not started in
        // this call.
        if (AskConfirmation(TUserModeTexts::tr(
                "Cannot locate Administrator UI of the current version. Do you want to install it?")) == mrYes &&
            !TClientConnection::Instance().ForcedUpdateAdminUI())
            ShowError(TUserModeTexts::tr("Cannot install Administrator UI"));
        return false;
    }
    // The client program's own command-line items without the password,
    // which a command line would show to every user of the machine; each
    // is one word of the argument vector, which no shell reads.
    TClientConnection& connection = TClientConnection::Instance();
    // The byte arrays are named locals because the argument vector holds bare pointers into them;
    // temporaries would be gone before the process starts. For server "pbx" and user "anna" the
    // words are "u=pbx" and "n=anna", and the null pointer ends the vector.
    const QByteArray server = (QStringLiteral("u=") + connection.ServerAddress()).toUtf8();
    const QByteArray login = (QStringLiteral("n=") + connection.LoginName()).toUtf8();
    const char* const arguments[] = {server.constData(), login.constData(), nullptr};
    const QByteArray path = file.toUtf8();
    DWORD processId = 0;
    if (!QvStartProcessWithArguments(path.constData(), arguments, &processId))
    {
        ShowError(FormatPopupText(TUserModeTexts::tr("Cannot start Administrator UI: %s"), {SystemErrorText(GetLastError())}));
        return false;
    }
    return true;
}
