/*
 * Checks channel allocation, payload lengths and decoded audio of G729_Codec. The decoding tests
 * run a bare bcg729 decoder beside the codec and compare sample by sample after mu-law conversion.
 * Since decoder output depends on all earlier frames, both sides must get the same frames and
 * erasures in the same order from a fresh state. The fixture has its own configuration, through
 * which SetCodec switches voice detection on (3) or off (2 here).
 */
#include "G729_Codec.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "G711.h"
#include "KPConfigAccessors.h"

extern "C" {
#include <bcg729/decoder.h>
}

namespace
{

// 20 ms frames of a 440 Hz tone in mu-law.
std::vector<unsigned char> tone_frames(int frames)
{
    // 160 samples per frame at 8000 Hz; the phase runs on across frames, so the tone has no jumps.
    std::vector<unsigned char> v(static_cast<size_t>(frames) * 160);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = G711::LinearToUlaw(static_cast<ESL_INT16>(8000 * sin(2 * M_PI * 440 * static_cast<double>(i) / 8000)));
    return v;
}

struct G729Codec : ::testing::Test
{
    void SetCodec(int codec) { KP::audio_infoWriteAccessor(config)->codec = codec; }

    // Declared before codec, which keeps its address: members are built in this order and
    // destroyed in reverse.
    KP::KPConfigManager config;
    G729_Codec codec{&config};
};

TEST_F(G729Codec, ChannelsInAscendingOrderFifthGetsNone)
{
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_EQ(i, codec.AllocEncoder());
        EXPECT_EQ(i, codec.AllocDecoder());
    }
    EXPECT_EQ(0, codec.AllocEncoder());
    EXPECT_EQ(0, codec.AllocDecoder());
    // Encoder 2 becomes the only free one, so the next allocation must find it again; the two
    // calls after it must free nothing.
    codec.ReleaseEncoder(2);
    codec.ReleaseEncoder(0); // ignored
    codec.ReleaseEncoder(5);
    EXPECT_EQ(2, codec.AllocEncoder());
}

TEST_F(G729Codec, ChannelZeroNeitherEncodesNorDecodes)
{
    auto in = tone_frames(1);
    unsigned char out[160];
    // A marker pattern: it must still be there after DecodePacket, which leaves the output alone
    // without a channel.
    memset(out, 0x5A, sizeof out);
    int length = -1;
    EXPECT_FALSE(codec.EncodePacket(in.data(), out, length, 0));
    EXPECT_EQ(0, length);
    codec.DecodePacket(in.data(), out, 20, 0);
    EXPECT_EQ(0x5A, out[0]);
    EXPECT_EQ(0x5A, out[159]);
}

TEST_F(G729Codec, PayloadsDecodeWithAFreshBcg729Decoder)
{
    // Without voice detection both halves are coded as speech, hence the fixed 20 octets expected
    // below.
    SetCodec(2);
    int enc = codec.AllocEncoder();
    G729_Codec far_end(&config);
    int dec = far_end.AllocDecoder();
    bcg729DecoderChannelContextStruct* reference = initBcg729DecoderChannel();
    auto frames = tone_frames(25);
    for (int f = 0; f < 25; ++f)
    {
        unsigned char payload[160];
        int length = 0;
        ASSERT_TRUE(codec.EncodePacket(&frames[static_cast<size_t>(f) * 160], payload, length, enc));
        ASSERT_EQ(20, length);
        unsigned char ours[160];
        // Decoding in place overwrites ours, so payload stays intact for the reference decoder.
        memcpy(ours, payload, 20);
        far_end.DecodePacket(ours, ours, length, dec); // in place
        for (int half = 0; half < 2; ++half)
        {
            int16_t pcm[80];
            // One call per 10-octet half, matching the two frames that DecodePacket decodes from
            // 20 octets.
            bcg729Decoder(reference, payload + half * 10, 10, 0, 0, 0, pcm);
            for (int i = 0; i < 80; ++i)
                ASSERT_EQ(G711::LinearToUlaw(pcm[i]), ours[half * 80 + i]) << f << "/" << i;
        }
    }
    closeBcg729DecoderChannel(reference);
}

TEST_F(G729Codec, AnnexBOnSilenceSendsSidOrNothing)
{
    SetCodec(3);
    int enc = codec.AllocEncoder();
    unsigned char silence[160];
    std::vector<int> lengths;
    for (int f = 0; f < 20; ++f)
    {
        // 0xFF is mu-law zero. The buffer is refilled each time because the payload was written
        // over it.
        memset(silence, 0xFF, sizeof silence);
        int length = -1;
        bool sent = codec.EncodePacket(silence, silence, length, enc);
        EXPECT_EQ(sent, length > 0);
        lengths.push_back(length);
    }
    int sid_or_none = 0;
    for (int length : lengths)
    {
        EXPECT_TRUE(length == 0 || length == 2 || length == 10 || length == 12 || length == 20) << length;
        if (length == 0 || length == 2)
            ++sid_or_none;
    }
    // Of 20 frames up to 5 may still carry speech before the detector settles; the last one must
    // not.
    EXPECT_GE(sid_or_none, 15) << "after the hangover only SID or no transmission";
    EXPECT_TRUE(lengths.back() == 0 || lengths.back() == 2);

    // The channel's other encoder takes over at the next frame, and even silence is then sent as
    // two speech frames.
    SetCodec(2); // the same channel, now without detection
    for (int f = 0; f < 5; ++f)
    {
        memset(silence, 0xFF, sizeof silence);
        int length = 0;
        EXPECT_TRUE(codec.EncodePacket(silence, silence, length, enc));
        EXPECT_EQ(20, length);
    }
}

TEST_F(G729Codec, ShortPayloadsConcealTheMissingHalf)
{
    SetCodec(2);
    int enc = codec.AllocEncoder();
    auto frames = tone_frames(10);
    std::vector<std::vector<unsigned char>> payloads;
    for (int f = 0; f < 10; ++f)
    {
        unsigned char payload[160];
        int length = 0;
        codec.EncodePacket(&frames[static_cast<size_t>(f) * 160], payload, length, enc);
        payloads.emplace_back(payload, payload + length);
    }

    // Ours on an L = 10 and an L = 0 read against bcg729 told the same.
    int dec = codec.AllocDecoder();
    bcg729DecoderChannelContextStruct* reference = initBcg729DecoderChannel();
    int16_t pcm[80];
    unsigned char out[160];
    // Eight whole packets bring both decoders to the same state, so that the concealment that
    // follows has the same past to work from.
    for (int f = 0; f < 8; ++f)
    {
        codec.DecodePacket(payloads[static_cast<size_t>(f)].data(), out, 20, dec);
        bcg729Decoder(reference, payloads[static_cast<size_t>(f)].data(), 10, 0, 0, 0, pcm);
        bcg729Decoder(reference, payloads[static_cast<size_t>(f)].data() + 10, 10, 0, 0, 0, pcm);
    }
    // Only the second half of the ninth packet is passed. With length 10 the codec conceals the
    // first 80 samples and decodes these octets into the last 80.
    codec.DecodePacket(payloads[8].data() + 10, out, 10, dec);
    // The erasure has to come before the speech frame, as in DecodePacket; the other order would
    // give different samples.
    bcg729Decoder(reference, nullptr, 0, 1, 0, 0, pcm);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(G711::LinearToUlaw(pcm[i]), out[i]) << "concealed " << i;
    bcg729Decoder(reference, payloads[8].data() + 10, 10, 0, 0, 0, pcm);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(G711::LinearToUlaw(pcm[i]), out[80 + i]) << "decoded " << i;

    // The pattern would show up in the comparison if a half were left unwritten.
    memset(out, 0x5A, sizeof out);
    // A null input works because length 0 copies nothing from it.
    codec.DecodePacket(nullptr, out, 0, dec);
    for (int half = 0; half < 2; ++half)
    {
        // Called once per half, as each erasure advances the decoder and the second concealed
        // frame can differ from the first.
        bcg729Decoder(reference, nullptr, 0, 1, 0, 0, pcm);
        for (int i = 0; i < 80; ++i)
            ASSERT_EQ(G711::LinearToUlaw(pcm[i]), out[half * 80 + i]) << "L = 0, " << half << "/" << i;
    }
    closeBcg729DecoderChannel(reference);
}

} // namespace
