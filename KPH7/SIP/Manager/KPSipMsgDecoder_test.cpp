/*
 * Runs the decoder against the real toolkit and checks, datagram by datagram, what it asks of its
 * host and what goes out on the wire. A fake host keeps a real call-object table and a real
 * default profile, and writes down the rejects, ACKs and events it is asked for. The fixture feeds
 * a text in as a network event, then joins the host's record and the sent messages into one string
 * to compare. A derived fixture first puts a call into the table, so that requests inside a known
 * dialog can be tried. The two static text helpers and the raw 400 are tested on plain buffers,
 * without a host.
 */
#include "KPSipMsgDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "NetworkEvent.h"
#include "SipEvent.h"
#include "profile_manager.h"
#include "sip_utils.h"
#include "testing/SipCallbackTestHost.h"
#include "testing/SipTestMessages.h"
#include "toolkit/src/testing/FakeServices.h"

namespace
{

// The decoder's surroundings on the real toolkit: a call-object table with
// the engine's key functions, the default profile of port 5060, and a
// request sender that refuses through the toolkit and records what it did.
class DecoderHost final : public KP::ISipDecoderHost
{
public:
    DecoderHost()
    {
        {
            // The inner block ends the write accessor before config_ is passed on to the profile
            // manager below.
            KP::sip_configWriteAccessor sip(config_);
            sip->device_id = "7001";
            sip->phone_sip_port = 5060;
        }
        KPProfileAddressing addressing;
        addressing.local_sip_address = "127.0.0.1";
        profiles_ = std::make_unique<KPProfileManager>(config_, addressing);
        Sdf_st_error err{};
        // The table hashes, compares and frees through the engine's functions, so a lookup here
        // follows the same key rules as in the engine. The expectation runs in a constructor,
        // where a fatal ASSERT cannot be used.
        EXPECT_TRUE(sdf_ivk_uaHashInit(&table_, HashCallKey, CompareCallKeys, FreeCallElement,
                                       FreeCallKey, 509, 100, &err));
    }
    ~DecoderHost() override
    {
        // Posted events borrow the table's reference, as the callbacks' do.
        for (KPEvent* event : posted)
            event->Release();
        // Comes after the events are released: they lean on the table's references, which must
        // still exist at that moment.
        sdf_ivk_uaHashFree(&table_);
    }

    bool IsCallsBlocked() override { return blocked; }
    KPProfileManager* GetProfileManager() override { return profiles_.get(); }
    Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key, SipMessage* message) override
    {
        // The table is searched with a key on the stack that pairs the toolkit's key with the
        // received message. ReleaseCall builds the same pair with a null message.
        SipCallKey lookup{key, message};
        auto* call = static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(&table_, &lookup));
        // A miss is not counted, as it holds nothing that would have to be given back. Decode
        // expects the count to be 0 again after each message.
        fetches += call ? 1 : 0;
        return call;
    }
    void ReleaseCall(Sdf_st_callObjectKey* key) override
    {
        SipCallKey lookup{key, nullptr};
        sdf_ivk_uaHashRelease(&table_, &lookup);
        --fetches;
    }
    bool SendReject(Sdf_st_callObject* call, int code) override
    {
        // Noted before anything is formed, so the entry shows the request for a reject even when a
        // later step fails; a failure then adds an entry of its own.
        done.push_back("reject " + std::to_string(code));
        // A success code is only recorded. That is why an accepted BYE shows "reject 200;" with no
        // "SIP/2.0 200;" after it.
        if (code < 300)
            return true;
        Sdf_st_overlapTransInfo* overlap = nullptr;
        Sdf_st_error err{};
        SipMessage* response = nullptr;
        if (!sdf_ivk_uaRejectRequest(call, profiles_->GetProfile(0),
                                     static_cast<Sdf_ty_u16bit>(code), &overlap, &err))
        {
            done.push_back("form failed " + std::to_string(err.errCode));
            return false;
        }
        // sdf_ivk_uaRejectRequest leaves the response in the call's server transaction, so it is
        // fetched from there to be sent.
        response = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
        if (sdf_ivk_uaSendCallToPeer(call, response, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0,
                                     nullptr, &err))
            return true;
        done.push_back("send failed " + std::to_string(err.errCode));
        return false;
    }
    bool SendAck(Sdf_st_callObject*) override
    {
        done.push_back("ack");
        return true;
    }
    void PostEvent(KPEvent* event) override
    {
        // The event's text goes into the record, while the pointer is kept in posted until the
        // destructor releases it, so a test can still look into the event after Decode.
        done.push_back(event->Dump().c_str());
        posted.push_back(event);
    }

    // The table keeps a reference of its own.
    void Add(Sdf_st_callObject* call)
    {
        // Taken from the toolkit's memory and not from the stack, because the table keeps the key
        // after this method returns and has FreeCallKey to free it.
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key->key, &err));
        // This reference belongs to the table. The caller keeps its own and still has to free it,
        // as ~KnownCallTest does.
        sdf_ivk_uaIncRefCountCallObject(call);
        ASSERT_TRUE(sdf_ivk_uaHashAdd(&table_, call, key, &err));
    }

    bool blocked = false;
    // Fetches not yet released: up by one for a call found, down by one in ReleaseCall.
    int fetches = 0;
    std::vector<std::string> done;
    std::vector<KPEvent*> posted;

private:
    // Declared before profiles_, which is built from it, so it is also destroyed after it.
    KP::KPConfigManager config_;
    std::unique_ptr<KPProfileManager> profiles_;
    Sdf_st_hash table_{};
};

// Builds a request whose defaults pass the decoder's checks, so that a test changes just the part
// it is about. The Call-ID is fixed, which lets a later request meet the call that KnownCallTest
// stored.
std::string Request(const std::string& method, const std::string& uri,
                    const std::string& to_tag = "", const std::string& extra = "",
                    const std::string& cseq = "1", const std::string& from = "<sip:100@127.0.0.1>")
{
    SipRequestText request;
    request.method = method;
    request.uri = uri;
    request.from = from;
    request.to = "<sip:201@127.0.0.1>";
    request.to_tag = to_tag;
    request.call_id = "c1@127.0.0.1";
    request.cseq = cseq;
    // An INVITE without a Contact is answered with 400, as the InviteWithoutContact row shows, so
    // it gets one here; the other methods go without.
    request.contact = method == "INVITE" ? "<sip:100@127.0.0.1:5070>" : "";
    request.extra = extra;
    return request.Text();
}

// Names the port of the default profile, which is also Decode's default local port, so the port
// check lets it through.
const char kUri[] = "sip:201@127.0.0.1:5060";

class DecoderTest : public testing::Test
{
protected:
    // What the host did and what went on the wire (status or request line
    // up to its first 11 characters), in that order.
    std::string Decode(const std::string& text, ESL_UINT16 local_port = 5060)
    {
        NetworkEvent event(text.data(), static_cast<ESL_INT32>(text.size()), -1, 0x0100007f,
                           local_port, 5070, 0);
        // The returned pointer is dropped here; OnlyARefusedInviteIsHandedBack tests it.
        decoder_.DecodeSipMessage(event);
        EXPECT_EQ(0, host_.fetches);
        std::string out;
        for (const std::string& d : host_.done)
            out += d + ";";
        // Eleven characters end right after the status code: "SIP/2.0 501 ..." becomes "SIP/2.0
        // 501". The host's entries stand first because they come from a separate list, so the
        // string does not tell how the two were interleaved in time.
        for (const FakeServices::Sent& s : services_.sent)
            out += s.text.substr(0, 11) + ";";
        // Both lists are emptied so that a second Decode in the same test reports its own results
        // only. The posted events stay, since the host still has to release them.
        host_.done.clear();
        services_.sent.clear();
        return out;
    }

    // The order of these members matters: the fake services exist before the host sets up its
    // table and outlive its teardown, and decoder_, which holds a reference to host_, comes last
    // and goes first.
    FakeServices services_;
    DecoderHost host_;
    CallbackTestHost callbacks_;
    KPSipMsgDecoder decoder_{host_};
};

// One datagram and the exact string Decode must give for it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct Row
{
    const char* name;
    std::string text;
    const char* out;
};

// Every row gives exactly its answer, or silence.
class WhatGoesOut : public DecoderTest, public testing::WithParamInterface<Row>
{
};

TEST_P(WhatGoesOut, AnswersExactly)
{
    EXPECT_EQ(GetParam().out, Decode(GetParam().text));
}

// An entry "reject N;" means the answer went through the host. A bare "SIP/2.0 N;" was sent
// without it, as with the raw 400, the 405 and the 420. An empty string is silence: an ACK gets no
// response in SIP, even where another method would get 501 or 481. The CSeq 2147483648 is 2 to the
// power of 31, the first value SIP does not allow. A request URI naming 5062 is dropped because
// the message arrived on 5060.
const Row kRows[] = {
    {"ResponseThatFailsDecoding", "SIP/2.0 200 OK\r\nVia: x\r\n\r\n", ""},
    {"BlanksAndLowerCaseSipAreAResponse", "  sip nonsense\r\n\r\n", ""},
    {"ShortDatagram", "ab", ""},
    {"EmptyDatagram", "", ""},
    // A response needs the request's Via, From, To, Call-ID and CSeq.
    {"NothingDecodable", "HELLO there\r\nX: y\r\n\r\n", ""},
    {"NoLineFeed", "HELLO there", ""},
    {"KeepAlive", "\r\n\r\n", ""},
    {"UndecodableWithTheHeadersOfAResponse",
     "HELLO there\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
     "To: <sip:c@d>\r\nCall-ID: x\r\nCSeq: 1 HELLO\r\n\r\n",
     "SIP/2.0 400;"},
    {"NonSipFrom", Request("INVITE", kUri, "", "", "1", "<tel:100>"), "reject 501;SIP/2.0 501;"},
    {"NonSipFromOfAck", Request("ACK", kUri, "", "", "1", "<tel:100>"), ""},
    {"ViaOfAnotherTransport",
     "OPTIONS sip:201@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKt\r\n"
     "From: <sip:100@127.0.0.1>;tag=f1\r\nTo: <sip:201@127.0.0.1>\r\nCall-ID: t@h\r\n"
     "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
     "reject 400;SIP/2.0 400;"},
    {"InviteWithoutContact",
     "INVITE sip:201@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKn\r\n"
     "From: <sip:100@127.0.0.1>;tag=f1\r\nTo: <sip:201@127.0.0.1>\r\nCall-ID: n@h\r\n"
     "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
     "reject 400;SIP/2.0 400;"},
    {"InviteWithStarContact",
     "INVITE sip:201@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKs\r\n"
     "From: <sip:100@127.0.0.1>;tag=f1\r\nTo: <sip:201@127.0.0.1>\r\nCall-ID: s@h\r\n"
     "CSeq: 1 INVITE\r\nContact: *\r\nContent-Length: 0\r\n\r\n",
     "reject 400;SIP/2.0 400;"},
    {"RequestUriOfAnotherPort", Request("BYE", "sip:201@127.0.0.1:5062"), ""},
    {"RequestUriWithoutPortIs5060", Request("BYE", "sip:201@127.0.0.1", "t9"), "reject 481;SIP/2.0 481;"},
    {"ViaPointingBackHere",
     "MESSAGE sip:201@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKb\r\n"
     "From: <sip:100@127.0.0.1>;tag=f1\r\nTo: <sip:201@127.0.0.1>\r\nCall-ID: b@h\r\n"
     "CSeq: 1 MESSAGE\r\nContent-Length: 0\r\n\r\n",
     "reject 400;SIP/2.0 400;"},
    {"RequestUriNotSip", Request("BYE", "tel:201"), "reject 416;SIP/2.0 416;"},
    {"InDialogRequestOfNoCall", Request("BYE", kUri, "t9"), "reject 481;SIP/2.0 481;"},
    {"InDialogAckOfNoCall", Request("ACK", kUri, "t9"), ""},
    {"InviteResponseOfNoCall",
     "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKr\r\n"
     "From: <sip:201@127.0.0.1>;tag=f1\r\nTo: <sip:100@127.0.0.1>;tag=t2\r\nCall-ID: r@h\r\n"
     "CSeq: 7 INVITE\r\nContact: <sip:100@127.0.0.1:5070>\r\nContent-Length: 0\r\n\r\n",
     "ack;"},
    {"OtherResponseOfNoCall",
     "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKo\r\n"
     "From: <sip:201@127.0.0.1>;tag=f1\r\nTo: <sip:100@127.0.0.1>;tag=t2\r\nCall-ID: o@h\r\n"
     "CSeq: 7 MESSAGE\r\nContent-Length: 0\r\n\r\n",
     ""},
    {"CSeqAboveTheLimit", Request("MESSAGE", kUri, "", "", "2147483648"), "reject 400;SIP/2.0 400;"},
    {"UnknownMethod", Request("FROB", kUri), "SIP/2.0 405;"},
    {"UnsupportedRequire", Request("MESSAGE", kUri, "", "Require: frobs\r\n"), "SIP/2.0 420;"},
};

INSTANTIATE_TEST_SUITE_P(Decoder, WhatGoesOut, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST_F(DecoderTest, BlockedCallsDropOnlyInvites)
{
    host_.blocked = true;
    // The tel From would otherwise bring a 501, so silence shows that the block takes effect
    // before that answer is given.
    EXPECT_EQ("", Decode(Request("INVITE", kUri, "", "", "1", "<tel:100>")));
    EXPECT_EQ("reject 481;SIP/2.0 481;", Decode(Request("BYE", kUri, "t9")));
}

TEST_F(DecoderTest, NewInviteGoesToTheToolkit)
{
    // The engine's callback declines: the toolkit's own 500 shows the call
    // was handed over as a new one.
    callbacks_.refuse_add = true;
    // There is no "reject" entry in front, so the 500 did not come through the host.
    EXPECT_EQ("SIP/2.0 500;", Decode(Request("INVITE", kUri)));
}

TEST_F(DecoderTest, OnlyARefusedInviteIsHandedBack)
{
    const std::string refused = Request("INVITE", kUri, "", "", "1", "<tel:100>");
    const std::string taken = Request("INVITE", kUri, "", "", "2");
    NetworkEvent first(refused.data(), static_cast<ESL_INT32>(refused.size()), -1, 0x0100007f,
                       5060, 5070, 0);
    NetworkEvent second(taken.data(), static_cast<ESL_INT32>(taken.size()), -1, 0x0100007f, 5060,
                        5070, 0);
    // The object now belongs to its server transaction, so the pointer is compared with null and
    // not used further.
    EXPECT_NE(nullptr, decoder_.DecodeSipMessage(first));
    EXPECT_EQ(nullptr, decoder_.DecodeSipMessage(second));
}

// A call of the table whose peer opened a dialog with an INVITE.
class KnownCallTest : public DecoderTest
{
protected:
    // Builds the call with the toolkit directly, not through the decoder. The INVITE carries the
    // To tag t1, so a request with the same Call-ID, From and t1 belongs to this dialog.
    KnownCallTest()
    {
        Sdf_st_error err{};
        sdf_ivk_uaInitCall(&call_, &err);
        Sdf_st_eventContext* context = nullptr;
        sdf_ivk_uaInitEventContext(&context, &err);
        const std::string invite = Request("INVITE", kUri, "t1");
        sdf_ivk_uaDecodeMessage(call_, invite.data(), SDF_OPT_NOTIMERHANDLING,
                                static_cast<Sdf_ty_u32bit>(invite.size()), nullptr, context, &err);
        // The context serves the decoding alone and is given back at once; the call lives on.
        sdf_ivk_uaFreeEventContext(context);
        SetInitDataInCallObject(call_, host_.GetProfileManager()->GetProfile(0), &err);
        host_.Add(call_);
    }
    // Gives back the fixture's own reference. It runs before the base class destroys host_, whose
    // table then still holds its reference for the posted events.
    ~KnownCallTest() override { sdf_ivk_uaFreeCallObject(&call_); }

    Sdf_st_callObject* call_ = nullptr;
};

TEST_F(KnownCallTest, ByeOutOfStateIsAnsweredAndEndsTheCall)
{
    // Taken after the table has added its reference, so it is the count that must be found again
    // once the BYE is handled.
    const Sdf_ty_u32bit references = sdf_ivk_uaGetRefCountCallObject(call_);
    EXPECT_EQ("reject 200;KP_Sip_Event(KP_Sip_Bye);", Decode(Request("BYE", kUri, "t1", "", "2")));
    ASSERT_EQ(1u, host_.posted.size());
    EXPECT_EQ(call_, static_cast<SipEvent*>(host_.posted[0])->GetCall());
    // The event holds no reference of its own: the session that ends the
    // call gives back only the table's, so one more would keep the call.
    EXPECT_EQ(references, sdf_ivk_uaGetRefCountCallObject(call_));
}

// The debug log shows the matched call's state and its two transactions'
// states on both sides of the update.
TEST_F(KnownCallTest, UpdateOfTheCallIsLoggedWithItsStates)
{
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaGetCommonInfoFromCallObject(call_, &info, &err));
    // Puts the call into the established state by hand, since no INVITE was answered here. The log
    // line expected below shows this state as 8.
    info->dCallState = Sdf_en_callEstablished;
    sdf_ivk_uaFreeCommonInfo(info);
    // The level is raised before the message is decoded, as the lines looked for are debug output.
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    Decode(Request("BYE", kUri, "t1", "", "2"));
    EXPECT_TRUE(capture.Contains("[DEBG] Before UpdateCallDetails Call obj.state=8, UAC state=0, UAS state=0\n"));
    // The BYE ended the call, and its server transaction holds the BYE.
    EXPECT_TRUE(capture.Contains("[DEBG] After UpdateCallDetails Call obj.state=15, UAC state=0, UAS state=3\n"));
}

// The call's Call-ID and From tag with a To tag of no dialog of ours: 481,
// and the call is left alone (it went unanswered, retransmitted).
TEST_F(KnownCallTest, AByeWithAWrongToTagIsAnswered481)
{
    EXPECT_EQ("reject 481;SIP/2.0 481;", Decode(Request("BYE", kUri, "not-ours", "", "2")));
    EXPECT_TRUE(host_.posted.empty());
}

TEST_F(KnownCallTest, AnotherDialogOfTheCallIdIsNoCallOfOurs)
{
    // Differs from the BYE that is accepted above in the From address alone, so a matching Call-ID
    // and To tag are not enough to find the call.
    EXPECT_EQ("reject 481;SIP/2.0 481;", Decode(Request("BYE", kUri, "t1", "", "2", "<sip:999@127.0.0.1>")));
    EXPECT_TRUE(host_.posted.empty());
}

// The length counts, not the terminating zero: "SIP" with length 2 leaves just "SI" to read. Fewer
// than three non-blank characters are not taken for a request, so "ab", blanks and a null text of
// length 0 all give false, and none of them would be answered.
TEST(IsRequestText, FirstThreeNonBlankLetters)
{
    struct Case
    {
        const char* text;
        size_t length;
        bool request;
    } cases[] = {
        {"INVITE sip:a SIP/2.0", 20, true}, {"SIP/2.0 200 OK", 14, false},
        {"  \tsIp/2.0", 10, false},         {"sipx", 4, false},
        {"ab", 2, false},                    {"   ", 3, false},
        {"   ab", 5, false},                 {"SIP", 2, false},
        {"  xyz", 5, true},                  {nullptr, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.request, KPSipMsgDecoder::IsRequestText(c.text, c.length))
            << (c.text ? c.text : "(null)");
}

} // namespace

// The 400 to a request that did not parse: the request's own Via lines,
// From, To with a tag, Call-ID and CSeq, folded lines joined, nothing
// else of it, and no terminating zero.
TEST(RawBadRequest, IsFormedOfTheRequestsOwnHeadersOnly)
{
    // The short names v and i stand for Via and Call-ID and come back in their long form. The From
    // line is folded before ";tag=1", the To line has no tag, and the last Via lies behind the
    // empty line, so it belongs to the body and must not be copied.
    const std::string request = "HELLO there\r\n"
                                "v: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
                                "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK2\r\n"
                                "From: <sip:a@b>\r\n ;tag=1\r\n"
                                "X-Broken: \x01\x02\r\n"
                                "To: <sip:c@d>\r\n"
                                "i: x\r\n"
                                "CSeq: 1 HELLO\r\n\r\n"
                                "Via: in the body\r\n";
    // Both Via lines keep their order, as the response finds its way back by them. The comparison
    // covers the whole length of the string, so a terminating zero at its end would fail it.
    EXPECT_EQ(KPSipMsgDecoder::FormRawBadRequest(request.data(), request.size()),
              "SIP/2.0 400 Bad Request\r\n"
              "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
              "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK2\r\n"
              "From: <sip:a@b> ;tag=1\r\n"
              "To: <sip:c@d>;tag=kp400\r\n"
              "Call-ID: x\r\n"
              "CSeq: 1 HELLO\r\n"
              "Content-Length: 0\r\n\r\n");
    // A missing header is left out (often it is why the request failed);
    // without a Via no answer could find its way.
    const std::string without_cseq = "HELLO there\r\nVia: SIP/2.0/UDP h\r\nFrom: a\r\nTo: b\r\nCall-ID: x\r\n\r\n";
    EXPECT_EQ(KPSipMsgDecoder::FormRawBadRequest(without_cseq.data(), without_cseq.size()),
              "SIP/2.0 400 Bad Request\r\nVia: SIP/2.0/UDP h\r\nFrom: a\r\nTo: b;tag=kp400\r\nCall-ID: x\r\n"
              "Content-Length: 0\r\n\r\n");
    const std::string without_via = "HELLO there\r\nFrom: a\r\nTo: b\r\nCall-ID: x\r\nCSeq: 1 HELLO\r\n\r\n";
    EXPECT_EQ(KPSipMsgDecoder::FormRawBadRequest(without_via.data(), without_via.size()), "");
    EXPECT_TRUE(KPSipMsgDecoder::IsKeepAlive("\r\n\r\n", 4));
    // A single character other than CR, LF or a blank is enough to make it no keep-alive.
    EXPECT_FALSE(KPSipMsgDecoder::IsKeepAlive("\r\nx", 3));
}
