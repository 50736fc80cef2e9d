#pragma once

// For unit tests: a logged-on connection over the fake client interface,
// the own presence wired to a real user mode, real preferences and the
// call-back state, fake sessions, timers and clock. Header only.

#include "AgentCallback.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "PresenceMonitor.h"
#include "testing/PresenceTestSupport.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserMode.h"
#include "UserPreferences.h"
#include "UserPresence.h"

#include "IPC_ClientLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class TPresenceRecordingOutput final : public IUINotificationOutput
{
public:
    std::vector<uint32_t> Ids;
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Ids.push_back(id); }
    int Count(uint32_t id) const
    {
        return static_cast<int>(std::count(Ids.begin(), Ids.end(), id));
    }
};

inline TGroupId PresenceTestGroup(int id)
{
    return IdOfDbId(DB_ID{1, id});
}

class TPresenceFixture : public ::testing::Test
{
protected:
    static constexpr int OperatorGroup = 5;
    static constexpr int AcdGroup = 6;
    static constexpr int SecondAcdGroup = 7;

    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        ResetPresenceMonitor();
        FPreviousConnectionLibrary = SetConnectionLibrary(&FConnectionLibrary);
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousCalls = SetCallsServices(&FCalls);
        FPreviousSource = SetActivitySource(&FSource);
        FPreviousClock = SetPresenceMonitorClock([this] { return FNow; });
        TClientConnection& connection = TClientConnection::Instance();
        connection.SetInterfaceStub(&FStub);
        int32_t code = 1;
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
        FStub.ProfilesAnswer.succeeded = true;
        FStub.ServicesAnswer.succeeded = true;
        FPresence = std::make_unique<TUserPresence>();
        FMode = std::make_unique<TUserMode>();
        FMode->SetPreferences(&FPreferences);
        FMode->SetPresence(FPresence.get());
        FCallbacks.SetPresence(FPresence.get());
        FCallbacks.SetUserMode(FMode.get());
        FPresence->SetUserMode(FMode.get());
        FPresence->SetPreferences(&FPreferences);
        FPresence->SetCallbackState(&FCallbacks);
        // No idle timeouts and no wrap-up unless a test sets them.
        FPreferences.PresenceView().BeRightBackTimeoutActive = false;
        FPreferences.PresenceView().NotAvailableTimeoutActive = false;
        FPreferences.PresenceView().UserWrapUpTime = 0;
        FPreferences.AgentOperator().ACDWrapUpTime = 0;
        FPreferences.AgentOperator().UserIsNAWhenBusyAsAgentOperator = false;
        FPreferences.AgentOperator().NotAvailableOnUserPresences = 0;
    }
    void TearDown() override
    {
        FCalls.Sessions.Clear();
        FMode->SetPresence(nullptr);
        FPresence.reset();
        FMode.reset();
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
        SetPresenceMonitorClock(std::move(FPreviousClock));
        SetActivitySource(FPreviousSource);
        SetCallsServices(FPreviousCalls);
        SetUINotificationOutput(FPreviousOutput);
        SetConnectionLibrary(FPreviousConnectionLibrary);
    }

    // The profiles (the user role when user; the operator group 5 and the
    // ACD groups 6 and 7 when agent, all three active), the group update
    // and the own presence's log-on step.
    void LogOn(bool user, bool agent)
    {
        t_user_profiles& p = FStub.ProfilesAnswer;
        p.UserProfile.HasProfile = user;
        std::strcpy(p.UserProfile.ProfileName, "Staff");
        p.OperatorProfile.HasProfile = agent;
        std::strcpy(p.OperatorProfile.ProfileName, "Agents");
        p.len = 0;
        FStub.ServicesAnswer.len = 0;
        if (agent)
        {
            for (const auto& [id, type] :
                 {std::pair{OperatorGroup, stOperator}, std::pair{AcdGroup, stACD},
                  std::pair{SecondAcdGroup, stACD}})
            {
                t_user_service& service = p.list[p.len++];
                service.service_id = DB_ID{1, id};
                service.service_type = type;
                std::snprintf(service.display, sizeof(service.display), "Group %d", id);
                FStub.ServicesAnswer.list[FStub.ServicesAnswer.len++] = {DB_ID{1, id}, type, 1u};
            }
        }
        ASSERT_EQ(FMode->UpdateProfiles(), STEP_DONE);
        FMode->SetRoleSelected(urUser, user);
        FMode->SetRoleSelected(urOperatorAgent, agent);
        FMode->UpdateActiveGroups();
        FPresence->AfterSuccessLogin(*FMode);
    }

    TUserPresence& Presence() { return *FPresence; }
    TPresenceTransitions& Machines() { return FPresence->Transitions(); }
    TFakePresenceTimer& Timer(int machine)
    {
        return *FTimers.Timers.at(static_cast<size_t>(machine));
    }
    void AdvanceMinutes(double minutes) { FNow += minutes / (24.0 * 60.0); }
    void AdvanceAndCheck(double minutes)
    {
        AdvanceMinutes(minutes);
        FPresence->CheckUserActivity();
    }
    void Connect(int group) { FCalls.Sessions.Connect(*FPresence, GroupOf(group)); }
    void Disconnect(int group) { FCalls.Sessions.Disconnect(*FPresence, GroupOf(group)); }
    static TGroupId GroupOf(int group)
    {
        return group == 0 ? GetNullGroupId() : PresenceTestGroup(group);
    }
    std::vector<std::string> PresenceLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : FLibrary.DebugLines)
            if (line.rfind("presence/2/", 0) == 0)
                lines.push_back(line.substr(11));
        return lines;
    }
    void ClearRecords()
    {
        FLibrary.DebugLines.clear();
        FOutput.Ids.clear();
        FStub.UserPresenceRequests.clear();
        FStub.AgentPresenceRequests.clear();
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    TClientInterfaceFake FStub;
    TPresenceRecordingOutput FOutput;
    TFakePresenceCalls FCalls;
    TFakeActivitySource FSource;
    TFakePresenceTimers FTimers;
    TUserPreferences FPreferences;
    TAgentCallbackState FCallbacks;
    std::unique_ptr<TUserPresence> FPresence;
    std::unique_ptr<TUserMode> FMode;
    TDateTime FNow = 46000.0;
    IConnectionLibrary* FPreviousConnectionLibrary = nullptr;
    IUINotificationOutput* FPreviousOutput = nullptr;
    ICallsServices* FPreviousCalls = nullptr;
    IActivitySource* FPreviousSource = nullptr;
    TPresenceClock FPreviousClock;
};
