// G.729 packet coding: EncodePacket and DecodePacket of 20 ms mu-law frames
// against bcg729 called directly on the same frames (the mu-law conversion
// included on both sides). Prints the ratio; the goal is at most 1.15. Run
// with random interleaving: on a busy machine back-to-back runs differ more
// than the two sides do.

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <vector>

#include "ESL_Object_Manager.h"
#include "G711.h"
#include "G729_Codec.h"
#include "KPConfigAccessors.h"
#include "KP_Paired_Ratio.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace
{

constexpr int kFrames = 50;

std::vector<unsigned char> speechlike()
{
    std::vector<unsigned char> v(kFrames * 160);
    for (size_t i = 0; i < v.size(); ++i)
    {
        double t = static_cast<double>(i) / 8000;
        double s = 6000 * sin(2 * M_PI * 300 * t) + 3000 * sin(2 * M_PI * 1270 * t) * sin(2 * M_PI * 3 * t);
        v[i] = G711::LinearToUlaw(static_cast<ESL_INT16>(s));
    }
    return v;
}

void BM_Engine_Codec(benchmark::State& state)
{
    KP::KPConfigManager config;
    KP::audio_infoWriteAccessor(config)->codec = 2;
    G729_Codec codec(&config);
    int enc = codec.AllocEncoder(), dec = codec.AllocDecoder();
    auto frames = speechlike();
    unsigned char payload[160], out[160];
    size_t f = 0;
    for (auto _ : state)
    {
        int length = 0;
        codec.EncodePacket(&frames[f * 160], payload, length, enc);
        codec.DecodePacket(payload, out, length, dec);
        benchmark::DoNotOptimize(out);
        f = (f + 1) % kFrames;
    }
}

void BM_Bcg729_Direct(benchmark::State& state)
{
    bcg729EncoderChannelContextStruct* e = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct* d = initBcg729DecoderChannel();
    auto frames = speechlike();
    int16_t pcm[80];
    uint8_t bits[20];
    unsigned char out[160];
    size_t f = 0;
    for (auto _ : state)
    {
        for (int half = 0; half < 2; ++half)
        {
            for (int i = 0; i < 80; ++i)
                pcm[i] = G711::UlawToLinear(frames[f * 160 + static_cast<size_t>(half * 80 + i)]);
            uint8_t length = 0;
            bcg729Encoder(e, pcm, bits + half * 10, &length);
        }
        for (int half = 0; half < 2; ++half)
        {
            bcg729Decoder(d, bits + half * 10, 10, 0, 0, 0, pcm);
            for (int i = 0; i < 80; ++i)
                out[half * 80 + i] = G711::LinearToUlaw(pcm[i]);
        }
        benchmark::DoNotOptimize(out);
        f = (f + 1) % kFrames;
    }
    closeBcg729EncoderChannel(e);
    closeBcg729DecoderChannel(d);
}

BENCHMARK(BM_Engine_Codec);
BENCHMARK(BM_Bcg729_Direct);
} // namespace

int main(int argc, char** argv)
{
    ESL_Object_Manager::start();
    const KP_Paired_Times t = KP_Run_Paired(argc, argv, "BM_Engine_Codec", "BM_Bcg729_Direct");
    if (t.both())
        printf("ratio G.729 20 ms encode + decode: engine/bcg729 %.2f (goal 1.15); engine %.1f us, bcg729 %.1f us\n",
               t.ratio(), t.ours / 1000, t.reference / 1000);
    ESL_Object_Manager::stop();
    return 0;
}
