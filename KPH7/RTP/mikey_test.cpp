#include "mikey.h"

#include <gtest/gtest.h>
#include <mhash.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base64.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"

namespace
{

using Octets = std::vector<unsigned char>;

std::string to_base64(const Octets& message)
{
    std::vector<char> out(message.size() * 2 + 8);
    EXPECT_EQ(0, KP::base64_encode(message.data(), message.size(), out.data(), out.size(), 16000));
    std::string text(out.data());
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

Octets from_base64(const ESL_String& text)
{
    Octets out(text.length() + 1);
    const int n = KP::base64_decode(text.c_str(), out.data(), out.size());
    EXPECT_GE(n, 0);
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

ESL_UINT32 u32_at(const Octets& m, size_t at)
{
    return ((ESL_UINT32)m[at] << 24) | ((ESL_UINT32)m[at + 1] << 16) | ((ESL_UINT32)m[at + 2] << 8) | m[at + 3];
}

void put_u32(Octets& m, ESL_UINT32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        m.push_back((unsigned char)(v >> s));
}

Octets padded(unsigned long value)
{
    Octets field(192, 0);
    for (int i = 191; i >= 0 && value; --i, value >>= 8)
        field[(size_t)i] = (unsigned char)value;
    return field;
}

// An I-message laid out field by field, for messages a peer might send.
struct IMessage
{
    unsigned char version = 1, data_type = 4, hdr_next = 5, v_prf = 0;
    ESL_UINT32 csb_id = 0x11223344, ssrc = 0xCAFEBABE, roc = 7;
    unsigned char t_next = 11;
    ESL_UINT32 ts_sec = 0xE0000001, ts_frac = 0x80000000;
    unsigned char rand_next = 6;
    Octets rand = Octets(16, 0xA5);
    unsigned char id_next = 10;
    std::string nai = "KIPA0001@127.0.0.1";
    unsigned char sp_next = 3;
    Octets params = Octets(33, 1);
    unsigned char dh_group = 0;
    Octets dh = padded(22); // g^1: the TGK is the responder's public value

    Octets bytes() const
    {
        Octets m = {version, data_type, hdr_next, v_prf};
        put_u32(m, csb_id);
        m.push_back(0);
        m.push_back(1);
        put_u32(m, ssrc);
        put_u32(m, roc);
        m.push_back(t_next);
        m.push_back(0);
        put_u32(m, ts_sec);
        put_u32(m, ts_frac);
        m.push_back(rand_next);
        m.push_back((unsigned char)rand.size());
        m.insert(m.end(), rand.begin(), rand.end());
        m.push_back(id_next);
        m.push_back(0);
        m.push_back((unsigned char)nai.size());
        m.insert(m.end(), nai.begin(), nai.end());
        m.push_back(sp_next);
        m.push_back(1);
        m.push_back(0);
        m.push_back((unsigned char)(params.size() >> 8));
        m.push_back((unsigned char)params.size());
        m.insert(m.end(), params.begin(), params.end());
        m.push_back(0);
        m.push_back(dh_group);
        m.insert(m.end(), dh.begin(), dh.end());
        m.push_back(0);
        return m;
    }
};

// HMAC-SHA1 straight from mhash.
Octets hmac_sha1(const Octets& key, const unsigned char* message, size_t length)
{
    Octets mac(20);
    MHASH td = mhash_hmac_init(MHASH_SHA1, const_cast<unsigned char*>(key.data()), (int)key.size(),
                               mhash_get_hash_pblock(MHASH_SHA1));
    mhash(td, message, (mutils_word32)length);
    mhash_hmac_deinit(td, mac.data());
    return mac;
}

// The key derivation written out again: HMAC-SHA1 keyed with
// constant || 0 || CSB ID || RAND over the TGK's three 64-octet blocks
// (word-shifted layout), XORed, cut to length.
Octets expected_key(ESL_UINT32 constant, ESL_UINT32 csb_id, const Octets& rand, const Octets& tgk_field, size_t length)
{
    Octets label;
    put_u32(label, constant);
    label.push_back(0);
    put_u32(label, csb_id);
    label.insert(label.end(), rand.begin(), rand.end());
    Octets out(20, 0);
    for (int i = 0; i < 3; ++i)
    {
        const Octets h = hmac_sha1(label, tgk_field.data() + 64 * i, 64);
        for (int k = 0; k < 20; ++k)
            out[(size_t)k] ^= h[(size_t)k];
    }
    out.resize(length);
    return out;
}

Octets tek_of(const MIKEY_SA& sa)
{
    return sa.get_tek() ? Octets(sa.get_tek(), sa.get_tek() + sa.get_tek_len()) : Octets();
}

Octets salt_of(const MIKEY_SA& sa)
{
    return sa.get_salt() ? Octets(sa.get_salt(), sa.get_salt() + sa.get_salt_len()) : Octets();
}

class MikeyTest : public ::testing::Test
{
protected:
    MikeyTest()
    {
        initiator.init("KIPA0001@127.0.0.1");
        responder.init("KIPA0002@127.0.0.1");
    }

    // A full offer and answer: the I- and R-message.
    void Exchange(Octets& request, Octets& response)
    {
        ESL_String text;
        ASSERT_EQ(0, initiator.create_request(0x01020304, 0x0506, text));
        request = from_base64(text);
        ASSERT_EQ(0, responder.decode(text));
        ESL_String answer;
        ASSERT_EQ(0, responder.create_response(0x0A0B0C0D, 0x0E0F, answer));
        response = from_base64(answer);
    }

    KP::DebugCapture capture;
    KP::DebugLevelScope level{KP::DG_mikey};
    MIKEY_SA initiator;
    MIKEY_SA responder;
};

TEST(Mikey, MhashHmacSha1PassesRfc2202Case1)
{
    const Octets key(20, 0x0b);
    const Octets mac = hmac_sha1(key, reinterpret_cast<const unsigned char*>("Hi There"), 8);
    const Octets expected = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                             0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
    EXPECT_EQ(expected, mac);
}

TEST(Mikey, NtpTimestampOfTheTimeOfDay)
{
    struct Case
    {
        ESL_INT64 sec;
        ESL_INT32 usec;
        ESL_UINT32 ntp_sec, ntp_frac;
    } cases[] = {
        {0, 0, 2208988800u, 0},
        {1767225600, 500000, 1767225600u + 2208988800u, 2147483642u}, // ~2^31
        {1767225600, 999999, 1767225600u + 2208988800u, 4294962990u}, // just below 2^32
        {1767225600, 1, 1767225600u + 2208988800u, 4294u},
    };
    for (const Case& c : cases)
    {
        ESL_UINT32 s = 0, f = 0;
        ToNtpTimestamp(KP::TimeValue{c.sec, c.usec}, s, f);
        EXPECT_EQ(c.ntp_sec, s) << c.usec;
        EXPECT_EQ(c.ntp_frac, f) << c.usec;
    }
}

TEST(Mikey, ErrorTexts)
{
    const std::pair<int, const char*> cases[] = {
        {-2, "Internal error"},
        {-1, "Invalid state"},
        {0, "No Error"},
        {1, "Authetication failure"},
        {2, "Invalid timestamp"},
        {3, "PRF function not supported"},
        {4, "PRF function not supported"},
        {5, "Encryption algorithm not supported"},
        {6, "Hash algorithm not supported"},
        {7, "DH group not supported"},
        {8, "ID not supported"},
        {9, "Certificate not supported"},
        {10, "SP type not supported"},
        {11, "SP parameters not supported"},
        {12, "Unknown error"},
        {-3, "Unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.second, MIKEY_SA::error_text(c.first)) << c.first;
}

// Callers that guard a call with the engine's exception family see a key
// exchange failure too, with its text.
TEST(Mikey, ExceptionIsAnEngineException)
{
    try
    {
        throw MIKEY_SA::Exception(-2, "Received Error response message");
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ("Received Error response message", e.what());
        EXPECT_EQ(-2, static_cast<const MIKEY_SA::Exception&>(e).code());
        return;
    }
    ADD_FAILURE() << "not caught as ESL_Exception";
}

TEST(Mikey, DhValueLayouts)
{
    KP::BigInt value;
    mpz_set_str(value.get(), "1234567890abcdef", 16);
    unsigned char field[192];
    MIKEY_SA::write_padded(value, field);
    Octets expected(192, 0);
    const unsigned char low[] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
    std::memcpy(expected.data() + 184, low, 8);
    EXPECT_EQ(expected, Octets(field, field + 192));

    MIKEY_SA::write_word_shifted(value, field);
    Octets shifted(192, 0);
    std::memcpy(shifted.data(), low, 8);
    EXPECT_EQ(shifted, Octets(field, field + 192));

    // A value whose top word is not zero is the same in both layouts; a
    // leading zero octet inside the top word stays.
    mpz_set_ui(value.get(), 0);
    mpz_setbit(value.get(), 1535 - 8);
    MIKEY_SA::write_word_shifted(value, field);
    EXPECT_EQ(0x00, field[0]);
    EXPECT_EQ(0x80, field[1]);
}

TEST_F(MikeyTest, FullExchangeAgreesOnKeys)
{
    Octets request, response;
    Exchange(request, response);
    ASSERT_TRUE(responder.is_established());
    ASSERT_EQ(0, initiator.decode(to_base64(response).c_str()));
    ASSERT_TRUE(initiator.is_established());

    EXPECT_EQ(16, initiator.get_tek_len());
    EXPECT_EQ(14, initiator.get_salt_len());
    EXPECT_EQ(tek_of(initiator), tek_of(responder));
    EXPECT_EQ(salt_of(initiator), salt_of(responder));
    EXPECT_NE(tek_of(initiator), Octets(16, 0));

    const size_t n = strlen("KIPA0001@127.0.0.1");
    ASSERT_EQ(282 + n, request.size());
    EXPECT_EQ((Octets{1, 4, 5, 0}), Octets(request.begin(), request.begin() + 4));
    EXPECT_EQ(initiator.get_csb_id(), u32_at(request, 4));
    EXPECT_EQ(0x01020304u, u32_at(request, 10));
    EXPECT_EQ(0x0506u, u32_at(request, 14));
    EXPECT_EQ(11, request[18]);
    EXPECT_EQ(6, request[28]);
    EXPECT_EQ(16, request[29]);
    EXPECT_EQ(10, request[46]);
    EXPECT_EQ(n, request[48]);
    EXPECT_EQ("KIPA0001@127.0.0.1", std::string(request.begin() + 49, request.begin() + 49 + (long)n));
    const Octets sp = {3, 1, 0, 0, 33, 0, 1, 1, 1, 1, 16, 2, 1, 1, 3, 1, 94, 4, 1, 14, 5, 1, 0,
                       7, 1, 1, 8, 1, 1, 10, 1, 1, 11, 1, 4, 12, 1, 4};
    EXPECT_EQ(sp, Octets(request.begin() + 49 + (long)n, request.begin() + 87 + (long)n));
    EXPECT_EQ(0, request[87 + n]);
    EXPECT_EQ(0, request.back()); // Kv

    ASSERT_EQ(424 + n + n, response.size());
    EXPECT_EQ((Octets{1, 5, 5, 0}), Octets(response.begin(), response.begin() + 4));
    EXPECT_EQ(u32_at(request, 4), u32_at(response, 4));
    EXPECT_EQ(u32_at(request, 20), u32_at(response, 20)); // timestamp echoed
    EXPECT_EQ(u32_at(request, 24), u32_at(response, 24));
    EXPECT_EQ("KIPA0002@127.0.0.1", initiator.peer_nai());
    EXPECT_EQ("KIPA0001@127.0.0.1", responder.peer_nai());
    // The echoed initiator value is the I-message's, octet for octet.
    EXPECT_EQ(Octets(request.begin() + 89 + (long)n, request.begin() + 281 + (long)n),
              Octets(response.begin() + 231 + 2 * (long)n, response.begin() + 423 + 2 * (long)n));
    // The keys never reach the log, at any level.
    std::string tek_hex, salt_hex;
    char digits[3];
    for (unsigned char c : tek_of(initiator))
        tek_hex += (snprintf(digits, sizeof digits, "%02x", c), digits);
    for (unsigned char c : salt_of(initiator))
        salt_hex += (snprintf(digits, sizeof digits, "%02x", c), digits);
    EXPECT_TRUE(capture.Contains("create_request: our_pub_exp="));
    EXPECT_TRUE(capture.Contains("peer nai: KIPA0002@127.0.0.1"));
    for (const std::string& line : capture.Lines())
    {
        EXPECT_EQ(std::string::npos, line.find(tek_hex.substr(0, 12))) << line;
        EXPECT_EQ(std::string::npos, line.find(salt_hex.substr(0, 12))) << line;
    }
}

TEST_F(MikeyTest, RMessageWithAnyBitOfCsbIdOrTimestampChangedFails)
{
    // Octets 4-7 the CSB ID, 20-27 the echoed timestamp.
    std::vector<size_t> checked = {4, 5, 6, 7, 20, 21, 22, 23, 24, 25, 26, 27};
    for (size_t at : checked)
        for (int bit = 0; bit < 8; ++bit)
        {
            Octets request, response;
            Exchange(request, response);
            response[at] ^= (unsigned char)(1 << bit);
            EXPECT_EQ(-1, initiator.decode(to_base64(response).c_str())) << at << " " << bit;
            EXPECT_EQ(MIKEY_SA::Failed, initiator.get_state());
            EXPECT_EQ(nullptr, initiator.get_tek());
        }
    EXPECT_TRUE(capture.Contains("process_response: invalid CSB ID: "));
    EXPECT_TRUE(capture.Contains("process_response: invalid timestamp"));

    // The two octets after the CSB ID, SSRC and ROC may hold anything.
    for (size_t at = 8; at < 18; ++at)
    {
        Octets request, response;
        Exchange(request, response);
        response[at] ^= 0xFF;
        EXPECT_EQ(0, initiator.decode(to_base64(response).c_str())) << at;
        EXPECT_TRUE(initiator.is_established());
    }
}

TEST_F(MikeyTest, IMessageWhileOwnOfferIsOutstandingFails)
{
    ESL_String own, theirs;
    ASSERT_EQ(0, initiator.create_request(1, 2, own));
    ASSERT_EQ(0, responder.create_request(3, 4, theirs));
    EXPECT_EQ(-1, initiator.decode(theirs));
    EXPECT_EQ(MIKEY_SA::Failed, initiator.get_state());
    EXPECT_TRUE(capture.Contains("Error=-1(Invalid state) (mikey.cpp:"));
}

TEST_F(MikeyTest, RMessageWithoutOwnOfferFails)
{
    Octets request, response;
    Exchange(request, response);
    MIKEY_SA other;
    other.init("x@127.0.0.1");
    EXPECT_EQ(-1, other.decode(to_base64(response).c_str()));
    EXPECT_EQ(MIKEY_SA::Failed, other.get_state());
    EXPECT_TRUE(capture.Contains("Error=-1(Invalid state)"));
}

TEST_F(MikeyTest, ResponseNeedsACompletelyReadRequest)
{
    ESL_String text = "unchanged";
    EXPECT_EQ(-1, responder.create_response(1, 2, text));
    EXPECT_EQ(MIKEY_SA::Failed, responder.get_state());
    EXPECT_STREQ("unchanged", text.c_str());

    IMessage bad;
    bad.v_prf = 0x80;
    EXPECT_EQ(-1, responder.decode(to_base64(bad.bytes()).c_str()));
    EXPECT_EQ(-1, responder.create_response(1, 2, text));
    EXPECT_STREQ("unchanged", text.c_str());
}

TEST_F(MikeyTest, ResetDrawsANewCsbIdAndForgetsTheKeys)
{
    Octets request, response;
    Exchange(request, response);
    const ESL_UINT32 before = responder.get_csb_id();
    responder.reset();
    EXPECT_EQ(MIKEY_SA::Idle, responder.get_state());
    EXPECT_NE(before, responder.get_csb_id());
    EXPECT_EQ(nullptr, responder.get_tek());
    EXPECT_EQ(nullptr, responder.get_salt());
    EXPECT_EQ(0, responder.get_tek_len());
    EXPECT_EQ(0, responder.get_salt_len());
}

TEST_F(MikeyTest, TypesVersionsAndHeaderFieldsOfTheIMessage)
{
    struct Case
    {
        const char* name;
        std::function<void(IMessage&)> change;
        int result;
        const char* log; // null: none expected
    } cases[] = {
        {"version 2", [](IMessage& m) { m.version = 2; }, -1, "Unsupported MIKEY version of message: 2"},
        {"data type 7", [](IMessage& m) { m.data_type = 7; }, 0, "Ignore message type 7"},
        {"data type 6", [](IMessage& m) { m.data_type = 6; }, -1, "Received Error response message"},
        {"V flag", [](IMessage& m) { m.v_prf = 0x80; }, -1, "process_request: unsupported PRF: 128"},
        {"PRF 1", [](IMessage& m) { m.v_prf = 1; }, -1, "process_request: unsupported PRF: 1"},
        {"HDR next", [](IMessage& m) { m.hdr_next = 6; }, -1, "process_request: invalid next payload: PT_T != 6"},
        {"T next", [](IMessage& m) { m.t_next = 6; }, -1, "process_request: invalid next payload: PT_RAND != 6"},
        {"RAND next", [](IMessage& m) { m.rand_next = 10; }, -1,
         "process_request: invalid next payload: PT_ID != 10"},
        {"ID next", [](IMessage& m) { m.id_next = 3; }, -1, "process_request: invalid next payload: PT_SP != 3"},
        {"SP next", [](IMessage& m) { m.sp_next = 0; }, -1, "process_request: invalid next payload: PT_DH != 0"},
        {"DH 0", [](IMessage& m) { m.dh = padded(0); }, -1, "process_request: invalid DH public value"},
        {"DH 1", [](IMessage& m) { m.dh = padded(1); }, -1, "process_request: invalid DH public value"},
        {"DH all ones", [](IMessage& m) { m.dh = Octets(192, 0xFF); }, -1,
         "process_request: invalid DH public value"},
        {"no policy", [](IMessage& m) { m.params.clear(); }, 0, nullptr},
        {"long policy", [](IMessage& m) { m.params = Octets(600, 0x42); }, 0, nullptr},
        {"other policy", [](IMessage& m) { m.params = {0, 1, 2, 1, 1, 32}; }, 0, nullptr},
        {"no RAND", [](IMessage& m) { m.rand.clear(); }, 0, nullptr},
        {"RAND 255", [](IMessage& m) { m.rand = Octets(255, 0x5A); }, 0, nullptr},
        {"empty NAI", [](IMessage& m) { m.nai.clear(); }, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        capture.Clear();
        MIKEY_SA sa;
        sa.init("KIPA0002@127.0.0.1");
        ESL_String offer;
        if (c.result == 0 && c.log)
        {
            ASSERT_EQ(0, sa.create_request(1, 2, offer)); // an ignored type leaves RequestSent
        }
        const int before = sa.get_state();
        IMessage m;
        c.change(m);
        EXPECT_EQ(c.result, sa.decode(to_base64(m.bytes()).c_str()));
        if (c.log)
        {
            EXPECT_TRUE(capture.Contains(c.log)) << c.log;
        }
        if (c.result != 0)
        {
            EXPECT_EQ(MIKEY_SA::Failed, sa.get_state());
            EXPECT_EQ(nullptr, sa.get_tek());
        }
        else if (c.log)
            EXPECT_EQ(before, sa.get_state());
        else
        {
            EXPECT_TRUE(sa.is_established());
            ESL_String answer;
            EXPECT_EQ(0, sa.create_response(1, 2, answer));
        }
    }
}

TEST_F(MikeyTest, EveryCutOfAMessageFailsWithoutReadingPastIt)
{
    Octets request, response;
    Exchange(request, response);
    // Everything up to the end of the responder's DH payload is read; the
    // echoed initiator value after it is not.
    const size_t response_read = response.size() - 195;
    struct Cut
    {
        const Octets* message;
        size_t needed;
        bool as_initiator;
    } cuts[] = {{&request, request.size(), false}, {&response, response_read, true}};
    for (const Cut& cut : cuts)
        for (size_t length = 0; length < cut.needed; ++length)
        {
            SCOPED_TRACE(length);
            MIKEY_SA sa;
            sa.init("x@127.0.0.1");
            if (cut.as_initiator)
            {
                ESL_String offer;
                ASSERT_EQ(0, sa.create_request(1, 2, offer));
            }
            // Exactly the cut octets, in a block of their own.
            const Octets part(cut.message->begin(), cut.message->begin() + (long)length);
            EXPECT_EQ(-1, sa.decode(to_base64(part).c_str()));
            EXPECT_EQ(MIKEY_SA::Failed, sa.get_state());
            EXPECT_EQ(nullptr, sa.get_tek());
        }
    EXPECT_TRUE(capture.Contains("unexpected end of message (mikey.cpp:"));
    // Declared lengths beyond the message: a RAND, a NAI, a policy.
    for (size_t at : {size_t{29}, size_t{48}})
    {
        Octets m = IMessage().bytes();
        m.resize(at + 1);
        m[at] = 255;
        MIKEY_SA sa;
        EXPECT_EQ(-1, sa.decode(to_base64(m).c_str()));
    }
    IMessage big;
    big.params = Octets(10, 0);
    Octets m = big.bytes();
    m[49 + big.nai.size() + 3] = 0xFF; // parameter length 0xFF0A
    MIKEY_SA sa;
    EXPECT_EQ(-1, sa.decode(to_base64(m).c_str()));
}

TEST_F(MikeyTest, UndecodableTextFails)
{
    for (const char* text : {"", "AQ", "!!!!", "AQID*A=="})
    {
        MIKEY_SA sa;
        EXPECT_EQ(-1, sa.decode(text)) << text;
        EXPECT_EQ(MIKEY_SA::Failed, sa.get_state());
    }
    EXPECT_TRUE(capture.Contains("Base64: decoding error"));
}

TEST_F(MikeyTest, LongestNaiIsCarriedAndEchoed)
{
    const std::string nai(255, 'n');
    initiator.init(nai.c_str());
    Octets request, response;
    Exchange(request, response);
    EXPECT_EQ(282u + 255u, request.size());
    EXPECT_EQ(nai, responder.peer_nai());
    ASSERT_EQ(424u + 18u + 255u, response.size());
    EXPECT_EQ(3, response[31 + 18]);
    EXPECT_EQ(255, response[31 + 18 + 2]);
    EXPECT_EQ(nai, std::string(response.begin() + 34 + 18, response.begin() + 34 + 18 + 255));
    EXPECT_EQ(0, initiator.decode(to_base64(response).c_str()));
    EXPECT_EQ(tek_of(initiator), tek_of(responder));
}

TEST_F(MikeyTest, PublicValueWithLeadingZeroWordsRoundTripsAndKeysFollowTheDerivation)
{
    // The peer's public value is g^1 = 22: 47 leading zero words.
    IMessage offer;
    ASSERT_EQ(0, responder.decode(to_base64(offer.bytes()).c_str()));
    ESL_String text;
    ASSERT_EQ(0, responder.create_response(5, 6, text));
    const Octets response = from_base64(text);
    const size_t n_r = strlen("KIPA0002@127.0.0.1"), n_i = offer.nai.size();
    ASSERT_EQ(424 + n_r + n_i, response.size());
    // Echoed as sent: big-endian, padded with leading zeros.
    EXPECT_EQ(offer.dh, Octets(response.begin() + 231 + (long)(n_r + n_i), response.end() - 1));

    // With the private value 1 the TGK is the responder's public value.
    KP::BigInt tgk;
    const Octets field(response.begin() + 36 + (long)(n_r + n_i), response.begin() + 228 + (long)(n_r + n_i));
    mpz_import(tgk.get(), field.size(), 1, 1, 1, 0, field.data());
    unsigned char shifted[192];
    MIKEY_SA::write_word_shifted(tgk, shifted);
    const Octets tgk_field(shifted, shifted + 192);
    EXPECT_EQ(expected_key(0x2AD01C64, offer.csb_id, offer.rand, tgk_field, 16), tek_of(responder));
    EXPECT_EQ(expected_key(0x39A2C14B, offer.csb_id, offer.rand, tgk_field, 14), salt_of(responder));
    EXPECT_TRUE(capture.Contains("mikey_prf: LABEL=2ad01c640011223344a5a5"));
}

} // namespace
