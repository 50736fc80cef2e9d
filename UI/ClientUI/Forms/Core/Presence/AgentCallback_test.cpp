/*
 * Drives the call-back state through the presence fixture, whose stub plays the PBX and records
 * what was taken and sent. The helpers prepare a waiting count and the record the stub will answer
 * with; the tests then take a call-back, send a result and check the agent's presence at each
 * stage. The last test is separate and covers the call handling rules state, with its own setup.
 */
#include "AgentCallback.h"

#include "testing/PresenceTestFixture.h"
#include "UserCHRState.h"

#include <cstring>

namespace
{
class TAgentCallbackTest : public TPresenceFixture
{
protected:
    void Available(int group, int count)
    {
        t_rec_availability availability{};
        // The group is put in box 1, which gives the same id as PresenceTestGroup for that number.
        availability.group_id = DB_ID{1, group};
        availability.records_available = count;
        FCallbacks.OnAvailabilityNotification(availability);
    }
    void Answer(const char* number)
    {
        // Starts from an empty record so that nothing of an earlier answer remains.
        FStub.CallbackAnswer = t_om_base_record{};
        // An arbitrary id by which the tests recognise this record when it is sent back.
        FStub.CallbackAnswer.record_id.id = 77;
        std::strncpy(FStub.CallbackAnswer.phone2call, number, sizeof(FStub.CallbackAnswer.phone2call));
    }
    // An agent on the ACD groups, in the ACD mode of the group, with
    // call-backs waiting there.
    void TakeOne(int group = AcdGroup)
    {
        LogOn(true, true);
        Available(group, 2);
        Answer("5551234");
        FMode->SetActiveGroupId(PresenceTestGroup(group));
        ASSERT_TRUE(FCallbacks.TakeCallback(PresenceTestGroup(group)));
    }
};
} // namespace

TEST_F(TAgentCallbackTest, ACountReportedTwiceAnnouncesOnce)
{
    Available(AcdGroup, 3);
    Available(AcdGroup, 3);
    EXPECT_EQ(FOutput.Count(KM_AGENT_CALLBACK_CHANGED), 1);
    // The counts 3, 3, 2 give two announcements, since the repeated 3 changes nothing.
    Available(AcdGroup, 2);
    EXPECT_EQ(FOutput.Count(KM_AGENT_CALLBACK_CHANGED), 2);
    EXPECT_EQ(FCallbacks.PendingCallbackCount(PresenceTestGroup(AcdGroup)), 2);
    // A group looked up first is appended with no call-backs.
    EXPECT_FALSE(FCallbacks.HasPendingCallbacks(PresenceTestGroup(SecondAcdGroup)));
    ASSERT_EQ(FCallbacks.PendingCounts().size(), 2);
    EXPECT_TRUE(SameGroupId(FCallbacks.PendingCounts()[1].GroupId, PresenceTestGroup(SecondAcdGroup)));
    // A new group reported with 0 is no change.
    Available(9, 0);
    // Group 9 is appended with count 0, which equals the reported 0.
    EXPECT_EQ(FOutput.Count(KM_AGENT_CALLBACK_CHANGED), 2);
}

TEST_F(TAgentCallbackTest, TakeIsRefusedWithoutCallbacksOrWhileOneIsInProgress)
{
    LogOn(true, true);
    ClearRecords();
    EXPECT_FALSE(FCallbacks.TakeCallback(PresenceTestGroup(AcdGroup)));
    // The refusal comes before both the presence event and the request to the PBX, so neither
    // leaves a record.
    EXPECT_TRUE(FStub.TakenGroups.empty());
    EXPECT_TRUE(FStub.AgentPresenceRequests.empty());

    Available(AcdGroup, 2);
    // The second group has a call-back waiting, so only the one in progress can be the reason for
    // the refusal below.
    Available(SecondAcdGroup, 1);
    Answer("5551234");
    ASSERT_TRUE(FCallbacks.TakeCallback(PresenceTestGroup(AcdGroup)));
    // Drops what the first take recorded, so the checks below see the second attempt alone.
    ClearRecords();
    FStub.TakenGroups.clear();
    EXPECT_FALSE(FCallbacks.TakeCallback(PresenceTestGroup(SecondAcdGroup)));
    EXPECT_TRUE(FStub.TakenGroups.empty());
    EXPECT_TRUE(FStub.AgentPresenceRequests.empty());
}

TEST_F(TAgentCallbackTest, TheRequestSwitchesModeAndTakesInOneCall)
{
    LogOn(true, true);
    Available(AcdGroup, 2);
    Answer("5551234");
    // No group is the active mode yet, which shows that the switch below comes from the take
    // itself.
    ASSERT_TRUE(IsNullGroupId(FMode->ActiveModeGroup()));
    EXPECT_TRUE(FCallbacks.TakeCallback(PresenceTestGroup(AcdGroup)));
    EXPECT_TRUE(SameGroupId(FMode->ActiveModeGroup(), PresenceTestGroup(AcdGroup)));
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Active);
    EXPECT_TRUE(FCallbacks.IsCallbackInProgress());
    EXPECT_TRUE(SameGroupId(FCallbacks.GetActiveGroupId(), PresenceTestGroup(AcdGroup)));
    EXPECT_EQ(FCallbacks.GetPhoneToCall(), QStringLiteral("5551234"));
    ASSERT_EQ(FStub.TakenGroups.size(), 1u);
    EXPECT_EQ(FStub.TakenGroups[0].dbID, AcdGroup);
}

TEST_F(TAgentCallbackTest, ANotAvailableAgentChangesNoModeAndTakesNothing)
{
    LogOn(true, true);
    Available(AcdGroup, 2);
    // With two call-backs waiting the first check passes. The presence event then cannot make this
    // agent active, the mode stays as it was, and the take stops before asking the PBX.
    Presence().SetAgentPresence(Client_NotAvaliable);
    EXPECT_FALSE(FCallbacks.TakeCallback(PresenceTestGroup(AcdGroup)));
    EXPECT_TRUE(IsNullGroupId(FMode->ActiveModeGroup()));
    EXPECT_TRUE(FStub.TakenGroups.empty());
    EXPECT_FALSE(FCallbacks.IsCallbackInProgress());
}

TEST_F(TAgentCallbackTest, TheResultDecidesOnWrapUp)
{
    // An answered or unanswered call is a finished call-back and leads to wrap-up. A timeout or a
    // cancel makes the agent available at once.
    const struct
    {
        e_om_result Result;
        Client_Presence Agent;
    } cases[] = {
        {OM_RES_NoAnswer, Client_WrapUp},
        {OM_RES_OK, Client_WrapUp},
        {OM_RES_Timeout, Client_Avaliable},
        {OM_RES_Cancelled, Client_Avaliable},
    };
    // A wrap-up time is needed to tell the two outcomes apart. Tests that set none see the agent
    // become available even after OM_RES_OK.
    FPreferences.AgentOperator().ACDWrapUpTime = 30;
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.Result);
        TakeOne();
        EXPECT_EQ(Presence().GetAgentPresence(), Client_Active);
        FStub.SentCallbackResults.clear();
        EXPECT_TRUE(FCallbacks.SendCallbackResult(QStringLiteral("5559999"), each.Result, 1234));
        EXPECT_FALSE(FCallbacks.IsCallbackInProgress());
        EXPECT_EQ(Presence().GetAgentPresence(), each.Agent);
        ASSERT_EQ(FStub.SentCallbackResults.size(), 1u);
        const t_om_base_record& sent = FStub.SentCallbackResults[0];
        // The number passed in replaces the taken "5551234", while the record id is still the one
        // from the take.
        EXPECT_STREQ(sent.phone2call, "5559999");
        EXPECT_EQ(sent.last_call_res, each.Result);
        EXPECT_EQ(sent.next_call_time, 1234u);
        EXPECT_EQ(sent.record_id.id, 77u);
        // Logs out so that the next case starts with a fresh log-on in TakeOne.
        UI_Notification(KM_LOGOUT);
    }
}

TEST_F(TAgentCallbackTest, AnUnsentResultKeepsTheCallback)
{
    TakeOne();
    // The stub now refuses the result, as when it could not be sent.
    FStub.SendResultAnswers = false;
    EXPECT_FALSE(FCallbacks.SendCallbackResult(QStringLiteral("5559999"), OM_RES_OK, 0));
    EXPECT_TRUE(FCallbacks.IsCallbackInProgress());
    // Still the number from the take, because the new one was written only into the copy that
    // failed to go out.
    EXPECT_EQ(FCallbacks.GetPhoneToCall(), QStringLiteral("5551234"));
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Active);
    FStub.SendResultAnswers = true;
    // The same call-back can be finished by a second try.
    EXPECT_TRUE(FCallbacks.SendCallbackResult(QStringLiteral("5559999"), OM_RES_OK, 0));
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Avaliable);
}

TEST_F(TAgentCallbackTest, AResultWithoutACallbackIsAnAssertionFailure)
{
    // The assertion throws before a record is built, so nothing reaches the PBX.
    EXPECT_THROW(FCallbacks.SendCallbackResult(QStringLiteral("1"), OM_RES_OK, 0), EAssertionFailed);
    EXPECT_TRUE(FStub.SentCallbackResults.empty());
}

TEST_F(TAgentCallbackTest, ALongNumberIsCutToTheField)
{
    TakeOne();
    const QString number(40, QLatin1Char('9'));
    EXPECT_TRUE(FCallbacks.SendCallbackResult(number, OM_RES_OK, 0));
    ASSERT_EQ(FStub.SentCallbackResults.size(), 1u);
    // The 40 digits are cut to the 32 the field holds, leaving no room for a terminator. The
    // string is therefore built with an explicit length.
    EXPECT_EQ(std::string(FStub.SentCallbackResults[0].phone2call, 32), std::string(32, '9'));
}

TEST_F(TAgentCallbackTest, AFailedTakeOrAnEmptyNumberFreesTheAgent)
{
    // The first pass has a number but the PBX fails the take; in the second the take succeeds with
    // an empty number.
    for (const bool fails : {true, false})
    {
        SCOPED_TRACE(fails);
        LogOn(true, true);
        Available(AcdGroup, 2);
        Answer(fails ? "5551234" : "");
        FStub.TakeAnswers = !fails;
        FStub.SentCallbackResults.clear();
        EXPECT_FALSE(FCallbacks.TakeCallback(PresenceTestGroup(AcdGroup)));
        EXPECT_FALSE(FCallbacks.IsCallbackInProgress());
        // The request had made the agent active, and the cancel event makes it available again.
        EXPECT_EQ(Presence().GetAgentPresence(), Client_Avaliable);
        if (fails)
        {
            // A failed take handed over no record, so there is nothing to report back.
            EXPECT_TRUE(FStub.SentCallbackResults.empty());
        }
        else
        {
            // Here the record was taken, so it has to go back to the PBX as cancelled.
            ASSERT_EQ(FStub.SentCallbackResults.size(), 1u);
            EXPECT_EQ(FStub.SentCallbackResults[0].last_call_res, OM_RES_Cancelled);
            EXPECT_EQ(FStub.SentCallbackResults[0].record_id.id, 77u);
        }
        // Restores the stub and logs out, so the next pass starts clean.
        FStub.TakeAnswers = true;
        UI_Notification(KM_LOGOUT);
    }
}

TEST_F(TAgentCallbackTest, ACallbackKeepsAnAgentBusyAfterItsCallEnds)
{
    TakeOne();
    Connect(AcdGroup);
    Disconnect(AcdGroup);
    // The call on the group is over, but the call-back still counts as work until its result is
    // sent.
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Active);
    EXPECT_TRUE(FCallbacks.SendCallbackResult(QStringLiteral("5551234"), OM_RES_OK, 0));
    EXPECT_EQ(Presence().GetAgentPresence(), Client_Avaliable);
}

// Uses no fixture, so it sets up the singletons and the recording output itself.
TEST(TUserCallHandlingRulesState, StoresTheStatusAndAnnouncesChanges)
{
    SingletonRegistryInitialize();
    TPresenceRecordingOutput output;
    IUINotificationOutput* previous = SetUINotificationOutput(&output);
    TUserCallHandlingRulesState state;
    EXPECT_FALSE(state.CallHandlingPresent());
    state.OnStatusChanged(true, false);
    EXPECT_TRUE(state.CallHandlingPresent());
    EXPECT_FALSE(state.CallHandlingActive());
    state.OnStatusChanged(true, true);
    EXPECT_TRUE(state.CallHandlingActive());
    // One announcement for each of the two status changes: first present but not active, then
    // active as well.
    EXPECT_EQ(output.Count(KM_CHR_STATUS_CHANGED), 2);
    TClient_CHRChanged changed{};
    changed.RuleID = DB_ID{3, 4};
    state.OnRuleChanged(changed);
    // A changed rule has its own notification, separate from the status one.
    EXPECT_EQ(output.Count(KM_CHR_CHANGED), 1);
    // The recording output is a local, so the previous one goes back before it ends.
    SetUINotificationOutput(previous);
    SingletonRegistryFinalize();
}
