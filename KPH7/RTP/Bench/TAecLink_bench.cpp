// The echo-canceller link per 20 ms frame (mu-law in and out, two 10 ms
// blocks through the canceller) against a bare reference on the same
// frames: a plain fixed-point 512-tap NLMS filter and update over the same
// 160 samples, the part of the work no canceller can do without. Prints
// both times, the ratio (goal at most 2) and the share of a real-time
// frame. Run with random interleaving: on a busy machine back-to-back runs
// differ more than the two sides do.

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "Aec/Aec_Test_Signals.h"
#include "ESL_Object_Manager.h"
#include "G711.h"
#include "KP_Paired_Ratio.h"
#include "TAecLink.h"
#include "THardware.h"

namespace
{

constexpr int kFrames = 250;   // 5 s, repeated
constexpr int kTaps = 512;

// A far end and its echo, as mu-law frames.
struct Frames
{
    std::vector<unsigned char> far_end;
    std::vector<unsigned char> microphone;
    Frames() : far_end(kFrames * kAudioFrame), microphone(kFrames * kAudioFrame)
    {
        aec_test::Talker talker(12345, 0.18);
        aec_test::Noise noise(4242);
        aec_test::Room room(kAudioFrame + 240, 320, -6.0, 99);
        for (int64_t t = 0; t < kFrames * kAudioFrame; ++t)
        {
            const int16_t far = aec_test::to_sample(talker.Next());
            far_end[t] = G711::Encode(G711::kUlaw, far);
            microphone[t] = G711::Encode(G711::kUlaw, aec_test::to_sample(room.Echo(t) + noise.Gaussian() * 0.003));
            room.Play(far / 32768.0);
        }
    }
};

const Frames& frames()
{
    static const Frames f;
    return f;
}

class SpeakerHardware final : public TAbstractHardware
{
public:
    void SelectCodec(int) override {}
    int GetPlayStatus() override { return 0; }
    int GetRecordStatus() override { return 0; }
    int PlayPacket(const unsigned char*, int count) override { return count; }
    int RecordPacket(unsigned char*, int) override { return 0; }
    void StartPath() override {}
    void AudioConnect(bool, bool) override {}
    void SetAudioPath(int) override {}
    void CodecVol(int, int) override {}
    int GetAudioPath() override { return 2; }
    ESL_INT32 GetCodecVol() override { return 9; }
    bool QueryPathOption() override { return false; }
};

void BM_AecLink_Process(benchmark::State& state)
{
    SpeakerHardware hardware;
    TAecLink link(hardware);
    const Frames& f = frames();
    unsigned char microphone[kAudioFrame];
    unsigned char far_end[kAudioFrame];
    int frame = 0;
    for (auto _ : state)
    {
        memcpy(microphone, &f.microphone[frame * kAudioFrame], kAudioFrame);
        memcpy(far_end, &f.far_end[frame * kAudioFrame], kAudioFrame);
        link.Process(microphone, far_end);
        benchmark::DoNotOptimize(microphone);
        benchmark::DoNotOptimize(far_end);
        frame = (frame + 1) % kFrames;
    }
}

// Estimate, error and a normalised update of every tap for each sample, in
// the canceller's Q12 coefficients with a 32-bit power; mu-law conversion
// on both sides as the link has it.
void BM_Plain_Nlms512(benchmark::State& state)
{
    const Frames& f = frames();
    std::vector<int16_t> history(kTaps + kAudioFrame, 0);
    int16_t coefficients[kTaps] = {};
    int16_t far[kAudioFrame];
    int16_t microphone[kAudioFrame];
    unsigned char out[kAudioFrame];
    int32_t power = 1;
    int frame = 0;
    for (auto _ : state)
    {
        G711::Decode(G711::kUlaw, &f.far_end[frame * kAudioFrame], far, kAudioFrame);
        G711::Decode(G711::kUlaw, &f.microphone[frame * kAudioFrame], microphone, kAudioFrame);
        memmove(history.data(), history.data() + kAudioFrame, kTaps * sizeof(int16_t));
        memcpy(history.data() + kTaps, far, sizeof far);
        for (int n = 0; n < kAudioFrame; ++n)
        {
            const int16_t* x = history.data() + kTaps + n;
            power += ((int32_t{x[0]} * x[0]) >> 9) - ((int32_t{x[-kTaps]} * x[-kTaps]) >> 9);
            int64_t y = 0;
            for (int k = 0; k < kTaps; ++k)
                y += int32_t{coefficients[k]} * x[-k];
            const int16_t e = static_cast<int16_t>(microphone[n] - static_cast<int32_t>((y + 2048) >> 12));
            out[n] = G711::Encode(G711::kUlaw, e);
            const int32_t g = power > 0 ? static_cast<int32_t>((int64_t{e} << 14) / (power + 1)) : 0;
            for (int k = 0; k < kTaps; ++k)
                coefficients[k] = static_cast<int16_t>(coefficients[k] + ((int32_t{x[-k]} * g + (1 << 17)) >> 18));
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(coefficients);
        frame = (frame + 1) % kFrames;
    }
}

BENCHMARK(BM_AecLink_Process);
BENCHMARK(BM_Plain_Nlms512);
} // namespace

int main(int argc, char** argv)
{
    ESL_Object_Manager::start();
    const KP_Paired_Times t = KP_Run_Paired(argc, argv, "BM_AecLink_Process", "BM_Plain_Nlms512");
    if (t.both())
        printf("ratio echo canceller per 20 ms frame: link/plain NLMS %.2f (goal 2); link %.1f us (%.2f%% of the "
               "frame's 20 ms), plain 512-tap NLMS %.1f us\n",
               t.ratio(), t.ours / 1000, t.ours / 200000, t.reference / 1000);
    ESL_Object_Manager::stop();
    return 0;
}
