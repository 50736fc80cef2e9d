/*
 * Feeds SIP text through the decoder and compares the trail of actions that comes back, written as
 * entries that end in semicolons. For incoming requests a test builds the peer's text; for the
 * phone's own requests it places one, derives the response from the text as sent and feeds that.
 * Tables hold the single-step cases. The challenge tests run several rounds, and each response has
 * to answer the newest request sent. The configuration and the challenge guard are shared by the
 * process, so what one test leaves in them can reach the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPSipMsgDecoder.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "NetworkEvent.h"
#include "testing/SipCallbackTestHost.h"
#include "SipChallengeGuard.h"
#include "testing/SipDecoderTestFixture.h"
#include "SipEvent.h"
#include "testing/SipTestMessages.h"
#include "sdf/sdf_callbacks.h"
#include "toolkit/src/testing/FakeServices.h"

namespace
{

// The log checks search the captured text for exactly this string, so it must stay distinct from
// anything an ordinary log line contains.
const char kPassword[] = "s3cret-pw";

std::string Header(const std::string& text, const std::string& name) { return SipHeaderValue(text, name); }

// Via, From, Call-ID and CSeq are copied so that the response matches the transaction of the
// request. The To gets a tag appended, so the request must not have one there yet. The extra text
// must be whole header lines with their line ends, because Content-Length follows it directly.
std::string Response(const std::string& request, int code, const std::string& extra = "")
{
    return "SIP/2.0 " + std::to_string(code) + " Whatever\r\nVia: " + Header(request, "Via") +
           "\r\nFrom: " + Header(request, "From") + "\r\nTo: " + Header(request, "To") +
           ";tag=r9\r\nCall-ID: " + Header(request, "Call-ID") + "\r\nCSeq: " +
           Header(request, "CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Ends with a line break so that it fits the extra argument of Response. It suits a 401 only; the
// INVITE test writes its own Proxy-Authenticate line for a 407.
std::string Challenge(const std::string& nonce, const char* scheme = "Digest")
{
    return std::string("WWW-Authenticate: ") + scheme + " realm=\"pbx.example\", nonce=\"" +
           nonce + "\"\r\n";
}

// A request from a peer outside any call.
std::string Incoming(const std::string& method, const std::string& extra,
                     const std::string& body = "", const std::string& id = "t1")
{
    SipRequestText request;
    request.method = method;
    request.uri = "sip:7001@127.0.0.1:5060";
    request.from = "<sip:pbx@127.0.0.1>";
    // One id fills both the Call-ID and the branch, so two requests built with the default id
    // would share both.
    request.call_id = id + "@127.0.0.1";
    request.branch = id;
    request.contact = "<sip:pbx@127.0.0.1:5070>";
    request.extra = extra;
    request.body = body;
    return request.Text();
}

class TransactionCallbacksTest : public SipDecoderFixture
{
protected:
    TransactionCallbacksTest()
    {
        // The base fixture is already constructed here, so these values win over whatever it has
        // set.
        KP::sip_configWriteAccessor sip;
        sip->device_id = "7001";
        sip->auth_pwd = kPassword;
        sip->proxy_addr = "127.0.0.1";
        sip->backup_proxy_addr = "";
    }
    ~TransactionCallbacksTest() override
    {
        // The configuration is reached without any object of the fixture and outlives it, so the
        // password and the proxy are taken out again; device_id keeps its value.
        KP::sip_configWriteAccessor sip;
        sip->auth_pwd = "";
        sip->proxy_addr = "";
    }

    // A request of the phone (REGISTER, MESSAGE, SUBSCRIBE, NOTIFY ...) to
    // 127.0.0.1:5070, in the table; its text as sent.
    std::string Place(const char* method, Sdf_st_callObject*& call)
    {
        NewCall(call);
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaSetDestTransport(call, "127.0.0.1", 5070, "UDP", &err));
        Sdf_st_overlapTransInfo* overlap = nullptr;
        EXPECT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, method, &err));
        // REGISTER has a builder of its own that takes the expiry as text; the other methods share
        // the generic one.
        if (std::string(method) == "REGISTER")
            EXPECT_TRUE(sdf_ivk_uaMakeRegister(call, "3600", nullptr, &err)) << err.errCode;
        else
            EXPECT_TRUE(sdf_ivk_uaMakeTransaction(method, call, nullptr, &err)) << err.errCode;
        Send(call, overlap, method);
        return TakeSent();
    }
};

// One request of the peer with the trail it must leave. The text is an owned string because
// Incoming builds it while the table is initialised, before a test runs.
struct ReceivedRow
{
    const char* name;
    // The peer's address is the same in each row, so a row turns the sender into a stranger by
    // changing the configured proxy and not the request.
    const char* proxy; // PROXY_ADDR
    std::string text;
    // Entries for messages on the wire stand last: the check-sync row lists the 200 handed over,
    // the reboot, and then the status line that was sent. An empty text means that nothing
    // happened.
    const char* done;
};

// The parameter comes from a second base because the fixture already derives from the gtest base
// class.
class ReceivedRequests : public TransactionCallbacksTest,
                         public testing::WithParamInterface<ReceivedRow>
{
};

TEST_P(ReceivedRequests, AnswerExactly)
{
    {
        // The inner scope gives up the write accessor before Feed runs callbacks that read the
        // same configuration.
        KP::sip_configWriteAccessor sip;
        sip->proxy_addr = GetParam().proxy;
    }
    EXPECT_EQ(GetParam().done, Feed(GetParam().text));
}

const char kSummary[] = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";
// The lower-case name and the run of blanks check that the summary is parsed without regard to
// case and spacing.
const char kNoSummary[] = "messages-waiting:   no\r\n";

// The check-sync and package rows come in pairs with the same request text and a different proxy,
// so a 403 can only stem from the check of the sender. An unknown package is refused with 606 even
// when the proxy sends it.
const ReceivedRow kReceived[] = {
    {"MessageIsDeclined", "127.0.0.1", Incoming("MESSAGE", "Content-Type: text/plain\r\n", "hi"),
     "send 603 MESSAGE;SIP/2.0 603;"},
    {"OptionsGetTheOffer", "127.0.0.1", Incoming("OPTIONS", ""), "send 200 OPTIONS;SIP/2.0 200;"},
    {"MessagesWaiting", "127.0.0.1",
     Incoming("NOTIFY", "Event: message-summary\r\nContent-Type: application/simple-message-summary\r\n",
              kSummary),
     "ui TelephonyEvent: type=KP_Tel_Msg_On_Ev_Type, line=-1, failure code=0;send 200 NOTIFY;"
     "SIP/2.0 200;"},
    {"NoMessagesWaiting", "127.0.0.1",
     Incoming("NOTIFY", "Event: message-summary\r\nContent-Type: application/simple-message-summary\r\n",
              kNoSummary),
     "ui TelephonyEvent: type=KP_Tel_Msg_Off_Ev_Type, line=-1, failure code=0;send 200 NOTIFY;"
     "SIP/2.0 200;"},
    {"SummaryWithoutStatusGetsNoAnswer", "127.0.0.1",
     Incoming("NOTIFY", "Event: message-summary\r\nContent-Type: text/plain\r\n", "Nothing: here\r\n"),
     ""},
    {"CheckSyncFromTheProxy", "127.0.0.1", Incoming("NOTIFY", "Event: check-sync\r\n"),
     "send 200 NOTIFY;reboot when idle;SIP/2.0 200;"},
    {"CheckSyncFromAnyoneElse", "10.0.0.7", Incoming("NOTIFY", "Event: check-sync\r\n"),
     "send 403 NOTIFY;SIP/2.0 403;"},
    {"PackageFromTheProxy", "127.0.0.1", Incoming("NOTIFY", "Event: kovrin.event\r\n"),
     "event package;"},
    {"PackageFromAnyoneElse", "10.0.0.7", Incoming("NOTIFY", "Event: kovrin.event\r\n"),
     "send 403 NOTIFY;SIP/2.0 403;"},
    {"UnknownPackage", "127.0.0.1", Incoming("NOTIFY", "Event: presence\r\n"),
     "send 606 NOTIFY;SIP/2.0 606;"},
    // No Event header: no package named (RFC 6665 8.2.1).
    {"NotifyWithoutEvent", "127.0.0.1", Incoming("NOTIFY", ""), "send 489 NOTIFY;SIP/2.0 489;"},
    // Outside a dialog a REFER names no call: its event would outlive the
    // call object decoded for it.
    {"ReferOutsideADialogIsRefused", "127.0.0.1", Incoming("REFER", "Refer-To: <sip:300@127.0.0.1>\r\n"),
     "send 481 REFER;SIP/2.0 481;"},
    // No REFER of ours opened a refer subscription.
    {"ReferNotifyOutsideADialogIsRefused", "127.0.0.1", Incoming("NOTIFY", "Event: refer\r\n"),
     "send 481 NOTIFY;SIP/2.0 481;"},
    {"ReferWithoutReferTo", "127.0.0.1", Incoming("REFER", ""), "send 400 REFER;SIP/2.0 400;"},
    {"InfoIsNotAllowed", "127.0.0.1", Incoming("INFO", ""), "send 405 INFO;SIP/2.0 405;"},
    {"UpdateIsNotAllowed", "127.0.0.1", Incoming("UPDATE", ""), "send 405 UPDATE;SIP/2.0 405;"},
};

INSTANTIATE_TEST_SUITE_P(TransactionCallbacks, ReceivedRequests, testing::ValuesIn(kReceived),
                         [](const testing::TestParamInfo<ReceivedRow>& info) {
                             // gtest builds the test name from this, so row names must be unique
                             // and keep to letters, digits and underscores.
                             return info.param.name;
                         });

TEST_F(TransactionCallbacksTest, AnUnsupportedMethodIsLoggedAndRefused)
{
    // The expected line is a diagnostic one, so the level of the SIP group is set for the length
    // of this test, before the request is fed.
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    EXPECT_EQ("send 405 INFO;SIP/2.0 405;", Feed(Incoming("INFO", "")));
    EXPECT_TRUE(capture.Contains("[DIAG] Unsupported method received.\n"));
}

TEST_F(TransactionCallbacksTest, OptionsAreAnsweredWithTheProfilesSdp)
{
    EXPECT_EQ("send 200 OPTIONS;SIP/2.0 200;", Feed(Incoming("OPTIONS", "")));
    EXPECT_EQ("application/sdp", Header(last_sent_, "Content-Type"));
    // The leading line break pins the match to the start of an SDP line, so the same letters
    // inside another line do not count.
    EXPECT_NE(std::string::npos, last_sent_.find("\r\nm=audio ")) << last_sent_;
    // A capability query must not reach the session side as an event.
    EXPECT_EQ(nullptr, host_.LastSipEvent());
}

// The far end's request in the dialog of a request the phone placed.
std::string InDialog(const std::string& placed, const std::string& method, const std::string& extra)
{
    // The roles swap: the phone's From becomes the To, with its tag split off because the request
    // text takes it separately. In "<sip:7001@host>;tag=ab" the address ends before the marker,
    // and the five characters skipped are ";tag=", which leaves ab.
    const std::string from = Header(placed, "From");
    SipRequestText request;
    request.method = method;
    request.uri = "sip:7001@127.0.0.1:5060";
    request.from = Header(placed, "To");
    request.to = from.substr(0, from.find(";tag="));
    request.to_tag = from.substr(from.find(";tag=") + 5);
    request.call_id = Header(placed, "Call-ID");
    request.branch = "in-dialog-" + method;
    request.contact = "<sip:pbx@127.0.0.1:5070>";
    request.extra = extra;
    return request.Text();
}

TEST_F(TransactionCallbacksTest, ATransfersNotifyIsPostedWithAReferenceOfItsOwn)
{
    Sdf_st_callObject* placed = nullptr;
    const std::string refer = Place("REFER", placed);
    // The 202 is what sets up the dialog: without it the NOTIFY below would arrive outside one,
    // and the ReferNotifyOutsideADialogIsRefused row shows that this gets a 481.
    std::string accepted = Response(refer, 202);
    accepted.replace(accepted.find(";tag=r9"), 7, ";tag=f1"); // the far end's tag in its requests
    Feed(accepted);
    // The reference a NOTIFY of a transfer holds belongs to its event.
    EXPECT_EQ("post KP_Sip_Event(KP_Sip_Notify_On_Refer);",
              Feed(InDialog(refer, "NOTIFY", "Event: refer\r\n")));
    Sdf_st_callObject* call = host_.LastSipEvent()->GetCall();
    EXPECT_EQ(call, placed);
    // The test takes the place of the handler that would consume the event, so it gives back the
    // event's reference. A local variable is needed because the free function takes the address of
    // the pointer.
    sdf_ivk_uaFreeCallObject(&call);
}

// In a dialog where the phone sent no REFER, a NOTIFY of the refer
// package is refused and names the call in no event.
TEST_F(TransactionCallbacksTest, AReferNotifyOfADialogWithoutReferIsRefused)
{
    Sdf_st_callObject* placed = nullptr;
    // The steps match the accepted case above; only the method that opened the dialog differs, so
    // the 481 must come from the missing REFER.
    const std::string message = Place("SUBSCRIBE", placed);
    std::string accepted = Response(message, 200);
    accepted.replace(accepted.find(";tag=r9"), 7, ";tag=f1");
    Feed(accepted);
    // The null check below must see only what the NOTIFY leaves, so events from the setup are
    // cleared first.
    host_.ClearEvents();
    EXPECT_EQ("send 481 NOTIFY;SIP/2.0 481;", Feed(InDialog(message, "NOTIFY", "Event: refer\r\n")));
    EXPECT_EQ(nullptr, host_.LastSipEvent());
}

struct RegisterRow
{
    const char* name;
    int code;
    const char* extra;
    // Whether the call is entered as the host's primary registration; a call that is not counts as
    // the backup's, so backup rows leave the host untouched.
    bool primary;
    const char* done;
};

class RegisterResults : public TransactionCallbacksTest,
                        public testing::WithParamInterface<RegisterRow>
{
};

TEST_P(RegisterResults, RecordTheResultAndTheRegistrarKind)
{
    Sdf_st_callObject* call = nullptr;
    const std::string sent = Place("REGISTER", call);
    if (GetParam().primary)
        host_.primary_call = call;
    EXPECT_EQ(GetParam().done, Feed(Response(sent, GetParam().code, GetParam().extra)));
}

// The registrar kind is 0 only for the exact spelling of the server name; other letter case or no
// Server header gives 1. The number before the message is the result, 0 for success and 2 for a
// failure. The failures also forget the registration and remove the call, and a 423 passes through
// the expiry handling first.
const RegisterRow kRegister[] = {
    {"KovrinServer", 200, "Server: Kovrin QV 1.0\r\n", true,
     "expires REGISTER 200;primary kind 0;primary 0 Registration Successfull;"},
    {"ServerInOtherLetters", 200, "Server: kovrin qv 1.0\r\n", true,
     "expires REGISTER 200;primary kind 1;primary 0 Registration Successfull;"},
    {"NoServer", 200, "", true,
     "expires REGISTER 200;primary kind 1;primary 0 Registration Successfull;"},
    {"BackupKovrin", 200, "Server: Kovrin QV 2.1\r\n", false,
     "expires REGISTER 200;backup kind 0;backup 0 Registration Successfull;"},
    {"IntervalTooBrief", 423, "Min-Expires: 600\r\n", true,
     "expires REGISTER 423;primary 2 Interval is too brief;forget primary;remove;"},
    {"Refused", 403, "", false, "backup 2 Registration Failed;forget backup;remove;"},
};

INSTANTIATE_TEST_SUITE_P(TransactionCallbacks, RegisterResults, testing::ValuesIn(kRegister),
                         [](const testing::TestParamInfo<RegisterRow>& info) {
                             return info.param.name;
                         });

TEST_F(TransactionCallbacksTest, OtherRequestsResults)
{
    // For a SUBSCRIBE, 481 and 423 drop the subscription and start a new one, while 500 only drops
    // it. The NOTIFY with 401 carries no challenge header, so there is nothing to build
    // credentials from, and the pending notify is kept.
    struct Row
    {
        const char* method;
        int code;
        const char* done;
    } rows[] = {
        {"SUBSCRIBE", 200, "expires SUBSCRIBE 200;"},
        {"SUBSCRIBE", 481, "remove;drop subscription;subscribe;"},
        {"SUBSCRIBE", 423, "expires SUBSCRIBE 423;remove;drop subscription;subscribe;"},
        {"SUBSCRIBE", 500, "remove;drop subscription;"},
        {"NOTIFY", 200, "pending notify 0;"},
        {"NOTIFY", 401, "pending notify 0 keep;"},
        {"NOTIFY", 403, "pending notify 3;"},
        {"NOTIFY", 481, "subscription state 2;pending notify 4;"},
        {"NOTIFY", 500, "pending notify 1;"},
        {"REFER", 202, "post KP_Sip_Event(KP_Sip_Refer_Accepted);"},
        {"REFER", 603, "post KP_Sip_Event(KP_Sip_Refer_Accepted);"},
        {"OPTIONS", 200, "remove;"},
    };
    for (const Row& row : rows)
    {
        // A fresh request for each row keeps the outcome of one code from affecting the next.
        Sdf_st_callObject* call = nullptr;
        const std::string sent = Place(row.method, call);
        EXPECT_EQ(row.done, Feed(Response(sent, row.code))) << row.method << " " << row.code;
        if (std::string(row.method) == "REFER")
        {
            // Both answers post the same kind of event, so the failure code alone tells them
            // apart: 0 for the 202 and 8 for the 603.
            EXPECT_EQ(row.code == 202 ? 0 : 8, host_.LastSipEvent()->GetFailureCode());
        }
    }
}

TEST_F(TransactionCallbacksTest, AnAcceptedMessageCountsAsDelivered)
{
    Sdf_st_callObject* call = nullptr;
    const std::string sent = Place("MESSAGE", call);
    const std::string id = Header(sent, "Call-ID");
    // The 202 is reported as 200, so the receiver of the result has one success code to test; a
    // failure such as 486 keeps its own code.
    EXPECT_EQ("im " + id + " 200;remove;", Feed(Response(sent, 202)));
    const std::string again = Place("MESSAGE", call);
    EXPECT_EQ("im " + Header(again, "Call-ID") + " 486;remove;", Feed(Response(again, 486)));
}

// A registrar that keeps refusing the credentials gets two answers in a
// row, then the registration fails; the password is in no log.
TEST_F(TransactionCallbacksTest, ChallengesAreAnsweredTwiceAtMost)
{
    KP::DebugCapture capture;
    Sdf_st_callObject* call = nullptr;
    std::string sent = Place("REGISTER", call);
    host_.primary_call = call;
    // The first attempt goes without credentials although a password is configured; they are sent
    // only in answer to a challenge.
    EXPECT_EQ("", Header(sent, "Authorization"));
    int answered = 0;
    for (int round = 1; round <= 3; ++round)
    {
        // A new nonce in each round keeps the repeated-nonce rule out of play, so only the count
        // can stop the exchange. Round one stores a count of 1, round two raises it to 2, and
        // round three finds the limit of 2 reached and fails the registration.
        const std::string done = Feed(Response(sent, 401, Challenge("n" + std::to_string(round))));
        if (done == "REGISTER si;")
        {
            ++answered;
            // The next response has to match the retried request and not the first one, so the
            // text moves on with each round.
            sent = last_sent_;
            EXPECT_NE(std::string::npos, Header(sent, "Authorization").find("Digest "));
            EXPECT_NE(std::string::npos,
                      Header(sent, "Authorization").find("nonce=\"n" + std::to_string(round)))
                << sent;
        }
        else
        {
            // Refused with credentials: the registrar refuses the password.
            EXPECT_EQ("primary 3 Credentials refused;forget primary;remove;", done) << round;
        }
    }
    EXPECT_EQ(2, answered);
    EXPECT_FALSE(capture.Contains(kPassword));
    // The refusal itself erases the guard's entry, so a later registration starts with a clean
    // count.
    EXPECT_EQ(0u, SipChallengeGuard::instance().Tracked());
}

TEST_F(TransactionCallbacksTest, TheNonceJustRefusedIsNeverAnsweredAgain)
{
    Sdf_st_callObject* call = nullptr;
    std::string sent = Place("REGISTER", call);
    EXPECT_EQ("REGISTER si;", Feed(Response(sent, 401, Challenge("same"))));
    sent = last_sent_;
    // Only one of the two allowed answers has been used here, so it is the repeated nonce and not
    // the count that ends the exchange.
    EXPECT_EQ("backup 3 Credentials refused;forget backup;remove;",
              Feed(Response(sent, 401, Challenge("same"))));
}

// A 403 is a refusal of the credentials only when the REGISTER carried
// them (without, as in the "Refused" row above, it is another failure).
TEST_F(TransactionCallbacksTest, A403ToAnsweredChallengeRefusesTheCredentials)
{
    Sdf_st_callObject* call = nullptr;
    std::string sent = Place("REGISTER", call);
    EXPECT_EQ("REGISTER si;", Feed(Response(sent, 401, Challenge("n1"))));
    sent = last_sent_;
    // The result is 3 here and 2 in the Refused row. The response is of the same form, so the
    // difference comes from the challenge answered before it.
    EXPECT_EQ("backup 3 Credentials refused;forget backup;remove;", Feed(Response(sent, 403)));
    EXPECT_EQ(0u, SipChallengeGuard::instance().Tracked());
}

TEST_F(TransactionCallbacksTest, ASuccessStartsTheCountAgain)
{
    Sdf_st_callObject* call = nullptr;
    std::string sent = Place("SUBSCRIBE", call);
    EXPECT_EQ("SUBSCRIBE s;", Feed(Response(sent, 401, Challenge("a"))));
    EXPECT_EQ("expires SUBSCRIBE 200;", Feed(Response(last_sent_, 200)));
    // With the entry gone, the next challenge to this request is admitted as its first.
    EXPECT_EQ(0u, SipChallengeGuard::instance().Tracked());
}

TEST_F(TransactionCallbacksTest, BasicAndUnknownSchemesFailWithoutSendingOrLoggingTheRealm)
{
    for (const char* scheme : {"Basic", "Negotiate"})
    {
        KP::DebugCapture capture;
        Sdf_st_callObject* call = nullptr;
        const std::string sent = Place("REGISTER", call);
        // The result is 2 and not 3 because no credentials ever went out, so none can have been
        // refused.
        EXPECT_EQ("backup 2 Registration Failed;forget backup;remove;",
                  Feed(Response(sent, 401, Challenge("n1", scheme))))
            << scheme;
        EXPECT_FALSE(capture.Contains("pbx.example")) << scheme;
        EXPECT_FALSE(capture.Contains(kPassword)) << scheme;
    }
}

// The challenged INVITE goes again after a delay on the dispatch queue,
// twice at most; then the call fails.
TEST_F(TransactionCallbacksTest, TheInviteRetryWaitsInTheQueueAndIsBounded)
{
    Sdf_st_callObject* call = nullptr;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaInitCall(&call, &err));
    placed_.push_back(call);
    {
        // The guard covers the reading of profile 0 and ends with the scope, before the call is
        // sent.
        KPProfileManager::Guard guard(host_.Profiles());
        ASSERT_TRUE(SetInitDataInCallObject(call, host_.Profiles().GetProfile(0), &err));
    }
    ASSERT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "201@127.0.0.1", 5070, "sip", &err));
    Sdf_st_overlapTransInfo* overlap = nullptr;
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, "INVITE", &err));
    ASSERT_TRUE(sdf_ivk_uaMakeCall(call, &err));
    Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
    // The INVITE needs an SDP body so that the rounds below can check that each retry still
    // carries it.
    ASSERT_TRUE(sdf_ivk_uaFillDefaultSdpInMsgBodyList(
        call, sdf_ivk_uaGetMsgBodyListFromTransaction(uac), &err));
    ASSERT_TRUE(sdf_ivk_uaSetAllMsgBody(uac, nullptr, &err));
    // The call goes into the host's table before it is sent, so that a response can be matched to
    // it.
    ASSERT_TRUE(host_.AddCall(call));
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, sdf_ivk_uaGetSipMessageFromTransaction(uac),
                                         SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err));
    ASSERT_TRUE(sdf_ivk_uaEndTransaction(call, overlap, "INVITE", &err));
    std::string sent = services_.sent.back().text;
    services_.sent.clear();
    // Drops the trail of the setup, so that the first Feed returns only what the challenge causes.
    host_.Take();
    for (int round = 1; round <= 2; ++round)
    {
        // The toolkit acknowledges the challenge; the retry waits.
        EXPECT_EQ("later 200;ACK sip:201;",
                  Feed(Response(sent, 407,
                                "Proxy-Authenticate: Digest realm=\"r\", nonce=\"i" +
                                    std::to_string(round) + "\"\r\n")));
        // Until the queue is run only the ACK has gone out; this makes the waiting retry due.
        host_.RunDelayed();
        ASSERT_EQ(1u, services_.sent.size());
        sent = services_.sent.back().text;
        services_.sent.clear();
        // A match at position 0 shows that the retry is an INVITE to the unchanged request URI.
        EXPECT_EQ(0u, sent.find("INVITE sip:201@127.0.0.1:5070 SIP/2.0"));
        EXPECT_NE(std::string::npos, Header(sent, "Proxy-Authorization").find("Digest "));
        EXPECT_EQ("application/sdp", Header(sent, "Content-Type")) << sent;
    }
    // The nonce is new again, so the count of two ends it: nothing is queued for later, the
    // failure is posted, and the ACK still goes out.
    EXPECT_EQ("post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;",
              Feed(Response(sent, 407, "Proxy-Authenticate: Digest realm=\"r\", nonce=\"i3\"\r\n")));
    EXPECT_EQ(2, host_.LastSipEvent()->GetFailureCode());
}

} // namespace
