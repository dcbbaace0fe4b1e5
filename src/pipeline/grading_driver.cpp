#include "pipeline/grading_driver.h"

#include <cmath>

#include "codec/codec_workspace.h"
#include "codec/symbol_sizes.h"
#include "core/numeric.h"
#include "grading/grade_ladders.h"
#include "grading/quick_measures.h"

namespace varnix {

SymbolGrid SymbolGridOf(const DM_Decoder *decoder) {
    const CandidateGeometry &c = decoder->candidate;
    return SymbolGrid{c.projective_map, c.grid_offset_u, c.grid_offset_v, decoder->matrix.module_rows, decoder->matrix.module_cols,
                      decoder->matrix.transposed != 0};
}

BlockGreyRange BlockGreyRangeOf(const DM_Decoder *decoder) {
    const ThresholdBlocks &b = decoder->blocks;
    return BlockGreyRange{b.block_min_grey, b.block_max_grey, b.block_rows, b.block_cols, b.block_size};
}

QuickDamageInput QuickDamageInputOf(const DM_Decoder *decoder) {
    const SymbolSize *size = FindSymbolSize(decoder->matrix.module_rows, decoder->matrix.module_cols);
    return QuickDamageInput{WorkingView(decoder->image),
                            SymbolGridOf(decoder),
                            decoder->matrix.module_grey,
                            decoder->candidate.ink,
                            decoder->candidate.background,
                            size != nullptr ? size->region_rows : 0,
                            size != nullptr ? size->region_cols : 0};
}

CodewordModules CodewordModulesOf(const DM_Decoder *decoder) {
    const SymbolSize *size = FindSymbolSize(decoder->matrix.module_rows, decoder->matrix.module_cols);
    const CodecWorkspace *cw = decoder->codec;
    return CodewordModules{decoder->matrix.module_rows,
                           decoder->matrix.module_cols,
                           cw->codeword_count,
                           cw->module_positions,
                           kMaxCodewords,
                           decoder->matrix.module_grey,
                           size != nullptr ? size->ec_per_block : 0,
                           size != nullptr ? size->rs_block_count : 0};
}

namespace {

// Smallest symbol side (modules) whose axial nonuniformity is measured.
constexpr int32_t kMinAxialModules = 8;

// Working frame of the module centres the sampling measured, as the reported corners map it:
// the shift of the filters that ran on the symbol's frame and the doubling at effort 1.
CentreFrame CentreFrameOf(const DM_Decoder *decoder) {
    return CentreFrame{FrameShift(decoder), decoder->call.active_opt_mode.effort == 1 ? 2 : 1};
}

// The dot-peen image a half-resolution record was found in: the decoder-owned plane when it holds
// this call's image (it is kept only when the retries run). Otherwise none, and the grading keeps
// the record's rounded corners instead of refining them on unrelated content.
GreyView DotPeenPlaneOf(const DM_Decoder *decoder, const DM_Info *record) {
    const bool holds_this_call = record->half_resolution != 0 && decoder->dot.plane != nullptr &&
                                 decoder->image.retry_source == RetrySource::kDotPeenPlane;
    if (!holds_this_call || decoder->dot.half_cols < 1 || decoder->dot.half_rows < 1) return GreyView{nullptr, 0, 0, 0};
    // The plane holds the half-size image in rows of half_cols bytes.
    return GreyView{decoder->dot.plane, decoder->dot.half_cols, decoder->dot.half_rows, decoder->dot.half_cols};
}

}  // namespace

FullGradingInput FullGradingInputOf(DM_Decoder *decoder, const DM_Info *record) {
    FullGradingInput in{};
    for (int k = 0; k < 4; ++k) in.corners[k] = PointF{record->corners[k].row, record->corners[k].col};
    in.count_a = record->symbol_cols;
    in.count_b = record->symbol_rows;
    in.ink = static_cast<uint8_t>(record->ink_value & 0xFF);
    in.half_res = record->half_resolution != 0;
    in.transposed = decoder->matrix.transposed != 0;
    in.codewords = CodewordModulesOf(decoder);
    in.module_grey = decoder->matrix.module_grey;
    in.half_image = DotPeenPlaneOf(decoder, record);
    // The plane's content sits the dilation's rounds up and left of the symbol, and its pixel p
    // stands for the caller's 2 p + 1 (the corners of the record map the same way).
    in.half_image_offset = 2 * decoder->dot.shift + 1 + FrameShift(decoder);
    in.frame = CentreFrameOf(decoder);
    in.aperture = decoder->grading_ws.sample_aperture;
    in.use_refined_centres = decoder->grading_ws.use_refined_centres != 0;
    in.refined_centres = decoder->matrix.module_centres;
    in.module_bits = decoder->matrix.module_bits;
    in.codeword_values = decoder->codec->codewords;
    return in;
}

namespace {

// The grading a record gets. `quick_only` is set for a quick grading, also when the full one was
// asked for but could not be done; `full_graded` once the full grading has graded the symbol.
// Neither is set when the full grading was asked for a symbol under kMinGradedModules modules a
// side: its quality values are then measured as a full-resolution quick grading measures them,
// without the quick fixed pattern damage.
struct GradingChoice {
    bool quick_only;
    bool full_graded;
    GreyStatistics full_stats;  // what the full grading graded the module greys against
};

// Runs the full grading when the call asks for it (the full mask on a decoded symbol). When it
// cannot be done (no snapshot, no arena) the record's quality values start again and the
// symbol is graded as the quick grading grades it.
GradingChoice ChooseAndRunFullGrading(DM_Decoder *decoder, DM_Info *record) {
    GradingChoice choice{};
    const bool full_asked =
        decoder->call.active_opt_mode.grading_flags == kGradeFullMask && decoder->state.decode_status == 0;
    choice.quick_only = !full_asked;
    if (!choice.quick_only && decoder->matrix.module_rows >= kMinGradedModules &&
        decoder->matrix.module_cols >= kMinGradedModules) {
        choice.full_graded = GradeSymbolQuality(&decoder->grading_ws, FullGradingInputOf(decoder, record),
                                                &record->quality, &choice.full_stats);
        if (!choice.full_graded) {
            choice.quick_only = true;
            InitQualityGrades(&record->quality);
        }
    }
    return choice;
}

// Axial nonuniformity of the outline: the relative difference of the module pitches along the
// two solid sides; -1 when a pitch is below one pixel.
float MeasureAxialNonuniformity(const DM_Decoder *decoder) {
    int32_t count01 = decoder->matrix.transposed ? decoder->matrix.module_cols : decoder->matrix.module_rows;
    int32_t count12 = decoder->matrix.transposed ? decoder->matrix.module_rows : decoder->matrix.module_cols;
    float d1 = Distance(decoder->candidate.outline[0], decoder->candidate.outline[1]) / static_cast<float>(count01);
    float d2 = Distance(decoder->candidate.outline[1], decoder->candidate.outline[2]) / static_cast<float>(count12);
    if (!(d1 >= 1.0f && d2 >= 1.0f)) return -1.0f;
    return std::fabs(d1 - d2) / ((d1 + d2) * 0.5f);
}

// Axial nonuniformity, symbol contrast (unless the full grading measured it, or 0 when its
// bit is off) and unused error correction (whatever the mask).
void GradeOutlineAndCorrection(const DM_Decoder *decoder, const GradingChoice &choice, QualityGrades *q) {
    const int32_t mask = decoder->call.active_opt_mode.grading_flags;
    const bool half_res = decoder->state.half_res_pass != 0;
    float axial = -1.0f;
    if ((mask & kGradeAxialBit) != 0 && decoder->matrix.module_rows >= kMinAxialModules &&
        decoder->matrix.module_cols >= kMinAxialModules)
        axial = MeasureAxialNonuniformity(decoder);
    q->axial_nonuniformity = axial;
    q->axial_nonuniformity_grade = AxialNonuniformityGrade(axial);

    if (!choice.full_graded && (choice.quick_only || !half_res)) {
        float contrast = MeasureSymbolContrast(BlockGreyRangeOf(decoder), decoder->candidate.outline, mask);
        q->symbol_contrast = contrast;
        q->symbol_contrast_grade = SymbolContrastGrade(contrast);
    }

    float uec = -1.0f;
    if (decoder->matrix.module_rows >= kMinGradedModules && decoder->matrix.module_cols >= kMinGradedModules)
        uec = static_cast<float>(decoder->codec->unused_ec);
    q->unused_error_corr = uec;
    q->unused_error_corr_grade = UnusedErrorCorrectionGrade(uec);
}

// Print growth (no grade) along both clock tracks, and the grid nonuniformity from the clock
// tracks unless a full grading of a full-resolution symbol measured it itself.
void GradeClockTracks(const DM_Decoder *decoder, const GradingChoice &choice, QualityGrades *q) {
    const int32_t mask = decoder->call.active_opt_mode.grading_flags;
    const SymbolGrid grid = SymbolGridOf(decoder);
    const uint8_t ink = decoder->candidate.ink;
    q->print_growth_vert = MeasurePrintGrowth(WorkingView(decoder->image), grid, ink, mask, 0);
    q->print_growth_horiz = MeasurePrintGrowth(WorkingView(decoder->image), grid, ink, mask, 1);
    if (choice.quick_only || decoder->state.half_res_pass != 0) {
        float gnu = MeasureClockTrackNonuniformity(WorkingView(decoder->image), grid, ink, mask);
        q->grid_nonuniformity = gnu;
        q->grid_nonuniformity_grade = GridNonuniformityGrade(gnu);
    }
}

// Mask bit 3: the modulation (graded once more on the greys and statistics a full grading left)
// and, for a quick grading, the fixed pattern damage. The segment grades and the modulation
// start at 0, so a symbol the quick grading does not take reports those.
void GradeDamageModulation(const DM_Decoder *decoder, const GradingChoice &choice, QualityGrades *q) {
    if ((decoder->call.active_opt_mode.grading_flags & kGradeDamageModulationBit) == 0) return;
    const bool half_res = decoder->state.half_res_pass != 0;
    int32_t segment_grades[kDamageSegmentCount] = {};
    int8_t modulation = 0;
    if (choice.full_graded) {
        modulation = static_cast<int8_t>(
            GradeCodewordModulation(CodewordModulesOf(decoder), false, half_res, choice.full_stats));
    } else {
        GradeDamageAndModulation(QuickDamageInputOf(decoder), CodewordModulesOf(decoder),
                                 decoder->call.active_opt_mode.grading_flags, half_res, segment_grades, &modulation);
    }
    q->modulation_grade = static_cast<float>(modulation);
    if (choice.quick_only) QuickFixedPatternDamage(segment_grades, &q->fixed_patt_damage, &q->fixed_patt_damage_grade);
}

}  // namespace

RecordGrading GradeRecord(DM_Decoder *decoder, DM_Info *record, int32_t result) {
    if (decoder->call.active_opt_mode.grading_flags == 0) return RecordGrading::kNone;
    const GradingChoice choice = ChooseAndRunFullGrading(decoder, record);
    const RecordGrading kind = choice.full_graded ? RecordGrading::kFull : RecordGrading::kQuick;
    if (choice.quick_only && decoder->state.half_res_pass != 0) return kind;

    QualityGrades &q = record->quality;
    GradeOutlineAndCorrection(decoder, choice, &q);
    GradeClockTracks(decoder, choice, &q);
    GradeDamageModulation(decoder, choice, &q);

    // The overall grade is the lowest grade the record reports, quick or full alike: a reader
    // of the record can tell which measure set it (the quick symbol contrast that a full grading
    // replaced does not enter it).
    q.decode_grade = result >= 0 ? 4.0f : 0.0f;
    q.overall_grade = OverallGrade(q);
    return kind;
}

}  // namespace varnix
