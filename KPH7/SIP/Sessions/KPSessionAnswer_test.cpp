/*
 * Checks how KPSession answers an incoming call, using real toolkit call objects and fake session
 * parts. Most cases decode an INVITE into an IncomingCall, tie its call object to the session
 * through the fake manager's call table, run AnswerCall and then form the 200 as text to search
 * its SDP. Other cases feed IsKeepAlive with re-INVITEs, write the local port into a client
 * transaction, or build SIP addresses from a proxy setting. The encryption policy sits in the
 * default configuration, which the tests share, so the fixture sets it afresh before it creates
 * its session.
 */
#include "KPSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPMediaHookController.h"
#include "KPMediaInfo.h"
#include "testing/SessionTestFakes.h"
#include "testing/SipCallbackTestHost.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "mikey.h"

namespace
{

using session_test::FakeMikey;
using session_test::FakeParts;

const char kAnswerOffer[] = "v=0\r\no=peer 7 9 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n"
                      "m=audio 4000 RTP/AVP 0 101\r\n";
// What the toolkit's callbacks prepared as the answer.
const char kAnswer[] =
    "v=0\r\no=KIPA-0042- 0 0 IN IP4 10.0.0.2\r\ns=kovrin media\r\nc=IN IP4 10.0.0.2\r\n"
    "t=0 0\r\nm=audio 1962 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n";

// Builds the INVITE as wire text; an empty body gives the offerless INVITE, whose 200 then has to
// carry the offer itself.
std::string InviteWith(const std::string& body)
{
    // Counts over the whole test process, so the calls get "answer-1", "answer-2" and so on and
    // the toolkit never sees one Call-ID for two of them.
    static int calls = 0;
    const std::string call_id = "answer-" + std::to_string(++calls);
    std::string text = "INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKa1\r\n"
                       "From: <sip:100@10.0.0.1>;tag=f1\r\nTo: <sip:7001@10.0.0.2>\r\n"
                       "Call-ID: " +
                       call_id + "\r\nCSeq: 1 INVITE\r\nContact: <sip:100@10.0.0.1>\r\n";
    // Without a body the Content-Type is left out and the length reads 0.
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A call that received the INVITE and holds a prepared answer body.
struct IncomingCall
{
    // As a member it outlives the destructor's body, so it is still there while the call is
    // cleared and freed.
    CallbackTestHost callbacks;
    Sdf_st_callObject* call = nullptr;
    // With prepared set to false the answer's body list stays empty, which is the state the
    // missing-body and keep-alive cases want.
    explicit IncomingCall(const std::string& offer, bool prepared = true)
    {
        // A constructor cannot use the ASSERT_ macros, because they return; a failed step is
        // recorded and the steps after it still run.
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        Sdf_st_eventContext* context = nullptr;
        EXPECT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        const std::string text = InviteWith(offer);
        Sdf_st_error err{};
        EXPECT_EQ(Sdf_en_success,
                  sdf_ivk_uaDecodeMessage(call, text.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr, context,
                                          &err));
        // The toolkit takes the new call over; this test keeps a reference.
        Sdf_st_callObject* handed = call;
        // Two references exist from here: the one handed over below and the one the destructor
        // frees. Handing over a copy of the pointer leaves the member as it is, whatever is
        // written through the argument.
        sdf_ivk_uaIncRefCountCallObject(call);
        EXPECT_TRUE(sdf_ivk_uaHandleCall(&handed, context, &err)) << err.errCode;
        sdf_ivk_uaFreeEventContext(context);
        // Only the answer this test prepares.
        sdf_listDeleteAll(sdf_ivk_uaGetMsgBodyListFromTransaction(sdf_ivk_uaGetUasTransaction(call)),
                          &err);
        // The profile supplies the contact, on port 5062. The local handle is given back as soon
        // as the call object has been given the profile.
        Sdf_st_initData* profile = nullptr;
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
        EXPECT_TRUE(
            sdf_ivk_uaAddDefaultContact(profile, nullptr, "7001@10.0.0.2", 5062, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
        sdf_ivk_uaFreeInitData(profile);
        if (!prepared)
            return;
        // The body is not freed here once appended: from then on it belongs to the transaction's
        // list.
        SipMsgBody* body = nullptr;
        EXPECT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(
            &body, "application/sdp", kAnswer, static_cast<Sdf_ty_u32bit>(strlen(kAnswer)),
            nullptr));
        EXPECT_TRUE(sdf_listAppend(
            sdf_ivk_uaGetMsgBodyListFromTransaction(sdf_ivk_uaGetUasTransaction(call)), body,
            nullptr));
    }
    // The transaction has to be cleared while the call object can still be reached, so the free
    // comes last.
    ~IncomingCall()
    {
        // The INVITE's server transaction gives its reference back.
        sdf_ivk_uaClearTransaction(call, nullptr, "INVITE", nullptr);
        sdf_ivk_uaFreeCallObject(&call);
    }

    // The 200 as it would go on the wire.
    std::string Answer()
    {
        // Takes the body list as it stands, so whatever the session writes into the prepared body
        // must be written before this runs. The order inside is fixed too: the response must exist
        // before the bodies can be set in it, and only then can the text be formed.
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaFormResponse(200, "INVITE", call, nullptr, &err)) << err.errCode;
        Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
        EXPECT_TRUE(sdf_ivk_uaSetAllMsgBody(uas, nullptr, &err)) << err.errCode;
        char* text = nullptr;
        Sdf_ty_u32bit length = 0;
        std::string out;
        // The text is copied by its length, and a failed forming leaves the result empty, so the
        // searches for expected lines fail.
        if (sip_formMessage(sdf_ivk_uaGetSipMessageFromTransaction(uas), 0x41, &text, &length,
                            &err))
            out.assign(text, length);
        sdf_memfree(text);
        return out;
    }
};

class SessionAnswerTest : public ::testing::Test
{
protected:
    SessionAnswerTest()
    {
        SetPolicy(1);
        session = std::make_unique<KPSession>(1);
        mikey = FakeParts::LastMikey();
        // Drops what the fake UI recorded while the session was being built, so that later event
        // checks see only the test's own events.
        parts.ui.Clear();
    }
    ~SessionAnswerTest() override { session.reset(); }

    static void SetPolicy(int policy)
    {
        KP::sip_configWriteAccessor sip;
        sip->device_id = "KIPA0042";
        sip->encryption = policy;
    }
    // Binds the call to the session under a key of its own.
    void Bind(Sdf_st_callObject* call)
    {
        // The record carries no toolkit key or message; the fake manager's table is indexed with
        // the record pointer itself. The session is given the record and the test does not free
        // it.
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->key = nullptr;
        key->message = nullptr;
        session->SetCallKey(key);
        parts.manager.calls[key] = call;
    }
    // Local ports step by two for each RTP session and the secure range lies 1000 higher: RTP
    // session 3 gives 20006 plain and 21006 secure.
    std::string Port(bool secure)
    {
        return std::to_string(20000 + 2 * session->GetRtpSession() + (secure ? 1000 : 0));
    }

    // Declared ahead of session, so the fakes are in place before the session is built and go only
    // after it.
    FakeParts parts;
    std::unique_ptr<KPSession> session;
    FakeMikey* mikey = nullptr;
};

TEST_F(SessionAnswerTest, AnswerCarriesTheSessionsPortAndProfile)
{
    IncomingCall incoming(kAnswerOffer);
    Bind(incoming.call);
    KPMediaInfo media;
    // Port and address are held in network byte order; 0x0A000009 is 10.0.0.9.
    media.remote_address = {AF_INET, htons(4000), htonl(0x0A000009)};
    session->SetRemoteMedia(&media);
    session->SetActive(1);
    session->StartTone(0); // the ring stops with the answer
    EXPECT_TRUE(session->AnswerCall());
    EXPECT_FALSE(session->GetMediaFlags() & KPbaseSession::MF_Tone);
    ASSERT_EQ(1u, parts.manager.sent_200.size());
    EXPECT_EQ(incoming.call, parts.manager.sent_200[0].first);
    EXPECT_FALSE(parts.manager.sent_200[0].second);
    // The prepared body already reads RTP/AVP, so for a plain session this write must leave the
    // profile alone; only the port moves away from 1962.
    session->SetLocalMediaProtoInSrvTran(incoming.call);
    const std::string answer = incoming.Answer();
    EXPECT_NE(std::string::npos, answer.find("SIP/2.0 200 OK\r\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\r\nm=audio " + Port(false) + " RTP/AVP 0 101\r\n"))
        << answer;
    EXPECT_EQ(std::string::npos, answer.find("keymgmt")) << answer;
    EXPECT_FALSE(session->IsEncrypted());
}

// Calls the two writers directly instead of AnswerCall. The port goes from 1962 to the secure one
// and RTP/AVP becomes RTP/SAVP, while the payload list "0 101" has to survive both writes.
TEST_F(SessionAnswerTest, EncryptedSessionAnswersOnTheSecurePortAndProfile)
{
    IncomingCall incoming(kAnswerOffer);
    Bind(incoming.call);
    session->SetEncrypted(true);
    session->SetLocalMediaPortInSrvTran(incoming.call);
    session->SetLocalMediaProtoInSrvTran(incoming.call);
    const std::string answer = incoming.Answer();
    EXPECT_NE(std::string::npos, answer.find("\r\nm=audio " + Port(true) + " RTP/SAVP 0 101\r\n"))
        << answer;
}

TEST_F(SessionAnswerTest, MikeyRequestOfTheOfferIsAnsweredWithAResponse)
{
    IncomingCall incoming(kAnswerOffer);
    Bind(incoming.call);
    KPMediaInfo media;
    media.mikey = "REQ==";
    session->SetDestination(media); // the request is taken in: no longer idle
    session->SetActive(1);
    session->AnswerCall();
    const std::string answer = incoming.Answer();
    char expected[64];
    // The fake's message text is made from the session's random number as eight hex digits: 0x1A2B
    // would give "RSP00001A2B==". The whole text is 52 characters, so it fits the buffer with its
    // end mark.
    snprintf(expected, sizeof expected, "a=keymgmt-data:RSP%08X==\r\na=keymgmt-prot:MIKEY\r\n",
             session->GetMikeyRand32());
    EXPECT_NE(std::string::npos, answer.find(expected)) << answer;
}

struct PolicyCase
{
    int policy;
    bool offers_encryption;
};

// The INVITE brings no SDP here, so no offer can decide on encryption and the configured policy
// does.
class AnswerWithoutSdp : public SessionAnswerTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(AnswerWithoutSdp, PoliciesZeroAndTwoOfferEncryption)
{
    // Replaces the fixture's policy 1 after the session was built, so the cases for 0 and 2 pass
    // only if the policy is read when the call is answered.
    SetPolicy(GetParam().policy);
    IncomingCall incoming("");
    Bind(incoming.call);
    session->SetActive(1);
    EXPECT_TRUE(session->AnswerCall());
    const std::string answer = incoming.Answer();
    if (GetParam().offers_encryption)
    {
        EXPECT_TRUE(session->IsEncrypted());
        EXPECT_TRUE(session->IsEncryptRequested());
        char expected[64];
        // REQ instead of RSP: the 200 is the offer here, so it opens the key exchange rather than
        // replying to one.
        snprintf(expected, sizeof expected,
                 "\r\na=keymgmt-data:REQ%08X==\r\na=keymgmt-prot:MIKEY\r\n",
                 session->GetMikeyRand32());
        EXPECT_NE(std::string::npos, answer.find(expected)) << answer;
        EXPECT_NE(std::string::npos, answer.find("\r\nm=audio " + Port(true) + " ")) << answer;
    }
    else
    {
        EXPECT_FALSE(session->IsEncrypted());
        EXPECT_EQ(std::string::npos, answer.find("keymgmt")) << answer;
        EXPECT_NE(std::string::npos, answer.find("\r\nm=audio " + Port(false) + " RTP/AVP"))
            << answer;
    }
    ASSERT_EQ(1u, parts.manager.sent_200.size());
}

// The generated suffixes, Policy0 to Policy3, must be unique and hold only characters that are
// allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Policies, AnswerWithoutSdp,
                         ::testing::Values(PolicyCase{0, true}, PolicyCase{1, false},
                                           PolicyCase{2, true}, PolicyCase{3, false}),
                         [](const ::testing::TestParamInfo<PolicyCase>& info)
                         { return "Policy" + std::to_string(info.param.policy); });

TEST_F(SessionAnswerTest, AssociationWithoutARequestLeavesTheAnswerPlain)
{
    // An association that cannot make its request.
    KP::SessionParts plain = KP::GetSessionParts();
    // A copy of the current parts with just the factory replaced, so the session below still works
    // with the fixture's fake manager.
    plain.create_mikey = []() -> std::unique_ptr<MIKEY_SA>
    {
        auto mikey = std::make_unique<FakeMikey>();
        mikey->makes_messages = false;
        return mikey;
    };
    // Swapped before the session is built so that this factory is the one in use; the inner block
    // then destroys the session and the call before the former parts return and the copy goes out
    // of scope.
    const KP::SessionParts* before = KP::SetSessionParts(&plain);
    // Policy 0 would normally offer encryption, so a plain answer here can only come from the
    // failed request.
    SetPolicy(0);
    {
        KPSession line(4);
        IncomingCall incoming("");
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->key = nullptr;
        key->message = nullptr;
        line.SetCallKey(key);
        parts.manager.calls[key] = incoming.call;
        line.SetActive(1);
        EXPECT_TRUE(line.AnswerCall());
        EXPECT_FALSE(line.IsEncrypted());
        const std::string answer = incoming.Answer();
        EXPECT_EQ(std::string::npos, answer.find("keymgmt")) << answer;
        const std::string port = std::to_string(20000 + 2 * line.GetRtpSession());
        EXPECT_NE(std::string::npos, answer.find("\r\nm=audio " + port + " RTP/AVP")) << answer;
    }
    KP::SetSessionParts(before);
}

// The session is never made active, so AnswerCall sends no 200. It queues the release of the call
// with the manager, goes idle and still returns true.
TEST_F(SessionAnswerTest, InactiveSessionReleasesTheCallLaterAndResets)
{
    IncomingCall incoming(kAnswerOffer);
    Bind(incoming.call);
    session->SetState(KPbaseSession::S_State_Ringing);
    parts.ui.Clear();
    EXPECT_TRUE(session->AnswerCall());
    ASSERT_EQ(1u, parts.manager.delayed.size());
    EXPECT_EQ(SipDelayedReq::CallRelease, parts.manager.delayed[0]->kind);
    EXPECT_EQ(incoming.call, parts.manager.delayed[0]->call);
    EXPECT_TRUE(parts.manager.sent_200.empty());
    EXPECT_EQ(KPbaseSession::S_State_Idle, session->GetState());
    // The comparison covers order as well: disconnected first, then encryption off, and nothing
    // else.
    EXPECT_EQ((std::vector<int>{KP_Tel_Disconnected_Ev_Type, KP_Tel_Encrypt_Off_Ev_Type}),
              parts.ui.TelephonyTypes());
}

// No call is bound to the session. The return value is true even so; the failure shows only in the
// state and in the 200 that was not sent.
TEST_F(SessionAnswerTest, AnswerWithoutCallObjectIsAnError)
{
    session->SetActive(1);
    EXPECT_TRUE(session->AnswerCall());
    EXPECT_EQ(KPbaseSession::S_State_Error, session->GetState());
    EXPECT_TRUE(parts.manager.sent_200.empty());
}

TEST_F(SessionAnswerTest, MissingAnswerBodyWritesNothing)
{
    IncomingCall incoming(kAnswerOffer, false);
    Bind(incoming.call);
    session->SetActive(1);
    EXPECT_TRUE(session->AnswerCall()); // logged; the answer goes as it is
    EXPECT_EQ(1u, parts.manager.sent_200.size());
}

struct KeepAliveCase
{
    // Also used as the test's suffix, so it must be unique and made of letters and digits.
    const char* name;
    const char* stored_origin; // null: none
    const char* offer_origin;  // the re-INVITE's o= line
    bool with_media;
    // Port, address and encryption describe the media passed to IsKeepAlive, in host byte order;
    // the offer's own m= line says 4000 in every case.
    int port;
    ESL_UINT32 address;
    bool encrypted;
    bool keep_alive;
};

class KeepAlive : public SessionAnswerTest, public ::testing::WithParamInterface<KeepAliveCase>
{
};

TEST_P(KeepAlive, OnlyAnUnchangedReInviteIsAKeepAlive)
{
    const KeepAliveCase& c = GetParam();
    const std::string offer = std::string("v=0\r\no=") + c.offer_origin +
                              "\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
    IncomingCall incoming(offer, false);
    KPMediaInfo stored;
    stored.remote_address = {AF_INET, htons(4000), htonl(0x0A000009)};
    session->SetRemoteMedia(&stored);
    session->SetSdpOrigin(c.stored_origin);
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(static_cast<ESL_UINT16>(c.port)), htonl(c.address)};
    media.encrypted = c.encrypted ? 1 : 0;
    EXPECT_EQ(c.keep_alive, session->IsKeepAlive(incoming.call, c.with_media ? &media : nullptr));
}

// Each row after the first differs from it in a single value, so a wrong result points straight at
// the comparison that failed.
const KeepAliveCase kKeepAliveCases[] = {
    {"Unchanged", "peer 7 9 10.0.0.9", "peer 7 9 IN IP4 10.0.0.9", true, 4000, 0x0A000009, false,
     true},
    {"OriginChanged", "peer 7 9 10.0.0.9", "peer 7 10 IN IP4 10.0.0.9", true, 4000, 0x0A000009,
     false, false},
    {"NoStoredOrigin", nullptr, "peer 7 9 IN IP4 10.0.0.9", true, 4000, 0x0A000009, false, false},
    {"NoNewMedia", "peer 7 9 10.0.0.9", "peer 7 9 IN IP4 10.0.0.9", false, 4000, 0x0A000009, false,
     false},
    {"PortChanged", "peer 7 9 10.0.0.9", "peer 7 9 IN IP4 10.0.0.9", true, 4002, 0x0A000009, false,
     false},
    {"AddressChanged", "peer 7 9 10.0.0.9", "peer 7 9 IN IP4 10.0.0.9", true, 4000, 0x0A00000A,
     false, false},
    {"EncryptionChanged", "peer 7 9 10.0.0.9", "peer 7 9 IN IP4 10.0.0.9", true, 4000, 0x0A000009,
     true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeepAlive, ::testing::ValuesIn(kKeepAliveCases),
                         [](const ::testing::TestParamInfo<KeepAliveCase>& info)
                         { return info.param.name; });

// The stored origin matches the offer's, so in the first check it is the missing remote media
// alone that rules out a keep-alive.
TEST_F(SessionAnswerTest, KeepAliveWithoutRemoteMediaIsFalse)
{
    IncomingCall incoming(kAnswerOffer, false);
    session->SetSdpOrigin("peer 7 9 10.0.0.9");
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(4000), htonl(0x0A000009)};
    EXPECT_FALSE(session->IsKeepAlive(incoming.call, &media));
    EXPECT_FALSE(session->IsKeepAlive(nullptr, &media));
}

TEST_F(SessionAnswerTest, LocalPortGoesIntoTheClientTransaction)
{
    // A call of ours: the INVITE's offer waits in the client transaction.
    IncomingCall incoming(kAnswerOffer, false);
    SipMsgBody* body = nullptr;
    ASSERT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(
        &body, "application/sdp", kAnswer, static_cast<Sdf_ty_u32bit>(strlen(kAnswer)), nullptr));
    Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(incoming.call);
    ASSERT_TRUE(sdf_listAppend(sdf_ivk_uaGetMsgBodyListFromTransaction(uac), body, nullptr));
    session->SetLocalMediaPortInClientTran(incoming.call);
    // Reads the result back through the transaction: the formed body is parsed to SDP and that is
    // written out as text. The body stays with the transaction, while the SDP and the text are
    // freed here.
    SipMsgBody* formed = nullptr;
    ASSERT_TRUE(GetFormedMessageBodyFromTransaction(uac, SipSdpBody, &formed));
    SdpMessage* sdp = nullptr;
    ASSERT_TRUE(sip_getSdpFromMsgBody(formed, &sdp, nullptr));
    char* text = nullptr;
    Sdf_ty_u32bit length = 0;
    ASSERT_TRUE(sip_formSdpMessage(sdp, &text, &length, nullptr));
    EXPECT_NE(std::string::npos,
              std::string(text, length).find("m=audio " + Port(false) + " RTP/AVP"));
    sdf_memfree(text);
    sip_freeSdpMessage(sdp);
}

struct AnswerAddressCase
{
    const char* proxy;
    ESL_UINT16 port;
    const char* target;
    const char* address;
};

// The proxy's port shows only when it differs from 5060 and lies above 1024: 5080 appears, 5060
// and 1000 do not. A target with its own host gets neither proxy nor port, and an existing "sip:"
// is not doubled.
TEST(SessionSipAddress, FromProfileZerosProxy)
{
    const AnswerAddressCase cases[] = {
        {"10.0.0.7", 5060, "201", "sip:201@10.0.0.7"},
        {"10.0.0.7", 5080, "201", "sip:201@10.0.0.7:5080"},
        {"10.0.0.7", 1000, "201", "sip:201@10.0.0.7"},
        {"10.0.0.7", 5080, "bob", "sip:bob@10.0.0.7:5080"},
        {"10.0.0.7", 5080, "bob@example.com", "sip:bob@example.com"},
        {"10.0.0.7", 5080, "sip:bob@example.com", "sip:bob@example.com"},
        {"10.0.0.7", 5080, "sip:bob", "sip:bob@10.0.0.7:5080"},
    };
    for (const AnswerAddressCase& c : cases)
    {
        // Each row has a configuration of its own, and the inner block ends the write access
        // before the profile manager reads it.
        KP::KPConfigManager config;
        {
            KP::sip_configWriteAccessor sip(config);
            sip->device_id = "7001";
            sip->phone_sip_port = 5062;
            sip->proxy_addr = c.proxy;
            sip->proxy_port = c.port;
        }
        KPProfileAddressing addressing;
        addressing.local_sip_address = "10.0.0.2";
        KPProfileManager profiles(config, addressing);
        // The profiles must be set before the session is built; being declared earlier, they also
        // outlive both the parts and the session.
        FakeParts parts;
        parts.SetProfiles(&profiles);
        KPSession session(3);
        EXPECT_STREQ(c.address, session.MakeSipAddress(c.target).c_str())
            << c.target << " " << c.port;
    }
}

} // namespace
