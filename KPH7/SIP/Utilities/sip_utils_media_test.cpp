/*
 * Builds SDP bodies from text, runs the media helpers on them and compares the media lines or the
 * filled record with what is expected. Two tables drive the parameterised tests, one for reading
 * the far end's address and one for narrowing an answer to a payload. The payload tests change the
 * global audio settings and put them back. Bodies, messages and media taken from the toolkit are
 * counted or owned, so each test gives back what it took.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/testing/SdpTestText.h"

namespace
{

// The connection goes in at session level, where GetMediaAddressFromTransaction reads it. Nothing
// is added after the media text, so each of its lines must bring its own line end.
std::string Sdp(const std::string& connection, const std::string& media)
{
    return "v=0\r\no=peer 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 " + connection + "\r\nt=0 0\r\n" +
           media;
}

// The caller owns the body and gives it back with sip_freeSipMsgBody. EXPECT is used because
// ASSERT cannot leave a function that returns a value.
SipMsgBody* Body(const std::string& sdp)
{
    SipMsgBody* body = nullptr;
    EXPECT_TRUE(sdf_ivk_uaCreateMessageBodyFromBuffer(&body, "application/sdp", sdp.data(),
                                                      static_cast<Sdf_ty_u32bit>(sdp.size()), nullptr));
    return body;
}

std::string Text(SipMsgBody* body)
{
    SdpMessage* sdp = nullptr;
    if (!sip_getSdpFromMsgBody(body, &sdp, nullptr))
        return "<no sdp>";
    const std::string out = SdpText(sdp);
    sip_freeSdpMessage(sdp);
    // Drops the session lines, so expectations list media only. The SDP must have a media line:
    // without one find gives npos and substr throws.
    return out.substr(out.find("m="));
}

TEST(SdpMediaFields, MikeyPairGoesInFrontOnceAndAnEmptyTextRemovesIt)
{
    SipMsgBody* body = Body(Sdp("10.0.0.9", "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                                            "a=rtpmap:101 telephone-event/8000\r\n"));
    SetMikeyMsgInMsgBody(body, "AQID", 0);
    // The second key must replace the first, so one pair with "BAUG" is expected, data before
    // protocol because both are inserted at the front.
    SetMikeyMsgInMsgBody(body, "BAUG", 0);
    EXPECT_EQ(Text(body), "m=audio 4000 RTP/AVP 0 101\r\na=keymgmt-data:BAUG\r\na=keymgmt-prot:MIKEY\r\n"
                          "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n");
    SetMikeyMsgInMsgBody(body, "", 0);
    EXPECT_EQ(Text(body), "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                          "a=rtpmap:101 telephone-event/8000\r\n");
    // Removing a key where there is none must do no harm.
    SetMikeyMsgInMsgBody(body, nullptr, 0);
    SetMediaPortInMsgBody(body, 21000, 0);
    SetMediaProtocolInMsgBody(body, "RTP/SAVP", 0);
    // The first 30 characters are exactly the media line with its line end, so the attributes do
    // not matter here.
    EXPECT_EQ(Text(body).substr(0, 30), "m=audio 21000 RTP/SAVP 0 101\r\n");
    // A media line that is not there changes nothing.
    SetMediaPortInMsgBody(body, 1, 3);
    EXPECT_EQ(Text(body).substr(0, 30), "m=audio 21000 RTP/SAVP 0 101\r\n");
    sip_freeSipMsgBody(body);
}

// One far-end SDP and the record it must give. Cases with result 1 expect the starting values
// throughout, since they fail before anything is written.
struct AddressCase
{
    const char* name;
    const char* connection;
    const char* media;
    // -1 picks the first line with a port other than 0.
    int index;
    int result;
    const char* address; // dotted, as the network-order bytes give it
    int port;
    int payload; // the record starts with payload 8
    bool encrypted;
    int frame_size; // starts at 20
    int direction;  // starts at sendrecv (3)
    const char* mikey; // starts empty
};

// The cases pair up around one rule each. In the first, -1 passes over port 0 and takes the line
// on 5004 with payload 18; the second has the same address but index 0, and so keeps port 0 and
// payload 0.
const AddressCase kAddressCases[] = {
    {"FirstLineWithAPort", "192.168.001.020",
     "m=audio 0 RTP/AVP 0\r\nm=audio 5004 RTP/SAVP 18 0\r\n", -1, 0, "192.168.1.20", 5004, 18, true, 20, 3, ""},
    {"GivenIndexWhateverThePort", "192.168.001.020",
     "m=audio 0 RTP/AVP 0\r\nm=audio 5004 RTP/SAVP 18\r\n", 0, 0, "192.168.1.20", 0, 0, false, 20, 3, ""},
    {"EveryPortZeroTakesTheLast", "10.0.0.9", "m=audio 0 RTP/AVP 0\r\nm=audio 0 RTP/AVP 18\r\n", -1, 0,
     "10.0.0.9", 0, 18, false, 20, 3, ""},
    {"HoldAddressStays", "0.0.0.0", "m=audio 4000 RTP/AVP 0\r\n", -1, 0, "0.0.0.0", 4000, 0, false, 20, 3, ""},
    {"NameIsNoAddress", "pbx.example", "m=audio 4000 RTP/AVP 0\r\n", -1, 1, "0.0.0.0", 0, 8, false, 20, 3, ""},
    {"IndexTooBig", "10.0.0.9", "m=audio 4000 RTP/AVP 0\r\n", 1, 1, "0.0.0.0", 0, 8, false, 20, 3, ""},
    {"FirstSupportedFormat", "10.0.0.9", "m=audio 4000 RTP/AVP 101 18 0\r\n", -1, 0, "10.0.0.9", 4000, 18,
     false, 20, 3, ""},
    {"NoSupportedFormatKeepsThePayload", "10.0.0.9", "m=audio 4000 RTP/AVP 101 96\r\n", -1, 0, "10.0.0.9",
     4000, 8, false, 20, 3, ""},
    {"PtimeZeroIsTwenty", "10.0.0.9", "m=audio 4000 RTP/AVP 0\r\na=ptime:0\r\n", -1, 0, "10.0.0.9", 4000,
     0, false, 20, 3, ""},
    {"PtimeNotANumberIsTwenty", "10.0.0.9", "m=audio 4000 RTP/AVP 0\r\na=ptime:abc\r\na=recvonly\r\n", -1,
     0, "10.0.0.9", 4000, 0, false, 20, 1, ""},
    {"PtimeThirty", "10.0.0.9", "m=audio 4000 RTP/AVP 0\r\na=ptime:30\r\na=sendonly\r\n", -1, 0,
     "10.0.0.9", 4000, 0, false, 30, 0, ""},
    {"WalkStopsAfterTheKeyPair", "10.0.0.9",
     "m=audio 4000 RTP/SAVP 0\r\na=keymgmt-prot:MIKEY\r\na=keymgmt-data:AQID\r\na=sendonly\r\n", -1, 0,
     "10.0.0.9", 4000, 0, true, 20, 3, "AQID"},
    {"KeyDataWithoutProtocolIsIgnored", "10.0.0.9",
     "m=audio 4000 RTP/SAVP 0\r\na=keymgmt-data:AQID\r\na=inactive\r\n", -1, 0, "10.0.0.9", 4000, 0,
     true, 20, 2, ""},
    {"OtherProfileIsPlain", "10.0.0.9", "m=audio 4000 UDP/TLS/RTP/SAVP 0\r\n", -1, 0, "10.0.0.9", 4000, 0,
     false, 20, 3, ""},
};

class MediaAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(MediaAddress, ReadsTheFarEndsMedia)
{
    const AddressCase& c = GetParam();
    SipMsgBody* body = Body(Sdp(c.connection, c.media));
    KPMediaInfo info;
    // No case reads 8 from its SDP, so an 8 in the result proves that the payload was left alone.
    info.payload_type = 8;
    EXPECT_EQ(GetMediaAddressFromTransaction(&info, body, c.index), c.result);
    // Looks at the stored bytes one by one, so the check on network order holds on a host of
    // either byte order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info.remote_address.address);
    const std::string address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                                std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    const auto* port = reinterpret_cast<const unsigned char*>(&info.remote_address.port);
    EXPECT_EQ(address, c.address);
    // The bytes 19 and 140 give 19 * 256 + 140 = 5004.
    EXPECT_EQ(port[0] * 256 + port[1], c.port);
    EXPECT_EQ(info.payload_type, c.payload);
    EXPECT_EQ(info.encrypted != 0, c.encrypted);
    EXPECT_EQ(info.frame_size, c.frame_size);
    EXPECT_EQ(info.direction, c.direction);
    EXPECT_STREQ(info.mikey.c_str(), c.mikey);
    sip_freeSipMsgBody(body);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MediaAddress, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(SdpMediaFields, SupportedPayloadsAreTheCodecTable)
{
    for (int payload : {0, 8, 18})
        EXPECT_TRUE(IsSupportedPayload(payload)) << payload;
    // 101 is the telephone-event payload in these SDPs: it may stand in a format list but is not a
    // codec to choose.
    for (int payload : {-1, 3, 4, 9, 96, 101})
        EXPECT_FALSE(IsSupportedPayload(payload)) << payload;
}

// ---- payload selection ------------------------------------------------------

void FreeMedia(Sdf_ty_pvoid media)
{
    // Gives the typed release the untyped form that the list expects.
    sip_freeSdpMedia(static_cast<SdpMedia*>(media));
}

struct PayloadCase
{
    const char* name;
    // A setting of the audio record, not a payload number: the last test sets 3 and gets payload
    // 18.
    int codec;
    const char* matched; // one m= line per matched media
    const char* answer;  // media lines of the answer
    const char* expected; // media lines of the narrowed answer
};

// Offers three codecs and the telephone events, so that each choice has something to remove. The
// expected texts drop a=sendrecv in every case that uses it, and a=ptime only where 18 is chosen.
const char kAnswerAll[] = "m=audio 1962 RTP/AVP 0 8 18 101\r\na=rtpmap:0 PCMU/8000\r\n"
                          "a=rtpmap:8 PCMA/8000\r\na=rtpmap:18 G729/8000\r\n"
                          "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n"
                          "a=sendrecv\r\n";

// The first matched codec stands unless the configured one comes later and needs no more
// bandwidth. With 0 configured, 18 stays because 8000 is below 64000; 8 gives way to 0 as both
// need 64000; and 8 stays before 18 because 18 is not the configured one. The port 0 cases show
// that such a line goes only when another line remains.
const PayloadCase kPayloadCases[] = {
    {"ConfiguredG729DisplacesPcmu", 2, "m=audio 1 RTP/AVP 0 101\r\nm=audio 1 RTP/AVP 18\r\n", kAnswerAll,
     "m=audio 1962 RTP/AVP 18 101\r\na=rtpmap:18 G729/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
     "a=fmtp:101 0-15\r\n"},
    {"PcmuNeedsMoreBandwidthThanG729", 0, "m=audio 1 RTP/AVP 18\r\nm=audio 1 RTP/AVP 0\r\n", kAnswerAll,
     "m=audio 1962 RTP/AVP 18 101\r\na=rtpmap:18 G729/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
     "a=fmtp:101 0-15\r\n"},
    {"EqualRatesLetTheConfiguredWin", 0, "m=audio 1 RTP/AVP 8\r\nm=audio 1 RTP/AVP 0\r\n", kAnswerAll,
     "m=audio 1962 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
     "a=fmtp:101 0-15\r\na=ptime:20\r\n"},
    {"OnlyTheConfiguredDisplaces", 0, "m=audio 1 RTP/AVP 8\r\nm=audio 1 RTP/AVP 18\r\n", kAnswerAll,
     "m=audio 1962 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
     "a=fmtp:101 0-15\r\na=ptime:20\r\n"},
    {"NoSupportedPayloadLeavesTheEvents", 0, "m=audio 1 RTP/AVP 101\r\n", kAnswerAll,
     "m=audio 1962 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n"
     "a=ptime:20\r\n"},
    {"SecondLineOnPortZeroGoes", 0, "m=audio 1 RTP/AVP 0\r\n",
     "m=audio 1962 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\nm=audio 0 RTP/SAVP 0\r\n",
     "m=audio 1962 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"},
    {"FirstLineOnPortZeroGoes", 0, "m=audio 1 RTP/AVP 0\r\n",
     "m=audio 0 RTP/AVP 0\r\nm=audio 1963 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
     "m=audio 1963 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n"},
    {"OnlyLineOnPortZeroStays", 0, "m=audio 1 RTP/AVP 0\r\n", "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n",
     "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"},
    {"StaticPayloadWithoutRtpmapStays", 0, "m=audio 1 RTP/AVP 0 101\r\n",
     "m=audio 1962 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n",
     "m=audio 1962 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n"},
};

// The codec setting is global, so it is saved before each case and restored after it, even when an
// assertion ends the body early; otherwise later tests would run with the wrong codec.
class PayloadChoice : public ::testing::TestWithParam<PayloadCase>
{
protected:
    void SetUp() override
    {
        KP::audio_infoWriteAccessor audio;
        saved_codec_ = audio->codec;
        audio->codec = GetParam().codec;
    }
    void TearDown() override
    {
        KP::audio_infoWriteAccessor audio;
        audio->codec = saved_codec_;
    }
    int saved_codec_ = 0;
};

TEST_P(PayloadChoice, NarrowsTheAnswer)
{
    const PayloadCase& c = GetParam();
    const std::string offered = Sdp("10.0.0.9", c.matched);
    SdpMessage* offer = nullptr;
    ASSERT_TRUE(sip_decodeSdpMessage(&offer, offered.data(), static_cast<Sdf_ty_u32bit>(offered.size()),
                                     nullptr));
    Sdf_ty_slist matched{};
    sdf_listInit(&matched, FreeMedia, nullptr);
    Sdf_ty_u32bit count = 0;
    sdp_getMediaCount(offer, &count, nullptr);
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        SdpMedia* media = nullptr;
        ASSERT_TRUE(sdp_getMediaAtIndex(offer, &media, i, nullptr));
        // The counted media goes over to the list, which gives it back through FreeMedia, so it is
        // not released here.
        sdf_listAppend(&matched, media, nullptr);
    }
    SipMsgBody* answer = Body(Sdp("10.0.0.2", c.answer));
    SdpMessage* sdp = nullptr;
    ASSERT_TRUE(sip_getSdpFromMsgBody(answer, &sdp, nullptr));
    EXPECT_TRUE(SelectPayloadInSdpMessage(&matched, sdp));
    // Released before the body is read again, so the comparison sees what the body itself holds.
    sip_freeSdpMessage(sdp);
    EXPECT_EQ(Text(answer), c.expected);
    sip_freeSipMsgBody(answer);
    // The list gives back its media before the offer they came from is freed.
    sdf_listDeleteAll(&matched, nullptr);
    sip_freeSdpMessage(offer);
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadChoice, ::testing::ValuesIn(kPayloadCases),
                         [](const ::testing::TestParamInfo<PayloadCase>& info) { return info.param.name; });

TEST(PayloadTables, BitRatesAndTheConfiguredPayload)
{
    // The table is indexed by payload number. Payload 3, which is not a supported one, has the
    // rate 0.
    EXPECT_EQ(rtp_bit_rate[0], 64000);
    EXPECT_EQ(rtp_bit_rate[8], 64000);
    EXPECT_EQ(rtp_bit_rate[18], 8000);
    EXPECT_EQ(rtp_bit_rate[3], 0);
    int saved = 0;
    {
        // The inner block ends the accessor before IsConfiguredPayload is asked.
        KP::audio_infoWriteAccessor audio;
        saved = audio->codec;
        audio->codec = 3;
    }
    EXPECT_TRUE(IsConfiguredPayload(18));
    EXPECT_FALSE(IsConfiguredPayload(0));
    // Reached even when a check above fails, as EXPECT does not leave the test, so the codec is
    // put back for later tests.
    KP::audio_infoWriteAccessor audio;
    audio->codec = saved;
}

} // namespace
