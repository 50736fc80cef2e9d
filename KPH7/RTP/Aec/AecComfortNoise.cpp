#include "AecComfortNoise.h"

#include <algorithm>
#include <cstring>

#include "AecDiagnostics.h"
#include "Aec_BasicOps.h"

namespace Aec
{

void AecComfortNoise::Reset()
{
    estimate_ = 0;
    level_ = 0;
    std::memset(memory_, 0, sizeof memory_);
    std::memset(rc_, 0, sizeof rc_);
    std::memset(a_, 0, sizeof a_);
    a_[0] = 4096;
    last_count_ = 0;
}

void AecComfortNoise::UpdateEstimate(const int16_t block[kBlock], const VadResult& spectrum)
{
    int64_t sum = 0;
    for (int i = 0; i < kBlock; ++i)
    {
        const int32_t v = block[i] >> 2;
        sum += int64_t{v} * v;
    }
    const int64_t twice = std::min<int64_t>(2 * sum, kMax32);
    // 0x4CCD and 0x3333 are 0.6 and 0.4 in Q15.
    const int64_t estimate = ((int64_t{estimate_} * 0x4CCD) >> 15) + ((twice * 0x3333) >> 15);
    estimate_ = L_saturate(estimate);
    level_ = static_cast<int32_t>((int64_t{estimate_} * 0x199A) >> 15);
    std::memcpy(rc_, spectrum.rc, sizeof rc_);
    std::memcpy(a_, spectrum.a, sizeof a_);
}

int16_t AecComfortNoise::gaussian()
{
    // Twelve uniform draws summed: nearly Gaussian, 16-bit wrapping
    // arithmetic as in the recommendation.
    int32_t sum = 0;
    for (int i = 0; i < 12; ++i)
    {
        seed_ = static_cast<int16_t>(static_cast<uint16_t>(seed_ * 31821 + 13849));
        sum += seed_;
    }
    return static_cast<int16_t>(sum >> 7);
}

void AecComfortNoise::Generate(bool carry, int16_t out[kBlock], AecDiagnostics* diagnostics)
{
    const int count = carry ? kBlock + kLpcOrder : kBlock;
    last_count_ = count;
    int16_t excitation[kBlock + kLpcOrder];
    for (int i = 0; i < count; ++i)
        excitation[i] = gaussian();

    // Gain: the excitation's mean power brought to the level the
    // synthesis filter needs to give L, i.e. sqrt(K x L / (4 x mean)) with
    // K the filter's prediction gain, prod(1 - k^2).
    int64_t energy = 0;
    for (int i = 0; i < kBlock; ++i)
        energy = std::min<int64_t>(energy + 2 * int64_t{excitation[i]} * excitation[i], kMax32);
    const int64_t mean = ((energy >> 4) * 0x199A) >> 15;   // energy / 160
    int64_t k_q30 = int64_t{1} << 30;
    for (int i = 0; i < kLpcOrder; ++i)
        k_q30 = (k_q30 * ((int64_t{1} << 30) - int64_t{rc_[i]} * rc_[i])) >> 30;
    int64_t gain_mantissa = 0;
    int gain_shift = 0;
    if (mean <= 0)
    {
        if (diagnostics)
            diagnostics->DivisionError(" Div error in AEC CNG \n ");
    }
    else
    {
        // V = K x L / (4 mean) in Q32, normalised to 29-30 bits with an even
        // exponent so that its square root is half the exponent.
        int64_t v = (k_q30 * level_) / mean;
        if (v > 0)
        {
            int exponent = 0;
            while (v >= (int64_t{1} << 30))
            {
                v >>= 2;
                exponent += 2;
            }
            while (v < (int64_t{1} << 28))
            {
                v <<= 2;
                exponent -= 2;
            }
            int64_t root = 0;
            for (int64_t bit = 0x4000; bit >= 2; bit >>= 1)
                if ((root + bit) * (root + bit) <= v)
                    root += bit;
            gain_mantissa = root;               // sqrt(V) = root x 2^(exponent/2), Q16
            gain_shift = exponent / 2 - 16;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        const int64_t scaled = int64_t{excitation[i]} * gain_mantissa;
        const int64_t shifted = gain_shift >= 0 ? scaled << gain_shift : scaled >> -gain_shift;
        excitation[i] = saturate(static_cast<int32_t>(std::clamp<int64_t>(shifted, kMin16, kMax16)));
    }

    int start = 0;
    if (carry)
    {
        for (int i = 0; i < kLpcOrder; ++i)
            memory_[i] = excitation[kLpcOrder - 1 - i];
        start = kLpcOrder;
    }
    // LPC synthesis 1/A(z), coefficients Q12.
    for (int k = 0; k < kBlock; ++k)
    {
        int64_t acc = int64_t{excitation[start + k]} * a_[0];
        for (int i = 1; i <= kLpcOrder; ++i)
            acc -= int64_t{a_[i]} * memory_[i - 1];
        int16_t y;
        if (acc > (int64_t{1} << 27))
            y = kMax16;
        else if (acc < -(int64_t{1} << 27))
            y = kMin16;
        else
            y = saturate(static_cast<int32_t>((acc + 2048) >> 12));
        std::memmove(memory_ + 1, memory_, (kLpcOrder - 1) * sizeof(int16_t));
        memory_[0] = y;
        out[k] = y;
    }
}

} // namespace Aec
