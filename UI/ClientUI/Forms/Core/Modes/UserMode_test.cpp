/*
 * Exercises TUserMode against a faked PBX client: which roles a profile allows or fixes, how roles
 * are chosen at log-on, and how they turn into group switching, notifications, popups and the
 * start of the administrator program. The fixture logs in as anna at pbx and routes the
 * process-wide hooks for the connection library, notifications and message dialogs to its own
 * fakes. A test typically fills the stub's profile and service answers, loads them with
 * UpdateProfiles or GetRolesAtLogon, acts on the mode, and then checks its state and what the
 * fakes collected.
 */
#include "UserMode.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "testing/FakePopupDesktop.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "Tools.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include "IPC_ClientLists.h"
#include "IPC_NotifyTypes.h"

#include "qvplatform/win_registry.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
// Keeps notification ids in order of arrival and drops parameters and debug text, so tests can
// count how often a notification was sent. Nothing is passed on to a receiver while this output is
// installed.
class TModeRecordingOutput final : public IUINotificationOutput
{
public:
    std::vector<uint32_t> Ids;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Ids.push_back(id); }
    int Count(uint32_t id) const { return static_cast<int>(std::count(Ids.begin(), Ids.end(), id)); }
};

// Using 1 as the first part throughout lets a test name a group by one small number; ModeGroup
// gives the matching client-side id.
DB_ID ModeDb(int id)
{
    return DB_ID{1, id};
}

TGroupId ModeGroup(int id)
{
    return IdOfDbId(ModeDb(id));
}

void AddService(t_user_profiles& profiles, int id, SystemServiceType type, const char* name)
{
    // Appends at len without a bounds check, so the caller resets len first and stays within the
    // capacity of the list.
    t_user_service& service = profiles.list[profiles.len++];
    service.service_id = ModeDb(id);
    service.service_type = type;
    // Copies at most size - 1 characters and zero-fills the rest of that range, so a shorter name
    // leaves nothing of one stored earlier in the same slot. The last byte is not written and must
    // already be zero to end a name of full length.
    std::strncpy(service.display, name, sizeof(service.display) - 1);
}

// Adds to the services the stub reports as logged in. Profiles does not reset this list, so
// entries accumulate within a test until the test changes len itself.
void LogIn(t_logged_in_services& services, int id, SystemServiceType type)
{
    services.list[services.len++] = {ModeDb(id), type, 1u};
}

class TUserModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        // The setters return the previous hook, which is kept for TearDown: the hooks outlive the
        // fixture and would otherwise point into a destroyed object.
        FPreviousConnectionLibrary = SetConnectionLibrary(&FConnectionLibrary);
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        // The runner reads FAnswer at the moment of the question, so a test can change the reply
        // between calls.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            FQuestions.push_back(text);
            return FAnswer;
        });
        TClientConnection& connection = TClientConnection::Instance();
        // Set before Open and Login, so that both run against the fake.
        connection.SetInterfaceStub(&FStub);
        int32_t code = 1;
        // A failed assertion leaves SetUp here with FMode still null. GoogleTest then skips the
        // test body but still calls TearDown, where resetting a null pointer does no harm.
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
        FStub.ProfilesAnswer.succeeded = true;
        FStub.ServicesAnswer.succeeded = true;
        // Makes the reported services follow the switching requests: groups that ApplyModes turns
        // on appear in the next services answer, which the expected active group counts depend on.
        FStub.ServicesFollowSwitch = true;
        FMode = std::make_unique<TUserMode>();
        // The mode works on this object through the pointer; FPreferences is declared before FMode
        // and so outlives it.
        FMode->SetPreferences(&FPreferences);
    }
    void TearDown() override
    {
        // The mode is destroyed while connection, stub and hooks are still there, and the
        // connection is closed while it still has its stub. The previous hooks come back last.
        FMode.reset();
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
        SetMessageDialogRunner(std::move(FPreviousRunner));
        SetUINotificationOutput(FPreviousOutput);
        SetConnectionLibrary(FPreviousConnectionLibrary);
    }

    // A user profile, and an operator/agent profile with these services.
    void Profiles(bool user, std::initializer_list<std::pair<int, SystemServiceType>> services, bool admin = false)
    {
        t_user_profiles& p = FStub.ProfilesAnswer;
        p.UserProfile.HasProfile = user;
        std::strcpy(p.UserProfile.ProfileName, "Staff");
        // The operator/agent profile exists exactly when services are given. Profile names are
        // filled in even where HasProfile is false.
        p.OperatorProfile.HasProfile = services.size() > 0;
        std::strcpy(p.OperatorProfile.ProfileName, "Agents");
        p.AdministratorProfile.HasProfile = admin;
        std::strcpy(p.AdministratorProfile.ProfileName, "Admins");
        // Starts the list anew, which lets the table tests call this once per case without
        // collecting old services.
        p.len = 0;
        for (const auto& service : services)
            AddService(p, service.first, service.second, ("Group " + std::to_string(service.first)).c_str());
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    TClientInterfaceFake FStub;
    TModeRecordingOutput FOutput;
    TUserPreferences FPreferences;
    std::unique_ptr<TUserMode> FMode;
    IConnectionLibrary* FPreviousConnectionLibrary = nullptr;
    IUINotificationOutput* FPreviousOutput = nullptr;
    TMessageDialogRunner FPreviousRunner;
    std::vector<QString> FQuestions;
    int FAnswer = mrOk;
};
} // namespace

TEST_F(TUserModeTest, AUserOnlyProfileAsksNothingAndIsTheOnlyMode)
{
    // No services and no administrator profile leave the user role as the sole possibility, so
    // there is nothing to ask.
    Profiles(true, {});
    EXPECT_EQ(FMode->GetRolesAtLogon(), STEP_DONE);
    EXPECT_FALSE(FMode->HasRoleChoice());
    EXPECT_TRUE(FMode->IsRoleActive(urUser));
    EXPECT_FALSE(FMode->IsRoleActive(urOperatorAgent));
    EXPECT_TRUE(FMode->IsUserMode());
    // The null group id stands for the user mode.
    EXPECT_TRUE(FMode->IsOnlyMode(GetNullGroupId()));
    EXPECT_TRUE(FQuestions.empty());
    // The user role is captioned with the login name, not with the profile name Staff.
    EXPECT_EQ(FMode->RoleProfileCaption(urUser), QStringLiteral("anna"));
}

TEST_F(TUserModeTest, AllHuntGroupServicesFixTheOperatorRole)
{
    // One service that is not a hunt group is enough to leave the role open: 5 and 6 as hunt
    // groups fix it, but turning 6 into an ACD group does not.
    const struct
    {
        std::initializer_list<std::pair<int, SystemServiceType>> Services;
        bool Fixed;
    } cases[] = {
        {{{5, stHuntGroup}, {6, stHuntGroup}}, true},
        {{{5, stHuntGroup}, {6, stACD}}, false},
        {{{5, stOperator}}, false},
    };
    for (const auto& each : cases)
    {
        Profiles(true, each.Services);
        ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
        EXPECT_EQ(FMode->IsRoleFixed(urOperatorAgent), each.Fixed);
        // A fixed role is active whether chosen or not.
        FMode->SetRoleSelected(urOperatorAgent, false);
        EXPECT_EQ(FMode->IsRoleActive(urOperatorAgent), each.Fixed);
        // The user profile makes the user role fixed as well, so once the operator/agent role is
        // fixed nothing is left to choose.
        EXPECT_EQ(FMode->HasRoleChoice(), !each.Fixed);
    }
    EXPECT_EQ(FMode->RoleProfileCaption(urOperatorAgent), QStringLiteral("Agents"));
    // HasProfile is false for the administrator in these cases; the caption is still built from
    // the profile name.
    EXPECT_EQ(FMode->RoleProfileCaption(urAdministrator), QStringLiteral("Administrator: Admins"));
}

TEST_F(TUserModeTest, ProfilesThatDoNotAllowUseAreRefused)
{
    // The reply to the refusal decides the result: OK gives STEP_CANCELLED, Cancel gives
    // STEP_FAILED.
    const struct
    {
        bool User, Admin;
        int Answer;
        TStepResult Expected;
        const char* Text;
    } cases[] = {
        {false, true, mrOk, STEP_CANCELLED, "Sorry, but you have Administrator rights only."},
        {false, true, mrCancel, STEP_FAILED, "Sorry, but you have Administrator rights only."},
        {false, false, mrOk, STEP_CANCELLED, "Unable to retrieve user profile information."},
    };
    for (const auto& each : cases)
    {
        FQuestions.clear();
        Profiles(each.User, {}, each.Admin);
        FAnswer = each.Answer;
        EXPECT_EQ(FMode->GetRolesAtLogon(), each.Expected);
        ASSERT_EQ(FQuestions.size(), 1u);
        EXPECT_TRUE(FQuestions[0].startsWith(QString::fromLatin1(each.Text))) << FQuestions[0].toStdString();
    }
    // A failed request: the message and 2.
    FQuestions.clear();
    // FAnswer is still mrOk from the last case, where it led to STEP_CANCELLED. STEP_FAILED
    // therefore comes from the failed request and not from the reply.
    FStub.Alive = false;
    EXPECT_EQ(FMode->GetRolesAtLogon(), STEP_FAILED);
    EXPECT_EQ(FQuestions, std::vector<QString>({QStringLiteral("Unable to retrieve user profile information.")}));
}

// 300 groups cannot come in one profile (16 at most): they are put in the
// list directly.
TEST_F(TUserModeTest, ThreeHundredGroupsAreAnnouncedIn128128And44Ids)
{
    // Group 5 comes from the profile and the loop adds 6 to 304, which is 299 more and makes 300.
    Profiles(true, {{5, stACD}});
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    for (int id = 6; id < 305; ++id)
        FMode->GroupList().AddOrUpdateGroup(ModeGroup(id), stACD, QStringLiteral("G%1").arg(id));
    ASSERT_EQ(FMode->GroupList().Count(), 300);
    FMode->SetRoleSelected(urUser, true);
    FMode->SetRoleSelected(urOperatorAgent, true);
    EXPECT_EQ(FMode->ApplyModes(), STEP_DONE);
    // Each entry is the id count of one request: 128 + 128 + 44 = 300, so the last, partly filled
    // block goes out too.
    EXPECT_EQ(FStub.AgentStateCounts, std::vector<ESL_UINT32>({128, 128, 44}));
}

TEST_F(TUserModeTest, ApplyModesSwitchesTheProfilesGroupsOnAndOthersOff)
{
    Profiles(true, {{5, stOperator}, {6, stACD}, {7, stHuntGroup}});
    LogIn(FStub.ServicesAnswer, 7, stHuntGroup);
    LogIn(FStub.ServicesAnswer, 9, stACD); // not in the profile
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    FMode->SetRoleSelected(urOperatorAgent, true);
    // ApplyRoles is expected to switch the groups, announce the role change once and store the
    // roles as log-on defaults.
    EXPECT_EQ(FMode->ApplyRoles(), STEP_DONE);
    // Wanted are 5, 6 and 7, logged in are 7 and 9. So 5 and 6 go on, 9 goes off, and 7 needs no
    // switching.
    EXPECT_EQ(FStub.LastGroupOnCount, 2u);
    EXPECT_EQ(FStub.LastGroupOffCount, 1u);
    EXPECT_EQ(FStub.AgentStateCounts, std::vector<ESL_UINT32>({2}));
    // The two groups just switched on, plus 7, which stayed on.
    ASSERT_EQ(FMode->ActiveGroupCount(), 3);
    EXPECT_TRUE(FMode->IsModeActive(ModeGroup(5)));
    EXPECT_FALSE(FMode->IsModeActive(ModeGroup(9)));
    EXPECT_EQ(FOutput.Count(KM_USER_ROLE_CHANGED), 1);
    // The next log-on reuses these roles.
    EXPECT_TRUE(FPreferences.DefaultUserMode().UseDefaultOnLogon);
    EXPECT_TRUE(FPreferences.DefaultUserMode().UserMode.IsRoleActive(urOperatorAgent));

    // Without the operator/agent role every logged-in service goes off.
    FMode->SetRoleSelected(urOperatorAgent, false);
    EXPECT_EQ(FMode->ApplyModes(), STEP_DONE);
    EXPECT_EQ(FStub.LastGroupOnCount, 0u);
    // These are 5, 6 and 7; group 9 went off in the first step.
    EXPECT_EQ(FStub.LastGroupOffCount, 3u);
    EXPECT_EQ(FMode->ActiveGroupCount(), 0);

    // A refusal of the PBX is 1, a failed request 2.
    FStub.SwitchAnswer = false;
    EXPECT_EQ(FMode->ApplyModes(), STEP_CANCELLED);
    // SwitchAnswer is still false, so this also shows that a failed request outranks a refusal.
    FStub.Alive = false;
    EXPECT_EQ(FMode->ApplyModes(), STEP_FAILED);
}

TEST_F(TUserModeTest, TheOperatorRoleWithoutGroupsIsRefused)
{
    Profiles(true, {{5, stOperator}});
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    // Emptying the list after the load leaves the role allowed while there is no group to switch
    // on.
    FMode->GroupList().ClearGroups();
    FMode->SetRoleSelected(urOperatorAgent, true);
    FAnswer = mrOk;
    EXPECT_EQ(FMode->ApplyRoles(), STEP_CANCELLED);
    ASSERT_EQ(FQuestions.size(), 1u);
    EXPECT_TRUE(FQuestions[0].contains(QStringLiteral("in the profile Agents.")));
    // The refusal has to come before any switching request is sent.
    EXPECT_EQ(FStub.SwitchCalls, 0);
}

TEST_F(TUserModeTest, AnActiveGroupSwitchedOffFallsBack)
{
    Profiles(true, {{5, stOperator}, {6, stACD}});
    LogIn(FStub.ServicesAnswer, 5, stOperator);
    LogIn(FStub.ServicesAnswer, 6, stACD);
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    FMode->SetRoleSelected(urOperatorAgent, true);
    // Takes over the services logged in at the PBX. This has to come before SetActiveGroupId,
    // which ignores a group that is not active.
    FMode->UpdateActiveGroups();
    FMode->SetActiveGroupId(ModeGroup(6));
    EXPECT_TRUE(FMode->IsAgentMode());
    EXPECT_FALSE(FMode->IsOperatorMode());
    EXPECT_EQ(FOutput.Count(KM_ACTIVE_USER_MODE_CHANGED), 1);

    // Group 6 is switched off at the PBX: back to the user mode.
    FStub.ServicesAnswer.len = 1;
    FMode->UpdateActiveGroups();
    EXPECT_TRUE(IsNullGroupId(FMode->ActiveModeGroup()));
    EXPECT_TRUE(FMode->IsUserMode());

    // Without the user role: the first active group.
    FMode->SetActiveGroupId(ModeGroup(5));
    FMode->SetRoleSelected(urUser, false);
    // Deselecting the role is not enough: a user profile would keep it fixed and therefore active,
    // so the profile has to go and be reloaded.
    FStub.ProfilesAnswer.UserProfile.HasProfile = false;
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    // Group 6 is appended as entry 1, copied over entry 0, and the list is cut to one entry. That
    // removes 5, the group the mode is on, and leaves 6 to fall back to.
    LogIn(FStub.ServicesAnswer, 6, stACD);
    FStub.ServicesAnswer.list[0] = FStub.ServicesAnswer.list[1];
    FStub.ServicesAnswer.len = 1; // only 6 now
    FMode->UpdateActiveGroups();
    EXPECT_TRUE(SameGroupId(FMode->ActiveModeGroup(), ModeGroup(6)));
}

TEST_F(TUserModeTest, SetActiveGroupIdOfAnInactiveGroupDoesNothing)
{
    Profiles(true, {{5, stOperator}, {6, stACD}});
    LogIn(FStub.ServicesAnswer, 5, stOperator);
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    FMode->UpdateActiveGroups();
    // Drops whatever the setup steps announced, so that an empty list afterwards proves the next
    // call was silent.
    FOutput.Ids.clear();
    FMode->SetActiveGroupId(ModeGroup(6));
    EXPECT_TRUE(IsNullGroupId(FMode->ActiveModeGroup()));
    EXPECT_TRUE(FOutput.Ids.empty());
    // The force flag announces the first change even to the same mode,
    // then only real changes.
    FMode->SetActiveGroupId(GetNullGroupId());
    FMode->SetActiveGroupId(GetNullGroupId());
    EXPECT_EQ(FOutput.Count(KM_ACTIVE_USER_MODE_CHANGED), 1);
    FMode->SetActiveGroupId(ModeGroup(5));
    EXPECT_EQ(FOutput.Count(KM_ACTIVE_USER_MODE_CHANGED), 2);
    // The line starts with the debug category and level, here user_role and 2, and the null group
    // id is printed as -1.
    EXPECT_TRUE(FLibrary.DebugLines.end() !=
                std::find(FLibrary.DebugLines.begin(), FLibrary.DebugLines.end(),
                          "user_role/2/SetActiveGroupId: " + GroupIdToStr(ModeGroup(5)).toStdString() + " (was -1)"));
}

TEST_F(TUserModeTest, UseDefaultOnLogonWithStoredRolesAsksNothingAndAppliesThem)
{
    Profiles(true, {{5, stOperator}}, true);
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    TDefaultUserModePreferences& defaults = FPreferences.DefaultUserMode();
    // Assign brings over what the profile allows and fixes; the two calls after it store the
    // operator/agent role as selected and the user role as not selected.
    defaults.UserMode.Assign(*FMode);
    defaults.UserMode.SetRoleSelected(urUser, false);
    defaults.UserMode.SetRoleSelected(urOperatorAgent, true);

    // Off: nothing is taken from the defaults, the dialog decides.
    defaults.UseDefaultOnLogon = false;
    EXPECT_EQ(FMode->GetRolesAtLogon(), STEP_DONE);
    EXPECT_FALSE(FMode->RolesFromDefaults());
    EXPECT_FALSE(FMode->IsRoleActive(urOperatorAgent));

    defaults.UseDefaultOnLogon = true;
    EXPECT_EQ(FMode->GetRolesAtLogon(), STEP_DONE);
    EXPECT_TRUE(FMode->RolesFromDefaults());
    EXPECT_TRUE(FMode->IsRoleActive(urOperatorAgent));
    EXPECT_TRUE(FMode->IsRoleActive(urUser)); // fixed
    // Allowed by the profile but not selected in the defaults, so it stays inactive.
    EXPECT_FALSE(FMode->IsRoleActive(urAdministrator));
    EXPECT_TRUE(FQuestions.empty());

    // Stored defaults with neither role active change nothing.
    TUserMode other;
    other.SetPreferences(&FPreferences);
    // The user role is fixed and would count as active even when deselected, so it has to be
    // disallowed to leave neither role active.
    defaults.UserMode.SetRoleAllowed(urUser, false);
    defaults.UserMode.SetRoleSelected(urOperatorAgent, false);
    EXPECT_EQ(other.GetRolesAtLogon(), STEP_DONE);
    EXPECT_FALSE(other.RolesFromDefaults());
}

TEST_F(TUserModeTest, GroupNotificationsAnnounceOnlyChangesOfKnownGroups)
{
    Profiles(true, {{5, stACD}});
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    // The notification's array points at this local, which therefore has to stay alive while the
    // notification is in use.
    DB_ID member = ModeDb(42);
    IPC_Client2UI::CLNT_UI_ACDGroup_Notification notification{};
    notification.GroupID = ModeDb(5);
    notification.Body.Type = URM_AddNewGroupMembers;
    notification.Body.AddNew() = IPC_Array<DB_ID>{1, &member};
    FMode->OnGroupNotification(notification);
    EXPECT_EQ(FOutput.Count(KM_ACD_GROUP_CHANGED), 1);
    // No member or cache entry is new this time, yet ApplyGroupNotification reports a change for
    // an add whose user list is not empty.
    FMode->OnGroupNotification(notification); // already a member, already cached
    EXPECT_EQ(FOutput.Count(KM_ACD_GROUP_CHANGED), 2); // a listed user counts
    // Group 77 is not in the list, so the same body must be ignored and the count stays at 2.
    notification.GroupID = ModeDb(77);
    FMode->OnGroupNotification(notification);
    EXPECT_EQ(FOutput.Count(KM_ACD_GROUP_CHANGED), 2);
    // Detaches the array from the local before both go out of scope.
    notification.Body.AddNew() = IPC_Array<DB_ID>{};
}

TEST_F(TUserModeTest, ProfileChangedNoticeShowsOnePopupWithOK)
{
    // Installed before InitUserNotification and kept until the popups have been destroyed at the
    // end of the test.
    TFakePopupDesktop desktop;
    TFakePopupDesktopScope scope(desktop);
    InitUserNotification();
    FMode->ProfileChangedNotice();
    EXPECT_TRUE(IsPopupNotificationShown(FMode->NoticeKey()));
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    ASSERT_EQ(notifier->PopupCount(), 1);
    EXPECT_EQ(notifier->GetPopup(0)->Text(),
              QStringLiteral("Your profile defining membership in Operator and ACD groups has been modified by an "
                             "Administrator. The changes will become effective the next time you log in."));
    // The popup's command is filed under the notice key, which is how the OK below finds it.
    EXPECT_EQ(NotificationCommandPool()->CountFor(FMode->NoticeKey()), 1);
    EXPECT_TRUE(NotificationCommandPool()->HandleCommand(FMode->NoticeKey(), QStringLiteral("OK")));
    FinalizeUserNotification();
    // No event loop runs here, so objects passed to deleteLater are destroyed by this call, while
    // the fake desktop still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace
{
// The administrator program's registration under the local-machine hive.
void RegisterAdminUI(const std::string* file)
{
    // The product version is part of the key, so a registration made by a different version does
    // not count.
    const std::string key = "Software\\Kovrin\\QVAdmin\\" + GetProductVersion().toStdString();
    if (file == nullptr)
    {
        // The result is not checked, because a key that does not exist is just as good here.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
        return;
    }
    HKEY handle = nullptr;
    // In a helper, a failed ASSERT returns from the helper alone; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating zero, as REG_SZ data expects.
    RegSetValueExA(handle, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(file->c_str()),
                   static_cast<DWORD>(file->size() + 1));
    RegCloseKey(handle);
}
} // namespace

TEST_F(TUserModeTest, StartAdminUIRunsTheRegisteredProgramWithoutThePassword)
{
    Profiles(true, {}, true);
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    // Not active: nothing happens.
    EXPECT_FALSE(FMode->StartAdminUI());
    EXPECT_TRUE(FQuestions.empty());
    FMode->SetRoleSelected(urAdministrator, true);

    namespace fs = std::filesystem;
    // QV_TEST_TMP must be set, since a path cannot be built from a null pointer. The folder is
    // emptied first so that an old report cannot end the wait below.
    const fs::path folder = fs::path(std::getenv("QV_TEST_TMP")) / "admin_ui";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path report = folder / "report";
    const std::string program = (folder / "qvadmin").string();
    {
        // The block closes the stream, so the script is complete and no longer open for writing
        // when it is started. It writes its arguments and then the line end to the report.
        std::ofstream script(program);
        script << "#!/bin/sh\n{ echo \"$@\"; echo end; } > '" << report.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    RegisterAdminUI(&program);
    EXPECT_TRUE(FMode->StartAdminUI());
    std::string text;
    // The program runs on its own after StartAdminUI returns, so the report is read up to 1000
    // times at 20 ms intervals, about 20 seconds. The end line shows that the arguments before it
    // have been written.
    for (int i = 0; i < 1000 && text.find("end\n") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(report);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Server and user name are passed on. The whole text is compared, so the password pw anywhere
    // in the arguments would fail the test.
    EXPECT_EQ(text, "u=pbx n=anna\nend\n");

    // A file that does not start: the system's reason.
    const std::string missing = (folder / "missing").string();
    RegisterAdminUI(&missing);
    EXPECT_FALSE(FMode->StartAdminUI());
    ASSERT_EQ(FQuestions.size(), 1u);
    EXPECT_TRUE(FQuestions[0].startsWith(QStringLiteral("Cannot start Administrator UI: "))) << FQuestions[0].toStdString();
    // More text than the prefix means that a reason follows; its wording depends on the system and
    // is not compared.
    EXPECT_GT(FQuestions[0].size(), QStringLiteral("Cannot start Administrator UI: ").size());

    // Not registered: an offer to install it, through the library.
    RegisterAdminUI(nullptr);
    FQuestions.clear();
    FAnswer = mrYes;
    // Yes accepts the offer, but the library then reports failure, so a second message follows and
    // the start still returns false.
    FConnectionLibrary.AdminUpdateResult = false;
    EXPECT_FALSE(FMode->StartAdminUI());
    EXPECT_EQ(FConnectionLibrary.AdminUpdates, 1);
    EXPECT_EQ(FQuestions,
              std::vector<QString>({QStringLiteral("Cannot locate Administrator UI of the current version. Do you "
                                                   "want to install it?"),
                                    QStringLiteral("Cannot install Administrator UI")}));
}

// No device is bound (the neutral binding state): an agent is reminded,
// also on every change of the binding; a user alone is not.
TEST_F(TUserModeTest, BindReminderRemindsAnAgentWithoutABoundDevice)
{
    TFakePopupDesktop desktop;
    TFakePopupDesktopScope scope(desktop);
    InitUserNotification();
    const QString reminder = QStringLiteral("In order to receive incoming calls, you must bind QVOR to a device.");
    // Counts popups by their text, so that unrelated ones do not disturb the result.
    const auto reminders = [&] {
        int count = 0;
        TQVORPopupNotifier* notifier = UserPopupNotifier();
        for (int i = 0; i < notifier->PopupCount(); ++i)
            count += notifier->GetPopup(i)->Text() == reminder ? 1 : 0;
        return count;
    };
    Profiles(true, {{5, stACD}});
    ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
    FMode->BindReminder();
    // The profile allows the operator/agent role, but it has not been selected yet.
    EXPECT_EQ(reminders(), 0);
    FMode->SetRoleSelected(urOperatorAgent, true);
    FMode->BindReminder();
    EXPECT_EQ(reminders(), 1);
    // The mode registered for the binding's changes.
    SetUINotificationOutput(nullptr);
    UI_Notification(KM_BIND_CHANGED);
    SetUINotificationOutput(&FOutput);
    EXPECT_EQ(reminders(), 2);
    FinalizeUserNotification();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TUserModeTest, ModeCaptionsOfTheUserModeAndOfUnknownServices)
{
    EXPECT_EQ(FMode->ModeCaption(GetNullGroupId()), QStringLiteral("anna"));
    // The user mode has a caption but no mode name.
    EXPECT_TRUE(FMode->ModeName(GetNullGroupId()).isEmpty());
    // The neutral services list knows no service.
    EXPECT_TRUE(FMode->ModeCaption(ModeGroup(5)).isEmpty());
    EXPECT_TRUE(FMode->ModeName(ModeGroup(5)).isEmpty());
}
