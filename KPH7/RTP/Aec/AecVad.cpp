#include "AecVad.h"

#include <algorithm>
#include <cstring>

#include "AecDiagnostics.h"
#include "Aec_BasicOps.h"

namespace Aec
{

// Named, not anonymous: the sources may be compiled as one unit.
namespace vad_parts
{

constexpr int16_t kVoice = 1;
constexpr int16_t kNoise = 0;
constexpr int kInitFrames = 32;          // frames that set up the noise means
constexpr int kHangoverBlocks = 4;

// Energies are in units of 1/204.8 dB (Q11 of dB / 10), as in Annex B.
constexpr int16_t kQuietEnergy = 3072;   // 15 dB: below it a frame is noise
constexpr int16_t kTwoDb = 410;
constexpr int16_t kThreeDb = 614;
constexpr int16_t kTenDb = 2048;
constexpr int16_t kTwelveDb = 2458;
constexpr int16_t kLog10Of240 = 4875;    // log10(240) in Q11
constexpr int16_t kLog10Of2 = 9864;      // Q15

void preprocess(VadState& state, const int16_t* in, int16_t* out)
{
    int16_t& x1 = state.preprocess[0];
    int16_t& x2 = state.preprocess[1];
    int16_t& y1_hi = state.preprocess[2];
    int16_t& y1_lo = state.preprocess[3];
    int16_t& y2_hi = state.preprocess[4];
    int16_t& y2_lo = state.preprocess[5];
    for (int i = 0; i < kBlock; ++i)
    {
        const int16_t x0 = in[i];
        // High-pass at 140 Hz with a gain of 1/2, coefficients Q12.
        int32_t acc = Mpy_32_16(y1_hi, y1_lo, 7807);
        acc = L_add(acc, Mpy_32_16(y2_hi, y2_lo, -3733));
        acc = L_mac(acc, x0, 1899);
        acc = L_mac(acc, x1, -3798);
        acc = L_mac(acc, x2, 1899);
        acc = L_shl(acc, 3);
        out[i] = round16(acc);
        x2 = x1;
        x1 = x0;
        y2_hi = y1_hi;
        y2_lo = y1_lo;
        L_Extract(acc, y1_hi, y1_lo);
    }
}

// Windowed autocorrelations r[0..12], normalised so that r[0] is at least
// 2^30; the normalising shift less the compensation for a loud signal.
int autocorrelation(VadScratch& scratch)
{
    int16_t* y = scratch.windowed;
    for (int i = 0; i < kAnalysisWindow; ++i)
        y[i] = mult_r(scratch.buffer[i], kLpcWindow[i]);
    int scaled = 0;
    int64_t sum;
    for (;;)
    {
        sum = 1;
        for (int i = 0; i < kAnalysisWindow; ++i)
            sum += 2 * int64_t{y[i]} * y[i];
        if (sum <= kMax32)
            break;
        // Too loud for 32 bits: a quarter of the amplitude, and again.
        for (int i = 0; i < kAnalysisWindow; ++i)
            y[i] = static_cast<int16_t>(y[i] >> 2);
        ++scaled;
    }
    const int norm = norm_l(static_cast<int32_t>(sum));
    scratch.correlation[0] = static_cast<int32_t>(sum) << norm;
    for (int k = 1; k < kVadCorrelations; ++k)
    {
        int64_t acc = 0;
        for (int i = k; i < kAnalysisWindow; ++i)
            acc += 2 * int64_t{y[i]} * y[i - k];
        // |r[k]| <= r[0], so the normalised value fits.
        scratch.correlation[k] = static_cast<int32_t>(acc << norm);
    }
    for (int k = 1; k < kVadCorrelations; ++k)
        scratch.correlation[k] =
            static_cast<int32_t>((int64_t{scratch.correlation[k]} * kLagWindow[k]) >> 15);
    return norm - 4 * scaled;
}

// The Chebyshev form of one LSP polynomial at x (Q15), in Q15.
int64_t chebyshev(int16_t x, const int64_t f[6])
{
    int64_t b2 = 1 << 15;
    int64_t b1 = 2 * int64_t{x} + f[1];
    for (int k = 2; k <= 4; ++k)
    {
        const int64_t b0 = ((2 * int64_t{x} * b1) >> 15) - b2 + f[k];
        b2 = b1;
        b1 = b0;
    }
    return ((int64_t{x} * b1) >> 15) - b2 + f[5] / 2;
}

// LSPs (Q15, cosine domain) of a Q12 LPC filter by searching the grid for
// sign changes; false when fewer than ten roots were found.
bool lpc_to_lsp(const int16_t a[kLpcOrder + 1], int16_t lsp[kLpcOrder], AecDiagnostics* diagnostics)
{
    int64_t f1[6];
    int64_t f2[6];
    f1[0] = 4096;
    f2[0] = 4096;
    for (int i = 0; i < 5; ++i)
    {
        f1[i + 1] = int64_t{a[i + 1]} + a[kLpcOrder - i] - f1[i];
        f2[i + 1] = int64_t{a[i + 1]} - a[kLpcOrder - i] + f2[i];
    }
    for (int i = 1; i < 6; ++i)
    {
        f1[i] <<= 3;
        f2[i] <<= 3;
    }
    const int64_t* f = f1;
    int found = 0;
    int16_t x_low = kLspGrid[0];
    int64_t y_low = chebyshev(x_low, f);
    for (int j = 1; j <= kGridPoints && found < kLpcOrder; ++j)
    {
        int16_t x_high = kLspGrid[j];
        int64_t y_high = chebyshev(x_high, f);
        if ((y_low < 0) == (y_high < 0))
        {
            x_low = x_high;
            y_low = y_high;
            continue;
        }
        // Two bisections, then linear interpolation.
        for (int step = 0; step < 2; ++step)
        {
            const int16_t x_mid = static_cast<int16_t>((int32_t{x_low} + x_high) >> 1);
            const int64_t y_mid = chebyshev(x_mid, f);
            if ((y_low < 0) == (y_mid < 0))
            {
                x_low = x_mid;
                y_low = y_mid;
            }
            else
            {
                x_high = x_mid;
                y_high = y_mid;
            }
        }
        int16_t root;
        const int64_t span = y_low - y_high;
        if (span == 0)
        {
            if (diagnostics)
                diagnostics->DivisionError("Div Error AEC VAD \n");
            root = static_cast<int16_t>((int32_t{x_low} + x_high) >> 1);
        }
        else
            root = static_cast<int16_t>(x_low - ((int64_t{x_low} - x_high) * y_low) / span);
        lsp[found++] = root;
        f = (f == f1) ? f2 : f1;
        x_low = root;
        y_low = chebyshev(x_low, f);
    }
    return found == kLpcOrder;
}

// Normalised line spectral frequencies (0 to 0.5 in Q15) of LSPs in the
// cosine domain, by interpolation between the grid's points.
void lsp_to_lsf(const int16_t lsp[kLpcOrder], int16_t lsf[kLpcOrder])
{
    int j = 0;
    for (int i = 0; i < kLpcOrder; ++i)
    {
        const int16_t q = lsp[i];
        if (q >= kLspGrid[0])
        {
            lsf[i] = 0;
            continue;
        }
        while (j < kGridPoints - 1 && kLspGrid[j + 1] > q)
            ++j;
        while (j > 0 && kLspGrid[j] < q)
            --j;
        const int32_t span = int32_t{kLspGrid[j]} - kLspGrid[j + 1];
        const int32_t into = std::clamp<int32_t>(int32_t{kLspGrid[j]} - q, 0, span);
        // (j + into / span) / 100 of a turn.
        const int64_t turn = (int64_t{j} * span + into) * 32768 / (int64_t{span} * 100);
        lsf[i] = static_cast<int16_t>(std::min<int64_t>(turn, 16384));
    }
}

// 10 log10(value / 240) / 10 in Q11 for a value given as mantissa and
// normalising shift (value = mantissa / 2^(shift + 1)).
int16_t energy_of(int32_t mantissa, int shift)
{
    if (mantissa <= 0)
        return kMin16;
    int16_t exponent;
    int16_t fraction;
    Vad::Log2(mantissa, exponent, fraction);
    const int64_t log2_q15 = (int64_t{exponent} - shift - 1) * 32768 + fraction;
    const int64_t log10_q11 = (log2_q15 * kLog10Of2) >> 19;
    return saturate(static_cast<int32_t>(std::clamp<int64_t>(log10_q11 - kLog10Of240, kMin16, kMax16)));
}

// Constant of a boundary in the scale of its operand, rounded.
constexpr int64_t scaled(double value, double scale)
{
    const double product = value * scale;
    return static_cast<int64_t>(product < 0 ? product - 0.5 : product + 0.5);
}

// The Annex B initial decision: fourteen linear boundaries in the space of
// the differences between the frame's features and the noise means.
// dSE, dSLE in energy units, dSZC and SD in Q15 (SD of normalised LSFs).
int16_t make_decision(int32_t dSLE, int32_t dSE, int32_t SD, int32_t dSZC)
{
    // With energies E = 204.8 x dB and Q15 rates, each boundary of the
    // recommendation's floating-point form a x u + b becomes
    // (A x u + B) / 2^16 with A, B scaled to the operands.
    constexpr double kE = 204.8;
    constexpr double kQ = 32768.0;
    const int64_t sd = int64_t{SD} << 16;
    const int64_t se = int64_t{dSE} << 16;
    const int64_t sle = int64_t{dSLE} << 16;
    if (sd > scaled(1.75e-3, 65536) * dSZC + scaled(0.00085 * kQ, 65536))
        return kVoice;
    if (sd > scaled(-4.545455e-3, 65536) * dSZC + scaled(0.001159091 * kQ, 65536))
        return kVoice;
    if (se < scaled(-25.0 * kE / kQ, 65536) * dSZC + scaled(-5.0 * kE, 65536))
        return kVoice;
    if (se < scaled(20.0 * kE / kQ, 65536) * dSZC + scaled(-6.0 * kE, 65536))
        return kVoice;
    if (se < scaled(-4.7 * kE, 65536))
        return kVoice;
    if (se < scaled(8800.0 * kE / kQ, 65536) * SD + scaled(-12.2 * kE, 65536))
        return kVoice;
    if (sd > scaled(0.0009 * kQ, 65536))
        return kVoice;
    if (sle < scaled(25.0 * kE / kQ, 65536) * dSZC + scaled(-7.0 * kE, 65536))
        return kVoice;
    if (sle < scaled(-29.09091 * kE / kQ, 65536) * dSZC + scaled(-4.8182 * kE, 65536))
        return kVoice;
    if (sle < scaled(-5.3 * kE, 65536))
        return kVoice;
    if (sle < scaled(14000.0 * kE / kQ, 65536) * SD + scaled(-15.5 * kE, 65536))
        return kVoice;
    if (sle > scaled(0.928571, 65536) * dSE + scaled(1.14285 * kE, 65536))
        return kVoice;
    if (sle < scaled(-1.5, 65536) * dSE + scaled(-9.0 * kE, 65536))
        return kVoice;
    if (sle < scaled(0.714285, 65536) * dSE + scaled(-2.1428571 * kE, 65536))
        return kVoice;
    return kNoise;
}

int16_t smooth(int16_t mean, int16_t coefficient, int16_t value, int16_t complement)
{
    return round16(L_mac(L_mult(mean, coefficient), value, complement));
}

// The Annex B detector on one frame's features.
int16_t annex_b(AnnexBState& s, int16_t frame_count, int16_t rc, const int16_t lsf[kLpcOrder],
                int16_t energy, int16_t energy_low, int16_t zc)
{
    // Long-term minimum of the energy, over 16 runs of 8 frames.
    if (frame_count < 129)
    {
        if (energy < s.minimum)
        {
            s.minimum = energy;
            s.previousMinimum = energy;
        }
        if ((frame_count & 7) == 0)
        {
            s.minimumBuffer[(frame_count >> 3) - 1] = s.minimum;
            s.minimum = kMax16;
        }
    }
    if ((frame_count & 7) == 0)
        s.previousMinimum = *std::min_element(s.minimumBuffer, s.minimumBuffer + 16);
    if (frame_count >= 129)
    {
        if ((frame_count & 7) == 1)
        {
            s.minimum = s.previousMinimum;
            s.nextMinimum = kMax16;
        }
        s.minimum = std::min(s.minimum, energy);
        s.nextMinimum = std::min(s.nextMinimum, energy);
        if ((frame_count & 7) == 0)
        {
            std::memmove(s.minimumBuffer, s.minimumBuffer + 1, 15 * sizeof(int16_t));
            s.minimumBuffer[15] = s.nextMinimum;
            s.previousMinimum = *std::min_element(s.minimumBuffer, s.minimumBuffer + 16);
        }
    }

    int16_t decision = kVoice;
    if (frame_count <= kInitFrames)
    {
        if (energy < kQuietEnergy)
        {
            decision = kNoise;
            ++s.lessCount;
        }
        else
        {
            // Running means over the frames loud enough to count.
            const int32_t n = frame_count - s.lessCount;
            if (n > 0)
            {
                s.meanEnergy = saturate((int32_t{s.meanEnergy} * (n - 1) + energy) / n);
                s.meanSZC = saturate((int32_t{s.meanSZC} * (n - 1) + zc) / n);
                for (int i = 0; i < kLpcOrder; ++i)
                    s.meanLsf[i] = saturate((int32_t{s.meanLsf[i]} * (n - 1) + lsf[i]) / n);
            }
        }
    }
    if (frame_count >= kInitFrames)
    {
        if (frame_count == kInitFrames)
        {
            s.meanSE = sub(s.meanEnergy, kTenDb);
            s.meanSLE = sub(s.meanEnergy, kTwelveDb);
        }
        const int32_t dSE = int32_t{s.meanSE} - energy;
        const int32_t dSLE = int32_t{s.meanSLE} - energy_low;
        const int32_t dSZC = int32_t{s.meanSZC} - zc;
        int32_t SD = 0;
        for (int i = 0; i < kLpcOrder; ++i)
        {
            const int32_t d = int32_t{lsf[i]} - s.meanLsf[i];
            SD += (d * d) >> 15;
        }
        decision = energy < kQuietEnergy ? kNoise : make_decision(dSLE, dSE, SD, dSZC);

        bool held = false;
        // A sudden rise above the noise keeps a voiced frame voiced.
        if (s.previousDecision == kVoice && decision == kNoise && dSE + kTwoDb < 0 && energy > kQuietEnergy)
        {
            decision = kVoice;
            held = true;
        }
        if (s.flag == 1)
        {
            if (s.secondPreviousDecision == kVoice && s.previousDecision == kVoice && decision == kNoise &&
                std::abs(int32_t{s.previousEnergy} - energy) <= kThreeDb)
            {
                ++s.countExt;
                decision = kVoice;
                held = true;
                if (s.countExt > 4)
                {
                    s.countExt = 0;
                    s.flag = 0;
                }
            }
        }
        else
            s.flag = 1;

        if (decision == kNoise)
            ++s.countSil;
        if (decision == kVoice && s.countSil > 10 && int32_t{energy} - s.previousEnergy <= kThreeDb)
        {
            decision = kNoise;
            s.countSil = 0;
        }
        if (decision == kVoice)
            s.countSil = 0;
        if (int32_t{energy} - kThreeDb < s.meanSE && frame_count > 128 && !held && rc < 19661)
            decision = kNoise;

        // The noise means follow frames that look like noise.
        if (int32_t{energy} - kThreeDb < s.meanSE && rc < 24576 && SD < 83)
        {
            s.countUpdate = add(s.countUpdate, 1);
            int16_t coef, c_coef, coef_zc, c_coef_zc, coef_sd, c_coef_sd;
            if (s.countUpdate < 20)
            {
                coef = 24576, c_coef = 8192, coef_zc = 26214, c_coef_zc = 6554, coef_sd = 19661, c_coef_sd = 13017;
            }
            else if (s.countUpdate < 30)
            {
                coef = 31130, c_coef = 1638, coef_zc = 30147, c_coef_zc = 2621, coef_sd = 21299, c_coef_sd = 11469;
            }
            else if (s.countUpdate < 40)
            {
                coef = 31785, c_coef = 983, coef_zc = 30802, c_coef_zc = 1966, coef_sd = 22938, c_coef_sd = 9830;
            }
            else if (s.countUpdate < 50)
            {
                coef = 32440, c_coef = 328, coef_zc = 31457, c_coef_zc = 1311, coef_sd = 24576, c_coef_sd = 8192;
            }
            else if (s.countUpdate < 60)
            {
                coef = 32604, c_coef = 164, coef_zc = 32440, c_coef_zc = 328, coef_sd = 24576, c_coef_sd = 8192;
            }
            else
            {
                coef = 32604, c_coef = 164, coef_zc = 32702, c_coef_zc = 66, coef_sd = 24576, c_coef_sd = 8192;
            }
            s.meanSE = smooth(s.meanSE, coef, energy, c_coef);
            s.meanSLE = smooth(s.meanSLE, coef, energy_low, c_coef);
            s.meanSZC = smooth(s.meanSZC, coef_zc, zc, c_coef_zc);
            for (int i = 0; i < kLpcOrder; ++i)
                s.meanLsf[i] = smooth(s.meanLsf[i], coef_sd, lsf[i], c_coef_sd);
        }
        if (frame_count > 128 &&
            ((s.meanSE < s.minimum && SD < 83) || int32_t{s.meanSE} - s.minimum > kTenDb))
        {
            s.meanSE = s.minimum;
            s.countUpdate = 0;
        }
    }
    s.previousEnergy = energy;
    return decision;
}

} // namespace vad_parts

using namespace vad_parts;

namespace Vad
{

void Log2(int32_t value, int16_t& exponent, int16_t& fraction)
{
    if (value <= 0)
    {
        exponent = 0;
        fraction = 0;
        return;
    }
    const int norm = norm_l(value);
    const uint32_t x = static_cast<uint32_t>(value) << norm;
    exponent = static_cast<int16_t>(30 - norm);
    const int index = static_cast<int>((x >> 25) & 31);          // bits 29..25
    const int32_t between = static_cast<int32_t>((x >> 10) & 0x7FFF);   // next 15 bits
    const int32_t step = int32_t{kTabLog[index + 1]} - kTabLog[index];
    fraction = static_cast<int16_t>(((int32_t{kTabLog[index]} << 15) + step * between) >> 15);
}

bool Levinson(const int32_t r[kLpcOrder + 1], int16_t a_out[kLpcOrder + 1], int16_t rc_out[kLpcOrder])
{
    // Coefficients in Q24, the prediction error in the autocorrelations'
    // own scale.
    int64_t a[kLpcOrder + 1] = {int64_t{1} << 24};
    int64_t next[kLpcOrder + 1];
    int16_t rc[kLpcOrder];
    int64_t error = r[0];
    if (error <= 0)
        return false;
    for (int i = 1; i <= kLpcOrder; ++i)
    {
        __int128 acc = 0;
        for (int j = 0; j < i; ++j)
            acc += static_cast<__int128>(a[j]) * r[i - j];
        const int64_t k = static_cast<int64_t>(-acc / error);   // Q24
        // |k| of 0.9995 or more: the filter would be (almost) unstable.
        if (k >= 16769000 || k <= -16769000)
            return false;
        rc[i - 1] = static_cast<int16_t>(k >> 9);
        next[0] = a[0];
        for (int j = 1; j < i; ++j)
            next[j] = a[j] + ((k * a[i - j]) >> 24);
        next[i] = k;
        for (int j = 0; j <= i; ++j)
            a[j] = next[j];
        error -= static_cast<int64_t>((static_cast<__int128>(error) * k * k) >> 48);
        if (error <= 0)
            return false;
    }
    for (int i = 0; i <= kLpcOrder; ++i)
        a_out[i] = saturate(static_cast<int32_t>(std::clamp<int64_t>((a[i] + (1 << 11)) >> 12, kMin16, kMax16)));
    std::memcpy(rc_out, rc, sizeof rc);
    return true;
}

} // namespace Vad

void VadInit(VadState& state, VadScratch* scratch)
{
    static constexpr int16_t kInitialLsp[kLpcOrder] = {30000, 26000,  21000,  15000,  8000,
                                                       0,     -8000, -15000, -21000, -26000};
    std::memset(&state, 0, sizeof state);
    state.scratch = scratch;
    state.previousA[0] = 4096;
    std::memcpy(state.previousLsp, kInitialLsp, sizeof kInitialLsp);
    state.annexB.minimum = kMax16;
    state.annexB.previousMinimum = kMax16;
    state.annexB.nextMinimum = kMax16;
    for (int16_t& m : state.annexB.minimumBuffer)
        m = kMax16;
    state.annexB.flag = 1;
    state.annexB.previousDecision = kVoice;
    state.annexB.secondPreviousDecision = kVoice;
}

int VadBlock(VadState& state, const int16_t samples[kBlock], VadResult& result, AecDiagnostics* diagnostics)
{
    VadScratch& scratch = *state.scratch;
    state.frameCount = state.frameCount == kMax16 ? 256 : static_cast<int16_t>(state.frameCount + 1);

    std::memcpy(scratch.buffer, state.history, sizeof state.history);
    preprocess(state, samples, scratch.buffer + kVadHistory);
    const int shift = autocorrelation(scratch);
    const int32_t* r = scratch.correlation;

    int16_t a[kLpcOrder + 1];
    int16_t rc[kLpcOrder];
    if (!Vad::Levinson(r, a, rc))
    {
        std::memcpy(a, state.previousA, sizeof a);
        std::memcpy(rc, state.previousRc, sizeof rc);
    }
    std::memcpy(state.previousA, a, sizeof a);
    std::memcpy(state.previousRc, rc, sizeof rc);

    int16_t lsp[kLpcOrder];
    if (!lpc_to_lsp(a, lsp, diagnostics))
        std::memcpy(lsp, state.previousLsp, sizeof lsp);
    std::memcpy(state.previousLsp, lsp, sizeof lsp);
    int16_t lsf[kLpcOrder];
    lsp_to_lsf(lsp, lsf);

    // Features: full-band and low-band energy, zero crossings of the
    // block's pre-processed samples.
    const int16_t energy = energy_of(r[0], shift);
    int64_t low = int64_t{r[0]} * kLowBandCorrelation[0];
    for (int i = 1; i < kVadCorrelations; ++i)
        low += 2 * int64_t{r[i]} * kLowBandCorrelation[i];
    const int16_t energy_low = energy_of(static_cast<int32_t>(std::clamp<int64_t>(low >> 15, 0, kMax32)), shift);
    const int16_t* current = scratch.buffer + kVadHistory;
    int16_t zc = 0;
    for (int i = 0; i < kBlock; ++i)
    {
        const int16_t before = i == 0 ? scratch.buffer[kVadHistory - 1] : current[i - 1];
        if (int32_t{before} * current[i] < 0)
            zc = add(zc, 410);   // 1/80 in Q15
    }

    AnnexBState& s = state.annexB;
    int16_t decision = annex_b(s, state.frameCount, rc[1], lsf, energy, energy_low, zc);

    std::memcpy(state.history, scratch.buffer + kBlock, sizeof state.history);
    s.secondPreviousDecision = s.previousDecision;
    s.previousDecision = decision;

    if (decision == kNoise)
    {
        if (state.hangover < kHangoverBlocks)
            decision = kVoice;
        state.hangover = static_cast<int16_t>(std::min(state.hangover + 1, kHangoverBlocks));
    }
    else
        state.hangover = 0;

    result.decision = decision;
    result.rc2 = rc[1];
    if (decision == kNoise)
    {
        std::memcpy(result.a, a, sizeof a);
        std::memcpy(result.rc, rc, sizeof rc);
    }
    return decision;
}

} // namespace Aec
