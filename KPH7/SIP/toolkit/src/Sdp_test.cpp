/*
 * Decodes SDP texts, reads and changes their parts through handles, and checks the text that is
 * formed afterwards. A handle to a media line, attribute, connection or origin is released by
 * whoever asked for it, apart from the message, and a change made through it shows in the
 * message's text. The last tests cover the way in and out: a body's bytes before and after a
 * change, texts the decoder must refuse, and line ends it must accept.
 */
#include "testing/TestSupport.h"

#include <string>
#include <vector>

using namespace test_support;

namespace
{
// The first media line has two attributes and the second has none and port 0, so tests can address
// both by index. The connection address has leading zeros on purpose: it must be read back
// character for character.
const char kOffer[] = "v=0\r\n"
                      "o=- 3 3 IN IP4 10.0.0.7\r\n"
                      "s=-\r\n"
                      "c=IN IP4 192.168.001.020\r\n"
                      "t=0 0\r\n"
                      "m=audio 20000 RTP/AVP 18 0\r\n"
                      "a=rtpmap:18 G729/8000\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n"
                      "m=audio 0 RTP/SAVP 0\r\n";

// Owns one decoded message for the length of a test. Only for texts that must decode, since a
// refusal is reported as a failure here.
struct Sdp
{
    SdpMessage* sdp = nullptr;
    explicit Sdp(const std::string& text)
    {
        EXPECT_TRUE(sip_decodeSdpMessage(&sdp, text.data(), static_cast<Sdf_ty_u32bit>(text.size()),
                                         nullptr));
    }
    ~Sdp() { sip_freeSdpMessage(sdp); }
    // The message formed anew on each call, so it shows changes made through handles since the
    // last one. The buffer is the caller's to free and is copied by its length first.
    std::string text() const
    {
        char* t = nullptr;
        Sdf_ty_u32bit n = 0;
        EXPECT_TRUE(sip_formSdpMessage(sdp, &t, &n, nullptr));
        std::string out(t, n);
        sdf_memfree(t);
        return out;
    }
};

// The attributes in order, as "name:value", or the bare name for one without a value.
std::vector<std::string> attributeNames(SdpMedia* media)
{
    std::vector<std::string> names;
    Sdf_ty_u32bit count = 0;
    sdp_getAttrCount(media, &count, nullptr);
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        SdpAttr* a = nullptr;
        EXPECT_TRUE(sdp_getAttrAtIndex(media, &a, i, nullptr));
        const char* name = nullptr;
        const char* value = nullptr;
        sdp_getNameFromAttr(a, &name, nullptr);
        // Copied into a string at once, because the name belongs to the attribute, which is
        // released at the end of the round.
        std::string entry = name;
        // A false return means an attribute without a value, and then the value pointer is not
        // used.
        if (sdp_getValueFromAttr(a, &value, nullptr))
            entry += std::string(":") + value;
        names.push_back(entry);
        sip_freeSdpAttr(a);
    }
    return names;
}

// A detached attribute. The caller holds a reference and must release it even after inserting it
// into a media line.
SdpAttr* newAttr(const char* name, const char* value)
{
    SdpAttr* a = nullptr;
    EXPECT_TRUE(sip_initSdpAttr(&a, nullptr));
    EXPECT_TRUE(sdp_setNameInAttr(a, name, nullptr));
    EXPECT_TRUE(sdp_setValueInAttr(a, value, nullptr));
    return a;
}
} // namespace

TEST(Sdp, TwoAttributesInsertedAtIndexZeroPrecedeTheOldOnesInOrder)
{
    // The MIKEY pair as the engine writes it into an offer: "keymgmt-prot"
    // first at index 0, then "keymgmt-data" at index 0 again.
    Sdp offer(kOffer);
    SdpMedia* media = nullptr;
    ASSERT_TRUE(sdp_getMediaAtIndex(offer.sdp, &media, 0, nullptr));
    SdpAttr* prot = newAttr("keymgmt-prot", "MIKEY");
    ASSERT_TRUE(sdp_insertAttrAtIndex(media, prot, 0, nullptr));
    SdpAttr* data = newAttr("keymgmt-data", "AQAFgM0XflABAAAA");
    // Index 0 pushes the earlier entry down by one, so the pair ends up with the data line first
    // and the prot line second, both before the two rtpmap lines.
    ASSERT_TRUE(sdp_insertAttrAtIndex(media, data, 0, nullptr));
    // The media line keeps both attributes; only the test's references go.
    sip_freeSdpAttr(prot);
    sip_freeSdpAttr(data);
    EXPECT_EQ(attributeNames(media),
              (std::vector<std::string>{"keymgmt-data:AQAFgM0XflABAAAA", "keymgmt-prot:MIKEY",
                                        "rtpmap:18 G729/8000", "rtpmap:0 PCMU/8000"}));
    EXPECT_NE(offer.text().find("a=keymgmt-data:AQAFgM0XflABAAAA\r\na=keymgmt-prot:MIKEY\r\n"
                                "a=rtpmap:18 G729/8000\r\na=rtpmap:0 PCMU/8000\r\n"),
              std::string::npos);

    // Deleting from the last index down removes the pair and keeps the rest.
    for (int i = 3; i >= 0; --i)
    {
        // The order matters: a deletion moves only the entries behind it, which this loop has
        // already seen. Counting up, deleting index 0 would move the second keymgmt line to 0 and
        // the next round would look at index 1 and miss it.
        SdpAttr* a = nullptr;
        ASSERT_TRUE(sdp_getAttrAtIndex(media, &a, static_cast<Sdf_ty_u32bit>(i), nullptr));
        const char* name = nullptr;
        sdp_getNameFromAttr(a, &name, nullptr);
        // True only when the name starts with the prefix, not when it merely contains it.
        if (std::string(name).rfind("keymgmt-", 0) == 0)
        {
            ASSERT_TRUE(sdp_deleteAttrAtIndex(media, static_cast<Sdf_ty_u32bit>(i), nullptr));
        }
        // Released after the last use of name, which points into the attribute.
        sip_freeSdpAttr(a);
    }
    EXPECT_EQ(attributeNames(media),
              (std::vector<std::string>{"rtpmap:18 G729/8000", "rtpmap:0 PCMU/8000"}));
    sip_freeSdpMedia(media);
}

// Handles are counted, so a part stays readable for as long as someone holds it, whatever happens
// to the line or message it came from.
TEST(Sdp, PartsHandedOutOutliveTheirDeletionAndTheirMessage)
{
    // Declared outside the inner block so that both handles are still there when the message is
    // destroyed at its end.
    SdpAttr* kept = nullptr;
    SdpMedia* media = nullptr;
    {
        Sdp offer(kOffer);
        ASSERT_TRUE(sdp_getMediaAtIndex(offer.sdp, &media, 0, nullptr));
        // Index 1 is "rtpmap:0 PCMU/8000", the value looked for after the deletion.
        ASSERT_TRUE(sdp_getAttrAtIndex(media, &kept, 1, nullptr));
        ASSERT_TRUE(sdp_deleteAttrAtIndex(media, 1, nullptr));
        EXPECT_EQ(attributeNames(media), std::vector<std::string>{"rtpmap:18 G729/8000"});
    } // the message goes; the media line and the deleted attribute stay
    const char* value = nullptr;
    ASSERT_TRUE(sdp_getValueFromAttr(kept, &value, nullptr));
    EXPECT_STREQ(value, "0 PCMU/8000");
    Sdf_ty_u16bit port = 0;
    ASSERT_TRUE(sdp_getPort(media, &port, nullptr));
    EXPECT_EQ(port, 20000);
    // A detached attribute can go into another media line.
    ASSERT_TRUE(sdp_insertAttrAtIndex(media, kept, 1, nullptr));
    // Deleting the attribute had detached it, which is why the insert just above works. That
    // insert gives it an owner again, and an attribute with an owner is refused, even by the same
    // media line.
    EXPECT_FALSE(sdp_insertAttrAtIndex(media, kept, 0, nullptr)); // it belongs to one already
    sip_freeSdpAttr(kept);
    sip_freeSdpMedia(media);
}

TEST(Sdp, MediaLinesPortsProfilesAndFormats)
{
    Sdp offer(kOffer);
    Sdf_ty_u32bit count = 0;
    ASSERT_TRUE(sdp_getMediaCount(offer.sdp, &count, nullptr));
    ASSERT_EQ(count, 2u);
    SdpMedia* second = nullptr;
    ASSERT_TRUE(sdp_getMediaAtIndex(offer.sdp, &second, 1, nullptr));
    // Starts at 1 so that the 0 read from the second line cannot be a leftover of the initial
    // value.
    Sdf_ty_u16bit port = 1;
    ASSERT_TRUE(sdp_getPort(second, &port, nullptr));
    EXPECT_EQ(port, 0);
    const char* proto = nullptr;
    ASSERT_TRUE(sdp_getProto(second, &proto, nullptr));
    EXPECT_STREQ(proto, "RTP/SAVP");
    // The three setters work on the message's own line through the handle; the text formed after
    // the handle's release has all of them.
    ASSERT_TRUE(sdp_setPort(second, 21000, nullptr));
    ASSERT_TRUE(sdp_setProto(second, "RTP/AVP", nullptr));
    ASSERT_TRUE(sdp_setFormat(second, "8 101", nullptr));
    char* formats = nullptr;
    ASSERT_TRUE(sdp_getFormat(second, &formats, nullptr));
    EXPECT_STREQ(formats, "8 101");
    // The formats are joined into a new buffer that the caller frees, unlike the transport
    // profile, which is read through a const pointer and not freed.
    sdf_memfree(formats);
    sip_freeSdpMedia(second);
    EXPECT_NE(offer.text().find("m=audio 21000 RTP/AVP 8 101\r\n"), std::string::npos);
    // Indexes run from 0 to count - 1, so with two lines index 2 fails.
    EXPECT_EQ(sdp_getMediaAtIndex(offer.sdp, &second, 2, nullptr), Sdf_co_fail);
}

TEST(Sdp, SessionConnectionIsReadAndSet)
{
    Sdp offer(kOffer);
    SdpConnection* c = nullptr;
    ASSERT_TRUE(sdp_getConnection(offer.sdp, &c, nullptr));
    const char* address = nullptr;
    ASSERT_TRUE(sdp_getAddrFromConnection(c, &address, nullptr));
    // Not normalised: the leading zeros of 001 and 020 are still there.
    EXPECT_STREQ(address, "192.168.001.020");
    ASSERT_TRUE(sdp_setAddrInConnection(c, "0.0.0.0", nullptr));
    sip_freeSdpConnection(c);
    EXPECT_NE(offer.text().find("c=IN IP4 0.0.0.0\r\n"), std::string::npos);

    // No connection line at all: reading it fails with an error code of its own, and setting an
    // address has to create the line.
    Sdp none("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nt=0 0\r\nm=audio 1 RTP/AVP 0\r\n");
    Sdf_st_error err{};
    EXPECT_FALSE(sdp_getConnection(none.sdp, &c, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    ASSERT_TRUE(sdp_setConnection(none.sdp, "10.0.0.7", nullptr));
    ASSERT_TRUE(sdp_getConnection(none.sdp, &c, nullptr));
    sip_freeSdpConnection(c);
    EXPECT_NE(none.text().find("c=IN IP4 10.0.0.7\r\n"), std::string::npos);
}

TEST(Sdp, OriginIsRead)
{
    Sdp offer(kOffer);
    SdpOrigin* o = nullptr;
    ASSERT_TRUE(sdp_getOrigin(offer.sdp, &o, nullptr));
    const char* version = nullptr;
    ASSERT_TRUE(sdp_getVersionFromOrigin(o, &version, nullptr));
    EXPECT_STREQ(version, "3");
    // Id and version are both 3 in the offer, so "3 4" in the text shows that only the second
    // number was changed.
    ASSERT_TRUE(sdp_setVersionInOrigin(o, "4", nullptr));
    sip_freeSdpOrigin(o);
    EXPECT_NE(offer.text().find("o=- 3 4 IN IP4 10.0.0.7\r\n"), std::string::npos);
}

TEST(Sdp, BodyKeepsItsBytesUntilItsSdpChanges)
{
    // A shape osipparser2 would write otherwise (no blank after "o=-"...):
    // unchanged, the body goes out as received.
    const std::string odd = "v=0\r\no=- 3 3 IN IP4 10.0.0.7\r\ns=-\r\nc=IN IP4 10.0.0.7\r\n"
                            "t=0 0\r\nm=audio 20000 RTP/AVP 0\r\n";
    SipMsgBody* body = nullptr;
    ASSERT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(&body, "application/sdp", odd.data(),
                                                      static_cast<Sdf_ty_u32bit>(odd.size()),
                                                      nullptr));
    const char* bytes = nullptr;
    Sdf_ty_u32bit length = 0;
    // The pointer is into the body's own buffer and is not freed by the test.
    ASSERT_TRUE(sip_getBufferFromMsgBody(body, &bytes, &length, nullptr));
    EXPECT_EQ(std::string(bytes, length), odd);

    SdpMessage* sdp = nullptr;
    ASSERT_TRUE(sip_getSdpFromMsgBody(body, &sdp, nullptr));
    SdpMedia* media = nullptr;
    ASSERT_TRUE(sdp_getMediaAtIndex(sdp, &media, 0, nullptr));
    // The change goes through two handles, body to SDP to media line, and must still reach the
    // body, which shares this SDP and does not hand out a copy.
    ASSERT_TRUE(sdp_setPort(media, 20002, nullptr));
    sip_freeSdpMedia(media);
    sip_freeSdpMessage(sdp);
    // Asked for again after the change, as the pointer from the first call stands for the bytes
    // before it.
    ASSERT_TRUE(sip_getBufferFromMsgBody(body, &bytes, &length, nullptr));
    EXPECT_NE(std::string(bytes, length).find("m=audio 20002 RTP/AVP 0\r\n"), std::string::npos);
    sip_freeSipMsgBody(body);
}

// Among the refused texts are an empty one, one whose last line has no line end, and two with a
// NUL or other control character. The NUL case gives its length of 6 explicitly, because a
// std::string made from the bare literal would stop at the NUL.
TEST(Sdp, TextThatIsNotSdpIsRefused)
{
    // Lines that are not "<letter>=..." once made osipparser2 read past the
    // end of the text (found by the fuzz target); they never reach it now.
    for (const std::string& text :
         {std::string(""), std::string("hello"), std::string("v=0\r\no=\r\n"),
          std::string("v=0\0\r\n", 6), std::string("v=0\r\nS]P/2.0 180\r\nm=audio 6@@\n81;b\n"),
          std::string("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\r\nt=0 0"),
          std::string("v=0\r\no=- 1 1 IN IP4 1.2.3.4\r\ns=-\x01\r\nt=0 0\r\n")})
    {
        SdpMessage* sdp = nullptr;
        Sdf_st_error err{};
        EXPECT_FALSE(sip_decodeSdpMessage(&sdp, text.data(), static_cast<Sdf_ty_u32bit>(text.size()),
                                          &err));
        // A refused text leaves the caller's pointer null, so there is nothing to release.
        EXPECT_EQ(sdp, nullptr);
    }
}

// The first text uses bare line feeds throughout, the second only on its last line, so mixed line
// ends are covered too.
TEST(Sdp, LinesEndedByABareLineFeedAreReadAsCrLfLines)
{
    // A media line without formats ended by a bare LF once made
    // osipparser2 read past the end of the text (found by the fuzz target).
    for (const std::string& text :
         {std::string("v=0\no=u 1 1 IN IP4 1.2.3.4\ns=-\nc=IN IP4 1.2.3.4\nt=0 0\nm=audio 6000 RTP/AVP\n"),
          std::string("v=0\r\no=u 1 1 IN IP4 1.2.3.4\r\ns=-\r\nt=0 0\r\nm=audio 6000 RTP/AVP\xf1\xf1\n")})
    {
        SdpMessage* sdp = nullptr;
        ASSERT_TRUE(sip_decodeSdpMessage(&sdp, text.data(), static_cast<Sdf_ty_u32bit>(text.size()), nullptr));
        Sdf_ty_u32bit count = 0;
        EXPECT_TRUE(sdp_getMediaCount(sdp, &count, nullptr));
        // The media line still counts as one although it has no formats, or stray bytes behind its
        // transport profile.
        EXPECT_EQ(count, 1u);
        sip_freeSdpMessage(sdp);
    }
}
