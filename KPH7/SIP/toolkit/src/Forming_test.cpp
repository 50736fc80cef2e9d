/*
 * Checks the SIP messages the toolkit writes and the call states it reaches, by reading the text,
 * address and port the fake services recorded for what was sent. For placed calls, OwnCall sets up
 * the call, its send runs one request from forming to sending, and its receive feeds back a reply
 * built from the request really sent, so branch, tags and CSeq match unless a test changes them.
 * For received calls, request text is decoded by Incoming and handed to the toolkit. Each test
 * declares its FakeServices before its calls, so the services outlive them.
 */
#include "testing/FakeEngine.h"
#include "DecodedMessage.h"
#include "testing/FakeServices.h"
#include "Internal.h"
#include "testing/SipTestText.h"
#include "testing/TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace test_support;

namespace
{
// The headers of a written message, by name, in order.
std::vector<std::string> headerNames(const std::string& text)
{
    std::vector<std::string> names;
    // The header part starts two characters after the first CRLF, behind the request or status
    // line. The text must contain that line end.
    size_t at = text.find("\r\n") + 2;
    for (;;)
    {
        const size_t end = text.find("\r\n", at);
        // An empty line, where the next CRLF stands right at the start, ends the headers. A last
        // line without CRLF ends the loop too and is not counted.
        if (end == at || end == std::string::npos)
            break;
        // The name is what stands before the colon: "CSeq: 1 INVITE" gives "CSeq".
        names.push_back(text.substr(at, text.find(':', at) - at));
        at = end + 2;
    }
    return names;
}

// A profile at 10.0.0.1:5062 and a call to bob@10.0.0.2:5070 with it.
struct OwnCall
{
    // Filled by the constructor and given back by the destructor; receive passes its address to
    // the update, so read it afresh afterwards.
    Sdf_st_callObject* call = nullptr;
    OwnCall()
    {
        Sdf_st_initData* profile = nullptr;
        // The constructor uses EXPECT because gtest's ASSERT macros return from the function and
        // do not work in constructors. A failed step is reported, but the test goes on.
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultFrom(profile, "\"Alice\"", "alice@10.0.0.1", 0, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaAddDefaultContact(profile, nullptr, "alice@10.0.0.1", 5062, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultTransport(profile, "10.0.0.1", 5062, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
        // Only the local handle goes here. The call keeps working with the profile's values, which
        // the first test reads back from the INVITE.
        sdf_ivk_uaFreeInitData(profile);
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "bob@10.0.0.2", 5070, "sip", nullptr));
    }
    ~OwnCall() { sdf_ivk_uaFreeCallObject(&call); }

    // Forms with form, sends the client transaction's message (or the
    // overlap's) and ends the transaction.
    template <typename Form>
    bool send(const char* method, Form form)
    {
        Sdf_st_error err{};
        // Stays null unless the start of the transaction sets it, and so decides below which
        // message is sent.
        Sdf_st_overlapTransInfo* overlap = nullptr;
        // An ACK to a 2xx has no response and opens no client transaction, so it is neither
        // started here nor ended below.
        if (std::string(method) != "ACK" && !sdf_ivk_uaStartTransaction(call, &overlap, method, &err))
            return false;
        if (!form(&err))
            return false;
        // The form step has written into the overlap's message if there is one, otherwise into the
        // call's own client transaction. Sending the other one would send the wrong request.
        SipMessage* m = overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                                : sdf_ivk_uaGetSipMessageFromTransaction(&call->uac);
        if (!sdf_ivk_uaSendCallToPeer(call, m, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err))
            return false;
        // For an ACK the left side is already true, so the transaction is not ended, matching the
        // start that was skipped.
        return std::string(method) == "ACK" || sdf_ivk_uaEndTransaction(call, overlap, method, &err);
    }
    bool invite()
    {
        return send("INVITE", [&](Sdf_st_error* err) { return sdf_ivk_uaMakeCall(call, err); });
    }
    // A received message into the call.
    Sdf_ty_updateResult receive(const std::string& text)
    {
        // The text is decoded into a call object of its own, which the update then compares with
        // the placed call and merges into it.
        Sdf_st_callObject* rx = nullptr;
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaInitCall(&rx, nullptr));
        EXPECT_EQ(sdf_ivk_uaDecodeMessage(rx, text.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr,
                                          nullptr, &err),
                  Sdf_en_success);
        // The null stands where the tests of incoming requests pass their decoded context. The
        // result tells a test whether the message was new, a retransmission or refused.
        const Sdf_ty_updateResult result = sdf_ivk_uaUpdateCallDetails(&call, rx, nullptr, &err);
        sdf_ivk_uaFreeCallObject(&rx);
        return result;
    }
};

// The response of the peer to a request this side sent.
std::string responseTo(const std::string& request, int code, const std::string& reason,
                       const std::string& toTag, const std::string& extra = "")
{
    // Via, From, Call-ID and CSeq are copied as sent, since the client matches a response by them.
    // An empty toTag leaves To alone, which is right for a request whose To already has a tag. The
    // extra text must be whole header lines, each with its CRLF.
    return "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n" +
           "Via: " + SipHeaderValue(request, "Via") + "\r\n" +
           "From: " + SipHeaderValue(request, "From") + "\r\n" +
           "To: " + SipHeaderValue(request, "To") + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n" +
           "Call-ID: " + SipHeaderValue(request, "Call-ID") + "\r\n" +
           "CSeq: " + SipHeaderValue(request, "CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

std::string branchOf(const std::string& text)
{
    const std::string via = SipHeaderValue(text, "Via");
    // The 7 is the length of "branch=". Everything up to the end of the header value is returned,
    // so a parameter behind the branch would be part of the result.
    return via.substr(via.find("branch=") + 7);
}
} // namespace

// The INVITE of a new call: headers in their order from the profile and
// SetTo; it goes to the Request-URI, the outbound proxy or the
// destination set for the call.
TEST(Forming, NewCallInviteFromTheInitData)
{
    FakeServices services;
    {
        // Each block places a call of its own while the list of sent messages keeps growing, so
        // the later blocks look at its last element.
        OwnCall c;
        ASSERT_TRUE(c.invite());
        ASSERT_EQ(services.sent.size(), 1u);
        const std::string& text = services.sent[0].text;
        // The URI given to SetTo serves both as Request-URI and as To, with its port 5070, and
        // without a proxy it is also where the message goes.
        EXPECT_EQ(SipFirstLine(text), "INVITE sip:bob@10.0.0.2:5070 SIP/2.0");
        EXPECT_EQ(headerNames(text), (std::vector<std::string>{"Via", "Max-Forwards", "From", "To",
                                                               "Call-ID", "CSeq", "Contact",
                                                               "Content-Length"}));
        // Comparing rfind at position 0 with 0 tests for a prefix. What follows the z9hG4bK that
        // RFC 3261 prescribes differs from call to call, as does the From tag below.
        EXPECT_EQ(SipHeaderValue(text, "Via").rfind("SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bK", 0), 0u);
        EXPECT_EQ(SipHeaderValue(text, "From").rfind("\"Alice\" <sip:alice@10.0.0.1>;tag=", 0), 0u);
        EXPECT_EQ(SipHeaderValue(text, "To"), "<sip:bob@10.0.0.2:5070>");
        EXPECT_EQ(SipHeaderValue(text, "CSeq"), "1 INVITE");
        EXPECT_EQ(SipHeaderValue(text, "Contact"), "<sip:alice@10.0.0.1:5062>");
        EXPECT_EQ(services.sent[0].ip, "10.0.0.2");
        EXPECT_EQ(services.sent[0].port, 5070);
    }
    {
        OwnCall c;
        Sdf_st_initData* profile = nullptr;
        ASSERT_TRUE(sdf_ivk_uaGetInitDataFromCallObject(c.call, &profile, nullptr));
        // Set on the profile taken from the call, so this call's next request uses it. Port 0
        // means the SIP default here: the INVITE goes to 5060.
        ASSERT_TRUE(sdf_ivk_uaSetDefaultOutboundProxy(profile, "10.0.0.9", 0, nullptr));
        sdf_ivk_uaFreeInitData(profile);
        ASSERT_TRUE(c.invite());
        EXPECT_EQ(services.sent.back().ip, "10.0.0.9");
        EXPECT_EQ(services.sent.back().port, 5060);
    }
    {
        OwnCall c;
        Sdf_st_error err{};
        // Only the transport differs between the two attempts: TCP is refused with an error code,
        // and the same address with UDP is then accepted.
        EXPECT_FALSE(sdf_ivk_uaSetDestTransport(c.call, "10.0.0.7", 5080, "TCP", &err));
        EXPECT_EQ(err.errCode, Sdf_en_notSupportedError);
        ASSERT_TRUE(sdf_ivk_uaSetDestTransport(c.call, "10.0.0.7", 5080, "UDP", &err));
        ASSERT_TRUE(c.invite());
        EXPECT_EQ(services.sent.back().ip, "10.0.0.7");
        EXPECT_EQ(services.sent.back().port, 5080);
    }
    // A To that would add header text is refused.
    OwnCall c;
    Sdf_st_error err{};
    // The ">" would close the URI and the CRLF would end the To line, leaving "X: y" as a header
    // line of its own.
    EXPECT_FALSE(sdf_ivk_uaSetTo(c.call, nullptr, "bob@10.0.0.2>\r\nX: y", 0, "sip", &err));
}

// After the 2xx the dialog's requests go to the peer's Contact through its
// route set (reversed Record-Route), with the peer's tag; CSeq rises, the
// ACK keeps the INVITE's number on a branch of its own.
TEST(Forming, DialogRequestsAfterThe200)
{
    FakeServices services;
    OwnCall c;
    ASSERT_TRUE(c.invite());
    const std::string invite = services.sent[0].text;
    EXPECT_EQ(c.receive(responseTo(invite, 180, "Ringing", "bob1")), Sdf_en_valid);
    EXPECT_EQ(c.receive(responseTo(invite, 200, "OK", "bob1",
                                   "Record-Route: <sip:10.0.0.5;lr>, <sip:10.0.0.6;lr>\r\n"
                                   "Contact: <sip:bob@10.0.0.3:5072>\r\n")),
              Sdf_en_valid);
    EXPECT_EQ(c.call->common->dCallState, Sdf_en_finalSuccessReceived);
    // The ACK to a 2xx is formed by the user of the toolkit, unlike the one to a 487, which the
    // toolkit sends unasked.
    ASSERT_TRUE(c.send("ACK", [&](Sdf_st_error* err) {
        return sdf_ivk_uaFormRequest("ACK", c.call, nullptr, err);
    }));
    ASSERT_TRUE(c.send("BYE", [&](Sdf_st_error* err) { return sdf_ivk_uaTerminateCall(c.call, err); }));
    ASSERT_EQ(services.sent.size(), 3u);
    const std::string& ack = services.sent[1].text;
    const std::string& bye = services.sent[2].text;
    EXPECT_EQ(SipFirstLine(ack), "ACK sip:bob@10.0.0.3:5072 SIP/2.0");
    EXPECT_EQ(SipHeaderValue(ack, "CSeq"), "1 ACK");
    // An ACK to a 2xx is a transaction of its own in RFC 3261, hence a new branch although the
    // CSeq number stays 1.
    EXPECT_NE(branchOf(ack), branchOf(invite));
    EXPECT_EQ(SipFirstLine(bye), "BYE sip:bob@10.0.0.3:5072 SIP/2.0");
    // The INVITE had 1 and the ACK took no new number, so the BYE is 2.
    EXPECT_EQ(SipHeaderValue(bye, "CSeq"), "2 BYE");
    EXPECT_EQ(SipHeaderValue(bye, "Route"), "<sip:10.0.0.6;lr>");
    EXPECT_EQ(SipHeaderValue(bye, "To"), "<sip:bob@10.0.0.2:5070>;tag=bob1");
    EXPECT_EQ(SipHeaderValue(bye, "From"), SipHeaderValue(invite, "From"));
    EXPECT_EQ(SipHeaderValue(bye, "Call-ID"), SipHeaderValue(invite, "Call-ID"));
    EXPECT_NE(branchOf(bye), branchOf(ack));
    // The first hop of the loose route.
    EXPECT_EQ(services.sent[2].ip, "10.0.0.6");
    // The 2xx again: this side's ACK again.
    EXPECT_EQ(c.receive(responseTo(invite, 200, "OK", "bob1")), Sdf_en_retransmission);
    ASSERT_EQ(services.sent.size(), 4u);
    EXPECT_EQ(services.sent[3].text, ack);
}

// A CANCEL mirrors its INVITE (RFC 3261 9.1); the 487 is acknowledged by
// the toolkit itself on the INVITE's branch, again when it comes again.
TEST(Forming, CancelThen487AndTheToolkitsAck)
{
    FakeServices services;
    OwnCall c;
    ASSERT_TRUE(c.invite());
    const std::string invite = services.sent[0].text;
    // RFC 3261 lets a CANCEL go out only after a provisional response, so the 180 has to come
    // first.
    EXPECT_EQ(c.receive(responseTo(invite, 180, "Ringing", "bob1")), Sdf_en_valid);
    ASSERT_TRUE(c.send("CANCEL", [&](Sdf_st_error* err) { return sdf_ivk_uaCancelCall(c.call, err); }));
    ASSERT_EQ(services.sent.size(), 2u);
    const std::string cancel = services.sent[1].text;
    EXPECT_EQ(SipFirstLine(cancel), "CANCEL sip:bob@10.0.0.2:5070 SIP/2.0");
    // The whole Via is equal, branch included, since the peer finds the INVITE to cancel by it.
    EXPECT_EQ(SipHeaderValue(cancel, "Via"), SipHeaderValue(invite, "Via"));
    // No tag in To, although the 180 already brought bob1: the CANCEL copies the INVITE, not the
    // early dialog.
    EXPECT_EQ(SipHeaderValue(cancel, "To"), SipHeaderValue(invite, "To"));
    EXPECT_EQ(SipHeaderValue(cancel, "CSeq"), "1 CANCEL");
    // This 200 answers only the CANCEL. It leads to no ACK, as the count of three after the 487
    // shows, and the INVITE still waits for its own final response.
    EXPECT_EQ(c.receive(responseTo(cancel, 200, "OK", "bob1")), Sdf_en_valid);
    EXPECT_EQ(c.receive(responseTo(invite, 487, "Request Terminated", "bob1")), Sdf_en_valid);
    ASSERT_EQ(services.sent.size(), 3u);
    const std::string ack = services.sent[2].text;
    EXPECT_EQ(SipFirstLine(ack), "ACK sip:bob@10.0.0.2:5070 SIP/2.0");
    // For a failure response the ACK belongs to the INVITE's transaction and keeps its branch;
    // only To changes, taking the tag from the 487.
    EXPECT_EQ(SipHeaderValue(ack, "Via"), SipHeaderValue(invite, "Via"));
    EXPECT_EQ(SipHeaderValue(ack, "To"), "<sip:bob@10.0.0.2:5070>;tag=bob1");
    EXPECT_EQ(SipHeaderValue(ack, "CSeq"), "1 ACK");
    EXPECT_EQ(c.receive(responseTo(invite, 487, "Request Terminated", "bob1")),
              Sdf_en_retransmission);
    ASSERT_EQ(services.sent.size(), 4u);
    EXPECT_EQ(services.sent[3].text, ack);
    // Nothing is pending any more.
    Sdf_st_error err{};
    // With the final response in, no INVITE is left to cancel, and the call is refused.
    EXPECT_FALSE(sdf_ivk_uaCancelCall(c.call, &err));
}

// Same Call-ID and CSeq, another branch: no transaction of ours.
TEST(Forming, AResponseIsMatchedByItsBranchNotTheCallId)
{
    FakeServices services;
    OwnCall c;
    ASSERT_TRUE(c.invite());
    std::string forged = responseTo(services.sent[0].text, 200, "OK", "eve");
    const std::string branch = branchOf(services.sent[0].text);
    // Only the branch is exchanged; Call-ID, CSeq and From tag still fit the call, so nothing else
    // can be the reason for the refusal.
    forged.replace(forged.find(branch), branch.size(), "z9hG4bKforged");
    EXPECT_EQ(c.receive(forged), Sdf_en_invalid);
    // A matching 200 would have moved the call to its final success state. Here the state stays as
    // it was after the INVITE, and nothing more is sent.
    EXPECT_EQ(c.call->common->dCallState, Sdf_en_inviteSent);
    EXPECT_EQ(services.sent.size(), 1u);
}

namespace
{
// A request from the peer at 10.0.0.2 to this side.
std::string peerRequest(const std::string& method, int cseq, const std::string& toTag,
                        const std::string& branch = "z9hG4bKpeer1")
{
    // Call-ID and the From tag bob1 are fixed, so all these requests look like one caller's call.
    // An empty toTag makes a request outside a dialog. A further transaction needs a branch of its
    // own, or it would look like a repeat of the first.
    return method + " sip:alice@10.0.0.1:5062 SIP/2.0\r\n"
                    "Via: SIP/2.0/UDP 10.0.0.2:5070;branch=" + branch + "\r\n"
                    "From: <sip:bob@10.0.0.2>;tag=bob1\r\n"
                    "To: <sip:alice@10.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n"
                    "Call-ID: peer-call@10.0.0.2\r\n"
                    "CSeq: " + std::to_string(cseq) + " " + method + "\r\n"
                    "Contact: <sip:bob@10.0.0.2:5070>\r\n"
                    "Content-Length: 0\r\n\r\n";
}

struct Incoming : DecodedMessage
{
    explicit Incoming(const std::string& text) : DecodedMessage(text, "10.0.0.2", 5070)
    {
        EXPECT_EQ(result, Sdf_en_success);
    }
};
} // namespace

// A new INVITE answered 180 and 200 carries one tag of this side; the
// dialog then refuses a request with another To tag with 481.
TEST(Forming, ResponsesKeepOneTagAndOtherDialogsGet481)
{
    FakeServices services;
    Incoming invite(peerRequest("INVITE", 1, ""));
    Sdf_st_callObject* call = invite.call;
    // Taken before the call is handed over, so that the pointer stays usable to the end of the
    // test, where the free gives this reference back.
    sdf_ivk_uaIncRefCountCallObject(call); // the engine's own reference
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&invite.call, invite.context, &invite.err));
    invite.call = nullptr; // belongs to its server transaction now
    Sdf_st_initData* profile = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
    // The 200 has to name a Contact, which the peer uses as target for its later requests; it is
    // checked below.
    ASSERT_TRUE(sdf_ivk_uaAddDefaultContact(profile, nullptr, "alice@10.0.0.1", 5062, "sip", nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
    sdf_ivk_uaFreeInitData(profile);
    for (uint16_t code : {180, 200})
    {
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaFormResponse(code, "INVITE", call, nullptr, &err));
        // FormResponse leaves its result in the server transaction's message, so each response is
        // sent before the next one is formed.
        ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, call->uas.message, 0x41, 0, nullptr, &err));
    }
    ASSERT_EQ(services.sent.size(), 2u);
    const std::string to = SipHeaderValue(services.sent[0].text, "To");
    EXPECT_NE(to.find(";tag="), std::string::npos);
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "To"), to);
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "Contact"), "<sip:alice@10.0.0.1:5062>");
    EXPECT_EQ(services.sent[1].ip, "10.0.0.2");
    EXPECT_EQ(call->common->dCallState, Sdf_en_finalSuccessSent);
    // The 5 is the length of ";tag=", and the rest of the header value is the tag. The peer's next
    // requests must carry it in To to be taken as part of this dialog.
    const std::string tag = to.substr(to.find(";tag=") + 5);

    // The ACK to the 200 has a branch of its own but the INVITE's CSeq number 1. It moves the call
    // from success sent to established.
    Incoming ack(peerRequest("ACK", 1, tag, "z9hG4bKpeer2"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_callEstablished);
    // Call-ID, From tag and CSeq fit the dialog and only the To tag differs. The toolkit sends the
    // 481 itself and leaves the established call untouched.
    Incoming stray(peerRequest("BYE", 2, "other", "z9hG4bKpeer3"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, stray.call, stray.context, &stray.err),
              Sdf_en_invalid);
    ASSERT_EQ(services.sent.size(), 3u);
    EXPECT_EQ(SipFirstLine(services.sent[2].text), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(call->common->dCallState, Sdf_en_callEstablished);
    // CSeq 2 again: the refused BYE has not used up the number.
    Incoming bye(peerRequest("BYE", 2, tag, "z9hG4bKpeer4"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, bye.call, bye.context, &bye.err), Sdf_en_valid);
    sdf_ivk_uaFreeCallObject(&call);
}

// In a dialog this side answered, its own requests name it in From and
// the caller in To (RFC 3261 12.2.1.1), with the caller's Contact as the
// Request-URI: a re-INVITE after the ACK and the BYE after it.
TEST(Forming, RequestsOfADialogThisSideAnsweredNameItInFrom)
{
    FakeServices services;
    Incoming invite(peerRequest("INVITE", 1, ""));
    Sdf_st_callObject* call = invite.call;
    sdf_ivk_uaIncRefCountCallObject(call); // the engine's own reference
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&invite.call, invite.context, &invite.err));
    invite.call = nullptr;
    Sdf_st_initData* profile = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
    // The display name is there on purpose: inside the dialog From must equal the To of this
    // side's responses, which has no "Alice".
    ASSERT_TRUE(sdf_ivk_uaSetDefaultFrom(profile, "\"Alice\"", "alice@10.0.0.1", 0, "sip", nullptr));
    ASSERT_TRUE(sdf_ivk_uaAddDefaultContact(profile, nullptr, "alice@10.0.0.1", 5062, "sip", nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetDefaultTransport(profile, "10.0.0.1", 5062, nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
    sdf_ivk_uaFreeInitData(profile);
    for (uint16_t code : {100, 180, 200})
    {
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaFormResponse(code, "INVITE", call, nullptr, &err));
        ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, call->uas.message, 0x41, 0, nullptr, &err));
    }
    // The last response sent is the 200; its To, tag included, is what this side's own requests
    // must show as From.
    const std::string to = SipHeaderValue(services.sent.back().text, "To");
    const std::string tag = to.substr(to.find(";tag=") + 5);
    Incoming ack(peerRequest("ACK", 1, tag, "z9hG4bKpeer2"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err), Sdf_en_valid);

    // Does for the received call what OwnCall's send does for a placed one, but reads the message
    // from the call's client transaction only. It returns a copy of the text, so later sends do
    // not change it.
    auto send = [&](const char* method, auto form) {
        Sdf_st_error err{};
        Sdf_st_overlapTransInfo* overlap = nullptr;
        EXPECT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, method, &err));
        EXPECT_TRUE(form(&err));
        EXPECT_TRUE(sdf_ivk_uaSendCallToPeer(call, sdf_ivk_uaGetSipMessageFromTransaction(&call->uac),
                                             SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err));
        EXPECT_TRUE(sdf_ivk_uaEndTransaction(call, overlap, method, &err));
        return services.sent.back().text;
    };
    const std::string reinvite = send("INVITE", [&](Sdf_st_error* err) { return sdf_ivk_uaMakeCall(call, err); });
    // The port 5070 comes from the Contact of the peer's INVITE. The To below has none, because it
    // repeats the peer's From.
    EXPECT_EQ(SipFirstLine(reinvite), "INVITE sip:bob@10.0.0.2:5070 SIP/2.0");
    EXPECT_EQ(SipHeaderValue(reinvite, "From"), to);
    EXPECT_EQ(SipHeaderValue(reinvite, "To"), "<sip:bob@10.0.0.2>;tag=bob1");
    // This side counts its own requests, starting at 1, whatever number the peer's INVITE had.
    EXPECT_EQ(SipHeaderValue(reinvite, "CSeq"), "1 INVITE");
    // Each once, by its own name.
    const std::vector<std::string> names = headerNames(reinvite);
    EXPECT_EQ(std::count(names.begin(), names.end(), "From"), 1) << reinvite;
    EXPECT_EQ(std::count(names.begin(), names.end(), "To"), 1) << reinvite;
    // The re-INVITE's 200 and its ACK, then the BYE.
    {
        // The To of the re-INVITE already carries bob1, so no tag is added.
        const std::string ok = responseTo(reinvite, 200, "OK", "");
        Sdf_st_callObject* rx = nullptr;
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaInitCall(&rx, nullptr));
        ASSERT_EQ(sdf_ivk_uaDecodeMessage(rx, ok.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(ok.size()), nullptr, nullptr, &err),
                  Sdf_en_success);
        EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, rx, nullptr, &err), Sdf_en_valid);
        sdf_ivk_uaFreeCallObject(&rx);
    }
    const std::string bye = send("BYE", [&](Sdf_st_error* err) { return sdf_ivk_uaTerminateCall(call, err); });
    EXPECT_EQ(SipFirstLine(bye), "BYE sip:bob@10.0.0.2:5070 SIP/2.0");
    EXPECT_EQ(SipHeaderValue(bye, "From"), to);
    EXPECT_EQ(SipHeaderValue(bye, "To"), "<sip:bob@10.0.0.2>;tag=bob1");
    sdf_ivk_uaFreeCallObject(&call);
}

// Requests that name no call: a BYE gets 481, an ACK nothing; an INVITE
// the engine declined without answering gets 500.
TEST(Forming, TheToolkitAnswersWhatNobodyElseDoes)
{
    FakeServices services;
    {
        Incoming bye(peerRequest("BYE", 5, "gone"));
        // The To tag "gone" belongs to no call, so the request is refused with an error code, and
        // the toolkit sends the 481 without help from the test.
        EXPECT_FALSE(sdf_ivk_uaHandleCall(&bye.call, bye.context, &bye.err));
        EXPECT_EQ(bye.err.errCode, Sdf_en_noExistError);
        Incoming ack(peerRequest("ACK", 5, "gone", "z9hG4bKpeer9"));
        EXPECT_FALSE(sdf_ivk_uaHandleCall(&ack.call, ack.context, &ack.err));
    }
    // One message for two requests: the ACK was refused as well, but SIP never answers an ACK.
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(SipFirstLine(services.sent[0].text), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(SipHeaderValue(services.sent[0].text, "To"), "<sip:alice@10.0.0.1>;tag=gone");

    // The flag is shared by the whole test program. It is set back right after the one call that
    // needs it, with no ASSERT in between that could leave the test early.
    fake_engine::declineNewCalls = true;
    Incoming invite(peerRequest("INVITE", 1, "", "z9hG4bKpeer7"));
    EXPECT_FALSE(sdf_ivk_uaHandleCall(&invite.call, invite.context, &invite.err));
    invite.call = nullptr; // its server transaction's
    fake_engine::declineNewCalls = false;
    ASSERT_EQ(services.sent.size(), 2u);
    EXPECT_EQ(SipFirstLine(services.sent[1].text), "SIP/2.0 500 Server Internal Error");
    // Kept until its ACK: then the call goes.
    const std::string to = SipHeaderValue(services.sent[1].text, "To");
    // The INVITE's branch once more: an ACK to a failure response belongs to the INVITE's
    // transaction, unlike the ACK to a 200.
    Incoming ack(peerRequest("ACK", 1, to.substr(to.find(";tag=") + 5), "z9hG4bKpeer7"));
    // Counted after the ACK was decoded, so the difference comes from the timer update alone.
    const size_t running = services.running();
    EXPECT_TRUE(sdf_ivk_uaUpdateTimer(ack.call->uas.message, ack.context, nullptr));
    EXPECT_EQ(services.running(), running - 1); // the 500 is no longer retransmitted
}

// The dialog's tags by side: ours is From's on a call this side placed and
// To's on one it received, each known once a message carried it.
TEST(Forming, DialogTagsByTheSideThatPlacedTheCall)
{
    // Joins both tags as "local/remote". A tag not yet known comes back as an empty string, and
    // "?" would show a null pointer instead. Both strings belong to the caller and are freed here.
    auto tags = [](Sdf_st_callObject* call) {
        Sdf_ty_s8bit* local = nullptr;
        Sdf_ty_s8bit* remote = nullptr;
        EXPECT_TRUE(sdf_ivk_uaGetDialogTagsFromCallObject(call, &local, &remote, nullptr));
        const std::string both = std::string(local ? local : "?") + "/" + (remote ? remote : "?");
        sdf_memfree(local);
        sdf_memfree(remote);
        return both;
    };
    FakeServices services;
    OwnCall placed;
    ASSERT_TRUE(placed.invite());
    const std::string invite = services.sent[0].text;
    const std::string from = SipHeaderValue(invite, "From");
    const std::string ours = from.substr(from.find(";tag=") + 5);
    // Nothing has come from the peer yet, so the remote half is empty.
    EXPECT_EQ(tags(placed.call), ours + "/");

    Incoming received(peerRequest("INVITE", 1, ""));
    // The received INVITE has only the caller's From tag, which is the remote one; the local one
    // is missing until this side answers.
    EXPECT_EQ(tags(received.call), "/bob1");
    Incoming in_dialog(peerRequest("INFO", 2, "alice7"));
    // On a received request the sides are swapped: To's alice7 is local and From's bob1 is remote.
    EXPECT_EQ(tags(in_dialog.call), "alice7/bob1");

    Sdf_ty_s8bit* local = nullptr;
    Sdf_ty_s8bit* remote = nullptr;
    Sdf_st_error err{};
    EXPECT_FALSE(sdf_ivk_uaGetDialogTagsFromCallObject(nullptr, &local, &remote, &err));
    EXPECT_EQ(err.errCode, Sdf_en_invalidParamError);
}
