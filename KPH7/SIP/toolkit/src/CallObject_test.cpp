/*
 * Tests how a decoded SIP message lands in a call object and how long the things hanging off that
 * object live. Messages are built as text or read from fixtures, decoded through the Call helper,
 * and then checked through the toolkit's getters. Refusals and key comparisons are tables of
 * cases, with SCOPED_TRACE naming the row that failed. The later tests work on ownership: keys
 * lent to another record, counted call references, and bodies shared between lists. The release
 * counters in fake_engine are globals, so the test that reads them sets them to zero first.
 */
#include "testing/FakeEngine.h"
#include "testing/TestSupport.h"

#include <string>

using namespace test_support;

namespace
{
// Builds a request without a body, from 100 to 201. An empty tag leaves out the whole ";tag="
// parameter, which is how a case gets a request outside a dialog. The Call-ID also goes into the
// Via branch. Text in extra lands just before Content-Length, so it must bring its own line end.
std::string request(const std::string& method, const std::string& callId, const std::string& fromTag,
                    const std::string& toTag, const std::string& extra = "")
{
    return crlf(method + " sip:201@10.0.0.7 SIP/2.0\n"
                "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + callId + "\n"
                "From: <sip:100@10.0.0.1>" + (fromTag.empty() ? "" : ";tag=" + fromTag) + "\n"
                "To: <sip:201@10.0.0.7>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\n"
                "Call-ID: " + callId + "\n"
                "CSeq: 1 " + method + "\n" + extra + "Content-Length: 0\n\n");
}

// The far end's request in a dialog the near end started: From and To
// the other way round, each with its own tag.
std::string farEndRequest(const std::string& method, const std::string& callId, const std::string& fromTag,
                          const std::string& toTag)
{
    // The tags are already where they belong: fromTag sits in the From line and toTag in the To
    // line. Only the two addresses are still to be swapped.
    std::string text = request(method, callId, fromTag, toTag);
    const size_t from = text.find("From: <sip:100@10.0.0.1>");
    const size_t to = text.find("To: <sip:201@10.0.0.7>");
    // Each replacement is as long as the text it replaces (22 and 24 characters), so the offset
    // found for From stays valid and the tags behind the addresses are untouched.
    text.replace(to, 22, "To: <sip:100@10.0.0.1>");
    text.replace(from, 24, "From: <sip:201@10.0.0.7>");
    return text;
}

// Decodes one message into a new call and keeps the result, the error and the call for the test to
// look at. The call is kept after a failed decode too, because some tests check what a refused
// message leaves behind.
struct Call
{
    Sdf_st_callObject* call = nullptr;
    Sdf_ty_messageValidity outcome = Sdf_en_fail;
    Sdf_st_error err{};
    explicit Call(const std::string& text, Sdf_ty_protocol arrival = Sdf_en_protoUdp)
    {
        // EXPECT is used here because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        Sdf_st_eventContext* context = nullptr;
        EXPECT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        // Has to be set before decoding, which holds it against the transport named in the Via.
        // The default, UDP, agrees with what request() writes.
        context->dTransport = arrival;
        outcome = sdf_ivk_uaDecodeMessage(call, text.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr,
                                          context, &err);
        sdf_ivk_uaFreeEventContext(context);
    }
    ~Call() { sdf_ivk_uaFreeCallObject(&call); }
    // The caller owns the record returned and gives it back with sdf_ivk_uaFreeCommonInfo, as
    // compare() does.
    Sdf_st_commonInfo* common()
    {
        Sdf_st_commonInfo* info = nullptr;
        EXPECT_TRUE(sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, nullptr));
        return info;
    }
};

int compare(Call& a, Call& b)
{
    Sdf_st_commonInfo* x = a.common();
    Sdf_st_commonInfo* y = b.common();
    // A comparison that fails leaves this preset in place, so the EXPECT on the next line is what
    // tells a failure from a real "different call legs".
    Sdf_ty_callLegMatch outcome = Sdf_en_differentCallLegs;
    EXPECT_TRUE(sdf_ivk_uaCompareCallObjectKeys(x, y, nullptr, &outcome, nullptr));
    sdf_ivk_uaFreeCommonInfo(x);
    sdf_ivk_uaFreeCommonInfo(y);
    return outcome;
}
} // namespace

TEST(CallObject, RequestGoesIntoTheServerAndResponseIntoTheClientTransaction)
{
    Call invite(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_EQ(invite.outcome, Sdf_en_success);
    EXPECT_EQ(invite.err.errCode, Sdf_en_noUaError);
    EXPECT_NE(sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(invite.call)), nullptr);
    // The client side must be empty, which shows that the request was filed in one transaction and
    // not in both.
    EXPECT_EQ(sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(invite.call)), nullptr);

    Call ringing(readFixture("sipp_uac_2_180.sip"));
    ASSERT_EQ(ringing.outcome, Sdf_en_success);
    SipMessage* response = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(ringing.call));
    ASSERT_NE(response, nullptr);
    const char* method = nullptr;
    // A response has no method in its start line; the INVITE expected here is the one its CSeq
    // header names.
    ASSERT_TRUE(sdf_ivk_uaGetMethodFromSipMessage(response, &method, nullptr));
    EXPECT_STREQ(method, "INVITE");
    Sdf_ty_u16bit code = 0;
    ASSERT_TRUE(sdf_ivk_uaGetRespCodeFromSipMessage(response, &code, nullptr));
    EXPECT_EQ(code, 180);

    // The key: Call-ID, From and To; the To tag at index 0.
    Sdf_st_callObjectKey* key = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(ringing.call, &key, nullptr));
    EXPECT_STREQ(sdf_ivk_uaGetCallIdFromCallObjectKey(key), "1-9401@127.0.0.18");
    const char* tag = nullptr;
    ASSERT_TRUE(sip_getTagAtIndexFromAddrHdr(sdf_ivk_uaGetToHeaderFromCallObjectKey(key), &tag, 0, nullptr));
    EXPECT_STREQ(tag, "9379SIPpTag011");
    // Takes the address of the pointer and clears it. The key came from the getter as a reference
    // of the test's own, so it has to be given back separately from the call.
    sdf_ivk_uaFreeCallObjectKey(&key);
    EXPECT_EQ(key, nullptr);

    Sdf_st_nameInfo* from = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetFromInfoFromCallObject(ringing.call, &from, nullptr));
    EXPECT_STREQ(from->pName, "sipp");
    // The address is user and host without the port, which is reported apart from it in dPort.
    EXPECT_STREQ(from->pAddress, "sipp@127.0.0.18");
    EXPECT_EQ(from->dPort, 25181);
    EXPECT_STREQ(from->pScheme, "sip");
    sdf_ivk_uaFreeNameInfo(from);
}

// Each row breaks one thing in an otherwise good request and names the error expected for it.
// Decoding must fail with that code and still leave the message in the server transaction, since a
// reject is built from the request it answers.
TEST(CallObject, RefusedRequestsKeepTheMessageForTheAnswer)
{
    struct Case
    {
        const char* name;
        std::string text;
        Sdf_ty_protocol arrival;
        Sdf_ty_errorCode code;
    };
    const Case cases[] = {
        {"tel From", [] {
             std::string t = request("INVITE", "c1", "f", "");
             // The 18 characters are the bracketed address. The first match is the From header,
             // because the request line carries its address without brackets.
             return t.replace(t.find("<sip:100@10.0.0.1>"), 18, "<tel:+4930100>");
         }(), Sdf_en_protoUdp, Sdf_en_notSipUrlError},
        {"tel Contact", request("INVITE", "c2", "f", "", "Contact: <tel:+4930100>\n"),
         Sdf_en_protoUdp, Sdf_en_notSipUrlError},
        {"Via says TCP", [] {
             std::string t = request("OPTIONS", "c3", "f", "");
             return t.replace(t.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
         }(), Sdf_en_protoUdp, Sdf_en_viaTransportMismatch},
        {"Via says UDP over TCP", request("OPTIONS", "c4", "f", ""), Sdf_en_protoTcp,
         Sdf_en_viaTransportMismatch},
        {"CSeq above 2^31-1", [] {
             std::string t = request("INVITE", "c5", "f", "");
             // 2147483648 is 2^31, one more than the largest sequence number allowed, so this row
             // sits right on the limit.
             return t.replace(t.find("CSeq: 1 "), 8, "CSeq: 2147483648 ");
         }(), Sdf_en_protoUdp, Sdf_en_cseqOutOfRange},
        {"SDP that does not parse",
         request("INVITE", "c6", "f", "", "Content-Type: application/sdp\n"),
         Sdf_en_protoUdp, Sdf_en_parserError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        if (std::string(c.name) == "SDP that does not parse")
        {
            // The body has to follow the blank line that ends the headers, which request() cannot
            // do, so it is added here: five bytes, "hello", with the length raised from 0 to 5.
            // The row is found by its name, so a new name in the table must be repeated in the
            // condition above.
            text.replace(text.find("Content-Length: 0"), 17, "Content-Length: 5");
            text += "hello";
        }
        Call call(text, c.arrival);
        EXPECT_EQ(call.outcome, Sdf_en_fail);
        EXPECT_EQ(call.err.errCode, c.code);
        EXPECT_NE(sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call.call)), nullptr);
    }
    // The same CSeq in a request within a dialog is no new request.
    std::string inDialog = request("INFO", "c7", "f", "t");
    // The To tag "t" is what places this request within a dialog; row c5 has the same number
    // without a To tag and is refused.
    inDialog.replace(inDialog.find("CSeq: 1 "), 8, "CSeq: 2147483648 ");
    EXPECT_EQ(Call(inDialog).outcome, Sdf_en_success);
    // A message that does not decode leaves the call empty.
    Call garbage("HELLO\r\n\r\n");
    EXPECT_EQ(garbage.outcome, Sdf_en_fail);
    EXPECT_EQ(garbage.err.errCode, Sdf_en_parserError);
    // Unlike the refused requests above, there is no message here to answer.
    EXPECT_EQ(sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(garbage.call)), nullptr);
}

// Three outcomes are told apart. Another Call-ID or another address gives different calls; the
// same Call-ID and addresses with a differing tag gives different call legs; a To tag missing on
// one side still counts as the same leg. For requests from the far end, From is held against To:
// INVITE f1/t1 matches a BYE with From tag t1 and To tag f1, while a wrong tag on either side
// gives different calls. The REGISTER rows expect the same outcomes as their INVITE counterparts.
TEST(CallObject, KeysCompareByCallIdFromAndToWithTags)
{
    struct Case
    {
        const char* name;
        std::string a, b;
        int outcome;
    };
    const Case cases[] = {
        {"same Call-ID and tags", request("BYE", "k1", "f1", "t1"), request("BYE", "k1", "f1", "t1"),
         Sdf_en_sameCallLeg},
        {"different Call-IDs", request("INVITE", "k1", "f1", "t1"), request("INVITE", "k2", "f1", "t1"),
         Sdf_en_differentCalls},
        {"different Call-IDs, REGISTER", request("REGISTER", "k1", "f1", "t1"),
         request("REGISTER", "k2", "f1", "t1"), Sdf_en_differentCalls},
        {"To tag missing on one side", request("INVITE", "k1", "f1", ""), request("INVITE", "k1", "f1", "t9"),
         Sdf_en_sameCallLeg},
        {"To tag missing on the other", request("INVITE", "k1", "f1", "t9"), request("INVITE", "k1", "f1", ""),
         Sdf_en_sameCallLeg},
        {"To tags differ", request("INVITE", "k1", "f1", "t1"), request("INVITE", "k1", "f1", "t2"),
         Sdf_en_differentCallLegs},
        {"To tags differ, REGISTER (the engine takes it as the same)",
         request("REGISTER", "k1", "f1", "t1"), request("REGISTER", "k1", "f1", "t2"),
         Sdf_en_differentCallLegs},
        {"From tags differ", request("INVITE", "k1", "f1", "t1"), request("INVITE", "k1", "f2", "t1"),
         Sdf_en_differentCallLegs},
        {"other From address", request("INVITE", "k1", "f1", "t1"), [] {
             std::string t = request("INVITE", "k1", "f1", "t1");
             // Changes the first "sip:100@", which is in the From header; the request line and To
             // name 201. The tags stay equal, so the address alone decides this row.
             return t.replace(t.find("sip:100@"), 8, "sip:101@");
         }(), Sdf_en_differentCalls},
        // The far end's BYE in a call we placed: its From tag is the
        // dialog's remote tag, its To tag the local one.
        {"far end's request, tags crossed", request("INVITE", "k1", "f1", "t1"), farEndRequest("BYE", "k1", "t1", "f1"),
         Sdf_en_sameCallLeg},
        {"far end's request, other remote tag", request("INVITE", "k1", "f1", "t1"),
         farEndRequest("BYE", "k1", "t2", "f1"), Sdf_en_differentCalls},
        {"far end's request, other local tag", request("INVITE", "k1", "f1", "t1"),
         farEndRequest("BYE", "k1", "t1", "f2"), Sdf_en_differentCalls},
        // The key of the INVITE the dialog grew from, as the engine's call
        // table keeps it: our tag names the dialog.
        {"far end's request against the INVITE's key", request("INVITE", "k1", "f1", ""),
         farEndRequest("BYE", "k1", "t1", "f1"), Sdf_en_sameCallLeg},
        {"far end's request against the INVITE's key, other local tag", request("INVITE", "k1", "f1", ""),
         farEndRequest("BYE", "k1", "t1", "f2"), Sdf_en_differentCalls},
        {"the other way round", farEndRequest("BYE", "k1", "t1", "f1"), request("INVITE", "k1", "f1", "t1"),
         Sdf_en_sameCallLeg},
        {"far end's request, other Call-ID", request("INVITE", "k1", "f1", "t1"),
         farEndRequest("BYE", "k2", "t1", "f1"), Sdf_en_differentCalls},
        {"host case does not matter", [] {
             std::string t = request("INVITE", "k1", "f1", "t1");
             // Puts a host name in place of the address in From. The other side gets the same name
             // in different case, and nothing else differs.
             return t.replace(t.find("sip:100@10.0.0.1"), 16, "sip:100@pbx.example");
         }(), [] {
             std::string t = request("INVITE", "k1", "f1", "t1");
             return t.replace(t.find("sip:100@10.0.0.1"), 16, "sip:100@PBX.Example");
         }(), Sdf_en_sameCallLeg},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Call a(c.a), b(c.b);
        // Stops here if either message was not decoded, so that a bad row is not mistaken for a
        // comparison result.
        ASSERT_EQ(a.outcome, Sdf_en_success);
        ASSERT_EQ(b.outcome, Sdf_en_success);
        EXPECT_EQ(compare(a, b), c.outcome);
    }
    // A key without Call-ID cannot be compared: the outcome stays as preset.
    Sdf_st_commonInfo* empty = nullptr;
    // A newly made record has no Call-ID yet, which is all this case needs.
    ASSERT_TRUE(sdf_ivk_uaInitCommonInfo(&empty, nullptr));
    Call a(request("INVITE", "k1", "f1", "t1"));
    Sdf_st_commonInfo* x = a.common();
    Sdf_ty_callLegMatch outcome = Sdf_en_differentCallLegs;
    EXPECT_FALSE(sdf_ivk_uaCompareCallObjectKeys(x, empty, nullptr, &outcome, nullptr));
    EXPECT_EQ(outcome, Sdf_en_differentCallLegs);
    sdf_ivk_uaFreeCommonInfo(x);
    sdf_ivk_uaFreeCommonInfo(empty);
}

TEST(CallObject, BorrowedKeysCanBeDetachedFromATemporaryCommonInfo)
{
    // What the engine's key comparison does: lend keys to temporary records.
    Call a(request("BYE", "k1", "f1", "t1"));
    Sdf_st_callObjectKey* key = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(a.call, &key, nullptr));
    Sdf_st_commonInfo* temp = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitCommonInfo(&temp, nullptr));
    // Whatever key the new record came with is released first, because the assignment below would
    // otherwise lose the only pointer to it.
    sdf_ivk_uaFreeCallObjectKey(&temp->pKey);
    temp->pKey = key;
    Sdf_st_commonInfo* own = a.common();
    Sdf_ty_callLegMatch outcome{};
    ASSERT_TRUE(sdf_ivk_uaCompareCallObjectKeys(temp, own, nullptr, &outcome, nullptr));
    EXPECT_EQ(outcome, Sdf_en_sameCallLeg);
    // Detached before the record is freed, so that the reference stays with key, which gives it
    // back below. Leaving it attached would let two owners release one reference.
    temp->pKey = nullptr;
    sdf_ivk_uaFreeCommonInfo(temp);
    sdf_ivk_uaFreeCommonInfo(own);
    sdf_ivk_uaFreeCallObjectKey(&key);
    // The call's own key is still there.
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(a.call, &key, nullptr));
    sdf_ivk_uaFreeCallObjectKey(&key);
}

// The count goes 1 at creation, 2 with the table's reference and 3 with the event's, then down
// again with each free. The application data must outlive the first two frees and be released
// exactly once, with the last.
TEST(CallObject, CountedReferencesAndTheReleaseHooks)
{
    fake_engine::appDataReleased = 0;
    Sdf_st_callObject* call = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u);
    sdf_ivk_uaIncRefCountCallObject(call); // a table's reference
    // Each holder needs a pointer of its own, because sdf_ivk_uaFreeCallObject clears the one it
    // is given.
    Sdf_st_callObject* tableRef = call;
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 2u);

    Sdf_st_appData* data = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call, &data, nullptr));
    data->pData = sdf_strdup("engine record");
    // Gives back the reference the getter handed out. The record itself stays with the call, as
    // the zero count further down shows.
    sdf_ivk_uaFreeAppData(data);

    // The lock is recursive: a callback may take it again.
    sdf_ivk_uaLockCallObject(call);
    // Taken while the lock is held; the count is now 3.
    sdf_ivk_uaIncRefCountCallObject(call);
    sdf_ivk_uaUnlockCallObject(call);
    Sdf_st_callObject* eventRef = call;

    sdf_ivk_uaFreeCallObject(&call);
    EXPECT_EQ(call, nullptr);
    sdf_ivk_uaFreeCallObject(&eventRef);
    EXPECT_EQ(fake_engine::appDataReleased, 0);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(tableRef), 1u);
    sdf_ivk_uaFreeCallObject(&tableRef);
    EXPECT_EQ(fake_engine::appDataReleased, 1);

    fake_engine::eventContextDataReleased = 0;
    Sdf_st_eventContext* context = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
    context->pData = sdf_strdup("x");
    // This free takes the pointer itself and not its address, so context is not cleared and must
    // not be used afterwards.
    sdf_ivk_uaFreeEventContext(context);
    EXPECT_EQ(fake_engine::eventContextDataReleased, 1);
}

TEST(CallObject, PersistentHeadersAndBodiesByCorrelation)
{
    Call call(request("INVITE", "p1", "f", ""));
    Sdf_ty_slist* headers = sdf_ivk_uaGetPersistentHeaderList(call.call);
    // The correlation to delete comes first and last, with another between. A delete that stopped
    // at its first match would leave two entries where the test expects one.
    for (const char* correlation : {"kovrin_cust_corr", "other", "kovrin_cust_corr"})
    {
        Sdf_st_headerList* list = nullptr;
        ASSERT_TRUE(sdf_ivk_uaInitHeaderList(&list, SipHdrTypeExpires, correlation, nullptr));
        SipHeader* h = nullptr;
        ASSERT_TRUE(sip_initSipHeader(&h, SipHdrTypeExpires, nullptr));
        ASSERT_TRUE(sip_setValueInHeader(h, "3600", nullptr));
        // Nothing below frees the header or its list: the append hands each over to the list that
        // now holds it.
        ASSERT_TRUE(sdf_listAppend(&list->slHeaders, h, nullptr));
        ASSERT_TRUE(sdf_listAppend(headers, list, nullptr));
    }
    ASSERT_TRUE(sdf_ivk_uaDeleteHeaderListByCorrelation(headers, "kovrin_cust_corr", nullptr));
    ASSERT_EQ(headers->size, 1u);
    Sdf_ty_pvoid first = nullptr;
    ASSERT_TRUE(sdf_listGetAt(headers, 0, &first, nullptr));
    EXPECT_STREQ(static_cast<Sdf_st_headerList*>(first)->pCorrelation, "other");

    Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call.call);
    Sdf_ty_slist* formed = sdf_ivk_uaGetMsgBodyListFromTransaction(uac);
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nt=0 0\r\nm=audio 1 RTP/AVP 0\r\n";
    SipMsgBody* body = nullptr;
    ASSERT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(&body, "application/sdp", sdp.data(),
                                                      static_cast<Sdf_ty_u32bit>(sdp.size()), nullptr));
    ASSERT_TRUE(sdf_listAppend(formed, body, nullptr));
    Sdf_ty_slist* persistent = sdf_ivk_uaGetPersistentMsgBodyList(call.call);
    ASSERT_TRUE(sdf_ivk_uaCopyMsgBodyToPersistent(formed, persistent, "uat-newsdp-proposed", nullptr));
    Sdf_ty_slist* kept = nullptr;
    // The list returned is not freed here, and it is read only before the body is moved away.
    ASSERT_TRUE(sdf_ivk_uaGetMsgBody(persistent, "uat-newsdp-proposed", &kept, nullptr));
    EXPECT_EQ(kept->size, 1u);
    ASSERT_TRUE(sdf_listGetAt(kept, 0, &first, nullptr));
    EXPECT_EQ(first, body); // shared, counted
    // Emptying the list drops its reference while the persistent one keeps the body alive. It also
    // makes the size of 1 after the move meaningful, as the body can only have come from the
    // persistent store.
    ASSERT_TRUE(sdf_listDeleteAll(formed, nullptr));
    ASSERT_TRUE(sdf_ivk_uaMoveMsgBodyFromPersistent(persistent, formed, "uat-newsdp-proposed", nullptr));
    EXPECT_EQ(formed->size, 1u);
    Sdf_st_error err{};
    // A move takes the entry out of the persistent store, so looking it up again must fail with
    // "does not exist" and not return an empty list.
    EXPECT_FALSE(sdf_ivk_uaGetMsgBody(persistent, "uat-newsdp-proposed", &kept, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
}
