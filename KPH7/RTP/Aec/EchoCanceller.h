#pragma once

// The acoustic echo canceller: removes from the microphone signal the echo
// of what the loudspeaker plays, on 10 ms blocks of 80 linear samples in
// fixed-point arithmetic. Band-limiting filters, a 30 ms bulk delay of the
// far-end reference, a 512-tap NLMS filter with one coefficient set per
// device mode, adaptation controlled by far-end voice activity, the echo
// return level and a tone detector, non-linear processing that puts
// comfort noise in place of residual echo, a 25 Hz frequency shift of the
// loudspeaker output (against howling), an output gain and peak limiters.
//
// The state record and the work area belong to the caller; everything else
// the canceller remembers lives in this object. The link of the audio
// manager holds one for the process.
//
// Threads: not re-entrant; one thread at a time (the link's mutex).

#include <cstdint>

#include "AecComfortNoise.h"
#include "AecVad.h"

namespace Aec
{

constexpr int kMaxTaps = 512;
constexpr int kDelayLine = 320;             // 40 ms
constexpr int kSilentBlocks = 200;          // output silenced after start
constexpr int kSaveBlock = 110;             // coefficients saved after 1.1 s
constexpr int32_t kLastFrame = 429999;
constexpr int kWorkSize(int taps) { return 240 + 2 * taps; }

// Device modes: handset, headset, loudspeaker.
enum AecMode
{
    kAecHandset = 0,
    kAecHeadset = 1,
    kAecSpeaker = 2
};

struct AecState
{
    int32_t P;              // reference power over the taps
    int16_t mu;             // step size
    int16_t adapt;          // adaptation allowed for the next block
    int16_t hold;           // blocks adaptation stays off after double talk
    int16_t taps;
    int16_t powerShift;
    int16_t e;              // the last error sample
    int16_t* work;          // kWorkSize(taps) samples, the caller's
    int16_t* X;             // reference history, taps samples
    int16_t* H2;            // loudspeaker coefficients
    int16_t arrays[2 * kMaxTaps];
};

// A second-order section with its output kept in 32 bits (1/65536 units).
struct Biquad32
{
    int16_t x1 = 0, x2 = 0;
    int32_t y1 = 0, y2 = 0;
};

class EchoCanceller
{
public:
    EchoCanceller();

    // diagnostics: told of divisions the detectors could not carry out;
    // not owned, may be null.
    void SetDiagnostics(AecDiagnostics* diagnostics) { diagnostics_ = diagnostics; }

    // tail 8, 16, 32 or 64 (taps = 8 x tail); false for any other. work
    // holds kWorkSize(8 x tail) samples and outlives the state.
    bool AecInit(AecState& state, int tail, int16_t* work);
    // coefficient: the loudspeaker reference's attenuation in tenths of a
    // decibel for mode m; volume accepted, not used.
    void AecSetMode(AecState& state, int32_t coefficient, int volume, int mode);
    // One block: far (in/out) becomes the band-limited, limited far end
    // for the loudspeaker; microphone (in/out) is scaled; out receives the
    // cleaned microphone samples.
    void AecProcess(AecState& state, int16_t far[kBlock], int16_t microphone[kBlock], int16_t out[kBlock]);
    // Restarts from the coefficients saved after the first 1.1 s, as an
    // established canceller; blocks given are cleared.
    void AecReset(AecState& state, int16_t* far, int16_t* microphone, int16_t* out);

    // What the last blocks decided, for tests and diagnostics.
    struct Observed
    {
        int far_voice = 0;        // far-end detector's decision
        int output_voice = 0;     // output detector's decision
        int16_t far_rc2 = 0;
        bool adapted = false;     // the block ran the coefficient update
        bool comfort_noise = false;
        bool shift_on = false;
        bool good_erle = false;       // output well below the reference
        bool no_double_talk = false;
        bool u3 = false;              // output 9 dB below the reference power
    };
    const Observed& LastBlock() const { return observed_; }
    int32_t FrameCounter() const { return frame_counter_; }
    int Mode() const { return mode_; }
    int ToneHold() const { return tone_hold_; }
    // The far-end reference line, oldest first (320 samples).
    const int16_t* DelayLine() const { return delay_; }
    const AecComfortNoise& ComfortNoise() const { return comfort_; }
    const VadState& OutputDetector() const { return vad_[1]; }
    // The coefficient store of a mode (H0, H1, or the state's H2).
    const int16_t* Coefficients(const AecState& state, int mode) const;

private:
    int16_t* store_of(AecState& state, int mode);
    void clear_memories();
    void shift_frequency(int16_t o[kBlock], bool shift_on);
    void attenuate_speaker(int16_t* samples) const;

    AecDiagnostics* diagnostics_ = nullptr;

    int16_t delay_[kDelayLine];
    int16_t h0_[kMaxTaps];
    int16_t h1_[kMaxTaps];
    int16_t s1_[kMaxTaps];
    int16_t s2_[kMaxTaps];
    Biquad32 far_high_, far_low_, mic_high_, mic_low_;
    Biquad32 shifter_[7];
    int mode_ = 0;
    int32_t coefficient_[3] = {};
    int32_t frame_counter_ = 0;
    int32_t output_energy_ = 0;
    int32_t reference_energy_ = 0;
    int tone_run_ = 0;
    int tone_hold_ = 0;
    VadScratch scratch_;
    VadState vad_[3];   // far-end reference, output, a third nothing uses
    AecComfortNoise comfort_;
    bool noise_seen_ = false;
    bool carry_ = false;
    int comfort_hold_ = 0;
    int phase_ = 0;
    int last_output_voice_ = 0;
    int tail_ = 64;
    Observed observed_;
};

} // namespace Aec
