#include "pipeline/candidate_decoder.h"

#include <cmath>
#include <cstdlib>

#include "codec/matrix_decode.h"
#include "pipeline/best_attempt.h"
#include "core/corner_mapping.h"
#include "core/numeric.h"
#include "locate/module_sampling.h"
#include "locate/orientation.h"
#include "pipeline/candidate_inputs.h"

namespace varnix {

int32_t GridErrorLimit(int32_t rows, int32_t cols, int32_t style) {
    int32_t base = rows == 10 ? 4 : 6;
    int64_t area = static_cast<int64_t>(rows) * cols;
    int32_t limit = 6 * (base - style);
    if (area == 256) limit -= 1;
    if (area == 144) limit -= 4;
    if (rows == 14) limit -= 3;
    return limit;
}

bool IsImplausibleReading(int32_t rows, int32_t cols, float error, int32_t corrections, int32_t style) {
    int64_t area = static_cast<int64_t>(rows) * cols;
    if (rows == 10 && error > static_cast<float>(2 * (7 - style)) && corrections > 1) return true;
    if (area == 144 && error > static_cast<float>(28 - 8 * style) && corrections > 2) return true;
    return false;
}

float CandidateStepUnit(float leg_extent) {
    float s = leg_extent / 864.0f;
    return s > 0.2f ? s : 0.2f;
}

void CandidateStages(float leg_extent, float t, RefineStage stages[5]) {
    float s = CandidateStepUnit(leg_extent);
    float wide = 1.1f * t;
    stages[0] = {1.5f, leg_extent / 8.0f, wide};
    stages[1] = {8.0f * s, leg_extent / 4.0f, wide};
    stages[2] = {5.0f * s, 20.0f, wide};
    stages[3] = {3.0f * s, 10.0f, wide};
    stages[4] = {s, 0.7f, t};
}

float CandidateLegExtent(const PointF corners[4]) {
    float best = 0.0f;
    for (int k = 0; k <= 2; k += 2) {
        float dr = std::fabs(corners[k].row - corners[1].row);
        float dc = std::fabs(corners[k].col - corners[1].col);
        float leg = dr > dc ? dr : dc;
        if (leg > best) best = leg;
    }
    return best;
}

bool ExtendFinderLegs(const GreyView &image, CandidateGeometry *candidate) {
    PointF *p = candidate->finder_corners;
    for (int end = 0; end <= 2; end += 2) {
        int other = 2 - end;
        int64_t cr = TruncToInt(p[1].row);
        int64_t cc = TruncToInt(p[1].col);
        int64_t er = TruncToInt(p[end].row);
        int64_t ec = TruncToInt(p[end].col);
        int64_t dr = er - cr;
        int64_t dc = ec - cc;
        int64_t m = std::llabs(dr) > std::llabs(dc) ? std::llabs(dr) : std::llabs(dc);
        int64_t ir = TruncToInt(p[other].row) - cr;
        int64_t ic = TruncToInt(p[other].col) - cc;
        int64_t m2 = std::llabs(ir) > std::llabs(ic) ? std::llabs(ir) : std::llabs(ic);
        if (m2 < 5) return false;
        // A leg of fewer than 4 pixels takes no step (and must not divide by its length).
        if (m < 4) continue;
        int64_t k = 0;
        for (int64_t j = 1; j < m / 4; ++j) {
            int64_t pr = er + (j * dr) / m;
            int64_t pc = ec + (j * dc) / m;
            int64_t qr = pr + (5 * ir) / m2;
            int64_t qc = pc + (5 * ic) / m2;
            if (pr < 1 || pr > image.rows - 2 || pc < 1 || pc > image.cols - 2) break;
            if (qr < 1 || qr > image.rows - 2 || qc < 1 || qc > image.cols - 2) break;
            bool inked = false;
            for (int64_t s = 0; s <= 4 && !inked; ++s) {
                int64_t rr = pr + (s * ir) / m2;
                int64_t rc = pc + (s * ic) / m2;
                inked = image.At(static_cast<int32_t>(rr), static_cast<int32_t>(rc)) == candidate->ink;
            }
            if (!inked) break;
            k = j;
        }
        p[end].row += static_cast<float>((k * dr) / m);
        p[end].col += static_cast<float>((k * dc) / m);
    }
    return true;
}

namespace {

// The best-attempt kind of a matrix decode's outcome.
BestAttemptKind AttemptKindOf(MatrixOutcome outcome) {
    switch (outcome) {
        case MatrixOutcome::kDecoded:
            return kAttemptNone;
        case MatrixOutcome::kRejected12x12:
            return kAttemptGeometry;
        case MatrixOutcome::kNoValidSize:
            return kAttemptGridError;
        case MatrixOutcome::kCorrectionFailed:
            break;
    }
    return kAttemptDecodeFailure;
}

}  // namespace

CheckedReading DecodeCheckedMatrix(DM_Decoder *decoder) {
    // Without corners there is nothing to decode, and nothing to report.
    if (decoder->candidate.corner_count == 0) return CheckedReading{CheckedOutcome::kFailed, kNoReadingResult};
    const MatrixReading reading =
        DecodeModuleMatrix(decoder->matrix, decoder->codec, decoder->call.active_opt_mode.reading_mode);
    // The matrix follows the codec's last reading: the best attempt and the grading read its
    // greys and size in that orientation.
    if (reading.ended_transposed) TransposeSymbolMatrix(&decoder->matrix);
    decoder->matrix.transposed = reading.mirrored ? 1 : 0;
    if (reading.result < 0) {
        RecordBestAttempt(decoder, AttemptKindOf(reading.outcome));
        return CheckedReading{CheckedOutcome::kFailed, reading.result};
    }
    // A reading that fails the plausibility test is not reported: the call does not count as
    // decoded.
    if (IsImplausibleReading(decoder->candidate.fitted_rows, decoder->candidate.fitted_cols,
                             decoder->candidate.pattern_error, reading.result, decoder->candidate.scoring_style)) {
        return CheckedReading{CheckedOutcome::kRejected, kNoReadingResult};
    }
    RecordBestAttempt(decoder, kAttemptNone);
    return CheckedReading{CheckedOutcome::kDecoded, reading.result};
}

RegionErasure EraseDecodedRegion(DM_Decoder *decoder) {
    return EraseCandidateRegion(decoder->candidate, decoder->image.image_rows / 3, decoder->image.image_cols / 3,
                                &decoder->cells, &decoder->retry.remembered);
}

bool IsDuplicateSymbol(const DM_Decoder *decoder) {
    const PointF *q = decoder->candidate.outline;
    const bool half = decoder->state.half_res_pass != 0;
    const int32_t shift = FrameShift(decoder);
    const DM_OptMode &opt = decoder->call.active_opt_mode;
    // Side lengths and corners both in the caller's frame: half resolution and the halving
    // of effort 1 scale them alike.
    const float scale = (half ? 2.0f : 1.0f) * (opt.effort == 1 ? 2.0f : 1.0f);
    int64_t side_sum = 0;
    for (int k = 0; k < 4; ++k) {
        const PointF v = Sub(q[k], q[(k + 1) % 4]);
        const int64_t a = TruncToInt(scale * v.row);
        const int64_t b = TruncToInt(scale * v.col);
        side_sum += a * a + b * b;
    }
    PointF mapped[4];
    for (int k = 0; k < 4; ++k) {
        mapped[k] = MapCornerToCaller(q[k], half, decoder->dot.shift, shift, opt.effort);
    }
    if (decoder->call.active_results == nullptr) return false;
    for (int32_t i = 0; i < decoder->state.stored_count; ++i) {
        const DM_Info &rec = decoder->call.active_results[i];
        if (i == 0 && rec.rs_errors < 0) continue;
        int64_t dist = 0;
        for (int k = 0; k < 4; ++k) {
            const int64_t a = TruncToInt64(static_cast<double>(mapped[k].row) - rec.corners[k].row);
            const int64_t b = TruncToInt64(static_cast<double>(mapped[k].col) - rec.corners[k].col);
            // Corners beyond any image would square past int64; they are far apart anyway.
            if (a > 2000000000 || a < -2000000000 || b > 2000000000 || b < -2000000000) {
                dist = INT64_MAX;
                break;
            }
            dist += a * a + b * b;
        }
        if (dist < side_sum / 64) return true;
    }
    return false;
}

GridFit FitSymbolGrid(DM_Decoder *decoder) {
    const GridFitInput in = GridFitInputOf(decoder);
    OutlineSides sides;
    if (!PushGridOutline(in, &decoder->candidate, &sides)) return GridFit::kNoGrid;
    if (IsDuplicateSymbol(decoder)) return GridFit::kDuplicate;
    return FitGridToOutline(in, sides, &decoder->candidate);
}

namespace {

// Outcome of a candidate whose finder pattern cannot be oriented: a geometry failure (the
// corners dropped) while no better attempt is held, otherwise the result reached so far.
CandidateResult OrientationFailed(DM_Decoder *decoder, int32_t result) {
    int32_t kind = decoder->best_attempt.attempt_kind;
    if (kind == kAttemptInitial || kind == kAttemptGeometry) {
        decoder->candidate.corner_count = 0;
        RecordBestAttempt(decoder, kAttemptGeometry);
        return CandidateResult{CandidateOutcome::kCornersLost, kCornersLostResult};
    }
    return CandidateResult{CandidateOutcome::kNotDecoded, result};
}

// Step of the last stage of a later refit (with small modules a candidate is refitted twice);
// a later refit also skips the two middle stages.
constexpr float kLaterRefitStep = 4.0f;

// The stage of the first outline that runs again while its pushes run out of its band short of
// the edge: the last one that must find the sides, with a band of 10 pixels.
constexpr int kReachStage = 3;

// The first four refinement stages must each find the sides; the fifth only polishes them.
bool RefineFirstOutline(const SideProbe &probe, float leg, float t, CandidateGeometry *candidate) {
    RefineStage stages[5];
    CandidateStages(leg, t, stages);
    for (int i = 0; i < 5; ++i) {
        uint32_t out_of_reach = 0;
        const int32_t score =
            RefinePolygonSides(probe, stages[i], 0, candidate->finder_corners, candidate->corner_count, &out_of_reach);
        if (i == kReachStage && score >= 1)
            RepeatStageOutOfReach(probe, stages[i], out_of_reach, candidate->finder_corners, candidate->corner_count);
        if (i < 4 && score < 1) return false;
    }
    return true;
}

// Outcome of sampling the fitted grid in its variants, each followed by the matrix decode.
struct VariantsOutcome {
    int32_t decoded;        // corrected-error count of a decoded variant, or -1
    int32_t result;         // the result the candidate reports when nothing decodes
    bool second_style_due;  // the last variant reached the edge-profile sampling: try the
                            // second scoring style
};

// Samples the fitted grid in `variant` and decodes it; a sampling that fails is reported as a
// geometry failure and ends as kFailed with no result of its own (`sampled` false).
CheckedReading SampleAndDecode(DM_Decoder *decoder, int32_t variant, bool *sampled) {
    *sampled = SampleModuleGrid(SamplingInputOf(decoder), variant, &decoder->candidate, &decoder->sampling,
                                &decoder->matrix);
    if (!*sampled) return CheckedReading{CheckedOutcome::kFailed, kNoReadingResult};
    return DecodeCheckedMatrix(decoder);
}

VariantsOutcome DecodeSampledVariants(DM_Decoder *decoder, int32_t variants, int32_t effort, int32_t result) {
    VariantsOutcome out{-1, result, false};
    // Every variant starts from the fitted outline: the edge-profile correction of a variant-2
    // sampling moves corners onto the edges it finds, and a later variant-2 sampling starting
    // from the moved corners would move them again, walking a corner along its side.
    PointF fitted[4];
    for (int k = 0; k < 4; ++k) fitted[k] = decoder->candidate.outline[k];
    for (int32_t j = 0; j < variants; ++j) {
        out.second_style_due = false;
        for (int k = 0; k < 4; ++k) decoder->candidate.outline[k] = fitted[k];
        bool sampled = false;
        CheckedReading r = SampleAndDecode(decoder, j, &sampled);
        if (!sampled) {
            RecordBestAttempt(decoder, kAttemptGeometry);
            continue;
        }
        if (r.outcome == CheckedOutcome::kDecoded) {
            out.decoded = r.result;
            return out;
        }
        out.result = r.result;
        if (r.outcome == CheckedOutcome::kRejected || effort < 5) continue;
        r = SampleAndDecode(decoder, 2, &sampled);
        if (!sampled) {
            out.second_style_due = true;
            continue;
        }
        if (r.outcome == CheckedOutcome::kDecoded) {
            out.decoded = r.result;
            return out;
        }
        out.result = r.result;
        if (r.outcome == CheckedOutcome::kRejected) continue;
        out.second_style_due = true;
    }
    return out;
}

// Refits the outline from the extended finder legs. False when a stage loses the sides or the
// outline hardly moved while the grid was poor; the working corners are then put back.
bool RefitOutline(DM_Decoder *decoder, float leg, float t, float step_unit, bool later_refit) {
    CandidateGeometry &c = decoder->candidate;
    PointF saved[4];
    for (int k = 0; k < 4; ++k) saved[k] = c.finder_corners[k];
    const int32_t saved_count = c.corner_count;
    ExtendFinderLegs(WorkingView(decoder->image), &c);
    PointF *p = c.finder_corners;
    p[3].row = p[0].row + p[2].row - p[1].row;
    p[3].col = p[0].col + p[2].col - p[1].col;
    const SideProbe probe = SideProbeOfCandidate(decoder);
    RefineSidesAtFourthCorner(probe, p);
    const float step = later_refit ? kLaterRefitStep : step_unit;
    auto refine = [&](float stage_step, float band, float tolerance, int32_t first_side) {
        return RefinePolygonSides(probe, RefineStage{stage_step, band, tolerance}, first_side, p, c.corner_count);
    };
    bool failed = refine(0.6f, leg / 8.0f, 1.1f * t, 0) < 1;
    if (!failed && step < kLaterRefitStep) {
        failed = refine(6.0f * step, leg / 4.0f, 1.1f * t, 2) < 1;
        if (!failed) failed = refine(3.0f * step, 10.0f, 1.1f * t, 2) <= 0;
    }
    if (!failed) {
        refine(step, 0.7f, t, 0);
        float moved = 0.0f;
        for (int k = 0; k < 4; ++k) {
            float dr = p[k].row - saved[k].row;
            float dc = p[k].col - saved[k].col;
            moved += dr * dr + dc * dc;
        }
        failed = moved <= 8.0f && c.pattern_error > static_cast<float>(41 - 6 * c.scoring_style);
    }
    if (failed) {
        for (int k = 0; k < 4; ++k) c.finder_corners[k] = saved[k];
        c.corner_count = saved_count;
    }
    return !failed;
}

bool OrientCandidate(DM_Decoder *decoder) {
    return OrientFinderPattern(ProbeImageOf(decoder), CandidateOptionsOf(decoder), &decoder->candidate);
}

// The grid fit of the candidate, sampled and decoded when its clock-track error allows: a
// decoded corrected-error count, or -1 with *result and *second_style_due updated.
int32_t FitAndDecode(DM_Decoder *decoder, int32_t variants, int32_t *result, bool *second_style_due) {
    CandidateGeometry &c = decoder->candidate;
    if (FitSymbolGrid(decoder) == GridFit::kDuplicate) c.pattern_error = kDuplicateSymbolError;
    if (c.pattern_error >= static_cast<float>(GridErrorLimit(c.fitted_rows, c.fitted_cols, c.scoring_style))) {
        RecordBestAttempt(decoder, kAttemptGridError);
        return -1;
    }
    const VariantsOutcome sampled =
        DecodeSampledVariants(decoder, variants, decoder->call.active_opt_mode.effort, *result);
    if (sampled.decoded >= 0) return sampled.decoded;
    *result = sampled.result;
    *second_style_due = sampled.second_style_due;
    return -1;
}

}  // namespace

CandidateResult DecodeCandidate(DM_Decoder *decoder) {
    CandidateGeometry &c = decoder->candidate;
    c.pattern_error = kNoAttemptError;
    decoder->matrix.module_rows = -1;
    decoder->matrix.module_cols = -1;
    if (!HasFinderColourBorder(WorkingView(decoder->image), &c)) {
        return CandidateResult{CandidateOutcome::kNotDecoded, kNoReadingResult};
    }
    int32_t result = kNoReadingResult;
    const float t = decoder->state.tolerance_fraction;
    const float leg = CandidateLegExtent(c.finder_corners);
    const float step_unit = CandidateStepUnit(leg);
    if (!RefineFirstOutline(SideProbeOfCandidate(decoder), leg, t, &c)) {
        c.corner_count = 0;
        return CandidateResult{CandidateOutcome::kCornersLost, kCornersLostResult};
    }
    if (!OrientCandidate(decoder)) return OrientationFailed(decoder, result);

    const int32_t effort = decoder->call.active_opt_mode.effort;
    const int32_t max_refits = decoder->call.active_opt_mode.small_module == 1 ? 2 : 1;
    const int32_t variants = (decoder->state.variant1_enabled != 0 && effort != 1) ? 2 : 1;
    int32_t refits = 0;
    bool second_style_due = false;
    bool repeat_fit = false;  // the grid fit is repeated with the second scoring style
    for (;;) {
        if (!repeat_fit) second_style_due = false;
        repeat_fit = false;
        const int32_t decoded = FitAndDecode(decoder, variants, &result, &second_style_due);
        if (decoded >= 0) return CandidateResult{CandidateOutcome::kDecoded, decoded};

        if (second_style_due) {
            if (c.scoring_style == 0) {
                c.scoring_style = 1;
                repeat_fit = true;
                continue;
            }
            c.scoring_style = 0;
        }

        if (refits >= max_refits) return CandidateResult{CandidateOutcome::kNotDecoded, result};
        const bool later_refit = refits > 0;
        ++refits;
        if (!RefitOutline(decoder, leg, t, step_unit, later_refit)) {
            if (c.corner_count != 0) return CandidateResult{CandidateOutcome::kNotDecoded, result};
            return CandidateResult{CandidateOutcome::kCornersLost, kCornersLostResult};
        }
        if (!OrientCandidate(decoder)) return OrientationFailed(decoder, result);
    }
}

}  // namespace varnix
