#include "Digest.h"
#include "testing/FakeEngine.h"
#include "testing/FakeServices.h"
#include "Internal.h"
#include "testing/SipTestText.h"
#include "testing/TestSupport.h"

#include <string>

using namespace test_support;

namespace
{
// A parameter of a Digest credentials value ("response", quotes removed).
std::string digestParam(const std::string& value, const std::string& name)
{
    size_t at = value.find(name + "=");
    while (at != std::string::npos && at > 0 && value[at - 1] != ',' && value[at - 1] != ' ')
        at = value.find(name + "=", at + 1);
    if (at == std::string::npos)
        return {};
    size_t start = at + name.size() + 1;
    if (value[start] == '"')
        return value.substr(start + 1, value.find('"', start + 1) - start - 1);
    return value.substr(start, value.find(',', start) - start);
}

std::string authResponseTo(const std::string& request, int code, const std::string& reason,
                       const std::string& extra)
{
    return "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n" +
           "Via: " + SipHeaderValue(request, "Via") + "\r\n" + "From: " + SipHeaderValue(request, "From") +
           "\r\n" + "To: " + SipHeaderValue(request, "To") + ";tag=reg1\r\n" +
           "Call-ID: " + SipHeaderValue(request, "Call-ID") + "\r\n" + "CSeq: " + SipHeaderValue(request, "CSeq") +
           "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// alice's profile registering at 10.0.0.9:5080.
struct Registration
{
    Sdf_st_callObject* call = nullptr;
    Registration()
    {
        Sdf_st_initData* profile = nullptr;
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultFrom(profile, nullptr, "alice@example.org", 0, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaAddDefaultContact(profile, nullptr, "alice@10.0.0.1", 5062, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultTransport(profile, "10.0.0.1", 5062, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultRegistrar(profile, "10.0.0.9", 5080, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
        sdf_ivk_uaFreeInitData(profile);
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "alice@example.org", 0, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDestTransport(call, "10.0.0.9", 5080, "UDP", nullptr));
    }
    ~Registration() { sdf_ivk_uaFreeCallObject(&call); }

    bool sendFormed(const char* method)
    {
        Sdf_st_error err{};
        return sdf_ivk_uaSendCallToPeer(call, call->uac.message, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0,
                                        nullptr, &err) &&
               sdf_ivk_uaEndTransaction(call, nullptr, method, &err);
    }
    bool registerOnce(const char* expires)
    {
        Sdf_st_error err{};
        Sdf_ty_slist contacts{};
        sdf_listInit(&contacts, nullptr, nullptr);
        return sdf_ivk_uaStartTransaction(call, nullptr, "REGISTER", &err) &&
               sdf_ivk_uaMakeRegister(call, expires, &contacts, &err) && sendFormed("REGISTER");
    }
    void receive(const std::string& text)
    {
        Sdf_st_callObject* rx = nullptr;
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaInitCall(&rx, nullptr));
        ASSERT_EQ(sdf_ivk_uaDecodeMessage(rx, text.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr,
                                          nullptr, &err),
                  Sdf_en_success);
        sdf_ivk_uaUpdateCallDetails(&call, rx, nullptr, &err);
        sdf_ivk_uaFreeCallObject(&rx);
    }
    // Answers the challenges of the last response as the engine does.
    bool retry(const char* method, Sdf_st_error* err)
    {
        Sdf_ty_slist challenges{}, credentials{};
        sdf_listInit(&challenges, sdf_ivk_uaFreeAuthParams, nullptr);
        sdf_listInit(&credentials, sdf_ivk_uaFreeUacAuthInfo, nullptr);
        bool result = sdf_ivk_uaGetAuthParams(call, nullptr, &challenges, err);
        for (Sdf_st_listElement* e = challenges.head; result && e; e = e->next)
        {
            Sdf_st_uacAuthInfo* info = nullptr;
            result = sdf_ivk_uaInitUacAuthInfo(&info, "alice", "s3cret", err) &&
                     sdf_listAppend(&credentials, info, err);
        }
        result = result && sdf_ivk_uaStartTransaction(call, nullptr, method, err);
        if (result)
        {
            sdf_ivk_uaMoveHeaderListByCorrelation(call, nullptr, "kovrin_cust_corr", nullptr);
            sdf_ivk_uaMoveMsgBodyFromPersistent(&call->persistentBodies, &call->uac.bodies,
                                                "kovrin_cust_corr", nullptr);
            result = sdf_ivk_uaFormRequestWithAuthorization(method, call, nullptr, &challenges,
                                                            &credentials, err);
        }
        sdf_listDeleteAll(&challenges, nullptr);
        sdf_listDeleteAll(&credentials, nullptr);
        return result;
    }
};

// The expected response of a Digest value from its own parameters.
std::string expectedResponse(const std::string& value, const char* method)
{
    sdf::DigestInput in;
    in.userName = digestParam(value, "username");
    in.password = "s3cret";
    in.realm = digestParam(value, "realm");
    in.nonce = digestParam(value, "nonce");
    in.method = method;
    in.uri = digestParam(value, "uri");
    in.algorithm = digestParam(value, "algorithm");
    in.qop = digestParam(value, "qop");
    in.nc = digestParam(value, "nc");
    in.cnonce = digestParam(value, "cnonce");
    return sdf::digestResponse(in);
}
} // namespace

// RFC 1321's test suite.
TEST(Digest, Md5PublishedVectors)
{
    EXPECT_EQ(sdf::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sdf::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sdf::md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

// RFC 2617 section 3.5's and RFC 7616 section 3.9.1's MD5 examples
// (qop=auth), and the RFC 2617 example without qop (the RFC 2069 form:
// MD5(HA1:nonce:HA2)), whose value was worked out once with Python's
// hashlib, not with the code under test.
TEST(Digest, ResponsesOfPublishedExamples)
{
    struct Case
    {
        const char* name;
        const char* password;
        const char* realm;
        const char* nonce;
        const char* qop;
        const char* cnonce;
        const char* response;
    };
    const Case cases[] = {
        {"RFC 2617 3.5", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth",
         "0a4f113b", "6629fae49393a05397450978507c4ef1"},
        {"RFC 7616 3.9.1 MD5", "Circle of Life", "http-auth@example.org",
         "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "auth", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "8ca523f5e9506fed4657c9700eebdbec"},
        {"RFC 2617 3.5 without qop", "Circle Of Life", "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
         "", "", "670fd8c2df070c60b045671b8b24ff02"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sdf::DigestInput in;
        in.userName = "Mufasa";
        in.password = c.password;
        in.realm = c.realm;
        in.nonce = c.nonce;
        in.method = "GET";
        in.uri = "/dir/index.html";
        in.qop = c.qop;
        in.nc = *c.qop ? "00000001" : "";
        in.cnonce = c.cnonce;
        EXPECT_EQ(sdf::digestResponse(in), c.response);
        in.algorithm = "MD5"; // named or not, the same
        EXPECT_EQ(sdf::digestResponse(in), c.response);
    }
}

TEST(Register, FormedFromTheProfile)
{
    FakeServices services;
    Registration r;
    ASSERT_TRUE(r.registerOnce("3600"));
    ASSERT_EQ(services.sent.size(), 1u);
    const std::string text = services.sent[0].text;
    EXPECT_EQ(SipFirstLine(text), "REGISTER sip:10.0.0.9:5080 SIP/2.0");
    EXPECT_EQ(SipHeaderValue(text, "To"), "<sip:alice@example.org>");
    EXPECT_EQ(SipHeaderValue(text, "From").rfind("<sip:alice@example.org>;tag=", 0), 0u);
    EXPECT_EQ(SipHeaderValue(text, "Contact"), "<sip:alice@10.0.0.1:5062>");
    EXPECT_EQ(SipHeaderValue(text, "Expires"), "3600");
    EXPECT_EQ(SipHeaderValue(text, "CSeq"), "1 REGISTER");
    // The refresh keeps Call-ID and From, CSeq rises.
    r.receive(authResponseTo(text, 200, "OK", ""));
    ASSERT_TRUE(r.registerOnce("0"));
    ASSERT_EQ(services.sent.size(), 2u);
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "Call-ID"), SipHeaderValue(text, "Call-ID"));
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "From"), SipHeaderValue(text, "From"));
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "CSeq"), "2 REGISTER");
    EXPECT_EQ(SipHeaderValue(services.sent[1].text, "Expires"), "0");
    Sdf_st_error err{};
    EXPECT_FALSE(sdf_ivk_uaMakeRegister(r.call, "12x", nullptr, &err));
    EXPECT_EQ(err.errCode, Sdf_en_invalidParamError);
}

// 401 and 407, with and without qop: the REGISTER formed again carries
// the matching header with a response that checks out. Without qop every
// input is fixed, so the response is a literal (Python's hashlib); with
// qop the cnonce is drawn afresh, and the response is checked against the
// published examples above.
TEST(Register, AnsweredDigestChallenges)
{
    struct Case
    {
        const char* challenge;
        const char* answerHeader;
        bool qop;
        const char* response; // without qop
    };
    const Case cases[] = {
        {"WWW-Authenticate: Digest realm=\"example.org\", nonce=\"abc123\"\r\n", "Authorization", false,
         "85d6658d17d7b3eab786404d65cb5872"},
        {"Proxy-Authenticate: Digest realm=\"example.org\", nonce=\"abc123\"\r\n", "Proxy-Authorization", false,
         "85d6658d17d7b3eab786404d65cb5872"},
        {"Proxy-Authenticate: Digest realm=\"example.org\", nonce=\"n7\", opaque=\"op\", qop=\"auth,auth-int\"\r\n",
         "Proxy-Authorization", true, nullptr},
        {"WWW-Authenticate: digest realm=\"example.org\",nonce=\"x\",algorithm=MD5,qop=\"auth\"\r\n",
         "Authorization", true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.challenge);
        FakeServices services;
        Registration r;
        ASSERT_TRUE(r.registerOnce("3600"));
        const std::string first = services.sent[0].text;
        const int code = std::string(c.answerHeader) == "Authorization" ? 401 : 407;
        r.receive(authResponseTo(first, code, "Unauthorized", c.challenge));
        Sdf_st_error err{};
        ASSERT_TRUE(r.retry("REGISTER", &err)) << err.errCode;
        ASSERT_TRUE(r.sendFormed("REGISTER"));
        ASSERT_EQ(services.sent.size(), 2u);
        const std::string& again = services.sent[1].text;
        EXPECT_EQ(SipFirstLine(again), SipFirstLine(first));
        EXPECT_EQ(SipHeaderValue(again, "CSeq"), "2 REGISTER");
        EXPECT_EQ(SipHeaderValue(again, "Call-ID"), SipHeaderValue(first, "Call-ID"));
        EXPECT_EQ(SipHeaderValue(again, "To"), SipHeaderValue(first, "To"));
        EXPECT_EQ(SipHeaderValue(again, "Expires"), "3600");
        const std::string value = SipHeaderValue(again, c.answerHeader);
        ASSERT_FALSE(value.empty());
        EXPECT_EQ(value.rfind("Digest ", 0), 0u);
        EXPECT_EQ(digestParam(value, "username"), "alice");
        EXPECT_EQ(digestParam(value, "uri"), "sip:10.0.0.9:5080");
        EXPECT_EQ(digestParam(value, "response"), c.response ? c.response : expectedResponse(value, "REGISTER"));
        EXPECT_EQ(digestParam(value, "qop"), c.qop ? "auth" : "");
        EXPECT_EQ(digestParam(value, "nc"), c.qop ? "00000001" : "");
        EXPECT_EQ(digestParam(value, "cnonce").size(), c.qop ? 32u : 0u);
        EXPECT_EQ(again.find("s3cret"), std::string::npos);
    }
}

// The nonce count rises with each answer to the same nonce.
TEST(Register, NonceCountPerNonce)
{
    FakeServices services;
    Registration r;
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"same\", qop=\"auth\"\r\n";
    ASSERT_TRUE(r.registerOnce("60"));
    for (int round = 1; round <= 2; ++round)
    {
        r.receive(authResponseTo(services.sent.back().text, 401, "Unauthorized", challenge));
        Sdf_st_error err{};
        ASSERT_TRUE(r.retry("REGISTER", &err));
        ASSERT_TRUE(r.sendFormed("REGISTER"));
        EXPECT_EQ(digestParam(SipHeaderValue(services.sent.back().text, "Authorization"), "nc"),
                  round == 1 ? "00000001" : "00000002");
    }
}

// Basic (and any other scheme) is refused and nothing new is formed.
TEST(Register, BasicChallengeRefused)
{
    FakeServices services;
    Registration r;
    ASSERT_TRUE(r.registerOnce("3600"));
    r.receive(authResponseTo(services.sent[0].text, 401, "Unauthorized",
                         "WWW-Authenticate: Basic realm=\"example.org\"\r\n"));
    SipMessage* before = r.call->uac.message;
    Sdf_st_error err{};
    EXPECT_FALSE(r.retry("REGISTER", &err));
    EXPECT_EQ(err.errCode, Sdf_en_authSchemeNotSupported);
    EXPECT_EQ(r.call->uac.message, before);
    EXPECT_EQ(services.sent.size(), 1u);
}

// Headers and bodies kept under the engine's correlation survive the
// forming with credentials.
TEST(Register, CorrelatedHeadersAndBodiesReapplied)
{
    FakeServices services;
    Registration r;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(r.call, nullptr, "SUBSCRIBE", &err));
    ASSERT_TRUE(sdf_ivk_uaMakeTransaction("SUBSCRIBE", r.call, nullptr, &err));
    SipMessage* m = r.call->uac.message;
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m, SipHdrTypeEvent, "Event: kovrin.event", 0, &err));
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m, SipHdrTypeExpires, "Expires: 300", 0, &err));
    Sdf_st_headerList* kept = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitHeaderList(&kept, SipHdrTypeEvent, "kovrin_cust_corr", &err));
    for (en_HeaderType type : {SipHdrTypeEvent, SipHdrTypeExpires})
    {
        SipHeader* h = nullptr;
        ASSERT_TRUE(sip_getHeader(m, type, &h, &err));
        ASSERT_TRUE(sdf_listAppend(&kept->slHeaders, h, &err));
    }
    ASSERT_TRUE(sdf_listAppend(&r.call->persistentHeaders, kept, &err));
    const char body[] = "[event]\nname=kovrin.event.*\nupdate_status = yes\n";
    SipMsgBody* b = nullptr;
    ASSERT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(&b, "text/plain", body, sizeof body, &err));
    ASSERT_TRUE(sdf_listAppend(&r.call->uac.bodies, b, &err));
    ASSERT_TRUE(sdf_ivk_uaSetAllMsgBody(&r.call->uac, nullptr, &err));
    ASSERT_TRUE(sdf_ivk_uaCopyMsgBodyToPersistent(&r.call->uac.bodies, &r.call->persistentBodies,
                                                  "kovrin_cust_corr", &err));
    ASSERT_TRUE(r.sendFormed("SUBSCRIBE"));
    const std::string first = services.sent[0].text;
    r.receive(authResponseTo(first, 407, "Proxy Authentication Required",
                         "Proxy-Authenticate: Digest realm=\"example.org\", nonce=\"q\"\r\n"));
    ASSERT_TRUE(r.retry("SUBSCRIBE", &err)) << err.errCode;
    ASSERT_TRUE(r.sendFormed("SUBSCRIBE"));
    const std::string& again = services.sent[1].text;
    EXPECT_EQ(SipHeaderValue(again, "Event"), "kovrin.event");
    EXPECT_EQ(SipHeaderValue(again, "Expires"), "300");
    EXPECT_EQ(again.find("Expires:", again.find("Expires:") + 1), std::string::npos);
    EXPECT_EQ(SipHeaderValue(again, "Content-Type"), "text/plain");
    EXPECT_NE(again.find(std::string(body, sizeof body)), std::string::npos);
    // SUBSCRIBE to sip:alice@example.org, nonce "q", no qop: Python's hashlib.
    const std::string value = SipHeaderValue(again, "Proxy-Authorization");
    EXPECT_EQ(digestParam(value, "uri"), "sip:alice@example.org");
    EXPECT_EQ(digestParam(value, "response"), "f84ab81706d14d997a193ab761432e37");
}

// The INVITE's offer is kept as "uat-newsdp-proposed" and its retry with
// credentials carries it.
TEST(Register, InviteRetryCarriesTheProposedOffer)
{
    FakeServices services;
    Registration r;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaSetTo(r.call, nullptr, "bob@10.0.0.2", 5070, "sip", &err));
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(r.call, nullptr, "INVITE", &err));
    ASSERT_TRUE(sdf_ivk_uaMakeCall(r.call, &err));
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 10.0.0.1\r\n"
                            "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
    SipMsgBody* b = nullptr;
    ASSERT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(&b, "application/sdp", sdp.data(),
                                                      static_cast<Sdf_ty_u32bit>(sdp.size()), &err));
    ASSERT_TRUE(sdf_listAppend(&r.call->uac.bodies, b, &err));
    ASSERT_TRUE(sdf_ivk_uaSetAllMsgBody(&r.call->uac, nullptr, &err));
    ASSERT_TRUE(r.sendFormed("INVITE"));
    const std::string first = services.sent[0].text;
    r.receive(authResponseTo(first, 401, "Unauthorized",
                         "WWW-Authenticate: Digest realm=\"example.org\", nonce=\"i\"\r\n"));
    Sdf_ty_slist* proposed = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetMsgBody(&r.call->persistentBodies, "uat-newsdp-proposed", &proposed, &err));
    ASSERT_EQ(proposed->size, 1u);
    // The engine's INVITE form: the kept offer into the new transaction.
    Sdf_ty_slist challenges{}, credentials{};
    sdf_listInit(&challenges, sdf_ivk_uaFreeAuthParams, nullptr);
    sdf_listInit(&credentials, sdf_ivk_uaFreeUacAuthInfo, nullptr);
    ASSERT_TRUE(sdf_ivk_uaGetAuthParams(r.call, nullptr, &challenges, &err));
    Sdf_st_uacAuthInfo* info = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitUacAuthInfo(&info, "alice", "s3cret", &err));
    ASSERT_TRUE(sdf_listAppend(&credentials, info, &err));
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(r.call, nullptr, "INVITE", &err));
    sdf_listDeleteAll(&r.call->uac.bodies, nullptr);
    auto* offer = static_cast<SipMsgBody*>(proposed->head->data);
    sip_addRefSipMsgBody(offer);
    ASSERT_TRUE(sdf_listAppend(&r.call->uac.bodies, offer, &err));
    ASSERT_TRUE(sdf_ivk_uaFormRequestWithAuthorization("INVITE", r.call, nullptr, &challenges,
                                                       &credentials, &err));
    sdf_listDeleteAll(&challenges, nullptr);
    sdf_listDeleteAll(&credentials, nullptr);
    ASSERT_TRUE(r.sendFormed("INVITE"));
    const std::string& again = services.sent.back().text;
    EXPECT_EQ(SipFirstLine(again), "INVITE sip:bob@10.0.0.2:5070 SIP/2.0");
    EXPECT_EQ(SipHeaderValue(again, "CSeq"), "2 INVITE");
    EXPECT_EQ(SipHeaderValue(again, "To"), "<sip:bob@10.0.0.2:5070>");
    EXPECT_EQ(SipHeaderValue(again, "Content-Type"), "application/sdp");
    EXPECT_NE(again.find("m=audio 4000 RTP/AVP 0"), std::string::npos);
    // INVITE to sip:bob@10.0.0.2:5070, nonce "i", no qop: Python's hashlib.
    const std::string value = SipHeaderValue(again, "Authorization");
    EXPECT_EQ(digestParam(value, "uri"), "sip:bob@10.0.0.2:5070");
    EXPECT_EQ(digestParam(value, "response"), "6764cf1decec13e6ba69ceeffddf7fcb");
}

// A Request-URI from its parts, and the call's requests sent to it.
TEST(Register, RequestUriFromConstituents)
{
    FakeServices services;
    Registration r;
    Sdf_st_error err{};
    SipAddrSpec* spec = nullptr;
    ASSERT_TRUE(sdf_fn_uaMakeAddrSpecFromConstituents(&spec, "300@10.0.0.5", 5066, nullptr, &err));
    char* text = nullptr;
    ASSERT_TRUE(sip_getAddrSpecAsString(spec, &text, &err));
    EXPECT_STREQ(text, "sip:300@10.0.0.5:5066");
    sdf_memfree(text);
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(r.call, nullptr, "INVITE", &err));
    ASSERT_TRUE(sdf_ivk_uaMakeCall(r.call, &err));
    ASSERT_TRUE(sdf_ivk_uaChangeRequestURI(r.call, spec, &err));
    sip_freeSipAddrSpec(spec);
    EXPECT_EQ(SipFirstLine(write(r.call->uac.message)), "INVITE sip:300@10.0.0.5:5066 SIP/2.0");
    SipAddrSpec* bad = nullptr;
    EXPECT_FALSE(sdf_fn_uaMakeAddrSpecFromConstituents(&bad, "a@b>\r\nX: y", 0, "sip", &err));
    EXPECT_EQ(bad, nullptr);
}
