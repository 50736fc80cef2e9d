#pragma once

// Comfort noise of the echo canceller: an estimate of the near-end
// background (its level from the output blocks the output detector calls
// noise, its spectrum from their linear prediction) and blocks of noise
// synthesised to match it, with the G.729 Annex B Gaussian generator.
//
// Threads: none of its own; it belongs to one canceller.

#include <cstdint>

#include "AecVad.h"

namespace Aec
{

class AecComfortNoise
{
public:
    // Forgets the estimate and the synthesis memory; the generator's seed
    // runs on (it is set once, at construction).
    void Reset();

    // One output block the output detector called noise, with the
    // spectrum it delivered for it: N = 0.6 N + 0.4 x 2 x sum((o >> 2)^2),
    // level L = 0.2 N.
    void UpdateEstimate(const int16_t block[kBlock], const VadResult& spectrum);

    // One block of comfort noise at the estimated level and spectrum.
    // carry: the previous block was not comfort noise, so ten more
    // excitation samples first fill the synthesis memory.
    void Generate(bool carry, int16_t out[kBlock], AecDiagnostics* diagnostics);

    int32_t Estimate() const { return estimate_; }
    int32_t Level() const { return level_; }
    // Excitation samples the last Generate drew (80 or 90).
    int LastExcitationCount() const { return last_count_; }
    int16_t Seed() const { return seed_; }

private:
    int16_t gaussian();

    int16_t seed_ = 11111;
    int32_t estimate_ = 0;
    int32_t level_ = 0;
    int16_t memory_[kLpcOrder] = {};   // memory_[0] = y[-1]
    int16_t rc_[kLpcOrder] = {};
    int16_t a_[kLpcOrder + 1] = {4096};
    int last_count_ = 0;
};

} // namespace Aec
