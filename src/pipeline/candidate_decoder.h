// Takes one corner candidate from the search to a decoded symbol or a failure code.
#pragma once

#include <cstdint>

#include "core/decoder_context.h"

namespace varnix {

// Corrected-error count (0 or more) of the decoded symbol, or a negative failure code:
// -2 when a side-refinement stage failed or the orientation failed early (corner_count 0),
// otherwise the last negative matrix-decode result or -1.
int32_t DecodeCandidate(DM_Decoder *decoder);

// Extends the two finder legs beyond P0 and P2 while the ink continues; false when a leg is too
// short to probe.
bool ExtendFinderLegs(DM_Decoder *decoder);

// Largest clock-track error the candidate accepts for a fitted size (rows, cols; -1 for none)
// under scoring style `style` (0 or 1).
int32_t GridErrorLimit(int32_t rows, int32_t cols, int32_t style);

// Plausibility test of a decoded matrix: true rejects a reading of the fitted size with
// `corrections` corrections at clock-track error `error`.
bool IsImplausibleReading(int32_t rows, int32_t cols, float error, int32_t corrections, int32_t style);

// Result of DecodeCheckedMatrix for a reading that decoded but failed the plausibility test.
constexpr int32_t kRejectedReading = -1000000;

// Decodes the sampled module matrix, applies the plausibility test to a successful reading and
// reports the outcome to the best-attempt keeper: the corrected-error count, the negative
// matrix-decode result, or kRejectedReading. A rejected reading is not reported, so the call
// does not count as decoded.
int32_t DecodeCheckedMatrix(DM_Decoder *decoder);

// Parameters of one side-refinement stage.
struct RefineStage {
    float step;
    float band;
    float tolerance;
};

// Leg extent L of the working corners: over the legs P1P0 and P1P2, the larger of the absolute
// row and column differences.
float CandidateLegExtent(const PointF corners[4]);
// The step unit s = max(0.2, L / 864).
float CandidateStepUnit(float leg_extent);
// The five refinement stages for leg extent L and tolerance fraction t.
void CandidateStages(float leg_extent, float t, RefineStage stages[5]);

}  // namespace varnix
