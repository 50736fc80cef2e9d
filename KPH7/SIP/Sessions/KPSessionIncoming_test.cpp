#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPMediaInfo.h"
#include "KPSession.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

using session_test::FakeParts;
using session_test::SetEncryptionPolicy;
using session_test::ClearLines;
typedef KPMediaHookController HC;
typedef KPbaseSession S;

// The setting outlives a single test, so the fixture turns it off both before and after each one.
void SetDistinctiveRing(bool on)
{
    KP::audio_infoWriteAccessor audio;
    audio->distinctive_ring = on;
}

// A call object that received an INVITE from "from" (a From header value).
struct ReceivedInvite : DecodedMessage
{
    // The text of from goes in unchanged and the tag is appended, so it must carry no tag of its
    // own. The angle brackets around the address matter: without them ";tag=f1" could not be told
    // from a parameter of the URI. The Call-ID is what CallIdOfSession later reads to tell which
    // call the session holds.
    ReceivedInvite(const std::string& call_id, const std::string& from)
        : DecodedMessage("INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
                         "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + call_id + "\r\n"
                         "From: " + from + ";tag=f1\r\n"
                         "To: <sip:7001@10.0.0.2>\r\n"
                         "Call-ID: " + call_id + "\r\n"
                         "CSeq: 1 INVITE\r\nContact: <sip:100@10.0.0.1>\r\n"
                         "Content-Length: 0\r\n\r\n")
    {
    }
};

// Address and port are stored as given, with no byte order conversion. Fields not set here keep
// the defaults of KPMediaInfo; tests that need frame_size or encrypted set them afterwards.
KPMediaInfo Media(ESL_UINT32 address, ESL_UINT16 port, int direction)
{
    KPMediaInfo media;
    media.remote_address.address = address;
    media.remote_address.port = port;
    media.direction = direction;
    return media;
}

class SessionIncomingTest : public ::testing::Test
{
protected:
    SessionIncomingTest()
    {
        // Policy 1 is the starting point of each test. Tests that need 2 or 3 set it themselves
        // and need not restore it, since the next fixture sets it again.
        SetEncryptionPolicy(1);
        SetDistinctiveRing(false);
        ClearLines();
        session = std::make_unique<KPSession>(1);
        parts.lines.sessions[0] = session.get();
        // Comes last, so that events posted while the session was set up do not count in Posted.
        parts.ui.Clear();
    }
    ~SessionIncomingTest() override
    {
        // The session goes first by hand. Left to member order, received, declared after it, would
        // be destroyed while the session could still refer to its call.
        session.reset();
        SetDistinctiveRing(false);
        ClearLines();
    }
    // A key of the session's main call that the call table maps to call.
    void Bind(Sdf_st_callObject* call)
    {
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        // With no inner key, CallIdOfSession gives "" for a bound call. ReplaceCallByState relies
        // on this to tell the old call from the new one.
        key->key = nullptr;
        key->message = nullptr;
        session->SetCallKey(key);
        // The fake finds calls by the address of the key record, so the entry holds only for this
        // very record.
        parts.manager.calls[key] = call;
    }
    // Looks at the events since the last Clear and tells only whether the type occurred, not how
    // often or in what order.
    bool Posted(int type)
    {
        for (int posted : parts.ui.TelephonyTypes())
            if (posted == type)
                return true;
        return false;
    }
    // Gives "" rather than null when the session has no key or the key is empty, so the result can
    // go straight into a string comparison.
    const char* CallIdOfSession()
    {
        SipCallKey* key = session->GetCallKey();
        return key && key->key ? sdf_ivk_uaGetCallIdFromCallObjectKey(key->key) : "";
    }

    FakeParts parts;
    std::unique_ptr<KPSession> session;
    ReceivedInvite received{"fixture", "<sip:100@10.0.0.1>"};
    // Must stay below received, because members are initialised in the order they are declared.
    Sdf_st_callObject* const kCall = received.call;
};

TEST_F(SessionIncomingTest, IncomingInviteRingsByLineAndCaller)
{
    struct Case
    {
        const char* from;
        bool active;
        bool distinctive;
        int tone; // -1: the ringer is left alone (the second-call ring)
    };
    const Case cases[] = {
        {"<sip:100@10.0.0.1>", true, true, 0},           // no display name: external
        {"\"Ext: Bob\" <sip:100@10.0.0.1>", true, true, 0}, // "e:" only in another case
        {"\"Int: Bob\" <sip:100@10.0.0.1>", true, false, 0}, // no distinctive ring set
        {"\"Bob Type: 1\" <sip:100@10.0.0.1>", true, true, 1}, // internal and distinctive
        {"\"Bob Type: 1\" <sip:100@10.0.0.1>", false, true, -1},
    };
    // Gives each round its own Call-ID, "in-1" to "in-5", so a key left from an earlier round
    // cannot pass the check.
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        session->Reset();
        parts.ui.Clear();
        SetDistinctiveRing(c.distinctive);
        // Read after Reset and before the INVITE, so the -1 row compares with whatever tone was
        // set at that point instead of a fixed number.
        const int tone_before = session->GetTone();
        session->SetActive(c.active ? 1 : 0);
        ReceivedInvite invite("in-" + std::to_string(++index), c.from);
        session->ProcessIncomingInvite(invite.call, nullptr);
        EXPECT_EQ(session->GetState(), S::S_State_Ringing);
        EXPECT_TRUE(Posted(KP_Tel_Ringing_Ev_Type));
        EXPECT_STREQ(CallIdOfSession(), ("in-" + std::to_string(index)).c_str());
        EXPECT_STREQ(session->GetRemoteParty().GetAddress().c_str(), "100@10.0.0.1");
        EXPECT_EQ(session->GetTone(), c.tone < 0 ? tone_before : c.tone);
        // The session lets go of the call while invite still exists; the next round creates
        // another one.
        session->Reset();
    }
}

TEST_F(SessionIncomingTest, IncomingInviteWithMediaKeepsTheFarEndsAddress)
{
    ReceivedInvite invite("in-media", "<sip:100@10.0.0.1>");
    KPMediaInfo media = Media(0x0100000A, 0x401F, KP_Media_SendRecv);
    session->ProcessIncomingInvite(invite.call, &media);
    // Stops the test here on null, since the next line reads through the pointer.
    ASSERT_NE(session->GetRemoteMedia(), nullptr);
    EXPECT_EQ(session->GetRemoteMedia()->remote_address.port, 0x401F);
    EXPECT_FALSE(session->IsEncrypted());
    session->Reset();
}

// A connected session, held or not, answers the new call with a 200 and ends the old one. A
// ringing session refuses the old INVITE and goes on ringing for the new one. A session in Trying
// keeps its own call and refuses the newcomer.
TEST_F(SessionIncomingTest, ReplaceCallByState)
{
    struct Case
    {
        int state;
        const char* answer; // the response sent, "" for none
        bool bye;            // to the old call
        bool replaced;       // the session took the new call
        int final_state;
    };
    const Case cases[] = {
        {S::S_State_In_Call, "", true, true, S::S_State_In_Call},
        {S::S_State_Far_End_Hold, "", true, true, S::S_State_In_Call},
        {S::S_State_On_Hold, "", true, true, S::S_State_In_Call},
        {S::S_State_Ringing, "old INVITE 603", false, true, S::S_State_Ringing},
        {S::S_State_Trying, "new INVITE 603", false, false, S::S_State_Trying},
    };
    // A real call: the key record freed with the old call may come back as
    // the new call's, which the call table still maps to the old call.
    ReceivedInvite old_invite("replaced", "<sip:200@10.0.0.3>");
    Sdf_st_callObject* const old_call = old_invite.call;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(S::GetStateName(c.state));
        session->Reset();
        parts.manager.responses.clear();
        parts.manager.requests.clear();
        parts.manager.sent_200.clear();
        // ReplaceCall needs an original call to replace, and Reset has just dropped the last one,
        // so the old call is bound again in each round.
        Bind(old_call);
        session->SetActive(1);
        session->SetState(c.state);
        ReceivedInvite invite("replacing", "<sip:300@10.0.0.3>");
        parts.manager.unmapped_call = invite.call; // the new key's call
        session->ReplaceCall(invite.call, nullptr);

        std::string answer;
        // The prefix shows which INVITE was refused. In the Ringing row a response "INVITE 603" on
        // old_call becomes "old INVITE 603"; in the Trying row the same text on the other call
        // becomes "new INVITE 603".
        for (auto& response : parts.manager.responses)
            answer = (response.first == old_call ? "old " : "new ") + response.second;
        EXPECT_EQ(answer, c.answer);
        // The empty check must come first, as the Ringing and Trying rows send no request and have
        // no element 0.
        const bool bye = !parts.manager.requests.empty() &&
                         parts.manager.requests[0] ==
                             std::pair<Sdf_st_callObject*, int>{old_call, 0};
        EXPECT_EQ(bye, c.bye);
        // The bound key reads as "", so "replacing" can only come from a key made for the new
        // call.
        EXPECT_EQ(std::string(CallIdOfSession()) == "replacing", c.replaced);
        EXPECT_EQ(!parts.manager.sent_200.empty(), c.bye); // a connected call is answered
        EXPECT_EQ(session->GetState(), c.final_state);
        // Reset runs before unmapped_call is cleared, so the new key can still be resolved while
        // the session drops it.
        session->Reset();
        parts.manager.unmapped_call = nullptr;
    }
}

// Bind is left out on purpose: the session is in a call by state but has no key, so there is no
// original to find. The new INVITE gets no response and the session does not adopt it.
TEST_F(SessionIncomingTest, ReplaceCallWithoutTheOriginalChangesNothing)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    session->SetState(S::S_State_In_Call);
    ReceivedInvite invite("replacing", "<sip:300@10.0.0.3>");
    session->ReplaceCall(invite.call, nullptr);
    EXPECT_TRUE(capture.Contains("Unable to replace call: original call object not found."));
    EXPECT_TRUE(parts.manager.responses.empty());
    EXPECT_EQ(session->GetCallKey(), nullptr);
}

// A re-INVITE counts as hold when the direction is not sendrecv, the address is 0 or the port is
// 0. Each hold row changes just one of these from the resume row, so a failure points to one
// condition. Without SDP the call resumes, and a different frame size alone leaves the state as it
// was.
TEST_F(SessionIncomingTest, ReInviteClasses)
{
    struct Case
    {
        const char* name;
        bool with_media;
        ESL_UINT32 address;
        ESL_UINT16 port;
        int direction;
        int frame_size;
        int state_before;
        int state_after;
        bool answered_held; // the 200's hold mark
    };
    const ESL_UINT32 far = 0x0100000A;
    const Case cases[] = {
        {"resume", true, far, 0x401F, KP_Media_SendRecv, 20, S::S_State_Far_End_Hold,
         S::S_State_In_Call, false},
        {"no SDP", false, 0, 0, 0, 20, S::S_State_Far_End_Hold, S::S_State_In_Call, false},
        {"sendonly", true, far, 0x401F, KP_Media_SendOnly, 20, S::S_State_In_Call,
         S::S_State_Far_End_Hold, true},
        {"recvonly", true, far, 0x401F, KP_Media_RecvOnly, 20, S::S_State_In_Call,
         S::S_State_Far_End_Hold, true},
        {"inactive", true, far, 0x401F, KP_Media_Inactive, 20, S::S_State_In_Call,
         S::S_State_Far_End_Hold, true},
        {"0.0.0.0", true, 0, 0x401F, KP_Media_SendRecv, 20, S::S_State_In_Call,
         S::S_State_Far_End_Hold, true},
        {"port 0", true, far, 0, KP_Media_SendRecv, 20, S::S_State_In_Call,
         S::S_State_Far_End_Hold, true},
        {"ptime 30 is a hint", true, far, 0x401F, KP_Media_SendRecv, 30, S::S_State_In_Call,
         S::S_State_In_Call, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        session->Reset();
        parts.manager.responses.clear();
        parts.manager.sent_200.clear();
        session->SetState(c.state_before);
        KPMediaInfo media = Media(c.address, c.port, c.direction);
        media.frame_size = c.frame_size;
        // media is filled in for each row, but the "no SDP" row passes null, so its zero address
        // and port are not taken for a hold.
        session->ProcessReInvite(kCall, c.with_media ? &media : nullptr);
        EXPECT_EQ(session->GetState(), c.state_after);
        EXPECT_TRUE(parts.manager.responses.empty());
        // Exactly one 200 is expected, and the assertion also guards the index on the next line.
        ASSERT_EQ(parts.manager.sent_200.size(), 1u);
        EXPECT_EQ(parts.manager.sent_200[0].second, c.answered_held);
        session->Reset();
    }
}

// The session is not encrypted and the re-INVITE asks for encryption under policy 3. The offer is
// not taken over, so the remote media stays null as it was before, yet the far end still gets its
// 200.
TEST_F(SessionIncomingTest, ReInviteChangingEncryptionAgainstThePolicyKeepsTheMedia)
{
    SetEncryptionPolicy(3);
    session->SetState(S::S_State_In_Call);
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    KPMediaInfo media = Media(0x0100000A, 0x401F, KP_Media_SendRecv);
    media.encrypted = 1;
    session->ProcessReInvite(kCall, &media);
    EXPECT_TRUE(capture.Contains("NotifyReInvite: remote party tried to change conference encryption."));
    EXPECT_EQ(session->GetRemoteMedia(), nullptr);
    EXPECT_EQ(parts.manager.sent_200.size(), 1u); // still answered
}

TEST_F(SessionIncomingTest, AckOfOurOkConnectsTheCall)
{
    // The party's address is what ends up in the manager's answered list, so it is set before the
    // ACK arrives.
    KPPartyAddress caller;
    caller.SetAddress("202@pbx");
    session->SetRemoteParty(caller);
    session->SetState(S::S_State_Ringing);
    session->NotifyAckReceived(kCall, nullptr);
    EXPECT_EQ(session->GetState(), S::S_State_In_Call);
    EXPECT_TRUE(Posted(KP_Tel_Connected_Ev_Type));
    EXPECT_EQ(parts.manager.answered, std::vector<std::string>{"202@pbx"});
    EXPECT_EQ(parts.manager.talk_starts, 1);
    // A non-zero second count shows that the connect time was stamped.
    EXPECT_NE(session->GetConnectTime().tv_sec, 0);
}

TEST_F(SessionIncomingTest, AckWithAnEncryptionMismatchUnderTheStrictPolicyEndsTheCall)
{
    SetEncryptionPolicy(2);
    // Ending the call needs the call object behind the session's key, so the key has to be bound
    // before the ACK.
    Bind(kCall);
    session->SetActive(1);
    session->SetState(S::S_State_Ringing);
    // Set by hand, in place of an earlier exchange that found the mismatch. The handler must clear
    // it as well as end the call.
    session->SetEncryptMismatch(true);
    KPMediaInfo media = Media(0x0100000A, 0x401F, KP_Media_SendRecv);
    session->NotifyAckReceived(kCall, &media);
    EXPECT_FALSE(session->IsEncryptMismatch());
    ASSERT_FALSE(parts.manager.requests.empty());
    EXPECT_EQ(parts.manager.requests[0], (std::pair<Sdf_st_callObject*, int>{kCall, 0}));
    EXPECT_EQ(session->GetFailCode(), 11);
}

TEST_F(SessionIncomingTest, OkOnOurInvite)
{
    session->SetState(S::S_State_Trying);
    session->NotifyInviteAccepted(kCall, nullptr);
    EXPECT_EQ(session->GetState(), S::S_State_In_Call);
    EXPECT_EQ(parts.manager.acks, std::vector<Sdf_st_callObject*>{kCall});
    EXPECT_TRUE(Posted(KP_Tel_Connected_Ev_Type));
    EXPECT_EQ(parts.manager.talk_starts, 1);
    // An accepted INVITE leads to an ACK only; a request here would mean that the call was ended
    // at once.
    EXPECT_TRUE(parts.manager.requests.empty());
    EXPECT_TRUE(session->IsEncryptRetryAllowed());
}

TEST_F(SessionIncomingTest, OkInTheWrongStateIsAcknowledgedAndEnded)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    // A session already in a call expects no OK on an INVITE. The OK is still acknowledged, then
    // the call is ended with request 0, and no connected event is posted.
    session->SetState(S::S_State_In_Call);
    session->NotifyInviteAccepted(kCall, nullptr);
    EXPECT_TRUE(capture.Contains("Far end OK on INVITE: wrong state. Session: 1."));
    EXPECT_EQ(parts.manager.acks, std::vector<Sdf_st_callObject*>{kCall});
    EXPECT_EQ(parts.manager.requests, (std::vector<std::pair<Sdf_st_callObject*, int>>{{kCall, 0}}));
    EXPECT_FALSE(Posted(KP_Tel_Connected_Ev_Type));
}

TEST_F(SessionIncomingTest, OkWithAnEncryptionMismatchAndNoRetryLeftFailsWithCode11)
{
    session->SetActive(1);
    session->SetState(S::S_State_Trying);
    session->SetEncryptMismatch(true);
    // With a retry still allowed the mismatch need not be final; taking it away forces the failure
    // path and its code 11.
    session->SetEncryptRetryAllowed(false);
    session->NotifyInviteAccepted(kCall, nullptr);
    EXPECT_FALSE(session->IsEncryptMismatch());
    EXPECT_EQ(session->GetFailCode(), 11);
}

// The answer completes the change that the transition state stands for: hold, off hold or
// encryption. The Ringing row waits for no such answer, so its state stays, but the OK is
// acknowledged all the same.
TEST_F(SessionIncomingTest, OkOnOurReInviteByState)
{
    struct Case
    {
        int state;
        int state_after;
        int event; // the telephony event posted, 0 for none
    };
    const Case cases[] = {
        {S::S_State_Trans_To_On_Hold, S::S_State_On_Hold, KP_Tel_OnHold_Ev_Type},
        {S::S_State_Trans_To_Off_Hold, S::S_State_In_Call, KP_Tel_OffHold_Ev_Type},
        {S::S_State_Encrypt_Trans, S::S_State_In_Call, 0},
        {S::S_State_Ringing, S::S_State_Ringing, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(S::GetStateName(c.state));
        session->Reset();
        ClearLines();
        HC::instance()->SetLineState(1, HC::ACTIVE);
        parts.ui.Clear();
        parts.manager.acks.clear();
        session->SetActive(1);
        // The session passes through In_Call first, so each row's state is entered from a
        // connected call.
        session->SetState(S::S_State_In_Call);
        session->SetState(c.state);
        session->NotifyReInviteAccepted(kCall, nullptr);
        EXPECT_EQ(session->GetState(), c.state_after);
        if (c.event)
        {
            EXPECT_TRUE(Posted(c.event));
        }
        EXPECT_EQ(parts.manager.acks, std::vector<Sdf_st_callObject*>{kCall}); // always
        session->Reset();
    }
}

} // namespace
