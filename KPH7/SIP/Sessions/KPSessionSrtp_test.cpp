// A secure line's media as another implementation hears it: the session
// agrees on keys with a far end's MIKEY association (the offer's I-message,
// the far end's R-message), the real RTP manager sends the line's voice,
// and libsrtp2's AES counter mode, under the TEK and salt the far end
// derived, gives back the payload. Two engines making the same mistake
// with the keys would still hear each other; a far end of another make
// would hear noise.

#include "KPSession.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <arpa/inet.h>
#include <string.h>

#include <memory>
#include <vector>

#include "AES_CM.h"
#include "Base64.h"
#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KP_KoRTPManager.h"
#include "testing/RTP_Test_Support.h"
#include "testing/SessionTestFakes.h"
#include "mikey.h"

namespace
{

using session_test::ClearLines;
using session_test::FakeParts;

ESL_UINT32 SecureTestLoopback()
{
    return 0x7F000001;
}

// The recording fakes, but the engine's own RTP manager and MIKEY.
class SecureSessionTest : public ::testing::Test
{
protected:
    SecureSessionTest()
    {
        KP::net_configWriteAccessor(config)->ip_addr = "127.0.0.1";
        {
            KP::sip_configWriteAccessor sip;
            sip->device_id = "7001";
        }
        rtp.SetBasePort(rtp_test::FreePortPair());
        parts = fakes.Parts();
        parts.rtp_manager = &rtp;
        parts.local_ip_address = &SecureTestLoopback;
        parts.create_mikey = []() { return std::make_unique<MIKEY_SA>(); };
        previous = KP::SetSessionParts(&parts);
        ClearLines();
        session = std::make_unique<KPSession>(1);
    }
    ~SecureSessionTest() override
    {
        session.reset();
        ClearLines();
        KP::SetSessionParts(previous);
    }

    FakeParts fakes;
    KP::KPConfigManager config;
    KP::KoRTPManager rtp{&config};
    KP::SessionParts parts{};
    const KP::SessionParts* previous = nullptr;
    std::unique_ptr<KPSession> session;
};

// The payload of an SRTP packet of this engine (a 4-octet tag at its end,
// the keystream's first 4 octets skipped), decrypted by libsrtp2 with no
// authentication; empty when libsrtp2 refuses it.
std::vector<unsigned char> DecryptWithLibsrtp(const std::vector<unsigned char>& packet, const unsigned char* tek,
                                              const unsigned char* salt)
{
    constexpr size_t kHeader = 12, kTag = 4, kPrefix = 4;
    if (packet.size() < kHeader + kTag)
        return {};
    KP::srtp_library_init();
    srtp_policy_t policy;
    memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
    policy.ssrc.type = ssrc_any_inbound;
    unsigned char key[30];
    memcpy(key, tek, 16);
    memcpy(key + 16, salt, 14);
    policy.key = key;
    policy.window_size = 128;
    srtp_t receiver = nullptr;
    if (srtp_create(&receiver, &policy) != srtp_err_status_ok)
        return {};
    std::vector<unsigned char> padded(packet.begin(), packet.begin() + kHeader);
    padded.insert(padded.end(), kPrefix, 0);
    padded.insert(padded.end(), packet.begin() + kHeader, packet.end() - kTag);
    int length = static_cast<int>(padded.size());
    const srtp_err_status_t status = srtp_unprotect(receiver, padded.data(), &length);
    srtp_dealloc(receiver);
    if (status != srtp_err_status_ok)
        return {};
    return std::vector<unsigned char>(padded.begin() + kHeader + kPrefix, padded.begin() + length);
}

TEST_F(SecureSessionTest, TheFarEndDecryptsTheVoiceWithTheKeysMikeyAgreed)
{
    MIKEY_SA far;
    ASSERT_TRUE(far.init("7002@127.0.0.1"));
    const ESL_String request = session->CreateMikeyRequest();
    ASSERT_NE(request.length(), 0u);
    ASSERT_EQ(far.decode(request.c_str()), 0);
    ESL_String response;
    ASSERT_EQ(far.create_response(0x5EC0DE, 0, response), 0);
    ASSERT_TRUE(far.is_established());
    ASSERT_EQ(far.get_tek_len(), 16);
    ASSERT_EQ(far.get_salt_len(), 14);

    rtp_test::UdpPeer listener;
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(listener.Port()), htonl(SecureTestLoopback())};
    media.payload_type = 0;
    media.encrypted = 1;
    media.mikey = response;
    session->SetDestination(media);
    ASSERT_EQ(media.encrypted, 1);

    unsigned char voice[160];
    for (int i = 0; i < 160; ++i)
        voice[i] = static_cast<unsigned char>(i * 7 + 3);
    rtp.WritePayload(session->GetRtpSession(), voice, sizeof voice);
    rtp_test::Datagram sent;
    ASSERT_TRUE(listener.Next(sent));
    ASSERT_EQ(sent.data.size(), 12u + 160u + 4u);
    EXPECT_NE(memcmp(sent.data.data() + 12, voice, sizeof voice), 0) << "sent in the clear";
    EXPECT_EQ(DecryptWithLibsrtp(sent.data, far.get_tek(), far.get_salt()),
              std::vector<unsigned char>(voice, voice + sizeof voice));
}

ESL_UINT32 Read32(const unsigned char* p)
{
    return ESL_UINT32{p[0]} << 24 | ESL_UINT32{p[1]} << 16 | ESL_UINT32{p[2]} << 8 | p[3];
}

// Answering the far end's MIKEY request, the line's encrypted stream runs
// with the SSRC and first sequence number that its response announces, and
// its first packet goes out: on a fresh line, and after a plain stream, as
// when a call turns encrypted. Numbers drawn only with the response would
// leave the stream the earlier ones: zeros, whose first packet, number 0,
// the encryptor refuses.
TEST_F(SecureSessionTest, AnAnsweredRequestsStreamRunsWithTheNumbersItsResponseAnnounces)
{
    for (const bool plain_first : {false, true})
    {
        SCOPED_TRACE(plain_first ? "after a plain stream" : "fresh line");
        session.reset();
        ClearLines();
        session = std::make_unique<KPSession>(1);
        rtp_test::UdpPeer listener;
        KPMediaInfo media;
        media.remote_address = {AF_INET, htons(listener.Port()), htonl(SecureTestLoopback())};
        media.payload_type = 0;
        if (plain_first)
            session->SetDestination(media);

        MIKEY_SA far;
        ASSERT_TRUE(far.init("7002@127.0.0.1"));
        ESL_String request;
        ASSERT_EQ(far.create_request(0x5EC0DE, 77, request), 0);
        media.encrypted = 1;
        media.mikey = request;
        session->SetDestination(media);
        ASSERT_EQ(media.encrypted, 1);
        const ESL_String response = session->CreateMikeyResponse();
        ASSERT_EQ(far.decode(response.c_str()), 0);
        ASSERT_TRUE(far.is_established());
        // The header's SSRC and ROC, after version, data type, next
        // payload, PRF, CSB ID and the two map octets.
        unsigned char octets[MIKEY_SA::MESSAGE_CAPACITY];
        ASSERT_GE(KP::base64_decode(response.c_str(), octets, sizeof octets), 18);
        const ESL_UINT32 ssrc = Read32(octets + 10);
        const ESL_UINT16 first = static_cast<ESL_UINT16>(Read32(octets + 14) & 0x1FFF);

        unsigned char voice[160];
        for (int i = 0; i < 160; ++i)
            voice[i] = static_cast<unsigned char>(i * 5 + 1);
        // Two packets: a first number of 0, drawn once in 8192 times, is
        // refused, and then the second one leads.
        rtp.WritePayload(session->GetRtpSession(), voice, sizeof voice);
        rtp.WritePayload(session->GetRtpSession(), voice, sizeof voice);
        rtp_test::Datagram sent;
        ASSERT_TRUE(listener.Next(sent));
        ASSERT_EQ(sent.data.size(), 12u + 160u + 4u);
        EXPECT_EQ(Read32(sent.data.data() + 8), ssrc);
        EXPECT_EQ(sent.data[2] << 8 | sent.data[3], first == 0 ? 1 : first);
        EXPECT_EQ(DecryptWithLibsrtp(sent.data, far.get_tek(), far.get_salt()),
                  std::vector<unsigned char>(voice, voice + sizeof voice));
    }
}

} // namespace
