// Takes one corner candidate from the search to a decoded symbol or a failure.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"
#include "locate/blob_trace.h"
#include "locate/edge_probes.h"
#include "locate/grid_fit.h"

namespace varnix {

// What became of a candidate.
enum class CandidateOutcome {
    kDecoded,      // its module matrix decoded
    kCornersLost,  // a side-refinement stage failed, or the orientation failed early: corner_count 0
    kNotDecoded,   // no grid, sampling or matrix decode gave a reading
};

// The outcome of a candidate with the result its record reports (rs_errors): the corrected-error
// count (0 or more) of a decoded candidate; kCornersLostResult for lost corners; otherwise the
// last negative matrix-decode result, or kNoReadingResult.
struct CandidateResult {
    CandidateOutcome outcome;
    int32_t result;

    bool decoded() const { return outcome == CandidateOutcome::kDecoded; }
};

// The results a failed candidate reports.
constexpr int32_t kNoReadingResult = -1;
constexpr int32_t kCornersLostResult = -2;

// Takes the decoder's candidate (finder corners and ink set) through side refinement,
// orientation, grid fit, sampling and matrix decode, reporting each failure to the best-attempt
// keeper.
CandidateResult DecodeCandidate(DM_Decoder *decoder);

// Extends the two finder legs of the candidate beyond P0 and P2 while the ink continues; false
// when a leg is too short to probe.
bool ExtendFinderLegs(const GreyView &image, CandidateGeometry *candidate);

// The grid fit of the decoder's candidate (locate/grid_fit.h) with the test for a symbol stored
// already in this call between the corner push and the rest.
GridFit FitSymbolGrid(DM_Decoder *decoder);

// Erases the decoder's decoded candidate from its cell map and drops the remembered candidates
// lying there (locate/blob_trace.h).
RegionErasure EraseDecodedRegion(DM_Decoder *decoder);

// True when the candidate's outline, mapped into the caller's frame like stored corners,
// matches a record already stored in this call.
bool IsDuplicateSymbol(const DM_Decoder *decoder);

// Largest clock-track error the candidate accepts for a fitted size (rows, cols; -1 for none)
// under scoring style `style` (0 or 1).
int32_t GridErrorLimit(int32_t rows, int32_t cols, int32_t style);

// Plausibility test of a decoded matrix: true rejects a reading of the fitted size with
// `corrections` corrections at clock-track error `error`.
bool IsImplausibleReading(int32_t rows, int32_t cols, float error, int32_t corrections, int32_t style);

// How a checked matrix decode ended.
enum class CheckedOutcome {
    kDecoded,   // decoded and plausible: reported to the best-attempt keeper as decoded
    kFailed,    // the matrix decode failed: reported with its kind
    kRejected,  // decoded but failed the plausibility test: not reported, so the call does not
                // count as decoded
};

// A checked matrix decode: its outcome, and the corrected-error count (kDecoded), the negative
// matrix-decode result (kFailed) or kNoReadingResult (kRejected).
struct CheckedReading {
    CheckedOutcome outcome;
    int32_t result;
};

// Decodes the sampled module matrix, applies the plausibility test to a successful reading and
// reports the outcome to the best-attempt keeper.
CheckedReading DecodeCheckedMatrix(DM_Decoder *decoder);

// Leg extent L of the working corners: over the legs P1P0 and P1P2, the larger of the absolute
// row and column differences.
float CandidateLegExtent(const PointF corners[4]);
// The step unit s = max(0.2, L / 864).
float CandidateStepUnit(float leg_extent);
// The five refinement stages for leg extent L and tolerance fraction t.
void CandidateStages(float leg_extent, float t, RefineStage stages[5]);

}  // namespace varnix
