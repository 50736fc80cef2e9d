/*
 * Drives the own-presence model through log-on, calls, idle minutes, manual choices and timer
 * ticks, and checks the resulting presences, the requests the stub recorded, the notifications and
 * the log lines. Tables of scenarios go through one runner, which logs on, plays the steps in
 * order and compares both presences after each step. The single tests look at what the tables
 * can't show: requests, announcements, timer intervals and the nesting of the state machines. The
 * preferences and the fake calls outlive a scenario, so the table loops end calls and log out
 * between two of them, and preferences are set before the log-on.
 */
#include "UserPresence.h"

#include "testing/PresenceTestFixture.h"

#include <QString>

#include <functional>

namespace
{
enum TStepKind
{
    skConnect,    // a call of the group (0: personal) connects
    skDisconnect, // and ends
    skIdle,       // minutes pass without activity, then the idle check
    skActivity,   // activity, then the idle check
    skChoose,     // the user chooses the presence in the current mode
    skUserTimer,  // the user machine's timer ticks
    skAgentTimer, // the agent machine's timer ticks
};

// One action and the two presences expected once it has returned. Kind decides how Argument is
// read: a group for the call steps, minutes for skIdle, a Client_Presence for skChoose; the
// activity and timer steps ignore it.
struct TStep
{
    TStepKind Kind;
    int Argument;
    Client_Presence User;
    Client_Presence Agent;
};

// User and Agent select the roles to log on with; a role left out is expected as Logged Out
// throughout the steps. Preferences may be null, and then the values already in the fixture apply.
struct TScenario
{
    const char* Name;
    bool User;
    bool Agent;
    std::function<void(TUserPreferences&)> Preferences;
    std::vector<TStep> Steps;
};

constexpr Client_Presence AV = Client_Avaliable;
constexpr Client_Presence NA = Client_NotAvaliable;
constexpr Client_Presence LO = Client_LoggedOut;

class TUserPresenceTest : public TPresenceFixture
{
protected:
    // Plays one scenario from log-on to its last step. It doesn't log out or drop calls at the
    // end, so a caller that runs several in a row must do that.
    void Run(const TScenario& scenario)
    {
        SCOPED_TRACE(scenario.Name);
        // A scenario written with nullptr holds an empty function, and calling that would throw.
        if (scenario.Preferences)
            scenario.Preferences(FPreferences);
        LogOn(scenario.User, scenario.Agent);
        // With the null group active the current mode is the user's own, so skChoose sets the user
        // presence and not the agent presence.
        FMode->SetActiveGroupId(GetNullGroupId());
        // Idle time counts from here, so the minutes of the first skIdle step are exact.
        MarkActivity();
        int index = 0;
        for (const TStep& step : scenario.Steps)
        {
            switch (step.Kind)
            {
            case skConnect:
                Connect(step.Argument);
                break;
            case skDisconnect:
                Disconnect(step.Argument);
                break;
            case skIdle:
                AdvanceAndCheck(step.Argument);
                break;
            case skActivity:
                MarkActivity();
                // Marking activity changes no presence by itself; it takes the check to bring an
                // idle user back.
                Presence().CheckUserActivity();
                break;
            case skChoose:
                Presence().SetCurrentPresence(static_cast<Client_Presence>(step.Argument));
                break;
            case skUserTimer:
                // The fixture numbers the timers by machine: 0 is the user machine's, 2 the agent
                // machine's. Ticking by hand ends a wrap-up without waiting for it.
                Timer(0).Tick();
                break;
            case skAgentTimer:
                Timer(2).Tick();
                break;
            }
            // A mismatch doesn't stop the scenario, so later steps may fail as a consequence; look
            // at the lowest step index first, counted from 0.
            EXPECT_EQ(Presence().GetUserPresence(), step.User) << "step " << index;
            EXPECT_EQ(Presence().GetAgentPresence(), step.Agent) << "step " << index;
            ++index;
        }
    }
};

// Sets both idle timeouts in minutes; zero or less switches one off. Timeouts(p, 0, 10) leaves Be
// Right Back inactive with 5 stored, and Not Available active at 10.
void Timeouts(TUserPreferences& preferences, int brb, int na)
{
    preferences.PresenceView().BeRightBackTimeoutActive = brb > 0;
    // The stored minutes stay positive even when the timeout is off, so the scenarios also prove
    // that the flag decides: with "NA 10 alone" the user is still Available after 9 minutes, past
    // the stored 5.
    preferences.PresenceView().BeRightBackTimeout = brb > 0 ? brb : 5;
    preferences.PresenceView().NotAvailableTimeoutActive = na > 0;
    preferences.PresenceView().NotAvailableTimeout = na > 0 ? na : 10;
}
} // namespace

TEST_F(TUserPresenceTest, LogOnSendsBothPresencesAndAnnounces)
{
    LogOn(true, true);
    EXPECT_EQ(Presence().GetUserPresence(), Client_Avaliable);
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Avaliable);
    // These two must stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(FStub.UserPresenceRequests.empty());
    ASSERT_FALSE(FStub.AgentPresenceRequests.empty());
    EXPECT_EQ(FStub.UserPresenceRequests.back(), Client_Avaliable);
    EXPECT_EQ(FStub.AgentPresenceRequests.back().presence, Client_Avaliable);
    EXPECT_GE(FOutput.Count(KM_USER_PRESENCE_CHANGED), 1);
    EXPECT_EQ(Machines().UserMachine().State(), ups_Avaliable);
    EXPECT_EQ(Machines().OperatorMachine().State(), ops_Avaliable);
    EXPECT_EQ(Machines().AgentMachine().State(), aps_Avaliable);

    // A role that is not active logs on as Logged Out, and that is sent too.
    FMode->SetRoleSelected(urOperatorAgent, false);
    ClearRecords();
    // A second log-on without a log-off between: the user presence is sent again although it was
    // already Available, and both presences share a single announcement.
    Presence().AfterSuccessLogin(*FMode);
    EXPECT_EQ(FStub.UserPresenceRequests, std::vector<Client_Presence>({Client_Avaliable}));
    ASSERT_EQ(FStub.AgentPresenceRequests.size(), 1u);
    EXPECT_EQ(FStub.AgentPresenceRequests.front().presence, Client_LoggedOut);
    EXPECT_EQ(FOutput.Count(KM_USER_PRESENCE_CHANGED), 1);
}

// Choosing the same presence again still runs the machines and notifies the user interface once,
// but makes no server request and logs no assignment.
TEST_F(TUserPresenceTest, ReChoosingTheCurrentPresenceReRaisesButSendsNothing)
{
    LogOn(true, false);
    ClearRecords();
    Presence().SetCurrentPresence(Client_Avaliable);
    EXPECT_TRUE(FStub.UserPresenceRequests.empty());
    EXPECT_TRUE(FStub.AgentPresenceRequests.empty());
    const std::vector<std::string> lines = PresenceLines();
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // The null group is logged as -1. The manual event in the next check is at depth 1 too, so it
    // is raised after the presence change has returned, not inside it.
    EXPECT_TRUE(has("(1) UPSM::OnTransitionEvent: pte_PresenceChange in ups_Avaliable (Group: -1)"));
    EXPECT_TRUE(has("(1) UPSM::OnTransitionEvent: pte_ManualUserPresenceChange in ups_Avaliable"));
    EXPECT_TRUE(has("(1) APSM::OnTransitionEvent: pte_ManualUserPresenceChange in aps_LoggedOut"));
    // rfind with position 0 can match at the start of the line alone, which makes it a test for
    // the prefix.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("assign_", 0) == 0; }));
    EXPECT_EQ(FOutput.Count(KM_USER_PRESENCE_CHANGED), 1);
}

TEST_F(TUserPresenceTest, ALostConnectionLogsBothOutAndAnnouncesTwice)
{
    // Both notifications must have the same effect. The second round logs on again from the
    // logged-out state the first one left.
    for (const uint32_t id : {KM_CONNECTION_LOST, KM_LOGOUT})
    {
        SCOPED_TRACE(id);
        LogOn(true, true);
        // With an agent group active, the user presence must still be logged out along with the
        // agent presence.
        FMode->SetActiveGroupId(PresenceTestGroup(AcdGroup));
        ClearRecords();
        UI_Notification(id);
        EXPECT_EQ(Presence().GetUserPresence(), Client_LoggedOut);
        EXPECT_EQ(Presence().GetAgentPresence(), Client_LoggedOut);
        EXPECT_EQ(FOutput.Count(KM_USER_PRESENCE_CHANGED), 2);
        EXPECT_EQ(FStub.UserPresenceRequests, std::vector<Client_Presence>({Client_LoggedOut}));
        ASSERT_EQ(FStub.AgentPresenceRequests.size(), 1u);
        EXPECT_EQ(Machines().UserMachine().State(), ups_LoggedOut);
        EXPECT_EQ(Machines().OperatorMachine().State(), ops_LoggedOut);
        EXPECT_EQ(Machines().AgentMachine().State(), aps_LoggedOut);
    }
}

TEST_F(TUserPresenceTest, AllowedPresencesFollowTheActiveMode)
{
    LogOn(true, true);
    EXPECT_EQ(Presence().AllowedPresences(), UserModePresences());
    FMode->SetActiveGroupId(PresenceTestGroup(AcdGroup));
    // The active group's kind selects the set: an ACD group allows these four, while the null
    // group before it gave the user mode's set.
    EXPECT_EQ(Presence().AllowedPresences(), TClientPresenceSet(PresenceBit(Client_Avaliable) |
                                                                PresenceBit(Client_NotAvaliable) |
                                                                PresenceBit(Client_WrapUp) | PresenceBit(Client_Active)));
    // In a group mode the current presence is the agent presence, not the user's.
    EXPECT_EQ(Presence().CurrentPresence(), Presence().GetAgentPresence());
    FMode->SetActiveGroupId(PresenceTestGroup(OperatorGroup));
    EXPECT_EQ(Presence().AllowedPresences(), OperatorModePresences());
    EXPECT_EQ(Presence().GlobalPresences(), GlobalPresences());
}

TEST_F(TUserPresenceTest, AGlobalPresenceOutsideTheSetIsAnAssertionFailure)
{
    LogOn(true, true);
    ClearRecords();
    // The check comes before anything is sent, so a refused presence leaves no request behind and
    // the model can be used further, as the next call shows.
    EXPECT_THROW(Presence().SetGlobalPresence(Client_AtLunch), EAssertionFailed);
    EXPECT_TRUE(FStub.UserPresenceRequests.empty());
    Presence().SetGlobalPresence(Client_NotAvaliable);
    EXPECT_EQ(Presence().GetUserPresence(), Client_NotAvaliable);
    EXPECT_EQ(Presence().GetAgentPresence(), Client_NotAvaliable);
}

TEST_F(TUserPresenceTest, IdleScenarios)
{
    // The Not Available timeout is added to the Be Right Back one when both are on: 4 + 1 = 5 idle
    // minutes give Be Right Back, 5 + 9 = 14 change nothing, and 15 = 5 + 10 give Not Available. A
    // single check after 15 minutes goes straight there. With Be Right Back off, 10 minutes are
    // enough. Idle time leaves the agent presence alone, and a presence chosen by hand, such as In
    // a Meeting, is not replaced.
    const TScenario scenarios[] = {
        {"BRB 5 and NA 10, step by step", true, false, [](auto& p) { Timeouts(p, 5, 10); },
         {{skIdle, 4, AV, LO}, {skIdle, 1, Client_BeRightBack, LO}, {skIdle, 9, Client_BeRightBack, LO},
          {skIdle, 1, NA, LO}, {skActivity, 0, AV, LO}}},
        {"BRB 5 and NA 10, fifteen minutes at once", true, false, [](auto& p) { Timeouts(p, 5, 10); },
         {{skIdle, 15, NA, LO}}},
        {"NA 10 alone", true, false, [](auto& p) { Timeouts(p, 0, 10); },
         {{skIdle, 9, AV, LO}, {skIdle, 1, NA, LO}}},
        {"no timeout", true, false, [](auto& p) { Timeouts(p, 0, 0); }, {{skIdle, 100000, AV, LO}}},
        {"no user role", false, true, [](auto& p) { Timeouts(p, 5, 10); },
         {{skIdle, 100, LO, AV}, {skIdle, 100, LO, AV}}},
        {"In a Meeting stays through calls and idle time", true, false, [](auto& p) { Timeouts(p, 5, 10); },
         {{skChoose, Client_InAMeeting, Client_InAMeeting, LO},
          {skConnect, 0, Client_InAMeeting, LO},
          {skDisconnect, 0, Client_InAMeeting, LO},
          {skIdle, 30, Client_InAMeeting, LO}}},
    };
    for (const TScenario& scenario : scenarios)
    {
        Run(scenario);
        // Preferences need no reset here, since each of these scenarios sets both timeouts itself.
        FCalls.Sessions.Clear();
        UI_Notification(KM_LOGOUT);
    }
}

TEST_F(TUserPresenceTest, WithoutTimeoutsTheIdleCheckRaisesNothing)
{
    LogOn(true, false);
    ClearRecords();
    AdvanceAndCheck(1000);
    // No log lines at all means that no event reached a machine, which is stricter than an
    // unchanged presence.
    EXPECT_TRUE(PresenceLines().empty());
}

TEST_F(TUserPresenceTest, AnActiveCallKeepsTheUserFromGoingIdle)
{
    Timeouts(FPreferences, 5, 10);
    LogOn(true, false);
    Connect(0);
    AdvanceAndCheck(60);
    Disconnect(0);
    // 61 minutes have passed since log-on, far beyond 5 + 10, yet the user stays Available: the
    // time spent in the call is not counted as idle.
    AdvanceAndCheck(1);
    EXPECT_EQ(Presence().GetUserPresence(), Client_Avaliable);
}

TEST_F(TUserPresenceTest, CallScenarios)
{
    // One agent machine serves both ACD groups. With two calls up, ending the first leaves one, so
    // the agent stays Active; ending the second starts wrap-up, and the timer tick ends that. A
    // new call during wrap-up makes the agent Active at once. The user's own wrap-up shows as Busy
    // instead. At Lunch makes the agent Not Available because it is in the configured set; Busy is
    // not in it, so the agent stays Available.
    const TScenario scenarios[] = {
        {"personal call, no wrap-up", true, false, nullptr,
         {{skConnect, 0, Client_OnThePhone, LO}, {skDisconnect, 0, AV, LO}}},
        {"personal call, wrap-up 15 s", true, false, [](auto& p) { p.PresenceView().UserWrapUpTime = 15; },
         {{skConnect, 0, Client_OnThePhone, LO}, {skDisconnect, 0, Client_Busy, LO}, {skUserTimer, 0, AV, LO}}},
        {"a second personal call keeps On the Phone", true, false, nullptr,
         {{skConnect, 0, Client_OnThePhone, LO},
          {skConnect, 0, Client_OnThePhone, LO},
          {skDisconnect, 0, Client_OnThePhone, LO},
          {skDisconnect, 0, AV, LO}}},
        {"a call of a group outside the list goes to the user machine", true, false, nullptr,
         {{skConnect, 99, Client_OnThePhone, LO}, {skDisconnect, 99, AV, LO}}},
        {"ACD calls, wrap-up 30 s", true, true, [](auto& p) { p.AgentOperator().ACDWrapUpTime = 30; },
         {{skConnect, AcdGroup, AV, Client_Active},
          {skConnect, SecondAcdGroup, AV, Client_Active},
          {skDisconnect, AcdGroup, AV, Client_Active},
          {skDisconnect, SecondAcdGroup, AV, Client_WrapUp},
          {skAgentTimer, 0, AV, AV},
          {skConnect, AcdGroup, AV, Client_Active},
          {skDisconnect, AcdGroup, AV, Client_WrapUp},
          {skConnect, SecondAcdGroup, AV, Client_Active}}},
        {"operator call", true, true, nullptr,
         {{skConnect, OperatorGroup, AV, Client_OnThePhone}, {skDisconnect, OperatorGroup, AV, AV}}},
        {"Not Available on At Lunch", true, true,
         [](auto& p) { p.AgentOperator().NotAvailableOnUserPresences = PresenceBit(Client_AtLunch); },
         {{skChoose, Client_AtLunch, Client_AtLunch, NA},
          {skChoose, Client_Avaliable, AV, AV},
          {skChoose, Client_Busy, Client_Busy, AV}}},
        {"Busy as an agent", true, true, [](auto& p) { p.AgentOperator().UserIsNAWhenBusyAsAgentOperator = true; },
         {{skConnect, AcdGroup, Client_Busy, Client_Active}, {skDisconnect, AcdGroup, AV, AV}}},
    };
    for (const TScenario& scenario : scenarios)
    {
        Run(scenario);
        // The ACD scenario ends with a call still connected; left in place, it would count as a
        // call in progress in the next scenario.
        FCalls.Sessions.Clear();
        UI_Notification(KM_LOGOUT);
        FPreferences.PresenceView().UserWrapUpTime = 0;
        // Left at 30, this would make the later "Busy as an agent" scenario end in wrap-up instead
        // of Available.
        FPreferences.AgentOperator().ACDWrapUpTime = 0;
        FPreferences.AgentOperator().UserIsNAWhenBusyAsAgentOperator = false;
        FPreferences.AgentOperator().NotAvailableOnUserPresences = 0;
    }
}

TEST_F(TUserPresenceTest, WrapUpTimersRunForTheConfiguredSeconds)
{
    FPreferences.PresenceView().UserWrapUpTime = 15;
    FPreferences.AgentOperator().ACDWrapUpTime = 30;
    LogOn(true, true);
    Connect(0);
    Disconnect(0);
    EXPECT_TRUE(Timer(0).Enabled());
    // The preference is in seconds and the timer in milliseconds: 15 becomes 15000.
    EXPECT_EQ(Timer(0).Interval(), 15000);
    // The user's wrap-up is still running here; the agent machine has its own timer, so the two
    // don't disturb each other.
    Connect(AcdGroup);
    Disconnect(AcdGroup);
    EXPECT_TRUE(Timer(2).Enabled());
    EXPECT_EQ(Timer(2).Interval(), 30000);
    // A tick outside wrap-up changes nothing; the group timer keeps ticking.
    Timer(2).Tick();
    // The tick before this one ended the wrap-up, so this one finds the agent already Available.
    Timer(2).Tick();
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Avaliable);
    EXPECT_TRUE(Timer(2).Enabled());
}

TEST_F(TUserPresenceTest, ANestedTransitionLogsItsDepthsInOrder)
{
    LogOn(true, false);
    ClearRecords();
    Connect(0);
    // The whole log is compared, so an extra line fails too. Setting the presence raises the
    // nested event while the state is still ups_Avaliable, and that event moves it to
    // ups_OtherPresence. The outer transition stores ups_Active after the nested one has returned;
    // in the other order the machine would end in ups_OtherPresence.
    EXPECT_EQ(PresenceLines(), std::vector<std::string>({
                                   "(1) UPSM::OnTransitionEvent: pte_CallConnected in ups_Avaliable (Group: -1)",
                                   "assign_user_presence: On the Phone (was Available)",
                                   "(2) UPSM::OnTransitionEvent: pte_PresenceChange in ups_Avaliable (Group: -1)",
                                   "(2) UPSM::OnTransitionEvent: to ups_OtherPresence (Group: -1)",
                                   "(1) UPSM::OnTransitionEvent: to ups_Active (Group: -1)",
                               }));
}

TEST_F(TUserPresenceTest, AGroupEventReachesTheUserMachineOneLevelDeeper)
{
    FPreferences.AgentOperator().UserIsNAWhenBusyAsAgentOperator = true;
    LogOn(true, true);
    ClearRecords();
    Connect(AcdGroup);
    const std::vector<std::string> lines = PresenceLines();
    const std::string group = GroupIdToStr(PresenceTestGroup(AcdGroup)).toStdString();
    // Each machine counts its own depth, so the user machine starts at 1 although the agent
    // machine is already at 2 when it raises the event. The user's change to ups_AutomaticBusy is
    // complete before the agent machine leaves its nested transition.
    const std::vector<std::string> expected = {
        "(1) APSM::OnTransitionEvent: pte_CallConnected in aps_Avaliable (Group: " + group + ")",
        "(2) APSM::OnTransitionEvent: pte_PresenceChange in aps_Avaliable (Group: " + group + ")",
        "(1) UPSM::OnTransitionEvent: pte_ActiveAsAgentOperator in ups_Avaliable (Group: -1)",
        "(2) UPSM::OnTransitionEvent: pte_PresenceChange in ups_Avaliable (Group: -1)",
        "(1) UPSM::OnTransitionEvent: to ups_AutomaticBusy (Group: -1)",
        "(2) APSM::OnTransitionEvent: to aps_Active (Group: " + group + ")",
        "(1) APSM::OnTransitionEvent: to aps_Active (Group: " + group + ")",
    };
    // The expected lines appear in this order among the others.
    auto at = lines.begin();
    for (const std::string& line : expected)
    {
        // The search goes on from behind the previous match, so a line that appears too early
        // isn't found.
        at = std::find(at, lines.end(), line);
        // Must stop the test: advancing past the end and searching from there would be undefined.
        ASSERT_NE(at, lines.end()) << line;
        ++at;
    }
}
