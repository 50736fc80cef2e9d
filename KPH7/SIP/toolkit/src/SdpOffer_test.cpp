/*
 * Runs the offer and answer functions on a call object and compares the SDP text they leave
 * behind. Each call under test gets its profile from the same setup, which forms one audio line,
 * wraps it in an SDP body and hands that to the call. Received offers are complete INVITE texts,
 * so the SDP is found through the message's bodies as in a real call. The re-INVITE checks build
 * on each other: every new offer becomes the session SDP, and the next one counts its origin
 * version up from there.
 */
#include "testing/FakeEngine.h"
#include "testing/FakeServices.h"
#include "Internal.h"
#include "testing/SdpTestText.h"
#include "testing/TestSupport.h"

#include <string>
#include <vector>

using namespace test_support;

namespace
{
// The profile's default SDP: one audio line of 0 8 18 101 from
// sdf_ivk_uaFormSdpMedia, as the engine builds it.
const char kProfileSdp[] = "v=0\r\n"
                           "o=KIPA-7-1 0 0 IN IP4 10.0.0.1\r\n"
                           "s=call\r\n"
                           "c=IN IP4 10.0.0.1\r\n"
                           "t=0 0\r\n";

// A call whose profile has the default SDP as its message body. The checks are EXPECT and not
// ASSERT because ASSERT returns from the function, which a constructor does not allow.
struct ProfileCall
{
    Sdf_st_callObject* call = nullptr;
    ProfileCall()
    {
        Sdf_st_initData* profile = nullptr;
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&profile, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultFrom(profile, nullptr, "alice@10.0.0.1", 0, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaAddDefaultContact(profile, nullptr, "alice@10.0.0.1", 5062, "sip", nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultTransport(profile, "10.0.0.1", 5062, nullptr));
        SdpMessage* sdp = nullptr;
        // The size less one leaves out the literal's closing NUL. The text has no media line yet;
        // that one is formed and inserted below.
        EXPECT_TRUE(sip_decodeSdpMessage(&sdp, kProfileSdp, sizeof kProfileSdp - 1, nullptr));
        Sdf_ty_slist attributes{};
        // No free function is given: the entries point at string literals, which the list must not
        // release.
        sdf_listInit(&attributes, nullptr, nullptr);
        // Each line is split at its first colon after "a=" is dropped, so "a=rtpmap:101
        // telephone-event/8000" becomes the name "rtpmap" and the value "101
        // telephone-event/8000". Payload 101 needs its rtpmap, because numbers from 96 up are
        // matched by encoding name and rate.
        const char* lines[] = {"a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000", "a=rtpmap:18 G729/8000",
                               "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:20"};
        for (const char* l : lines)
            sdf_listAppend(&attributes, const_cast<char*>(l), nullptr);
        SdpMedia* media = nullptr;
        EXPECT_TRUE(sdf_ivk_uaFormSdpMedia(&media, "audio", 4000, "RTP/AVP", "0 8 18 101",
                                           &attributes, nullptr));
        sdf_listDeleteAll(&attributes, nullptr);
        EXPECT_TRUE(sdp_insertMediaAtIndex(sdp, media, 0, nullptr));
        // Releases this function's own reference only; the message keeps the inserted line.
        sip_freeSdpMedia(media);
        SipMsgBody* body = nullptr;
        EXPECT_TRUE(sip_initSdpMsgBody(&body, sdp, nullptr));
        // The body holds the SDP by a reference of its own, so it outlives this release.
        sip_freeSdpMessage(sdp);
        EXPECT_TRUE(sdf_ivk_uaAddDefaultMsgBody(profile, body, nullptr));
        sip_freeSipMsgBody(body);
        EXPECT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, profile, nullptr));
        // The call keeps what it needs of the profile; matching and re-INVITEs read it later
        // through call->initData.
        sdf_ivk_uaFreeInitData(profile);
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "bob@10.0.0.2", 5070, "sip", nullptr));
    }
    ~ProfileCall() { sdf_ivk_uaFreeCallObject(&call); }
};

// An INVITE carrying sdp as its body. The SDP is appended outside crlf(), so callers must write
// its line ends themselves, and Content-Length counts the very bytes that follow the blank line.
MessagePtr inviteWith(const std::string& sdp)
{
    return decode(crlf("INVITE sip:alice@10.0.0.1 SIP/2.0\n"
                       "Via: SIP/2.0/UDP 10.0.0.2:5070;branch=z9hG4bKoffer\n"
                       "From: <sip:bob@10.0.0.2>;tag=b1\n"
                       "To: <sip:alice@10.0.0.1>\n"
                       "Call-ID: offer-1@10.0.0.2\n"
                       "CSeq: 1 INVITE\n"
                       "Content-Type: application/sdp\n"
                       "Content-Length: " + std::to_string(sdp.size()) + "\n\n") + sdp);
}

// One entry for each media line in the list, its formats joined by blanks, such as "18 0 96". A
// line whose formats cannot be read gives an empty entry, as a std::string must not be built from
// null.
std::vector<std::string> formatsOfList(Sdf_ty_slist* list)
{
    std::vector<std::string> out;
    for (Sdf_st_listElement* e = list->head; e; e = e->next)
    {
        char* f = nullptr;
        sdp_getFormat(static_cast<SdpMedia*>(e->data), &f, nullptr);
        out.push_back(f ? f : "");
        sdf_memfree(f);
    }
    return out;
}

// Free function for the lists of matched media: their entries are detached lines that the list
// owns.
void freeMedia(Sdf_ty_pvoid m)
{
    sip_freeSdpMedia(static_cast<SdpMedia*>(m));
}
} // namespace

TEST(SdpOffer, FormedMediaLineAndTheDefaultSdp)
{
    ProfileCall c;
    Sdf_ty_slist bodies{};
    // The filled-in body belongs to this list, so deleting the list releases it.
    sdf_listInit(&bodies, [](Sdf_ty_pvoid b) { sip_freeSipMsgBody(static_cast<SipMsgBody*>(b)); },
                 nullptr);
    ASSERT_TRUE(sdf_ivk_uaFillDefaultSdpInMsgBodyList(c.call, &bodies, nullptr));
    ASSERT_EQ(bodies.size, 1u);
    SdpMessage* sdp = nullptr;
    ASSERT_TRUE(sip_getSdpFromMsgBody(static_cast<SipMsgBody*>(bodies.head->data), &sdp, nullptr));
    const std::string text = SdpText(sdp);
    sip_freeSdpMessage(sdp);
    sdf_listDeleteAll(&bodies, nullptr);
    // The call has no session SDP, so the profile's SDP is copied as it stands. Finding the first
    // rtpmap right behind the media line shows that the attributes keep the order in which they
    // were given.
    EXPECT_NE(text.find("m=audio 4000 RTP/AVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("a=fmtp:101 0-15\r\na=ptime:20\r\n"), std::string::npos) << text;
    // An attribute line that would add a line of its own is refused.
    Sdf_ty_slist bad{};
    sdf_listInit(&bad, nullptr, nullptr);
    sdf_listAppend(&bad, const_cast<char*>("a=ptime:20\r\nm=video 1 RTP/AVP 31"), nullptr);
    SdpMedia* media = nullptr;
    Sdf_st_error err{};
    // The line break makes the split fail before anything is inserted. The media pointer is
    // assigned only on success, so there is nothing to release here.
    EXPECT_FALSE(sdf_ivk_uaFormSdpMedia(&media, "audio", 4000, "RTP/AVP", "0", &bad, &err));
    sdf_listDeleteAll(&bad, nullptr);
}

// Offers matched against the profile: the offer's line and format order,
// the answer from the profile; nothing in common gives 2039.
TEST(SdpOffer, MatchedAgainstTheProfile)
{
    struct Case
    {
        const char* name;
        // The offer's SDP from its first media line on; empty takes the recorded INVITE instead.
        std::string media;
        // The formats of each line that matched, in the offer's numbering; refused lines have no
        // entry.
        std::vector<std::string> matched;
        // All media lines of the answer, refused ones included.
        std::vector<std::string> answerLines;
    };
    // In the third case 18 and 0 are in the profile by number and 3 is not. 96 is dynamic: its
    // telephone-event/8000 equals the encoding of the profile's 101, so the answer lists "18 0 96"
    // and uses 96 for it. In the last case the profile has no video line, so that line comes back
    // with port 0 and its own format 31.
    const Case cases[] = {
        {"sipp uac", "", {"0"}, {"m=audio 4000 RTP/AVP 0"}},
        {"0 8 18 101",
         "m=audio 6000 RTP/AVP 0 8 18 101\r\na=rtpmap:101 telephone-event/8000\r\n",
         {"0 8 18 101"},
         {"m=audio 4000 RTP/AVP 0 8 18 101"}},
        {"offer order, dynamic number of the offer",
         "m=audio 6000 RTP/AVP 18 3 0 96\r\na=rtpmap:96 telephone-event/8000\r\n",
         {"18 0 96"},
         {"m=audio 4000 RTP/AVP 18 0 96"}},
        {"video refused in place",
         "m=video 7000 RTP/AVP 31\r\nm=audio 6000 RTP/AVP 8\r\n",
         {"8"},
         {"m=video 0 RTP/AVP 31", "m=audio 4000 RTP/AVP 8"}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ProfileCall c;
        MessagePtr offer = k.media.empty()
                               ? decode(readFixture("sipp_uac_1_invite.sip"))
                               : inviteWith("v=0\r\no=bob 5 5 IN IP4 10.0.0.2\r\ns=-\r\n"
                                            "c=IN IP4 10.0.0.2\r\nt=0 0\r\n" + k.media);
        ASSERT_TRUE(offer);
        Sdf_ty_slist matched{};
        sdf_listInit(&matched, freeMedia, nullptr);
        SdpMessage* answer = nullptr;
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaMatchMedia(c.call, offer.get(), &matched, &answer, &err)) << err.errCode;
        EXPECT_EQ(formatsOfList(&matched), k.matched);
        const std::string text = SdpText(answer);
        EXPECT_EQ(SdpMediaLines(text), k.answerLines) << text;
        // The answer is a copy of the profile's SDP, so it has the profile's origin and not bob's,
        // and matching does not raise the version.
        EXPECT_NE(text.find("o=KIPA-7-1 0 0 IN IP4 10.0.0.1"), std::string::npos);
        // Only the renumbered case: the profile's rtpmap and fmtp of 101 must come out under 96,
        // while the rtpmap of 8, which the offer lacks, is dropped. The blank after the 8 keeps
        // the search to that one number.
        if (k.matched[0].find("96") != std::string::npos)
        {
            EXPECT_NE(text.find("a=rtpmap:96 telephone-event/8000"), std::string::npos) << text;
            EXPECT_NE(text.find("a=fmtp:96 0-15"), std::string::npos) << text;
            EXPECT_EQ(text.find("rtpmap:8 "), std::string::npos) << text;
        }
        sip_freeSdpMessage(answer);
        sdf_listDeleteAll(&matched, nullptr);
    }
    ProfileCall c;
    // 3 and 4 are static numbers that the profile's 0 8 18 101 lacks, so the only line is refused
    // and the match as a whole fails.
    MessagePtr offer = inviteWith("v=0\r\no=bob 5 5 IN IP4 10.0.0.2\r\ns=-\r\nc=IN IP4 10.0.0.2\r\n"
                                  "t=0 0\r\nm=audio 6000 RTP/AVP 3 4\r\n");
    Sdf_ty_slist matched{};
    sdf_listInit(&matched, freeMedia, nullptr);
    SdpMessage* answer = nullptr;
    Sdf_st_error err{};
    EXPECT_FALSE(sdf_ivk_uaMatchMedia(c.call, offer.get(), &matched, &answer, &err));
    EXPECT_EQ(err.errCode, Sdf_en_mediaMatchFailed);
    EXPECT_EQ(err.errCode, 2039);
    // Both outputs stay empty on failure: the answer is set to null at the start, and the list is
    // filled only once a match is certain.
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(matched.size, 0u);
}

// Hold raises the session's origin version by one; a re-INVITE with media
// parameters carries exactly their attribute lines, profile and port.
TEST(SdpOffer, MuteAndReinvite)
{
    // Declared before the call, so it is destroyed after it.
    FakeServices services;
    ProfileCall c;
    Sdf_st_error err{};
    SdpMessage* session = nullptr;
    // Version 41 differs from the profile's 0, which shows that later offers count up from the
    // session SDP.
    const std::string sdp = "v=0\r\no=KIPA-7-1 0 41 IN IP4 10.0.0.1\r\ns=call\r\nc=IN IP4 10.0.0.1\r\n"
                            "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    ASSERT_TRUE(sip_decodeSdpMessage(&session, sdp.data(), static_cast<Sdf_ty_u32bit>(sdp.size()), &err));
    ASSERT_TRUE(sdf_ivk_uaStoreSdpBodyAsSessionSdp(c.call, session, &err));
    // Storing took a reference of its own, so the call still has the session SDP after this.
    sip_freeSdpMessage(session);

    ASSERT_TRUE(sdf_ivk_uaStartTransaction(c.call, nullptr, "INVITE", &err));
    // Without codecs the media line stays as it is, and only the version moves, from 41 to 42. The
    // offer then replaces the session SDP, which is why the second call reaches 43.
    ASSERT_TRUE(sdf_ivk_uaMuteCall(c.call, nullptr, &err)) << err.errCode;
    std::string text = write(c.call->uac.message);
    EXPECT_NE(text.find("o=KIPA-7-1 0 42 IN IP4 10.0.0.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("m=audio 4000 RTP/AVP 0\r\n"), std::string::npos);
    ASSERT_TRUE(sdf_ivk_uaMuteCall(c.call, nullptr, &err));
    EXPECT_NE(write(c.call->uac.message).find("o=KIPA-7-1 0 43 "), std::string::npos);

    Sdf_st_mediaParams params{};
    sdf_listInit(&params.slAttributeLines, nullptr, nullptr);
    for (const char* l : {"a=rtpmap:0 PCMU/8000", "a=ptime:20", "a=keymgmt-prot:MIKEY",
                          "a=keymgmt-data:AQAFgM0"})
        sdf_listAppend(&params.slAttributeLines, const_cast<char*>(l), nullptr);
    params.pTransportProfile = const_cast<char*>("RTP/SAVP");
    params.dPort = 4010;
    // This offer starts from the profile, so the formats are 0 8 18 101 again although the session
    // listed only 0. Port and transport profile come from the parameters, while the origin
    // continues the session's 43 with 44.
    ASSERT_TRUE(sdf_ivk_uaReinvite(c.call, &params, &err)) << err.errCode;
    sdf_listDeleteAll(&params.slAttributeLines, nullptr);
    text = write(c.call->uac.message);
    const std::string body = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_NE(body.find("o=KIPA-7-1 0 44 IN IP4 10.0.0.1\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("m=audio 4010 RTP/SAVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\na=ptime:20\r\n"
                        "a=keymgmt-prot:MIKEY\r\na=keymgmt-data:AQAFgM0\r\n"),
              std::string::npos)
        << body;
    // Format 8 is still in the media line, but the profile's own attributes were all deleted
    // before the given ones went in.
    EXPECT_EQ(body.find("rtpmap:8"), std::string::npos);
    // The offer is kept for a retry with credentials.
    Sdf_ty_slist* proposed = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetMsgBody(&c.call->persistentBodies, "uat-newsdp-proposed", &proposed, &err));
    // One body, although three offers were formed in a row.
    EXPECT_EQ(proposed->size, 1u);
}
