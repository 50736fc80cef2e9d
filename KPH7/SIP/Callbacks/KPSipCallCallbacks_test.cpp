/*
 * Drives the call callbacks with whole SIP messages and checks what they do to the host and what
 * goes out on the wire. CallRequest and CallResponse write the peer's text, Feed passes it through
 * the decoder, and the string it returns is compared with the expected steps in their order, such
 * as "add;post ...". Outgoing calls start with Place, whose returned INVITE supplies the headers a
 * matching response must repeat. Incoming calls start with a fed INVITE, and once a 200 has been
 * sent, its To tag has to be carried by later requests of the dialog. Tests that go on after
 * sending something empty the host's log and services_.sent first, so that the next comparison
 * sees new steps alone.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KPSipAppData.h"
#include "KPSipCallbackHost.h"
#include "KPSipMsgDecoder.h"
#include "NetworkEvent.h"
#include "testing/SipCallbackTestHost.h"
#include "testing/SipDecoderTestFixture.h"
#include "SipEvent.h"
#include "testing/SipTestMessages.h"
#include "sdf/sdf_callbacks.h"
#include "toolkit/src/testing/FakeServices.h"
#include "toolkit/src/testing/SdpTestText.h"

namespace
{

const char kCallbackOffer[] = "v=0\r\no=peer 7 9 IN IP4 127.0.0.9\r\ns=-\r\nc=IN IP4 127.0.0.9\r\nt=0 0\r\n"
                      "m=audio 4000 RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/8000\r\n";
// Well formed, but without an audio line, so that the media match and not the parser has to turn
// it down.
const char kVideoOnly[] = "v=0\r\no=peer 7 9 IN IP4 127.0.0.9\r\ns=-\r\nc=IN IP4 127.0.0.9\r\n"
                          "t=0 0\r\nm=video 4002 RTP/AVP 31\r\n";
const char kCallbackUri[] = "sip:7001@127.0.0.1:5060";

// The Call-ID is the same for each request built here, which is what ties an INVITE to its later
// ACK, BYE or CANCEL. An empty to_tag is for a request outside a dialog. Tests that need several
// separate calls must replace the Call-ID in the finished text.
std::string CallRequest(const std::string& method, const std::string& to_tag, const std::string& cseq,
                    const std::string& body = "", const std::string& branch = "")
{
    SipRequestText request;
    request.method = method;
    request.uri = kCallbackUri;
    request.to_tag = to_tag;
    request.call_id = "cb1@127.0.0.1";
    request.cseq = cseq;
    request.branch = branch;
    request.contact = "<sip:100@127.0.0.1:5070>";
    // The type is named only when there is a body, so an INVITE without an offer doesn't announce
    // SDP.
    request.content_type = body.empty() ? "" : "application/sdp";
    request.body = body;
    return request.Text();
}

std::string CallHeader(const std::string& text, const std::string& name) { return SipHeaderValue(text, name); }

// A response to a request the phone sent, as its peer would write it.
std::string CallResponse(const std::string& request, int code, const std::string& body = "",
                     const std::string& extra = "")
{
    // Via, From, Call-ID and CSeq are copied from the request, since a response is matched to its
    // transaction by them. A 100 gets no To tag; a higher code does, so 180 or 200 brings
    // ";tag=p9", the far end's tag. Text in extra is inserted as it is, so a header passed there
    // must end with its own CRLF.
    std::string text = "SIP/2.0 " + std::to_string(code) + " Whatever\r\nVia: " +
                       CallHeader(request, "Via") + "\r\nFrom: " + CallHeader(request, "From") +
                       "\r\nTo: " + CallHeader(request, "To") + (code > 100 ? ";tag=p9" : "") +
                       "\r\nCall-ID: " + CallHeader(request, "Call-ID") +
                       "\r\nCSeq: " + CallHeader(request, "CSeq") +
                       "\r\nContact: <sip:201@127.0.0.1:5070>\r\n" + extra;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    // The length counts the body alone, 0 when there is none, and the empty line after it ends the
    // headers.
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class CallCallbacksTest : public SipDecoderFixture
{
protected:
    // An INVITE the phone placed with its default SDP, in the table; its
    // text as sent.
    std::string Place(Sdf_st_callObject*& call)
    {
        // The steps depend on each other: the transaction is started before the call is made, and
        // the SDP is put into the client transaction before Send. The check for exactly one sent
        // message means that Place must run before the test sends anything else.
        NewCall(call);
        Sdf_st_error err{};
        Sdf_st_overlapTransInfo* overlap = nullptr;
        EXPECT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, "INVITE", &err));
        EXPECT_TRUE(sdf_ivk_uaMakeCall(call, &err)) << err.errCode;
        Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
        EXPECT_TRUE(sdf_ivk_uaFillDefaultSdpInMsgBodyList(
            call, sdf_ivk_uaGetMsgBodyListFromTransaction(uac), &err));
        EXPECT_TRUE(sdf_ivk_uaSetAllMsgBody(uac, nullptr, &err));
        Send(call, overlap, "INVITE");
        EXPECT_EQ(1u, services_.sent.size());
        return TakeSent();
    }

    // Reads the SDP that waits in the call's server transaction, before any response has carried
    // it out. For an incoming offer this is our answer; for an INVITE without one it is our own
    // offer. A missing body or one that can't be parsed gives an empty text, which makes the
    // caller's search for a media line fail.
    std::string FormedAnswer(Sdf_st_callObject* call)
    {
        SipMsgBody* body = nullptr;
        if (!GetFormedMessageBodyFromTransaction(sdf_ivk_uaGetUasTransaction(call), SipSdpBody,
                                                 &body) ||
            !body)
            return "";
        Sdf_st_error err{};
        SdpMessage* sdp = nullptr;
        if (!sip_getSdpFromMsgBody(body, &sdp, &err))
            return "";
        // The text is taken first because the parsed message belongs to this function and is freed
        // on the next line.
        const std::string out = SdpText(sdp);
        sip_freeSdpMessage(sdp);
        return out;
    }
};

TEST_F(CallCallbacksTest, NewInviteWithAnOfferPostsThePeersMediaWithTheChosenPayload)
{
    // The call must enter the table before its event is posted, as the comparison covers the order
    // as well as the steps.
    EXPECT_EQ("add;post KP_Sip_Event(KP_Sip_Invite);", Feed(CallRequest("INVITE", "", "1", kCallbackOffer)));
    SipEvent* event = host_.LastSipEvent();
    ASSERT_NE(nullptr, event);
    ASSERT_NE(nullptr, event->GetMedia());
    EXPECT_EQ(htons(4000), event->GetMedia()->remote_address.port);
    EXPECT_EQ(0x0900007fu, event->GetMedia()->remote_address.address);
    EXPECT_EQ(1u, host_.TableSize());
    // The answer waits in the server transaction, narrowed to one payload.
    const std::string answer = FormedAnswer(event->GetCall());
    EXPECT_NE(std::string::npos, answer.find("m=audio")) << answer;
    // Cuts out the audio line alone, so that digits in other SDP lines can't satisfy or upset the
    // checks on the formats.
    const std::string m_line = answer.substr(answer.find("m=audio"));
    const std::string formats = m_line.substr(0, m_line.find("\r\n"));
    // The offer listed 8 and 0 side by side; finding them so in the answer would mean that both
    // had been kept.
    EXPECT_EQ(std::string::npos, formats.find(" 8 0")) << formats;
    // The offset 4 skips "AVP ", and stoi stops at the first character that is no digit. From
    // "RTP/AVP 8 101" it would read 8, which must be the payload the event tells the session to
    // use.
    EXPECT_EQ(event->GetMedia()->payload_type,
              std::stoi(formats.substr(formats.find("AVP ") + 4))) << formats;
}

TEST_F(CallCallbacksTest, AnOfferThatMatchesNothingIsAnswered488WithoutAnEvent)
{
    // The call is added before its offer is judged, so "add" appears even for a refused one. The
    // log then shows the host being asked for the 488 and the 488 that was sent.
    EXPECT_EQ("add;send 488 INVITE;SIP/2.0 488;", Feed(CallRequest("INVITE", "", "1", kVideoOnly)));
    EXPECT_EQ(nullptr, host_.LastSipEvent());
}

// Offers the media match takes but no call can use: refused with 488 and
// not rung. Beside them the control: the same offer, usable, rings.
TEST_F(CallCallbacksTest, AnOfferNoCallCanUseIsAnswered488WithoutAnEvent)
{
    // Each case adds its own connection, time and media lines to this common start, so the cases
    // differ only in what makes the offer usable or not.
    const std::string head = "v=0\r\no=peer 7 9 IN IP4 127.0.0.9\r\ns=-\r\n";
    const struct
    {
        // Besides labelling a failure, the name decides the expected number of events: "Usable" is
        // compared literally at the end of the loop.
        const char* name;
        std::string body;
        const char* done;
    } cases[] = {
        {"Usable", head + "c=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n",
         "add;post KP_Sip_Event(KP_Sip_Invite);"},
        {"HostName", head + "c=IN IP4 peer.example\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n",
         "add;send 488 INVITE;SIP/2.0 488;"},
        {"BadQuad", head + "c=IN IP4 127.0.0.300\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n",
         "add;send 488 INVITE;SIP/2.0 488;"},
        {"PortOutOfRange", head + "c=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 70000 RTP/AVP 0\r\n",
         "add;send 488 INVITE;SIP/2.0 488;"},
        {"SecureWithoutKeys", head + "c=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/SAVP 0\r\n",
         "add;send 488 INVITE;SIP/2.0 488;"},
        {"OnlyTelephoneEvent",
         head + "c=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/AVP 101\r\n"
                "a=rtpmap:101 telephone-event/8000\r\n",
         "add;send 488 INVITE;SIP/2.0 488;"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = CallRequest("INVITE", "", "1", c.body, "use" + std::to_string(++n));
        text.replace(text.find("cb1@"), 4, "cb" + std::to_string(n + 20) + "@");
        // The cases share one host, so an event from an earlier case is still there. Comparing the
        // count with the one before Feed shows whether this case posted any.
        const size_t events = host_.events.size();
        EXPECT_EQ(c.done, Feed(text));
        EXPECT_EQ(host_.events.size(), events + (std::string(c.name) == "Usable" ? 1 : 0));
    }
}

TEST_F(CallCallbacksTest, AnInviteWithoutOfferGetsTheProfileOfTheEncryptionPolicy)
{
    // Policies 0 and 2 are expected to offer RTP/SAVP, 1 and 3 to offer a profile without it.
    struct Case
    {
        int encryption;
        bool secure;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    int n = 0;
    for (const Case& c : cases)
    {
        {
            // The inner braces end the write accessor before Feed runs the code that depends on
            // this setting.
            KP::sip_configWriteAccessor sip;
            sip->encryption = c.encryption;
        }
        const std::string invite = CallRequest("INVITE", "", "1", "", "enc" + std::to_string(++n));
        std::string text = invite;
        // A fresh Call-ID for each policy, cb11 to cb14, keeps the four INVITEs separate calls.
        text.replace(text.find("cb1@"), 4, "cb" + std::to_string(n + 10) + "@");
        EXPECT_EQ("add;post KP_Sip_Event(KP_Sip_Invite);", Feed(text)) << c.encryption;
        SipEvent* event = host_.LastSipEvent();
        ASSERT_NE(nullptr, event);
        // The peer has described no media yet, so the event has none; the SDP read below is the
        // offer we'll send with our answer.
        EXPECT_EQ(nullptr, event->GetMedia());
        const std::string offer = FormedAnswer(event->GetCall());
        EXPECT_EQ(c.secure, offer.find("RTP/SAVP") != std::string::npos)
            << c.encryption << "\n" << offer;
    }
    // The setting isn't part of the fixture and the last case left it at 3, so it is put back to 0
    // for the tests that follow.
    KP::sip_configWriteAccessor sip;
    sip->encryption = 0;
}

TEST_F(CallCallbacksTest, ACallTheTableRefusesIsLeftToTheToolkit)
{
    // With the table refusing, the callback takes no further step through the host: the 500 is the
    // only entry in the log, and no event may refer to a call that isn't in the table.
    host_.refuse_add = true;
    EXPECT_EQ("SIP/2.0 500;", Feed(CallRequest("INVITE", "", "1", kCallbackOffer)));
    EXPECT_EQ(nullptr, host_.LastSipEvent());
}

TEST_F(CallCallbacksTest, CancelIsAnsweredAndPostedForTheTablesCall)
{
    Feed(CallRequest("INVITE", "", "1", kCallbackOffer));
    Sdf_st_callObject* call = host_.LastSipEvent()->GetCall();
    // SIP matches a CANCEL to its INVITE by the branch, so "INVITE1" is passed in place of one
    // derived from the CANCEL itself; the CSeq number stays 1 for the same reason. The event must
    // then bring the very call object the INVITE created.
    EXPECT_EQ("send 200 CANCEL;post KP_Sip_Event(KP_Sip_Cancel);",
              Feed(CallRequest("CANCEL", "", "1", "", "INVITE1")));
    EXPECT_EQ(call, host_.LastSipEvent()->GetCall());
}

TEST_F(CallCallbacksTest, TheDialogsAckAndByeArePostedAndTheByeAnsweredAfterwards)
{
    Feed(CallRequest("INVITE", "", "1", kCallbackOffer));
    Sdf_st_callObject* call = host_.LastSipEvent()->GetCall();
    // The 200 settles the dialog and brings our To tag, without which the ACK and BYE below would
    // not belong to it.
    ASSERT_TRUE(host_.SendSuccessResponse(call, "INVITE", 200, false));
    const std::string ok = services_.sent.back().text;
    // Takes everything after "tag=" to the end of the header: ";tag=ab12" gives "ab12". This
    // relies on the tag being the last parameter of To.
    const std::string tag = CallHeader(ok, "To").substr(CallHeader(ok, "To").find("tag=") + 4);
    // Drops the steps and the text of the 200, which would otherwise be mixed up with those of the
    // ACK.
    host_.Take();
    services_.sent.clear();
    // An ACK repeats the CSeq number of its INVITE. It carries SDP here to show that media in an
    // ACK reaches the event too.
    EXPECT_EQ("post KP_Sip_Event(KP_Sip_Ack);", Feed(CallRequest("ACK", tag, "1", kCallbackOffer)));
    ASSERT_NE(nullptr, host_.LastSipEvent()->GetMedia());
    EXPECT_EQ(htons(4000), host_.LastSipEvent()->GetMedia()->remote_address.port);
    // The BYE is a new request and takes the next number, 2. Its event is posted before the 200 is
    // sent, and the expected string fixes that order.
    EXPECT_EQ("post KP_Sip_Event(KP_Sip_Bye);send 200 BYE;SIP/2.0 200;",
              Feed(CallRequest("BYE", tag, "2")));
}

// In a dialog a secure re-INVITE keeps the keys the call agreed on: its
// hold offer (the hold address, no MIKEY data) reaches the session, where
// a new call's secure offer without keys is refused with 488.
TEST_F(CallCallbacksTest, ASecureHoldReInviteWithoutKeysReachesTheSession)
{
    Feed(CallRequest("INVITE", "", "1", kCallbackOffer));
    Sdf_st_callObject* call = host_.LastSipEvent()->GetCall();
    ASSERT_TRUE(host_.SendSuccessResponse(call, "INVITE", 200, false));
    const std::string ok = services_.sent.back().text;
    const std::string tag = CallHeader(ok, "To").substr(CallHeader(ok, "To").find("tag=") + 4);
    host_.Take();
    services_.sent.clear();
    EXPECT_EQ("post KP_Sip_Event(KP_Sip_Ack);", Feed(CallRequest("ACK", tag, "1")));
    // The session id 7 stays and the version rises from 9 to 10, as SDP asks of a changed
    // description within the same session.
    const std::string head = "v=0\r\no=peer 7 10 IN IP4 127.0.0.9\r\ns=-\r\n";
    const struct
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"SecureHoldWithoutKeys", head + "c=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 4000 RTP/SAVP 0\r\n"},
        {"SecureHoldInactive",
         head + "c=IN IP4 127.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/SAVP 0\r\na=inactive\r\n"},
    };
    // Starts at the number the first INVITE used, so the re-INVITEs go out as 2 and 3; within a
    // dialog the numbers must rise.
    int cseq = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++cseq;
        EXPECT_EQ("post KP_Sip_Event(KP_Sip_ReInvt);",
                  Feed(CallRequest("INVITE", tag, std::to_string(cseq), c.body, "hold" + std::to_string(cseq))));
        // Each re-INVITE is answered and acknowledged before the next, because a dialog can't take
        // a new INVITE while one is still open.
        ASSERT_TRUE(host_.SendSuccessResponse(call, "INVITE", 200, false));
        Feed(CallRequest("ACK", tag, std::to_string(cseq), "", "hold" + std::to_string(cseq)));
        host_.Take();
        services_.sent.clear();
    }
}

// One status code and what it must cause when it answers an INVITE that Place has sent.
struct ResponseRow
{
    const char* name;
    int code;
    const char* done;
    int failure; // of the last event, -1 when none is posted
};

// Each row runs as a test of its own with a new fixture, so a response always meets a freshly
// placed INVITE and never one that an earlier final status has ended.
class ResponsesToTheInvite : public CallCallbacksTest,
                             public testing::WithParamInterface<ResponseRow>
{
};

TEST_P(ResponsesToTheInvite, PostTheirEvent)
{
    Sdf_st_callObject* call = nullptr;
    const std::string invite = Place(call);
    const ResponseRow& row = GetParam();
    EXPECT_EQ(row.done, Feed(CallResponse(invite, row.code)));
    // Rows marked -1 expect no event, so there is none whose call and failure code could be
    // compared.
    if (row.failure < 0)
        return;
    ASSERT_NE(nullptr, host_.LastSipEvent());
    EXPECT_EQ(call, host_.LastSipEvent()->GetCall());
    EXPECT_EQ(row.failure, host_.LastSipEvent()->GetFailureCode());
}

// Only 180 and 183 count as ringing; 100, 181 and 182 pass without an event. From 300 up a status
// ends the INVITE, so an ACK follows the event. Among the failures 486 gives code 1, 603 gives 8
// and the other rows 2.
const ResponseRow kResponses[] = {
    {"Trying", 100, "", -1},
    {"Ringing", 180, "post KP_Sip_Event(KP_Sip_Ringing);", 0},
    {"SessionProgress", 183, "post KP_Sip_Event(KP_Sip_Ringing);", 0},
    {"Forwarded", 181, "", -1},
    {"Queued", 182, "", -1},
    // Not followed: posted with the failure code of any other status.
    // Every 3xx, the first and the last of the class among them, is a
    // redirection and never an answer (RFC 3261 21.3).
    {"MultipleChoices", 300, "post KP_Sip_Event(KP_Sip_Redirected);ACK sip:201;", 2},
    {"Redirected", 302, "post KP_Sip_Event(KP_Sip_Redirected);ACK sip:201;", 2},
    {"LastRedirection", 399, "post KP_Sip_Event(KP_Sip_Redirected);ACK sip:201;", 2},
    {"BadRequest", 400, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 2},
    {"Busy", 486, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 1},
    {"Declined", 603, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 8},
    {"ServerError", 500, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 2},
    // A challenge without anything to answer ends the call as failed.
    {"Unauthorized", 401, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 2},
    {"ProxyAuthenticationRequired", 407, "post KP_Sip_Event(KP_Sip_Call_Failed);ACK sip:201;", 2},
};

INSTANTIATE_TEST_SUITE_P(CallCallbacks, ResponsesToTheInvite, testing::ValuesIn(kResponses),
                         [](const testing::TestParamInfo<ResponseRow>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and may hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST_F(CallCallbacksTest, TheAnswerToTheOwnInviteGoesToTheFrontWithItsMedia)
{
    Sdf_st_callObject* call = nullptr;
    const std::string invite = Place(call);
    // Unlike the other responses, the 200 is put at the front of the queue, ahead of events
    // already waiting there.
    EXPECT_EQ("front KP_Sip_Event(KP_Sip_Ok);", Feed(CallResponse(invite, 200, kCallbackOffer)));
    SipEvent* event = host_.LastSipEvent();
    ASSERT_NE(nullptr, event->GetMedia());
    EXPECT_EQ(htons(4000), event->GetMedia()->remote_address.port);
}

TEST_F(CallCallbacksTest, AnAnswerWithoutSdpIsPostedWithoutMedia)
{
    Sdf_st_callObject* call = nullptr;
    const std::string invite = Place(call);
    // The missing SDP doesn't hold the event back; whoever handles it must be ready for null
    // media.
    EXPECT_EQ("front KP_Sip_Event(KP_Sip_Ok);", Feed(CallResponse(invite, 200)));
    EXPECT_EQ(nullptr, host_.LastSipEvent()->GetMedia());
}

TEST_F(CallCallbacksTest, TheCompletedByeRemovesTheCall)
{
    Sdf_st_callObject* call = nullptr;
    const std::string invite = Place(call);
    Feed(CallResponse(invite, 200, kCallbackOffer));
    Sdf_st_error err{};
    // The ACK of the 200.
    ASSERT_TRUE(sdf_ivk_uaFormRequest("ACK", call, nullptr, &err));
    // The ACK formed just above lies in the client transaction and is fetched from there to be
    // sent.
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(
        call, sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
        SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err));
    Sdf_st_overlapTransInfo* overlap = nullptr;
    // Same pattern as in Place: start the transaction, form the request, send it, end the
    // transaction with the overlap data the start returned. The BYE can be fetched only after
    // sdf_ivk_uaTerminateCall has formed it.
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, "BYE", &err));
    ASSERT_TRUE(sdf_ivk_uaTerminateCall(call, &err));
    SipMessage* bye = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
    services_.sent.clear();
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, bye, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr,
                                         &err));
    ASSERT_TRUE(sdf_ivk_uaEndTransaction(call, overlap, "BYE", &err));
    // Copied before the list is cleared, since the 200 below is built from the headers of this
    // BYE.
    const std::string sent = services_.sent.back().text;
    services_.sent.clear();
    host_.Take();
    // Sending the BYE must not remove the call: it has to stay in the table until the response has
    // been matched to it.
    EXPECT_EQ(1u, host_.TableSize());
    std::string ok = CallResponse(sent, 200);
    EXPECT_EQ("remove;", Feed(ok));
    EXPECT_EQ(0u, host_.TableSize());
}

TEST(AppData, CloneCopiesTheKeyAndTheHooksFreeIt)
{
    Sdf_st_error err{};
    Sdf_st_callObjectKey* key = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitCallObjectKey(&key, &err));
    Sdf_st_appData source{};
    // The head is given the key, but the test still frees that key itself at the end, so it must
    // not be freed through the head.
    source.pData = NewSipAppDataHead(key, &err);
    ASSERT_NE(nullptr, source.pData);
    Sdf_st_appData copy{};
    ASSERT_TRUE(sdf_cbk_uaCloneAppData(&copy, &source, &err));
    ASSERT_NE(nullptr, copy.pData);
    // Source and copy must be separate blocks, because each is released on its own below.
    EXPECT_NE(source.pData, copy.pData);
    EXPECT_NE(nullptr, static_cast<KPSipAppDataHead*>(copy.pData)->key);
    // The hook gets the address of the pointer so that it can clear it, which makes a second
    // release harmless.
    sdf_cbk_uaFreeApplicationData(&copy.pData);
    EXPECT_EQ(nullptr, copy.pData);
    sdf_cbk_uaFreeEventContextData(&source.pData);
    EXPECT_EQ(nullptr, source.pData);
    sdf_cbk_uaFreeEventContextData(&source.pData); // nothing held: nothing done
    sdf_ivk_uaFreeCallObjectKey(&key);
}

TEST(FixedAnswers, NoPeerIsCheckedOrChallengedAndTheDeclinedAreHandled)
{
    // These hooks are called with nothing but null, which works only as long as their answers are
    // fixed and they look at no argument.
    EXPECT_EQ(1, sdf_cbk_uaAuthenticateUser(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, sdf_cbk_uaChallengeUser(nullptr, nullptr, nullptr));
    EXPECT_TRUE(sdf_cbk_uaRPRReceived(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(sdf_cbk_uaOverlapTransactionCompleted(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(sdf_cbk_uaTransactionCancel(nullptr, nullptr, nullptr, nullptr));
}

// A call's application data keeps the key as it was when the call entered
// the table; the far end's tag that the 2xx adds later is missing from it.
// A time-out finds its call by that copy all the same: a missing tag
// matches any, and the table holds one call per dialog's Call-ID and
// From tag.
TEST_F(CallCallbacksTest, TheAppDataKeyFindsTheCallAfterTheAnswerAddedTheFarEndsTag)
{
    Sdf_st_callObject* call = nullptr;
    const std::string invite = Place(call);
    // Has to come before the 200 is fed: the key copied here must still lack the far end's tag.
    ASSERT_TRUE(EnsureCallAppData(call));
    EXPECT_EQ("front KP_Sip_Event(KP_Sip_Ok);", Feed(CallResponse(invite, 200)));
    Sdf_ty_s8bit* local = nullptr;
    Sdf_ty_s8bit* remote = nullptr;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaGetDialogTagsFromCallObject(call, &local, &remote, &err));
    EXPECT_STREQ("p9", remote);
    // Both tags are handed over as allocated strings that the caller must free.
    sdf_memfree(local);
    sdf_memfree(remote);

    Sdf_st_appData* data = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call, &data, &err));
    auto* head = static_cast<KPSipAppDataHead*>(data->pData);
    ASSERT_NE(nullptr, head);
    // This key is built from the call as it is now, with the tag p9, so it differs from the stored
    // copy in content and still has to compare as the same call.
    Sdf_st_callObjectKey* live = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &live, &err));
    EXPECT_NE(live, head->key);
    EXPECT_TRUE(IsSameCallKey(live, head->key));
    sdf_ivk_uaFreeCallObjectKey(&live);
    // The fetch has to be matched by a release with the same key. The application data is freed
    // only after that, since head->key lives inside it.
    EXPECT_EQ(call, host_.FetchCall(head->key));
    host_.ReleaseCall(head->key);
    sdf_ivk_uaFreeAppData(data);
}

} // namespace
