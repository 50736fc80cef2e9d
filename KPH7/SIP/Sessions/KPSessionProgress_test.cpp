/*
 * Calls KPSession's notification handlers directly, as the SIP side would, and checks what each
 * leaves behind: state, tone, failure code, posted events and requests to the session manager. The
 * session talks to recording fakes, so a test first puts it into a state, fires one notification
 * and then reads both the session and the fakes. The starting state and the active flag pick the
 * branch a handler takes, so they are set before the notification. The media hook controller is a
 * shared singleton, and tests that use it set the line's state there as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IPC_SoftPhone_UI.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "sdf/sdf_callobject.h"
#include "sip_utils.h"

namespace
{

using session_test::FakeParts;
using session_test::SetEncryptionPolicy;
using session_test::ClearLines;
typedef KPMediaHookController HC;

// An address with no object behind it. It serves as an identity to compare, so code reached with
// it must not dereference it.
Sdf_st_callObject* const kCall = reinterpret_cast<Sdf_st_callObject*>(0x1000);

class SessionProgressTest : public ::testing::Test
{
protected:
    SessionProgressTest()
    {
        // Policy 1 is neither 2 nor 3, the two values that forbid the retry in NotifyCallFailed.
        // Tests that need a strict policy set it themselves.
        SetEncryptionPolicy(1);
        ClearLines();
        session = std::make_unique<KPSession>(1);
        parts.lines.sessions[0] = session.get();
        parts.ui.Clear();
    }
    ~SessionProgressTest() override
    {
        // The session goes before the lines are cleared; left to the member's own destruction, it
        // would outlive ClearLines.
        session.reset();
        ClearLines();
    }
    // Gives the session a call key that the fake manager maps to the call, for the handlers that
    // look up the session's own call instead of taking it as an argument.
    void Bind(Sdf_st_callObject* call)
    {
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->key = nullptr;
        key->message = nullptr;
        session->SetCallKey(key);
        parts.manager.calls[key] = call;
    }
    // The last Proceeding event's failure code; -1 for none.
    int LastProceeding()
    {
        int code = -1;
        // Later matches overwrite earlier ones, so the last event wins. 13 is the length of
        // "failure code=", and stoi stops at the first character after the number.
        for (const std::string& dump : parts.ui.Dumps())
            if (dump.find("type=KP_Tel_Proceeding_Ev_Type") != std::string::npos)
                code = std::stoi(dump.substr(dump.find("failure code=") + 13));
        return code;
    }

    FakeParts parts;
    std::unique_ptr<KPSession> session;
};

TEST_F(SessionProgressTest, FarEndRingingOnlyWhileTrying)
{
    session->SetState(KPbaseSession::S_State_Trying);
    session->NotifyFarEndRinging(kCall);
    EXPECT_TRUE(session->IsFarEndRinging());
    EXPECT_EQ(session->GetTone(), 3);
    EXPECT_EQ(LastProceeding(), 0);
    // The event says "ringing" by itself, whatever the session does next.
    EXPECT_EQ(parts.ui.NotedLineStates().back(), KSP_LS_FARENDRINGING);

    // The refusal returns before any event or tone, so the log line is the trace to look for; the
    // 1 in it is the line number.
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    session->SetState(KPbaseSession::S_State_In_Call);
    session->NotifyFarEndRinging(kCall);
    EXPECT_TRUE(capture.Contains("Far end ringing notification ignored: wrong state. Session: 1."));
}

// Code 1 is the one failure that gets tone 5; other codes that reach this branch get 6. The
// session must be active, or the handler resets it and neither tone nor code can be seen.
TEST_F(SessionProgressTest, BusyEndsTheActiveCallWithTone5)
{
    session->SetState(KPbaseSession::S_State_Trying);
    session->SetActive(1);
    session->NotifyCallFailed(1, kCall);
    // The toolkit acknowledged the failure in its INVITE transaction.
    EXPECT_TRUE(parts.manager.acks.empty());
    EXPECT_EQ(parts.manager.removed, std::vector<Sdf_st_callObject*>{kCall});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Call_End);
    EXPECT_EQ(session->GetTone(), 5);
    EXPECT_EQ(session->GetFailCode(), 1);
    EXPECT_EQ(LastProceeding(), 1);
    EXPECT_EQ(session->GetLineState(), KSP_LS_BUSY);
}

// Without SetActive the handler passes through S_State_Error and resets at once, so the line ends
// idle.
TEST_F(SessionProgressTest, FailureOfAnInactiveLineResetsIt)
{
    session->SetState(KPbaseSession::S_State_Trying);
    session->NotifyCallFailed(2, kCall);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

TEST_F(SessionProgressTest, FailedHoldRollsBack)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    // The order matters: RestoreState goes back to the state held before the hold began, here
    // S_State_In_Call. The reported code is 9 whatever code came in, here 2.
    session->SetState(KPbaseSession::S_State_Trans_To_On_Hold);
    session->NotifyCallFailed(2, kCall);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
    EXPECT_EQ(session->GetFailCode(), 9);
    EXPECT_EQ(LastProceeding(), 9);
    EXPECT_TRUE(parts.manager.removed.empty()); // the call goes on
}

TEST_F(SessionProgressTest, FailedEncryptionChangeRollsBack)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    // Without a call object RequestEncryptionChange would go to S_State_Error, and the rollback
    // branch would not be reached.
    Bind(kCall);
    session->RequestEncryptionChange(true);
    // Code 3 could start a redial on a new call, but the S_State_Encrypt_Trans branch returns
    // before that check.
    session->NotifyCallFailed(3, kCall);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
    EXPECT_EQ(parts.ui.TelephonyTypes().back(), KP_Tel_Encrypt_Rejected_Ev_Type);
}

// A conference line whose encryption re-INVITE is refused reports the
// failure to the conference's transaction (the other lines go back); a
// refused drop, or a line outside a conference, reports nothing.
TEST_F(SessionProgressTest, RefusedEncryptionChangeOfAConferenceLineFailsItsTransaction)
{
    const struct
    {
        const char* name;
        bool in_conference;
        bool request;
        // The line and success flag expected at the conference's transaction; empty when nothing
        // may be reported.
        std::vector<std::pair<int, bool>> reported;
    } cases[] = {
        {"conference, encrypt", true, true, {{1, false}}},
        {"conference, drop", true, false, {}},
        {"alone, encrypt", false, true, {}},
    };
    KPMediaHookController* hooks = KPMediaHookController::instance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        parts.lines.conference_encryption.clear();
        if (c.in_conference)
            hooks->AddToConference(1);
        session->SetState(KPbaseSession::S_State_In_Call);
        // The key bound in the first round stays with the session, so later rounds reuse it.
        if (!session->GetCallKey(false))
            Bind(kCall);
        session->RequestEncryptionChange(c.request);
        session->NotifyCallFailed(3, kCall);
        EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
        EXPECT_EQ(parts.lines.conference_encryption, c.reported);
        hooks->SetSpecialState(1, HC::SS_None);
    }
}

// The first refusal flips encryption from 1 to 0, clears the retry permission and dials the same
// destination again. The second finds no permission left, and as the call is now plain, code 3 is
// reported unchanged.
TEST_F(SessionProgressTest, EncryptedCallRefusedRedialsOncePlain)
{
    session_test::ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    session->SetActive(1);
    session->SetEncrypted(true);
    session->MakeCall("201");
    ASSERT_EQ(parts.manager.made.size(), 1u);
    EXPECT_EQ(parts.manager.made[0].profile, "RTP/SAVP");

    session->NotifyCallFailed(3, parts.manager.made[0].call);
    ASSERT_EQ(parts.manager.made.size(), 2u);
    EXPECT_EQ(parts.manager.made[1].profile, "RTP/AVP");
    EXPECT_FALSE(session->IsEncrypted());
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Trying);
    EXPECT_STREQ(session->GetDestination().c_str(), "201");

    session->NotifyCallFailed(3, parts.manager.made[1].call);
    EXPECT_EQ(parts.manager.made.size(), 2u);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Call_End);
    EXPECT_EQ(session->GetFailCode(), 3);
    // These calls come from MakeCall, unlike kCall, and the test gives back the fake's recorded
    // references itself.
    for (auto& made : parts.manager.made)
        sdf_ivk_uaFreeCallObject(&made.call);
    session->Reset();
}

TEST_F(SessionProgressTest, NoRetryUnderAStrictPolicyOrAnUnusableProxy)
{
    for (int policy : {2, 3})
    {
        SetEncryptionPolicy(policy);
        session->SetActive(1);
        session->SetState(KPbaseSession::S_State_Trying);
        session->NotifyCallFailed(3, kCall);
        EXPECT_TRUE(parts.manager.made.empty()) << policy;
        EXPECT_EQ(session->GetFailCode(), 3);
        session->Reset();
    }
    SetEncryptionPolicy(1);
    // With policy 1 a retry still needs a proxy state of 0, which 2 is not.
    parts.manager.proxy_state = 2;
    session->SetActive(1);
    session->SetState(KPbaseSession::S_State_Trying);
    session->NotifyCallFailed(3, kCall);
    EXPECT_TRUE(parts.manager.made.empty());
}

// Under the encrypted-only policy nothing is tried plain: an encrypted
// offer refused as not acceptable (488, 606, 415) is reported as refused
// encryption, a plain one as the refusal it is.
TEST_F(SessionProgressTest, AnEncryptedOfferRefusedIsReportedAsEncryptionRejected)
{
    session_test::ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    SetEncryptionPolicy(2);
    session->SetActive(1);
    session->SetEncrypted(true);
    session->MakeCall("201");
    ASSERT_EQ(parts.manager.made.size(), 1u);
    EXPECT_EQ(parts.manager.made[0].profile, "RTP/SAVP");
    session->NotifyCallFailed(3, parts.manager.made[0].call);
    EXPECT_EQ(parts.manager.made.size(), 1u); // no plain attempt
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Call_End);
    // Code 3 arrives while the session is encrypted and policy 2 bars the retry, so the handler
    // turns it into 11 before storing and posting it.
    EXPECT_EQ(session->GetFailCode(), 11);
    EXPECT_EQ(LastProceeding(), 11);
    for (auto& made : parts.manager.made)
        sdf_ivk_uaFreeCallObject(&made.call);
    session->Reset();

    // After the Reset the session is no longer encrypted, so the same code 3 stays 3.
    SetEncryptionPolicy(3);
    session->SetActive(1);
    session->SetState(KPbaseSession::S_State_Trying);
    session->NotifyCallFailed(3, kCall);
    EXPECT_EQ(session->GetFailCode(), 3);
    EXPECT_EQ(LastProceeding(), 3);
}

// An active line stays in S_State_Call_End so that the user hears the tone; an inactive one is
// reset straight to idle.
TEST_F(SessionProgressTest, FarEndHangUp)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    session->SetActive(1);
    session->NotifyCallTerminated(kCall);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Call_End);
    EXPECT_EQ(session->GetTone(), 5);
    EXPECT_EQ(parts.ui.TelephonyTypes().back(), KP_Tel_FarEndDisconnect_Ev_Type);
    EXPECT_EQ(parts.manager.removed, std::vector<Sdf_st_callObject*>{kCall});

    session->Reset();
    session->SetState(KPbaseSession::S_State_On_Hold); // not active: reset
    session->NotifyCallTerminated(kCall);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

TEST_F(SessionProgressTest, CancelWhileRingingIsAMissedCallAndAfterAnswerIsIgnored)
{
    // The controller's view of the line decides along with the session's state: only a ringing
    // session whose line is not yet active there is cancelled.
    HC::instance()->SetLineState(1, HC::RINGING);
    session->SetState(KPbaseSession::S_State_Ringing);
    KPPartyAddress caller;
    caller.SetAddress("202@pbx");
    session->SetRemoteParty(caller);
    session->NotifyCancelReceived(kCall);
    ASSERT_EQ(parts.manager.responses.size(), 1u);
    EXPECT_EQ(parts.manager.responses[0].second, "INVITE 487");
    EXPECT_EQ(parts.manager.missed, std::vector<std::string>{"202@pbx"});
    EXPECT_EQ(HC::instance()->GetLineState(1), HC::IDLE);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);

    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    // The line is already active in the controller while the session still says ringing, so a 487
    // would be a second final response. The count of responses therefore stays at 1.
    HC::instance()->SetLineState(1, HC::ACTIVE);
    session->SetState(KPbaseSession::S_State_Ringing);
    session->NotifyCancelReceived(kCall);
    EXPECT_TRUE(
        capture.Contains("CANCEL ignored: final response on INVITE has been sent already."));
    EXPECT_EQ(parts.manager.responses.size(), 1u);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Ringing);
}

} // namespace
