#include "SRTP_Context.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <string>
#include <vector>

#include "AES_CM.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const std::string& text)
{
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

const Bytes MASTER_KEY = hex("E1F97A0D3E018BE0D64FA32C06DE4139");
const Bytes MASTER_SALT = hex("0EC675AD498AFEEBB6960B3AABE6");

// A G.711 packet: PT 0, 160 octets of payload.
Bytes rtp_packet(std::uint16_t seq)
{
    Bytes p = {0x80, 0x00, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
               0x00, 0x00, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 160; ++i)
        p.push_back(static_cast<std::uint8_t>(0xFF - i % 23));
    return p;
}

// A receiver report with no blocks followed by an SDES CNAME: 20 octets.
Bytes rtcp_packet(std::uint8_t variant = 0)
{
    return {0x80, 0xC9, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x81, 0xCA, 0x00, 0x02,
            0x11, 0x22, 0x33, 0x44, 0x01, 0x01, variant, 0x00};
}

// libsrtp2 with AES-CM and no authentication: the oracle of our keystream.
class Oracle
{
public:
    Oracle()
    {
        KP::srtp_library_init();
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof policy);
        srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_null_auth(&policy.rtcp);
        policy.ssrc.type = ssrc_any_outbound;
        std::memcpy(key_, MASTER_KEY.data(), 16);
        std::memcpy(key_ + 16, MASTER_SALT.data(), 14);
        policy.key = key_;
        policy.window_size = 128;
        EXPECT_EQ(srtp_create(&session_, &policy), srtp_err_status_ok);
    }
    ~Oracle() { srtp_dealloc(session_); }
    Bytes protect(Bytes p)
    {
        int len = static_cast<int>(p.size());
        p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
        EXPECT_EQ(srtp_protect(session_, p.data(), &len), srtp_err_status_ok);
        p.resize(static_cast<std::size_t>(len));
        return p;
    }
    Bytes protect_rtcp(Bytes p)
    {
        int len = static_cast<int>(p.size());
        p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
        EXPECT_EQ(srtp_protect_rtcp(session_, p.data(), &len), srtp_err_status_ok);
        p.resize(static_cast<std::size_t>(len));
        return p;
    }

private:
    std::uint8_t key_[30];
    srtp_t session_ = nullptr;
};

template <typename Context, typename Op>
int run(Context& c, Op op, const Bytes& in, Bytes& out)
{
    const std::uint8_t* o = nullptr;
    std::size_t n = 0;
    int s = (c.*op)(in.data(), in.size(), o, n);
    out.assign(o == nullptr ? in.data() : o, (o == nullptr ? in.data() : o) + (o == nullptr ? 0 : n));
    return s;
}

int protect(KP::SRTP_Encryptor& e, const Bytes& in, Bytes& out)
{
    return run(e, &KP::SRTP_Encryptor::protect, in, out);
}
int unprotect(KP::SRTP_Decryptor& d, const Bytes& in, Bytes& out)
{
    return run(d, &KP::SRTP_Decryptor::unprotect, in, out);
}
int protect_rtcp(KP::SRTCP_Encryptor& e, const Bytes& in, Bytes& out)
{
    return run(e, &KP::SRTCP_Encryptor::srtcp_protect, in, out);
}
int unprotect_rtcp(KP::SRTCP_Decryptor& d, const Bytes& in, Bytes& out)
{
    return run(d, &KP::SRTCP_Decryptor::srtcp_unprotect, in, out);
}

} // namespace

// A context that cannot be built fails like every other part of the media
// set-up: as an engine exception with its text.
TEST(SRTP, ExceptionIsAnEngineException)
{
    try
    {
        throw KP::SRTP_Exception("SRTP_Context: srtp_alloc failed with code 3");
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("SRTP_Context: srtp_alloc failed with code 3", e.what());
        return;
    }
    ADD_FAILURE() << "not caught as ESL_Exception";
}

// RFC 3711 appendix B.2.
TEST(SRTPKeystream, AesCounterModeVector)
{
    KP::AES_CM cm;
    const Bytes key = hex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes salt = hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD");
    ASSERT_EQ(cm.init(key.data(), salt.data()), 0);
    const std::uint8_t iv[16] = {};
    ASSERT_EQ(cm.set_iv(iv), 0);
    Bytes stream(48, 0);
    // Across two calls: the keystream runs on.
    ASSERT_EQ(cm.apply(stream.data(), 7), 0);
    ASSERT_EQ(cm.apply(stream.data() + 7, 41), 0);
    EXPECT_EQ(stream, hex("E03EAD0935C95E80E166B16DD92B4EB4 D23513162B02D0F72A43A2FE4A5F97AB"
                          "41E95B3BB0A2E8DD477901E4FCA894C0"));
}

// RFC 3711 appendix B.3.
TEST(SRTPKeyDerivation, SessionKeysOfTheRfcVector)
{
    Bytes key(16), salt(14), auth(94);
    ASSERT_EQ(KP::srtp_derive_key(MASTER_KEY.data(), MASTER_SALT.data(), 0, key.data(), key.size()), 0);
    ASSERT_EQ(KP::srtp_derive_key(MASTER_KEY.data(), MASTER_SALT.data(), 2, salt.data(), salt.size()), 0);
    ASSERT_EQ(KP::srtp_derive_key(MASTER_KEY.data(), MASTER_SALT.data(), 1, auth.data(), auth.size()), 0);
    EXPECT_EQ(key, hex("C61E7A93744F39EE10734AFE3FF7A087"));
    EXPECT_EQ(salt, hex("30CBBC08863D8C85D49DB34A9AE1"));
    EXPECT_EQ(auth, hex("CEBE321F6FF7716B6FD4AB49AF256A15 6D38BAA48F0A0ACF3C34E2359E6CDBCE"
                        "E049646C43D9327AD175578EF7227098 6371C10C9A369AC2F94A8C5FBCDDDC25"
                        "6D6E919A48B610EF17C2041E47403576 6B68642C59BBFC2F34DB60DBDFB2"));
}

TEST(SRTP, EncryptionOnlyEqualsLibsrtp)
{
    Oracle oracle;
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), KP::SRTP_SERVICE_ENCRYPT);
    for (std::uint16_t seq : {1000, 1001, 1003})
    {
        Bytes ours;
        ASSERT_EQ(protect(enc, rtp_packet(seq), ours), 0);
        EXPECT_EQ(ours, oracle.protect(rtp_packet(seq))) << seq;
    }
}

TEST(SRTP, AuthenticatedPacketsSkipTheKeystreamPrefix)
{
    Oracle oracle;
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    const Bytes plain = rtp_packet(4711);
    Bytes ours;
    ASSERT_EQ(protect(enc, plain, ours), 0);
    ASSERT_EQ(ours.size(), plain.size() + 4);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 12, ours.begin()));
    // libsrtp's keystream over 4 more octets at the payload's front.
    Bytes padded(plain.begin(), plain.begin() + 12);
    padded.insert(padded.end(), 4, 0);
    padded.insert(padded.end(), plain.begin() + 12, plain.end());
    const Bytes reference = oracle.protect(padded);
    EXPECT_TRUE(std::equal(reference.begin() + 16, reference.end(), ours.begin() + 12));
    // The tag: TMMHv2 under the derived authentication key over header and
    // encrypted payload, no roll-over counter.
    Bytes auth_key(94);
    ASSERT_EQ(KP::srtp_derive_key(MASTER_KEY.data(), MASTER_SALT.data(), 1, auth_key.data(), 94), 0);
    KP::tmmhv2_t* h = nullptr;
    ASSERT_EQ(KP::tmmhv2_alloc(&h, 94, 4), 0);
    KP::tmmhv2_init(h, auth_key.data(), 94);
    std::uint8_t tag[4];
    KP::tmmhv2_compute(h, ours.data(), ours.size() - 4, tag);
    KP::tmmhv2_dealloc(h);
    EXPECT_TRUE(std::equal(tag, tag + 4, ours.end() - 4));
}

TEST(SRTP, RoundTripAndTamperedTag)
{
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    KP::SRTP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    Bytes wire, back;
    const Bytes plain = rtp_packet(20);
    ASSERT_EQ(protect(enc, plain, wire), 0);
    Bytes bad = wire;
    bad.back() ^= 0x01;
    EXPECT_EQ(unprotect(dec, bad, back), KP::SRTP_AUTH_FAIL);
    bad = wire;
    bad[40] ^= 0x80; // payload
    EXPECT_EQ(unprotect(dec, bad, back), KP::SRTP_AUTH_FAIL);
    ASSERT_EQ(unprotect(dec, wire, back), 0);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(unprotect(dec, wire, back), KP::SRTP_REPLAY_FAIL);
}

TEST(SRTP, ReplayWindowIs128Packets)
{
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    std::vector<Bytes> wire(2001);
    // Outgoing indexes only move forward, so protect in order first.
    for (std::uint16_t seq : {1872, 1873, 2000})
        ASSERT_EQ(protect(enc, rtp_packet(seq), wire[seq]), 0);
    KP::SRTP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    Bytes back;
    ASSERT_EQ(unprotect(dec, wire[2000], back), 0);
    EXPECT_EQ(unprotect(dec, wire[1872], back), KP::SRTP_REPLAY_FAIL); // 128 behind
    EXPECT_EQ(unprotect(dec, wire[1873], back), 0);                    // 127 behind, unseen
    EXPECT_EQ(unprotect(dec, wire[1873], back), KP::SRTP_REPLAY_FAIL);
}

// RFC 3711 3.3.1: the roll-over counter steps when the sequence number
// wraps, so 0 after 65535 is index 65536 and encrypts with its own
// keystream, as libsrtp2 counts it; a packet from before the wrap that
// arrives after it is still the old counter's (appendix A's estimate).
TEST(SRTP, RollOverCounterStepsAtTheWrapBothWays)
{
    Oracle oracle;
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), KP::SRTP_SERVICE_ENCRYPT);
    const std::uint16_t order[] = {65534, 65535, 0, 1};
    std::vector<Bytes> wire;
    for (std::uint16_t seq : order)
    {
        Bytes ours;
        ASSERT_EQ(protect(enc, rtp_packet(seq), ours), 0) << seq;
        EXPECT_EQ(ours, oracle.protect(rtp_packet(seq))) << seq;
        wire.push_back(ours);
    }
    // 65535 arrives last, behind 0 and 1 of the next cycle.
    KP::SRTP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), KP::SRTP_SERVICE_ENCRYPT);
    for (std::size_t i : {0u, 2u, 3u, 1u})
    {
        Bytes back;
        ASSERT_EQ(unprotect(dec, wire[i], back), 0) << order[i];
        EXPECT_EQ(back, rtp_packet(order[i])) << order[i];
    }
    Bytes back;
    EXPECT_EQ(unprotect(dec, wire[1], back), KP::SRTP_REPLAY_FAIL);
    EXPECT_EQ(unprotect(dec, wire[2], back), KP::SRTP_REPLAY_FAIL);
}

TEST(SRTP, FirstPacketRules)
{
    Bytes out;
    {
        KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
        EXPECT_EQ(protect(enc, rtp_packet(1000), out), 0);
        EXPECT_EQ(protect(enc, rtp_packet(1000), out), KP::SRTP_REPLAY_FAIL);
        EXPECT_EQ(protect(enc, rtp_packet(999), out), KP::SRTP_REPLAY_FAIL);
        EXPECT_EQ(protect(enc, rtp_packet(1001), out), 0);
    }
    Bytes zero, one;
    {
        KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
        EXPECT_EQ(protect(enc, rtp_packet(0), zero), KP::SRTP_REPLAY_FAIL);
        EXPECT_EQ(protect(enc, rtp_packet(1), one), 0);
    }
    {
        // A peer that starts at 0 is still heard.
        KP::SRTP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 1);
        Oracle oracle;
        const Bytes wire0 = oracle.protect(rtp_packet(0));
        Bytes back;
        EXPECT_EQ(unprotect(dec, wire0, back), 0);
        EXPECT_EQ(back, rtp_packet(0));
    }
}

TEST(SRTP, OversizedAndTruncatedPacketsRefusedUntouched)
{
    KP::SRTP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    KP::SRTP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    Bytes big = rtp_packet(5);
    big.resize(2049, 0x55);
    Bytes out;
    EXPECT_EQ(protect(enc, big, out), KP::SRTP_BAD_PARAM);
    big.resize(2048);
    EXPECT_EQ(protect(enc, big, out), 0);
    EXPECT_EQ(out.size(), 2052u);
    EXPECT_EQ(unprotect(dec, Bytes(15, 0x80), out), KP::SRTP_BAD_PARAM);
    Bytes csrc = rtp_packet(6);
    csrc[0] = 0x8F; // 15 CSRCs announced, 60 octets past the 12 there are
    csrc.resize(40);
    EXPECT_EQ(protect(enc, csrc, out), KP::SRTP_BAD_PARAM);
}

TEST(SRTCP, EncryptionOnlyEqualsLibsrtpWithIndexAligned)
{
    Oracle oracle;
    KP::SRTCP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), KP::SRTP_SERVICE_ENCRYPT);
    Bytes ours;
    // libsrtp2 numbers its first report 1; ours starts at 0.
    ASSERT_EQ(protect_rtcp(enc, rtcp_packet(9), ours), 0);
    for (std::uint8_t v = 0; v < 3; ++v)
    {
        ASSERT_EQ(protect_rtcp(enc, rtcp_packet(v), ours), 0);
        EXPECT_EQ(ours, oracle.protect_rtcp(rtcp_packet(v))) << int{v};
    }
}

TEST(SRTCP, TrailerCarriesIndexAndEFlag)
{
    for (std::uint32_t flags : {1u, 2u, 3u})
    {
        KP::SRTCP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), flags);
        const std::size_t grow = flags & KP::SRTP_SERVICE_AUTH ? 8 : 4;
        for (std::uint32_t n = 0; n < 2; ++n)
        {
            Bytes out;
            ASSERT_EQ(protect_rtcp(enc, rtcp_packet(), out), 0);
            ASSERT_EQ(out.size(), 20 + grow);
            const std::uint32_t want = n | (flags & KP::SRTP_SERVICE_ENCRYPT ? 0x80000000u : 0);
            EXPECT_EQ(out[20], want >> 24) << flags;
            EXPECT_EQ(out[23], want & 0xFF) << flags;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, rtcp_packet().begin()));
        }
    }
}

TEST(SRTCP, RoundTripTamperedTagAndShortPackets)
{
    KP::SRTCP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    KP::SRTCP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 3);
    Bytes wire, back;
    ASSERT_EQ(protect_rtcp(enc, rtcp_packet(7), wire), 0);
    Bytes bad = wire;
    bad[bad.size() - 3] ^= 0x10;
    const std::uint8_t* o = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(dec.srtcp_unprotect(bad.data(), bad.size(), o, n), KP::SRTP_AUTH_FAIL);
    EXPECT_EQ(n, bad.size());
    ASSERT_EQ(unprotect_rtcp(dec, wire, back), 0);
    EXPECT_EQ(back, rtcp_packet(7));
    EXPECT_EQ(dec.index(), 0u);
    EXPECT_EQ(unprotect_rtcp(dec, Bytes(19, 0x80), back), KP::SRTP_BAD_PARAM);
    EXPECT_EQ(protect_rtcp(enc, Bytes(11, 0x80), back), KP::SRTP_BAD_PARAM);
}

TEST(SRTCP, IndexesApart65536ShareAKeystreamAndTheEncryptorStopsFirst)
{
    KP::SRTCP_Encryptor enc(MASTER_KEY.data(), MASTER_SALT.data(), 1);
    KP::SRTCP_Decryptor dec(MASTER_KEY.data(), MASTER_SALT.data(), 1);
    Bytes first, out, back;
    ASSERT_EQ(protect_rtcp(enc, rtcp_packet(), first), 0);
    for (std::uint32_t i = 1; i <= KP::SRTCP_Encryptor::LAST_INDEX; ++i)
        ASSERT_EQ(protect_rtcp(enc, rtcp_packet(), out), 0);
    EXPECT_EQ(enc.index(), 65536u);
    EXPECT_EQ(protect_rtcp(enc, rtcp_packet(), out), KP::SRTP_KEY_EXPIRED);
    EXPECT_EQ(protect_rtcp(enc, rtcp_packet(), out), KP::SRTP_KEY_EXPIRED);
    // A peer's index 65536 decrypts with the keystream of index 0: the IV
    // holds 16 bits of it.
    Bytes forged = first;
    forged[21] = 0x01; // trailer 0x80010000
    ASSERT_EQ(unprotect_rtcp(dec, forged, back), 0);
    EXPECT_EQ(back, rtcp_packet());
    EXPECT_EQ(dec.index(), 65536u);
}
