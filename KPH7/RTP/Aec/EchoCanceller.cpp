#include "EchoCanceller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Aec_BasicOps.h"
#include "Aec_Tables.h"

namespace Aec
{

// Named, not anonymous: the sources may be compiled as one unit.
namespace canceller_parts
{

constexpr int kCarrierLength = 6400;
constexpr int16_t kToneRc = 31131;      // 0.95: a reflection this strong is a tone
constexpr int kToneRun = 15;
constexpr int kToneHold = 25;
constexpr int16_t kLimit = 20000;
constexpr int32_t kSpeakerCoefficientLow = 46;

struct PerTail
{
    int tail;
    int16_t power_shift;
    int32_t initial_power;
};
constexpr PerTail kTails[] = {{8, 6, 64}, {16, 7, 128}, {32, 8, 256}, {64, 9, 512}};

// The shifter's 7975 Hz carrier at 32 kHz: 1595 cycles in 6400 samples.
struct CarrierTable
{
    int16_t value[kCarrierLength];
    CarrierTable()
    {
        for (int n = 0; n < kCarrierLength; ++n)
            value[n] = static_cast<int16_t>(
                std::lround(32767.0 * std::cos(2.0 * std::numbers::pi * 1595.0 * (n + 1) / kCarrierLength)));
    }
};
const CarrierTable& carrier()
{
    static const CarrierTable table;
    return table;
}

struct SectionCoefficients
{
    int16_t b0, b1, b2, a1, a2;
};
constexpr SectionCoefficients kFilterA = {3875, -7749, 3875, 7737, -3665};   // high-pass
constexpr SectionCoefficients kFilterB = {2617, 5234, 2617, -4682, -1691};   // low-pass
// Interpolation after upsampling to 32 kHz, then the two sections after
// the modulation.
constexpr SectionCoefficients kShifterSections[7] = {
    {1005, 1, -1004, -2130, -2087}, {749, -1499, 750, -955, -2350}, {612, -1224, 612, -3415, -2538},
    {1567, 3134, 1567, -253, -3341}, {2049, 4096, 2047, -4501, -3478}, {561, 1122, 561, 9421, -3477},
    {8072, -16143, 8072, 16157, -7968}};

// 32-bit past output times a Q12 coefficient, in the sum's units.
inline int64_t times_past(int32_t y, int16_t coefficient)
{
    const int32_t high = y >> 16;
    const int32_t low = y & 0xFFFF;
    return int64_t{high} * coefficient + ((int64_t{low} * coefficient) >> 16);
}

// The band-limiting filters: sum / 4096 kept in 1/65536 units, rounded to
// the output sample.
void band_limit(Biquad32& m, const SectionCoefficients& c, const int16_t* in, int16_t* out)
{
    for (int i = 0; i < kBlock; ++i)
    {
        const int16_t x = in[i];
        const int64_t sum = int64_t{c.b0} * x + int64_t{c.b1} * m.x1 + int64_t{c.b2} * m.x2 +
                            times_past(m.y1, c.a1) + times_past(m.y2, c.a2);
        int32_t y;
        int16_t sample;
        if (sum >= (int64_t{1} << 27))
        {
            y = kMax32;
            sample = kMax16;
        }
        else if (sum <= -(int64_t{1} << 27))
        {
            y = kMin32;
            sample = kMin16;
        }
        else
        {
            y = static_cast<int32_t>(sum * 16);
            sample = saturate(static_cast<int32_t>((int64_t{y} + 0x8000) >> 16));
        }
        m.x2 = m.x1;
        m.x1 = x;
        m.y2 = m.y1;
        m.y1 = y;
        out[i] = sample;
    }
}

// One section of the shifter on one sample: the 16-bit output.
inline int16_t shifter_section(Biquad32& m, const SectionCoefficients& c, int16_t x, int shift)
{
    const int64_t sum = int64_t{c.b0} * x + int64_t{c.b1} * m.x1 + int64_t{c.b2} * m.x2 + times_past(m.y1, c.a1) +
                        times_past(m.y2, c.a2);
    const int32_t y = L_saturate(sum << shift);
    m.x2 = m.x1;
    m.x1 = x;
    m.y2 = m.y1;
    m.y1 = y;
    return round16(y);
}

// The far-end limiter: a block whose peak exceeds 20000 is scaled to 20000.
void limit(int16_t* samples)
{
    int16_t peak = 0;
    for (int i = 0; i < kBlock; ++i)
        peak = std::max(peak, abs_s(samples[i]));
    if (peak <= kLimit)
        return;
    const int16_t gain = div_s(kLimit, peak);
    for (int i = 0; i < kBlock; ++i)
        samples[i] = static_cast<int16_t>((int32_t{samples[i]} * gain + 0x4000) >> 15);
}

// E(v) = 2 x (40 + sum(v^2 >> 6)); false when it does not fit 32 bits.
bool block_energy(const int16_t* v, int32_t& energy)
{
    int64_t sum = 40;
    for (int i = 0; i < kBlock; ++i)
        sum += (int64_t{v[i]} * v[i]) >> 6;
    sum *= 2;
    energy = sum > kMax32 ? kMax32 : static_cast<int32_t>(sum);
    return sum <= kMax32;
}

// 0.8 x E in the halves arithmetic of the canceller.
int32_t four_fifths(int32_t e)
{
    const int64_t low = e & 0xFFFF;
    const int64_t high = e >> 16;
    return L_saturate(((low * 0x6666) >> 15) + high * 0xCCCC);
}

// About 0.28 x E + 0.15 x S.
int32_t smoothed(int32_t s, int32_t e)
{
    const int32_t a = four_fifths(e);
    const int64_t result = (((int64_t{a} & 0xFFFF) * 0x599A) >> 16) + (int64_t{a >> 16} * 0x599A) +
                           (int64_t{s >> 16} * 0x2666) + (((int64_t{s} & 0xFFFF) * 0x1333) >> 15);
    return L_saturate(result);
}

} // namespace canceller_parts

using namespace canceller_parts;

EchoCanceller::EchoCanceller()
{
    std::memset(delay_, 0, sizeof delay_);
    std::memset(h0_, 0, sizeof h0_);
    std::memset(h1_, 0, sizeof h1_);
    std::memset(s1_, 0, sizeof s1_);
    std::memset(s2_, 0, sizeof s2_);
    for (VadState& vad : vad_)
        VadInit(vad, &scratch_);
    carrier();
}

int16_t* EchoCanceller::store_of(AecState& state, int mode)
{
    if (mode == kAecHandset)
        return h0_;
    if (mode == kAecHeadset)
        return h1_;
    return state.H2;
}

const int16_t* EchoCanceller::Coefficients(const AecState& state, int mode) const
{
    if (mode == kAecHandset)
        return h0_;
    if (mode == kAecHeadset)
        return h1_;
    return state.H2;
}

void EchoCanceller::clear_memories()
{
    std::memset(delay_, 0, sizeof delay_);
    far_high_ = far_low_ = mic_high_ = mic_low_ = Biquad32{};
    for (Biquad32& section : shifter_)
        section = Biquad32{};
    output_energy_ = 0;
    reference_energy_ = 0;
    tone_run_ = 0;
    tone_hold_ = 0;
    comfort_.Reset();
    noise_seen_ = false;
    carry_ = false;
    comfort_hold_ = 0;
    phase_ = 0;
    last_output_voice_ = 0;
}

bool EchoCanceller::AecInit(AecState& state, int tail, int16_t* work)
{
    const PerTail* parameters = nullptr;
    for (const PerTail& entry : kTails)
        if (entry.tail == tail)
            parameters = &entry;
    if (!parameters || !work)
        return false;
    tail_ = tail;
    state.taps = static_cast<int16_t>(tail * 8);
    state.X = state.arrays;
    state.H2 = state.arrays + state.taps;
    std::memset(state.arrays, 0, sizeof state.arrays);
    state.mu = 24000;
    state.adapt = 1;
    state.hold = 0;
    state.e = 0;
    state.powerShift = parameters->power_shift;
    state.P = parameters->initial_power;
    state.work = work;

    clear_memories();
    frame_counter_ = 0;
    std::memset(s1_, 0, sizeof s1_);
    std::memset(h0_, 0, sizeof h0_);
    std::memset(h1_, 0, sizeof h1_);
    for (VadState& vad : vad_)
        VadInit(vad, &scratch_);
    return true;
}

void EchoCanceller::AecSetMode(AecState& state, int32_t coefficient, int, int mode)
{
    if (mode < 0 || mode > 2)
        mode = kAecSpeaker;
    // Back to the loudspeaker at a low attenuation after a high one: start
    // again from the coefficients learned at a low one.
    if (mode == kAecSpeaker && coefficient_[2] > 44 && coefficient < kSpeakerCoefficientLow)
        std::memcpy(state.H2, s1_, state.taps * sizeof(int16_t));
    mode_ = mode;
    coefficient_[mode] = coefficient;
}

void EchoCanceller::attenuate_speaker(int16_t* samples) const
{
    // gain = 2^(-(c x 8708) / 2^19), about c / 10 dB, by the power-of-two
    // table with linear interpolation; as a Q31 value held below 1.
    const int64_t exponent = -int64_t{coefficient_[2]} * 8708;   // Q19
    int64_t whole = exponent >> 19;                               // floor
    const int32_t fraction = static_cast<int32_t>(exponent - (whole << 19));   // 0 .. 2^19 - 1
    const int index = fraction >> 14;
    const int32_t between = fraction & 0x3FFF;
    const int32_t power = (int32_t{kTabPow[index]} << 14) -
                          (int32_t{kTabPow[index] - kTabPow[index + 1]} * between);   // Q28, 1 .. 2
    int64_t gain = int64_t{power} << 3;                           // Q31
    gain = whole >= 0 ? gain << whole : (whole <= -40 ? 0 : gain >> -whole);
    const int32_t g = static_cast<int32_t>(std::min<int64_t>(gain, kMax32));
    const int32_t high = g >> 16;
    for (int i = 0; i < kBlock; ++i)
        samples[i] = static_cast<int16_t>((int32_t{samples[i]} * high) >> 15);
}

void EchoCanceller::shift_frequency(int16_t o[kBlock], bool shift_on)
{
    const int16_t* table = carrier().value;
    for (int i = 0; i < kBlock; ++i)
    {
        int16_t accumulated = 0;
        for (int z = 0; z < 4; ++z)
        {
            int16_t s = z == 0 ? o[i] : int16_t{0};
            for (int k = 0; k < 5; ++k)
                s = shifter_section(shifter_[k], kShifterSections[k], s, 4);
            s = saturate(int32_t{s} << 2);
            int16_t m;
            if (shift_on)
                m = table[phase_];
            else
            {
                static constexpr int16_t kQuarter[4] = {32767, 0, -32767, 0};
                m = kQuarter[(i * 4 + z) & 3];
            }
            if (++phase_ == kCarrierLength)
                phase_ = 0;
            const int32_t product = L_saturate((int64_t{s} * m * 2 + 0x8000) >> 16);
            s = saturate(product);
            s = shifter_section(shifter_[5], kShifterSections[5], s, 3);
            s = shifter_section(shifter_[6], kShifterSections[6], s, 3);
            s = saturate(int32_t{s} << 1);
            if (z == 0)
                accumulated = s;
        }
        o[i] = accumulated;
    }
}

void EchoCanceller::AecProcess(AecState& state, int16_t far[kBlock], int16_t microphone[kBlock], int16_t o[kBlock])
{
    const int taps = state.taps;
    int16_t* W = state.work;
    int16_t* reference = W + 160 + taps;      // x[0]; x[-k] reaches into the history
    int16_t* C = W + 240 + taps;

    // 1-3: scaling, limiter, band limits.
    for (int i = 0; i < kBlock; ++i)
        microphone[i] = static_cast<int16_t>(microphone[i] >> 2);
    limit(far);
    band_limit(far_high_, kFilterA, far, W);
    band_limit(far_low_, kFilterB, W, W);
    band_limit(mic_high_, kFilterA, microphone, W + 80);
    band_limit(mic_low_, kFilterB, W + 80, W + 80);

    // 4: what the first 1.1 s learned is what a reset goes back to.
    if (frame_counter_ == kSaveBlock)
    {
        std::memcpy(s1_, state.H2, taps * sizeof(int16_t));
        std::memcpy(s2_, state.H2, taps * sizeof(int16_t));
    }

    // 5: the reference, 30 ms behind the newest far end, and the working
    // coefficients.
    std::memcpy(W + 160, state.X, taps * sizeof(int16_t));
    std::memcpy(reference, delay_, kBlock * sizeof(int16_t));
    int16_t* store = store_of(state, mode_);
    std::memcpy(C, store, taps * sizeof(int16_t));

    // 6: far-end activity and the tone detector.
    VadResult far_result;
    const int vf = VadBlock(vad_[0], reference, far_result, diagnostics_);
    const int16_t k = far_result.rc2;
    if (k < kToneRc)
    {
        tone_hold_ = std::max(0, tone_hold_ - 1);
        tone_run_ = 0;
    }
    else if (++tone_run_ >= kToneRun)
    {
        tone_run_ = kToneRun - 1;
        tone_hold_ = kToneHold;
    }
    const bool adapt_now = state.adapt && vf && tone_hold_ == 0;

    // 7: NLMS. The update applies the previous sample's error to the
    // previous regressor.
    const int16_t* m_filtered = W + 80;
    for (int n = 0; n < kBlock; ++n)
    {
        int16_t g = 0;
        if (adapt_now && state.P > 2048)
        {
            const int s = state.P <= 32768 ? state.powerShift + 2 : state.powerShift + 1;
            const int norm = norm_l(state.P);
            const int16_t Ph = static_cast<int16_t>((state.P << norm) >> 16);
            int32_t t = int32_t{state.e} * state.mu * 2;
            t = norm < s ? t >> (s - norm) : L_shl(t, norm - s);
            const int16_t th = extract_h(t);
            const int32_t magnitude = th < 0 ? -int32_t{th} : th;
            if (magnitude >= Ph)
                g = t < 0 ? kMin16 : kMax16;
            else
            {
                const int16_t q = div_s(static_cast<int16_t>(magnitude), Ph);
                g = t < 0 ? static_cast<int16_t>(-q) : q;
            }
        }
        const int16_t* x = reference + n;   // x[-k] = x[n - k]
        int64_t y = 0;
        if (g == 0)
        {
            for (int j = 0; j < taps; ++j)
                y += int32_t{C[j]} * x[-j];
        }
        else
        {
            const int32_t gain = g;
            for (int j = 0; j < taps; ++j)
            {
                y += int32_t{C[j]} * x[-j];
                C[j] = static_cast<int16_t>(C[j] + ((int32_t{x[-j - 1]} * gain + (1 << 17)) >> 18));
            }
        }
        const int32_t estimate = static_cast<int32_t>(y);
        const int16_t e = static_cast<int16_t>(m_filtered[n] - ((int64_t{estimate} + 2048) >> 12));
        o[n] = e;
        state.e = e;
        const int32_t newest = L_mult(x[0], x[0]) >> state.powerShift;
        const int32_t oldest = L_mult(x[-taps], x[-taps]) >> state.powerShift;
        state.P += newest - oldest;
    }
    observed_.adapted = adapt_now && state.P > 2048;

    // 8: energies.
    int32_t eo;
    const bool eo_fits = block_energy(o, eo);
    int32_t er;
    block_energy(reference, er);
    output_energy_ = smoothed(output_energy_, eo);
    reference_energy_ = smoothed(reference_energy_, er);
    const bool good_erle = output_energy_ <= (reference_energy_ >> 3);

    // 9: double talk and the adaptation of the next block.
    bool no_double_talk;
    int32_t b;
    if (!eo_fits)
    {
        no_double_talk = false;
        int32_t em;
        block_energy(m_filtered, em);
        b = four_fifths(em);
    }
    else
    {
        b = four_fifths(eo);
        no_double_talk = !(state.P > 0 && state.P < b);
    }
    const int16_t adapt_next = (state.P >= 4 && state.P / 4 < b) ? 0 : 1;
    const bool u3 = !(state.P >= 8 && state.P / 8 < b);
    if (adapt_next == 1 && state.hold > 0)
    {
        state.adapt = 0;
        --state.hold;
    }
    else
    {
        state.adapt = adapt_next;
        if (adapt_next == 0)
            state.hold = 1;
    }
    if (state.adapt == 1)
    {
        std::memcpy(store, C, taps * sizeof(int16_t));
        // What the loudspeaker learns at a low attenuation is what a return
        // to it starts from.
        if (mode_ == kAecSpeaker && coefficient_[2] < kSpeakerCoefficientLow)
            std::memcpy(s1_, state.H2, taps * sizeof(int16_t));
    }

    // 10: non-linear processing.
    bool shift_on = true;
    bool comfort = false;
    int vo = last_output_voice_;
    if (frame_counter_ > 0)
    {
        VadResult out_result;
        vo = VadBlock(vad_[1], o, out_result, diagnostics_);
        last_output_voice_ = vo;
        if (vo == 0)
        {
            noise_seen_ = true;
            comfort_.UpdateEstimate(o, out_result);
        }
        bool cn_ready = false;
        int16_t noise[kBlock];
        if (no_double_talk && vf == 1 && vo == 1 && noise_seen_)
        {
            comfort_.Generate(carry_, noise, diagnostics_);
            cn_ready = true;
            carry_ = false;
        }
        if (!(no_double_talk && vf == 1) || vo == 0)
            carry_ = true;
        if (good_erle && u3 && vf == 1)
        {
            if (cn_ready)
            {
                std::memcpy(o, noise, sizeof noise);
                comfort_hold_ = 5;
                comfort = true;
            }
            else
                comfort_hold_ = std::max(0, comfort_hold_ - 1);
        }
        else
        {
            comfort_hold_ = std::max(0, comfort_hold_ - 1);
            if (comfort_hold_ == 0 && vo == 1 && !no_double_talk && tone_hold_ == 0)
                shift_on = false;
        }
    }

    // 11-13.
    std::memcpy(state.X, W + 240, taps * sizeof(int16_t));
    if (frame_counter_ < kSilentBlocks)
        std::memset(o, 0, kBlock * sizeof(int16_t));
    if (frame_counter_ < kLastFrame)
        ++frame_counter_;

    // 14-15: the loudspeaker's output is shifted by 25 Hz.
    if (mode_ != kAecSpeaker)
        shift_on = false;
    shift_frequency(o, shift_on);

    // 16-17: the far end for the loudspeaker, and into the delay line.
    std::memcpy(far, W, kBlock * sizeof(int16_t));
    std::memmove(delay_, delay_ + kBlock, (kDelayLine - kBlock) * sizeof(int16_t));
    if (mode_ == kAecSpeaker)
        attenuate_speaker(W);
    std::memcpy(delay_ + kDelayLine - kBlock, W, kBlock * sizeof(int16_t));

    // 18-19: output gain and limiter.
    for (int i = 0; i < kBlock; ++i)
    {
        const int32_t v = o[i];
        if (v * 0xD99A >= (1 << 29))
            o[i] = kMax16;
        else if (v * 0xD99A < -(1 << 29))
            o[i] = kMin16;
        else
            o[i] = static_cast<int16_t>((v * 0x36668) >> 16);
    }
    limit(o);

    observed_.far_voice = vf;
    observed_.output_voice = vo;
    observed_.far_rc2 = k;
    observed_.comfort_noise = comfort;
    observed_.shift_on = shift_on;
    observed_.good_erle = good_erle;
    observed_.no_double_talk = no_double_talk;
    observed_.u3 = u3;
}

void EchoCanceller::AecReset(AecState& state, int16_t* far, int16_t* microphone, int16_t* out)
{
    state.X = state.arrays;
    state.H2 = state.arrays + state.taps;
    std::memset(state.X, 0, state.taps * sizeof(int16_t));
    std::memset(delay_, 0, sizeof delay_);
    for (int16_t* block : {far, microphone, out})
        if (block)
            std::memset(block, 0, kBlock * sizeof(int16_t));
    far_high_ = far_low_ = mic_high_ = mic_low_ = Biquad32{};
    VadInit(vad_[0], &scratch_);
    for (Biquad32& section : shifter_)
        section = Biquad32{};
    phase_ = 0;
    state.P = 512;
    const int32_t frames = frame_counter_;
    AecInit(state, tail_, state.work);
    frame_counter_ = frames;
    std::memcpy(state.H2, s2_, state.taps * sizeof(int16_t));
    std::memcpy(s1_, s2_, state.taps * sizeof(int16_t));
    // An established canceller: neither the start-up silence nor the save
    // again.
    frame_counter_ = 3000;
}

} // namespace Aec
