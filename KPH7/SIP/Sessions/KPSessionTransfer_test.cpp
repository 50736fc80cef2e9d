// KPSession's transfer, park and redirect on the recording session parts:
// the REFER of the far end (Refer-To, Replaces, refusals), the Refer-To
// texts we send, the park key and its NOTIFY, and a 3xx of our INVITE.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ButtonEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "TelephonyEvent.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

using session_test::ClearLines;
using session_test::FakeParts;
using session_test::ProxyProfiles;
typedef KPMediaHookController HC;
typedef KPbaseSession S;
typedef std::vector<std::string> Lines;

// The refer_to text goes into the header unchanged, so callers write the angle brackets and
// percent escapes themselves. Tests that only need a call object pass a dummy such as <sip:1@h>;
// its target plays no part there.
std::string Refer(const std::string& refer_to)
{
    return "REFER sip:7001@10.0.0.2 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKrefer1\r\n"
           "From: <sip:100@10.0.0.1>;tag=f1\r\n"
           "To: <sip:7001@10.0.0.2>;tag=t1\r\n"
           "Call-ID: dialog-1\r\n"
           "CSeq: 2 REFER\r\nContact: <sip:100@10.0.0.1>\r\n"
           "Refer-To: " + refer_to + "\r\n"
           "Content-Length: 0\r\n\r\n";
}

class SessionTransferTest : public ::testing::Test
{
protected:
    // Line numbers start at 1 but the session table at 0, hence KPSession(1) in slot 0. The shared
    // line state is cleared before the session is made, and the UI record after it, so a test
    // starts with an empty record.
    SessionTransferTest()
    {
        ClearLines();
        session = std::make_unique<KPSession>(1);
        parts.lines.sessions[0] = session.get();
        parts.ui.Clear();
    }
    // The session goes first, while the calls it placed still exist; then the calls recorded in
    // made are freed here. A test that frees them earlier has to empty made as well, as the
    // redirect loop test does.
    ~SessionTransferTest() override
    {
        session.reset();
        for (auto& made : parts.manager.made)
            sdf_ivk_uaFreeCallObject(&made.call);
        ClearLines();
    }
    // A key of the session's main call that the call table maps to call.
    void Bind(Sdf_st_callObject* call, bool aux = false)
    {
        // The key is handed to the session and not freed by the tests. Both of its fields are
        // null, so it carries no Call-ID: the call is found through the key's address in
        // parts.manager.calls. Code that reads key->key needs a call made by MakeCall instead.
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->key = nullptr;
        key->message = nullptr;
        session->SetCallKey(key, aux);
        parts.manager.calls[key] = call;
    }
    // Keeps only the text of each answer, such as "REFER 202". Comparing the whole list also
    // catches an answer that is missing or sent twice.
    std::vector<std::string> Responses()
    {
        std::vector<std::string> out;
        for (auto& response : parts.manager.responses)
            out.push_back(response.second);
        return out;
    }

    // Declared before session, so it is destroyed after it and the session finds its parts for as
    // long as it lives.
    FakeParts parts;
    std::unique_ptr<KPSession> session;
};

TEST_F(SessionTransferTest, ReferPlacesTheNewCallWithTheDecodedReplaces)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    const struct
    {
        // In the first row %3B turns into ";" and %3D into "=", so abc%3Bto-tag%3D1 reaches the
        // new INVITE as abc;to-tag=1.
        const char* refer_to;
        const char* target;  // the To of the new call
        const char* headers; // its extra header lines
    } cases[] = {
        {"<sip:202@127.0.0.1:5070?Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2>", "202@127.0.0.1",
         "Replaces: abc;to-tag=1;from-tag=2"},
        // Lower-case escapes stay as they are.
        {"<sip:202@127.0.0.1?Replaces=abc%3bto-tag%3d1%3Bfrom-tag%3D2>", "202@127.0.0.1",
         "Replaces: abc%3bto-tag%3d1;from-tag=2"},
        {"<sip:203@10.0.0.9>", "203@10.0.0.9", ""},
        // A header of another name, or one without "=", adds nothing.
        {"<sip:203@10.0.0.9?Subject=hi>", "203@10.0.0.9", ""},
    };
    // Serves as the case number twice. Its parity picks the encryption, and after the increment it
    // is the number of calls expected in made, which is not cleared between cases: the third case
    // expects three.
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.refer_to);
        session->Reset();
        // The entry of the previous turn points at a call whose DecodedMessage has gone out of
        // scope, so it is dropped before the next call is bound.
        parts.manager.calls.clear();
        parts.manager.responses.clear();
        DecodedMessage old_call(Refer(c.refer_to));
        ASSERT_EQ(old_call.result, Sdf_en_success);
        Bind(old_call.call);
        // Saved now because afterwards GetCallKey() returns the key of the new call. Comparing
        // pointers later shows that this very key moved to the auxiliary place.
        SipCallKey* old_key = session->GetCallKey();
        session->SetState(S::S_State_In_Call);
        // Alternates between plain and encrypted (false, true, false, true), so the comparison of
        // requested and actual encryption below is made with both values.
        session->SetEncrypted(index++ % 2 == 1);

        session->ProcessRefer(old_call.call);

        EXPECT_EQ(Responses(), Lines{"REFER 202"});
        ASSERT_EQ(parts.manager.made.size(), static_cast<size_t>(index));
        const auto& made = parts.manager.made.back();
        EXPECT_EQ(made.headers, c.headers);
        Sdf_st_nameInfo* to = nullptr;
        ASSERT_TRUE(sdf_ivk_uaGetToInfoFromCallObject(made.call, &to, nullptr));
        // pAddress holds user and host without the port, which is why the 5070 of the first row is
        // not in its target. The redirect test reads the port from dPort.
        EXPECT_STREQ(to->pAddress, c.target);
        sdf_ivk_uaFreeNameInfo(to);
        // The old call waits as the auxiliary call; the new one keeps the
        // session's encryption.
        EXPECT_EQ(session->GetCallKey(true), old_key);
        EXPECT_NE(session->GetCallKey(), nullptr);
        EXPECT_EQ(session->IsEncryptRequested(), session->IsEncrypted());
        EXPECT_EQ(session->GetState(), S::S_State_Trying);
        // The old call ends with this turn's old_call, so the session must not keep a key for it
        // into the next Reset.
        session->SetCallKey(nullptr, true);
    }
}

// A refusal has to leave the session as it was: same state, no auxiliary call, no new call. Only
// the 606 and the log line tell of it.
TEST_F(SessionTransferTest, ReferThatCannotBeTakenIsAnswered606AndPlacesNoCall)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    const struct
    {
        const char* refer_to;
        // The rows with a bad Refer-To use the In_Call state without a conference, so that the
        // state check lets them through and the target itself is what gets refused.
        int state;
        bool conference;
        const char* log;
    } cases[] = {
        {"<tel:+4930123>", S::S_State_In_Call, false, "Unsupported address type in address spec."},
        {"<sip:202@10.0.0.9>", S::S_State_Ringing, false,
         "Rejecting REFER: session is in wrong state."},
        {"<sip:202@10.0.0.9>", S::S_State_In_Call, true,
         "Rejecting REFER: session is in wrong state."},
        {"<sip:202@10.0.0.9>", S::S_State_On_Hold, false,
         "Rejecting REFER: session is in wrong state."},
        // A line end in the Replaces value would add headers to our INVITE.
        {"<sip:202@10.0.0.9?Replaces=abc%0D%0AX-Evil%3A%201%3Bto-tag%3D1>", S::S_State_In_Call,
         false, "Invalid replaces header in Refer-To"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.refer_to);
        KP::DebugLevelScope level(KP::DG_SS);
        // Made anew for each row. Three rows expect the same text, and with one shared capture a
        // later row could pass on the line of an earlier one.
        KP::DebugCapture capture;
        session->Reset();
        ClearLines();
        parts.manager.responses.clear();
        DecodedMessage call(Refer(c.refer_to));
        ASSERT_EQ(call.result, Sdf_en_success);
        Bind(call.call);
        session->SetState(c.state);
        if (c.conference)
            KPMediaHookController::instance()->AddToConference(1);

        session->ProcessRefer(call.call);

        EXPECT_EQ(Responses(), Lines{"REFER 606"});
        // made is not cleared between rows, so a call placed by an earlier row would show up here
        // too. The accepted REFER after the loop relies on this when it expects exactly one call.
        EXPECT_TRUE(parts.manager.made.empty());
        EXPECT_EQ(session->GetState(), c.state);
        EXPECT_EQ(session->GetCallKey(true), nullptr);
        EXPECT_TRUE(capture.Contains(std::string("[ERR] ") + c.log)) << c.log << ::testing::PrintToString(capture.Lines());
    }
    // The far end on a far-end hold may still transfer us.
    session->Reset();
    ClearLines();
    parts.manager.responses.clear();
    DecodedMessage call(Refer("<sip:202@10.0.0.9>"));
    Bind(call.call);
    session->SetState(S::S_State_Far_End_Hold);
    session->ProcessRefer(call.call);
    EXPECT_EQ(Responses(), Lines{"REFER 202"});
    EXPECT_EQ(parts.manager.made.size(), 1u);
    // The waiting call is a local and goes before the destructor resets the session, so its key is
    // taken off here.
    session->SetCallKey(nullptr, true);
}

// Neither FormatTransferTarget nor BuildReferTo needs a call: the line used here has none. The
// result depends on the target text and the configured proxy alone.
TEST_F(SessionTransferTest, TransferTargetsFollowTheNormalProfilesProxy)
{
    const struct
    {
        const char* proxy;
        ESL_UINT16 port;
        const char* target;
        const char* address;
    } cases[] = {
        {"10.0.0.7", 5080, "201", "sip:201@10.0.0.7:5080"},
        {"10.0.0.7", 5060, "201", "sip:201@10.0.0.7"},
        {"10.0.0.7", 1000, "201", "sip:201@10.0.0.7"},
        {"10.0.0.7", 5080, "*7", "sip:*7@10.0.0.7:5080"},
        {"10.0.0.7", 5080, "bob@example.com", "sip:bob@example.com"},
        {"10.0.0.7", 5080, "sip:bob@example.com", "sip:bob@example.com"},
        {"10.0.0.7", 5080, "sip:bob", "sip:bob@10.0.0.7:5080"},
        {"", 5080, "201", "sip:201"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.target) + " via " + c.proxy + ":" + std::to_string(c.port));
        // Each row gets its own parts and profiles, since proxy and port differ from row to row.
        // The order matters: profiles refers to own and line works with both, so they are
        // destroyed in reverse.
        FakeParts own;
        ProxyProfiles profiles(own, c.proxy, c.port);
        EXPECT_STREQ(KPSession::FormatTransferTarget(c.target).c_str(), c.address);
        KPSession line(2);
        EXPECT_STREQ(line.BuildReferTo(c.target).c_str(),
                     (std::string("Refer-To: ") + c.address).c_str());
    }
    // An address with parameters goes in angle brackets, where the REFER's
    // own parameters cannot take them.
    FakeParts own;
    ProxyProfiles profiles(own, "10.0.0.7", 5080);
    KPSession line(2);
    EXPECT_STREQ(line.BuildReferTo("sip:bob@example.com;user=phone").c_str(),
                 "Refer-To: <sip:bob@example.com;user=phone>");
}

TEST_F(SessionTransferTest, ReferToTheFarEndCarriesTheDialogAsReplaces)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    // Must run before the loop, while the session has no call yet. The missing call gives an empty
    // text and a log line, not a header without a dialog.
    EXPECT_STREQ(session->BuildReferToWithReplaces(true).c_str(), "");
    EXPECT_TRUE(capture.Contains("[ERR] Can not construct Refer-To: call not found."));

    const struct
    {
        const char* dialled;
        int state;
        // Asks for the Replaces part in a state that would leave it out. In_Call adds it even with
        // false; Trying adds it only with true. The rows also show that port 5060 is dropped from
        // the address and 5070 is kept.
        bool with;
        std::string expected; // "<id>" and "<from>" stand for the call's own
    } cases[] = {
        {"202@10.0.0.9", S::S_State_In_Call, false,
         "Refer-To: <sip:202@10.0.0.9?Replaces=<id>%3Bto-tag%3D%3Bfrom-tag%3D<from>>"},
        {"202@10.0.0.9:5070", S::S_State_Trying, false, "Refer-To: sip:202@10.0.0.9:5070"},
        {"202@10.0.0.9:5060", S::S_State_Trying, true,
         "Refer-To: <sip:202@10.0.0.9?Replaces=<id>%3Bto-tag%3D%3Bfrom-tag%3D<from>>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dialled);
        session->Reset();
        // A real outgoing call is needed here, because the expected text is built from its Call-ID
        // and tags, and the keys made by Bind have neither.
        session->MakeCall(c.dialled);
        ASSERT_FALSE(parts.manager.made.empty());
        Sdf_st_callObject* call = parts.manager.made.back().call;
        // The key made by MakeCall is not entered in parts.manager.calls by this test, so the fake
        // is told which call to return for it. It is set back to null at the end of the turn.
        parts.manager.unmapped_call = call;
        // Set after MakeCall, which changes the state itself, so that the row's state is the one
        // BuildReferToWithReplaces sees.
        session->SetState(c.state);
        Sdf_ty_s8bit* local = nullptr;
        Sdf_ty_s8bit* remote = nullptr;
        // Our own tag is expected as from-tag. The far end has not answered, so it has no tag yet
        // and the expected text has an empty to-tag: "to-tag%3D" is followed directly by "%3B".
        ASSERT_TRUE(sdf_ivk_uaGetDialogTagsFromCallObject(call, &local, &remote, nullptr));
        std::string expected = c.expected;
        std::string id;
        // Inside a URI the "@" of the Call-ID must be escaped, or it would read as the end of the
        // user part: 12ab@host becomes 12ab%40host. The loop's own c hides the row, whose expected
        // text has already been copied.
        for (const char* c = sdf_ivk_uaGetCallIdFromCallObjectKey(session->GetCallKey()->key); *c;
             ++c)
            id += *c == '@' ? std::string("%40") : std::string(1, *c);
        // The row without Replaces has no placeholders, and std::string::replace throws when given
        // npos as its position, so each one is looked for first.
        if (expected.find("<id>") != std::string::npos)
            expected.replace(expected.find("<id>"), 4, id);
        if (expected.find("<from>") != std::string::npos)
            expected.replace(expected.find("<from>"), 6, local);
        // Both tags were handed out as memory to be freed by the caller. This has to wait until
        // local has been copied into expected.
        sdf_memfree(local);
        sdf_memfree(remote);
        EXPECT_STREQ(session->BuildReferToWithReplaces(c.with).c_str(), expected.c_str());
        parts.manager.unmapped_call = nullptr;
    }
}

TEST_F(SessionTransferTest, CompleteTransferSendsTheReferOnTheMainCall)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    // No call is bound yet: the transfer stops with a log line before a REFER is handed to the
    // manager.
    session->CompleteTransfer("Refer-To: sip:201@10.0.0.7");
    EXPECT_TRUE(parts.manager.refers.empty());
    EXPECT_TRUE(capture.Contains(
        "[ERR] Transfer can not be completed: call object not found for transferred session."));

    DecodedMessage call(Refer("<sip:1@h>"));
    Bind(call.call);
    // Makes the manager report failure. The fake still records the REFER, so one run checks both
    // the text that was sent and the log line for the failure.
    parts.manager.refer_result = false;
    session->CompleteTransfer("Refer-To: sip:201@10.0.0.7");
    ASSERT_EQ(parts.manager.refers.size(), 1u);
    EXPECT_EQ(parts.manager.refers[0].first, call.call);
    EXPECT_EQ(parts.manager.refers[0].second, "Refer-To: sip:201@10.0.0.7");
    EXPECT_TRUE(capture.Contains("[ERR] Transfer completion failed."));
}

TEST_F(SessionTransferTest, ParkKeyReferstoTheParkExtensionOnce)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    const struct
    {
        // Empty stands for the default extension: the first row leaves it unset and the REFER goes
        // to *7. A configured one such as *55 is used as it is.
        const char* extension;
        const char* refer_to;
    } cases[] = {{"", "Refer-To: sip:*7@10.0.0.7"}, {"*55", "Refer-To: sip:*55@10.0.0.7"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        {
            // The accessor lives only inside this block, so the write access is over before the
            // session works with the configuration.
            KP::sip_configWriteAccessor sip;
            sip->call_park_extension = c.extension;
        }
        ClearLines();
        session->Reset();
        parts.manager.calls.clear();
        parts.manager.refers.clear();
        DecodedMessage call(Refer("<sip:1@h>"));
        Bind(call.call);
        session->SetState(S::S_State_In_Call);
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        ButtonEvent park(BN_PARK, -1);
        // The first press sends the REFER and marks the line as parked. The second finds that mark
        // and is only logged, so exactly one REFER is recorded.
        session->ProcessButton(&park);
        session->ProcessButton(&park);
        ASSERT_EQ(parts.manager.refers.size(), 1u);
        EXPECT_EQ(parts.manager.refers[0].second, c.refer_to);
        // The mark is set by the key press, before any NOTIFY confirms the park, so it also covers
        // the time of waiting. A confirming NotifyParked clears it.
        EXPECT_TRUE(KPMediaHookController::instance()->IsLineParked(1));
        EXPECT_TRUE(capture.Contains("Park button ignored: park is already in progress."));
    }
    // The extension is configuration that outlives this test, so it is set back to empty for the
    // tests that follow.
    KP::sip_configWriteAccessor sip;
    sip->call_park_extension = "";
}

TEST_F(SessionTransferTest, ParkNotifyConfirmsWithTonesOrFails)
{
    // A null id stands for a park that failed. The cast is needed because the list must have one
    // element type, and a plain nullptr next to a string literal would not give one.
    for (const char* id : {"701", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(id ? id : "no id");
        ClearLines();
        session->Reset();
        parts.manager.calls.clear();
        parts.ui.Clear();
        parts.audio.calls.clear();
        parts.manager.requests.clear();
        DecodedMessage call(Refer("<sip:1@h>"));
        Bind(call.call);
        session->SetState(S::S_State_In_Call);
        HC* hooks = KPMediaHookController::instance();
        // No key is pressed in this test, so the line is put off hook, active and parked by hand.
        // Without that, the checks for IDLE and not parked would hold from the start and prove
        // nothing.
        hooks->SetHookFlags(HC::PR_HOOK);
        hooks->SetLineState(1, HC::ACTIVE);
        hooks->SetLineParked(1);

        session->NotifyParked(call.call, id);

        bool found = false;
        // Other events may be recorded as well, so all dumps are searched for the park event. A
        // missing id is shown to the user interface as "XX".
        for (const std::string& dump : parts.ui.Dumps())
            if (dump.find("ParkEvent") != std::string::npos)
            {
                found = true;
                EXPECT_NE(dump.find(std::string("id=") + (id ? id : "XX")), std::string::npos)
                    << dump;
            }
        EXPECT_TRUE(found);
        if (id)
        {
            const std::string tone = "ReplaceSrc Codec:0 by Port:35 90";
            EXPECT_EQ(std::count(parts.audio.calls.begin(), parts.audio.calls.end(), tone), 2);
            ASSERT_EQ(parts.manager.requests.size(), 1u);
            EXPECT_EQ(parts.manager.requests[0].second, 0); // BYE
            EXPECT_EQ(session->GetState(), S::S_State_Idle);
            // The line is back on hook and no longer parked.
            EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
            EXPECT_FALSE(hooks->IsLineParked(1));
        }
        else
        {
            // A failed park sends no request at all, so the call is not ended with a BYE; only the
            // session's state tells of the failure.
            EXPECT_TRUE(parts.manager.requests.empty());
            EXPECT_EQ(session->GetState(), S::S_State_Error);
        }
    }
}

TEST_F(SessionTransferTest, NotifyOnOurReferEndsTheTransferredCall)
{
    DecodedMessage call(Refer("<sip:1@h>"));
    Bind(call.call);
    session->SetState(S::S_State_On_Hold);
    HC* hooks = KPMediaHookController::instance();
    hooks->SetLineState(1, HC::ON_HOLD);
    hooks->AddLineToHoldList(1);
    sdf_ivk_uaIncRefCountCallObject(call.call); // the NOTIFY event's
    // Read after the increment, so it includes the event's reference. The decoded call starts with
    // 1, the event makes it 2, and NotifyReferNotify has to give back that one reference, leaving
    // 1.
    const Sdf_ty_u32bit references = sdf_ivk_uaGetRefCountCallObject(call.call);

    session->NotifyReferNotify(call.call);

    EXPECT_EQ(Responses(), Lines{"NOTIFY 200"});
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call.call), references - 1);
    ASSERT_EQ(parts.manager.requests.size(), 1u);
    EXPECT_EQ(parts.manager.requests[0].second, 0);
    EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
    EXPECT_EQ(session->GetState(), S::S_State_Idle);

    // A second NOTIFY of the same subscription finds the call ended.
    sdf_ivk_uaIncRefCountCallObject(call.call);
    session->NotifyReferNotify(call.call);
    // Still the one BYE from before. The event's reference is given back all the same, so a
    // repeated NOTIFY neither ends the call twice nor leaks a reference.
    EXPECT_EQ(parts.manager.requests.size(), 1u);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call.call), references - 1);
}

// A NOTIFY whose call no one else holds any more (the park's NOTIFY ended
// it, the call table let it go): its event's reference is the last one and
// goes with the call, nothing touches the call afterwards.
TEST_F(SessionTransferTest, NotifyHoldingTheCallsLastReferenceFreesIt)
{
    DecodedMessage decoded(Refer("<sip:1@h>"));
    // Release takes the call away from decoded, whose destructor would otherwise free it a second
    // time. The call is not bound to the session either, so the count of 1 is the event's
    // reference alone.
    Sdf_st_callObject* call = decoded.Release();
    ASSERT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u);
    session->NotifyReferNotify(call);
    // The call is gone by now, so the checks read only recorded texts and counts and do not follow
    // the call pointer.
    EXPECT_EQ(Responses(), Lines{"NOTIFY 200"});
    EXPECT_TRUE(parts.manager.requests.empty());
}

TEST_F(SessionTransferTest, AcceptedBlindReferEndsTheCallAnAttendedOneWaits)
{
    DecodedMessage call(Refer("<sip:1@h>"));
    Bind(call.call);
    session->SetState(S::S_State_On_Hold);
    // The flag tells an attended transfer (true) from a blind one (false). The attended case comes
    // first because it leaves the call untouched, while the blind one sends the BYE and ends it.
    session->NotifyReferAccepted(call.call, true);
    EXPECT_TRUE(parts.manager.requests.empty());
    EXPECT_EQ(session->GetState(), S::S_State_On_Hold);
    session->NotifyReferAccepted(call.call, false);
    ASSERT_EQ(parts.manager.requests.size(), 1u);
    EXPECT_EQ(parts.manager.requests[0].second, 0);
    EXPECT_EQ(session->GetState(), S::S_State_Idle);
}

TEST_F(SessionTransferTest, RedirectDialsTheContactOnTheSameLine)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    // The contact is passed as a whole header line with its line end, so an empty string gives a
    // valid 302 without any Contact.
    auto redirect = [](const std::string& contact)
    {
        return "SIP/2.0 302 Moved Temporarily\r\n"
               "Via: SIP/2.0/UDP 10.0.0.2:5062;branch=z9hG4bKinv1\r\n"
               "From: <sip:7001@10.0.0.2>;tag=ours\r\n"
               "To: <sip:202@10.0.0.7>;tag=theirs\r\n"
               "Call-ID: redirected-1\r\n"
               "CSeq: 1 INVITE\r\n" + contact + "Content-Length: 0\r\n\r\n";
    };
    DecodedMessage moved(redirect("Contact: <sip:203@10.0.0.9:5070>\r\n"));
    Bind(moved.call);
    session->SetState(S::S_State_Trying);
    session->NotifyRedirected(moved.call);
    EXPECT_EQ(parts.manager.removed, std::vector<Sdf_st_callObject*>{moved.call});
    ASSERT_EQ(parts.manager.made.size(), 1u);
    Sdf_st_nameInfo* to = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetToInfoFromCallObject(parts.manager.made[0].call, &to, nullptr));
    EXPECT_STREQ(to->pAddress, "203@10.0.0.9");
    // The port comes from the Contact, not from the proxy's 5060: the redirected call goes where
    // the far end pointed.
    EXPECT_EQ(to->dPort, 5070);
    sdf_ivk_uaFreeNameInfo(to);
    EXPECT_EQ(session->GetState(), S::S_State_Trying);

    session->Reset();
    parts.manager.removed.clear();
    DecodedMessage nowhere(redirect(""));
    Bind(nowhere.call);
    session->SetState(S::S_State_Trying);
    session->NotifyRedirected(nowhere.call);
    EXPECT_EQ(parts.manager.removed, std::vector<Sdf_st_callObject*>{nowhere.call});
    // Still the call of the first redirect, as made was not cleared: without a Contact the old
    // call is removed but none is placed.
    EXPECT_EQ(parts.manager.made.size(), 1u);
    // Told as a call that cannot be placed: the user sees no "calling" for ever.
    EXPECT_EQ(session->GetState(), S::S_State_Error);
    EXPECT_EQ(session->GetFailCode(), 5);
    ASSERT_FALSE(parts.ui.Dumps().empty());
    EXPECT_NE(parts.ui.Dumps().back().find("type=KP_Tel_Proceeding_Ev_Type"), std::string::npos);
    EXPECT_NE(parts.ui.Dumps().back().find("failure code=5"), std::string::npos) << parts.ui.Dumps().back();

    // A tel: URI is no target this phone can dial.
    session->Reset();
    DecodedMessage tel(redirect("Contact: <tel:+15551234>\r\n"));
    Bind(tel.call);
    session->SetState(S::S_State_Trying);
    session->NotifyRedirected(tel.call);
    EXPECT_EQ(parts.manager.made.size(), 1u);
    EXPECT_EQ(session->GetFailCode(), 5);
}

// A redirect loop: each 302 leads back to a redirecting target. The call
// follows kMaxRedirects of them, then fails instead of dialling on.
TEST_F(SessionTransferTest, ARedirectLoopEndsAfterItsBound)
{
    ProxyProfiles profiles(parts, "10.0.0.7", 5060);
    const std::string moved = "SIP/2.0 302 Moved Temporarily\r\n"
                              "Via: SIP/2.0/UDP 10.0.0.2:5062;branch=z9hG4bKinv1\r\n"
                              "From: <sip:7001@10.0.0.2>;tag=ours\r\n"
                              "To: <sip:202@10.0.0.7>;tag=theirs\r\n"
                              "Call-ID: looped-1\r\n"
                              "CSeq: 1 INVITE\r\n"
                              "Contact: <sip:202@10.0.0.7>\r\n"
                              "Content-Length: 0\r\n\r\n";
    session->SetState(S::S_State_Trying);
    // Eight turns are more than the bound allows, so a bound that is too high shows as extra calls
    // instead of a test that never ends. The first five 302s each place a call; the sixth places
    // none and sets Error, which stops the loop.
    for (int i = 0; i < 8 && session->GetState() == S::S_State_Trying; ++i)
    {
        DecodedMessage again(moved);
        // After each redirect the session's main key belongs to the call just dialled, so the next
        // 302 has to be bound again. The count of redirects must survive this change of key.
        Bind(again.call);
        session->NotifyRedirected(again.call);
    }
    EXPECT_EQ(parts.manager.made.size(), 5u);
    EXPECT_EQ(session->GetState(), S::S_State_Error);
    EXPECT_EQ(session->GetFailCode(), 5);
    // Frees the five calls and empties the list, so the destructor does not meet them again and
    // the check below counts only the fresh call.
    for (auto& made : parts.manager.made)
        sdf_ivk_uaFreeCallObject(&made.call);
    parts.manager.made.clear();
    // A call of its own after the hang-up may be redirected again.
    session->Reset();
    session->SetState(S::S_State_Trying);
    DecodedMessage fresh(moved);
    Bind(fresh.call);
    session->NotifyRedirected(fresh.call);
    EXPECT_EQ(parts.manager.made.size(), 1u);
    EXPECT_EQ(session->GetState(), S::S_State_Trying);
}

} // namespace
