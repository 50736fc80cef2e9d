#pragma once

// The constant tables of the G.729 front end (Annex A) and voice activity
// detector (Annex B) that the echo canceller's detector uses, with the
// power-of-two and logarithm tables of the recommendation's basic
// mathematics.

#include <cstdint>

namespace Aec
{

constexpr int kAnalysisWindow = 240;
constexpr int kLpcOrder = 10;
// Autocorrelations the detector forms: the LPC order plus two for the
// low-band energy.
constexpr int kVadCorrelations = kLpcOrder + 3;
constexpr int kGridPoints = 50;

// Hamming-cosine LPC analysis window, Q15.
extern const int16_t kLpcWindow[kAnalysisWindow];
// Lag window (60 Hz bandwidth expansion), Q15; entry 0 unused (1.0).
extern const int16_t kLagWindow[kVadCorrelations];
// Autocorrelation of the detector's low-band filter, Q15.
extern const int16_t kLowBandCorrelation[kVadCorrelations];
// cos(i pi / 50), Q15: where the Chebyshev polynomials are evaluated.
extern const int16_t kLspGrid[kGridPoints + 1];
// 2^(i/32) in Q14, i = 0..32 (the last entry held at 32767).
extern const int16_t kTabPow[33];
// log2(1 + i/32) in Q15, i = 0..32.
extern const int16_t kTabLog[33];

} // namespace Aec
