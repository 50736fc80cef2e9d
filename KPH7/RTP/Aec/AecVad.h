#pragma once

// The echo canceller's voice activity detector: the G.729 Annex A linear
// prediction front end (pre-processing, windowed autocorrelation, lag
// window, Levinson-Durbin, LSP and LSF) and the Annex B decision, run on
// 10 ms blocks of 80 samples. The canceller runs one detector on its
// far-end reference and one on its own output.
//
// Threads: none of its own; a state belongs to the canceller that holds it.

#include <cstdint>

#include "Aec_Tables.h"

namespace Aec
{

constexpr int kBlock = 80;
constexpr int kVadHistory = 160;

class AecDiagnostics;

// Work memory one canceller's detectors share: nothing in it lives from
// one block to the next.
struct VadScratch
{
    int16_t buffer[kAnalysisWindow];
    int16_t windowed[kAnalysisWindow];
    int32_t correlation[kVadCorrelations];
};

// The Annex B detector's running characteristics of the background noise.
struct AnnexBState
{
    int16_t meanLsf[kLpcOrder];
    int16_t meanEnergy;        // full-band energy of the first frames
    int16_t meanSE;            // full-band noise energy
    int16_t meanSLE;           // low-band noise energy
    int16_t meanSZC;           // zero-crossing rate
    int16_t previousEnergy;
    int16_t countSil;
    int16_t countUpdate;
    int16_t countExt;
    int16_t lessCount;
    int16_t flag;
    int16_t minimum;
    int16_t previousMinimum;
    int16_t nextMinimum;
    int16_t minimumBuffer[16];
    int16_t previousDecision;
    int16_t secondPreviousDecision;
};

struct VadState
{
    VadScratch* scratch;
    // Pre-processing filter: the last two inputs, the last two outputs in
    // double precision (high, low).
    int16_t preprocess[6];
    int16_t history[kVadHistory];   // pre-processed, oldest first
    int16_t previousA[kLpcOrder + 1];
    int16_t previousRc[kLpcOrder];
    int16_t frameCount;
    int16_t previousLsp[kLpcOrder];
    AnnexBState annexB;
    int16_t hangover;
};

// What one block gave: the decision (1 voice, 0 noise), the second
// reflection coefficient (Q15), and for a final noise decision the block's
// LPC coefficients (Q12, a[0] = 4096) and reflection coefficients (Q15).
struct VadResult
{
    int decision = 1;
    int16_t rc2 = 0;
    int16_t a[kLpcOrder + 1] = {};
    int16_t rc[kLpcOrder] = {};
};

void VadInit(VadState& state, VadScratch* scratch);
// diagnostics: told of a division with an invalid input; may be null.
int VadBlock(VadState& state, const int16_t samples[kBlock], VadResult& result, AecDiagnostics* diagnostics);

// Parts of the front end, for the detector's tests.
namespace Vad
{
// log2 of a positive value as exponent and Q15 fraction (G.729 Log2).
void Log2(int32_t value, int16_t& exponent, int16_t& fraction);
// Levinson-Durbin of order 10 over normalised autocorrelations r[0..10];
// false (a and rc untouched) when a step is unstable.
bool Levinson(const int32_t r[kLpcOrder + 1], int16_t a[kLpcOrder + 1], int16_t rc[kLpcOrder]);
} // namespace Vad

} // namespace Aec
