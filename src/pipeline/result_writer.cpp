#include "pipeline/result_writer.h"

#include <cmath>
#include <cstring>

#include "codec/codec_workspace.h"
#include "core/corner_mapping.h"
#include "core/numeric.h"
#include "grading/grade_ladders.h"
#include "grading/quick_fixed_pattern.h"
#include "grading/quick_measures.h"
#include "pipeline/quick_grading_views.h"

namespace varnix {

namespace {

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

}  // namespace

bool StoreSymbolResult(DM_Decoder *decoder, int32_t index, int32_t result, int32_t text_offset) {
    DM_Info *rec = decoder->call.active_results + index;
    InitResultRecord(decoder, rec);
    rec->rs_errors = result;
    if (decoder->candidate.corner_count != 4) {
        rec->symbol_rows = -1;
        rec->symbol_cols = -1;
        return true;
    }
    rec->symbol_rows = decoder->matrix.module_rows;
    rec->symbol_cols = decoder->matrix.module_cols;
    rec->half_resolution = decoder->state.half_res_pass;
    rec->mirrored = decoder->matrix.transposed;
    rec->ink_value = decoder->candidate.ink;

    const DM_OptMode &opt = decoder->call.active_opt_mode;
    for (int k = 0; k < 4; ++k) {
        PointF p = MapCornerToCaller(decoder->candidate.outline[k], decoder->state.half_res_pass != 0,
                                     decoder->dot.shift, FrameShift(decoder), opt.effort);
        rec->corners[k].row = p.row;
        rec->corners[k].col = p.col;
    }

    CodecWorkspace *cw = decoder->codec;
    if (result >= 0) {
        // The entry is the identifier, the data and the terminating zero. The search checks the
        // room before it stores; the bound here keeps a mistake there from writing past the store.
        int32_t length = cw->decoded_length;
        int64_t end = static_cast<int64_t>(text_offset) + length + 1;
        if (length >= kIdentifierLength && length < kTextBytes && text_offset >= 0 && end <= decoder->call.text_capacity) {
            uint8_t *entry = decoder->call.active_text_store + text_offset;
            std::memcpy(entry, cw->id_and_text, static_cast<std::size_t>(length) + 1);
            entry[length] = 0;
            rec->text = reinterpret_cast<char *>(entry + kIdentifierLength);
            rec->text_length = length - kIdentifierLength;
        }
        rec->append_total = 0;
        rec->append_position = 0;
        rec->append_file_id1 = 0;
        rec->append_file_id2 = 0;
        if (cw->reader_programming != 0) {
            rec->append_total = 255;
        } else if (cw->sa_total > 0) {
            rec->append_total = cw->sa_total;
            rec->append_position = cw->sa_position;
            rec->append_file_id1 = cw->sa_file_id1;
            rec->append_file_id2 = cw->sa_file_id2;
        }
    }

    if (opt.grading_flags == 0) return true;
    bool quick_only = !(opt.grading_flags == kGradeFullMask && decoder->state.decode_status == 0);
    bool half_res = decoder->state.half_res_pass != 0;
    QualityGrades &q = rec->quality;

    // Full grading of a decoded symbol. When it cannot be done (no snapshot, no arena) the
    // symbol is still reported, graded as the quick grading grades it.
    bool full_graded = false;
    GreyStatistics full_stats{};
    if (!quick_only && decoder->matrix.module_rows >= kMinGradedModules &&
        decoder->matrix.module_cols >= kMinGradedModules) {
        full_graded = GradeSymbolQuality(&decoder->grading_ws, FullGradingInputOf(decoder, rec), &q, &full_stats);
        if (!full_graded) {
            quick_only = true;
            InitQualityGrades(&q);
        }
    }
    decoder->grading.quick_grading_only = quick_only ? 1 : 0;
    if (quick_only && half_res) return true;

    const int32_t mask = opt.grading_flags;

    // Axial nonuniformity.
    float axial = -1.0f;
    if ((mask & 1) != 0 && decoder->matrix.module_rows >= 8 && decoder->matrix.module_cols >= 8)
        axial = MeasureAxialNonuniformity(decoder);
    q.axial_nonuniformity = axial;
    q.axial_nonuniformity_grade = AxialNonuniformityGrade(axial);

    // Symbol contrast (0 when its bit is off). A full grading measured it itself, and its value
    // replaces the quick one.
    if (!full_graded && (quick_only || !half_res)) {
        float contrast = MeasureSymbolContrast(BlockGreyRangeOf(decoder), decoder->candidate.outline, mask);
        q.symbol_contrast = contrast;
        q.symbol_contrast_grade = SymbolContrastGrade(contrast);
    }

    // Unused error correction, whatever the mask.
    float uec = -1.0f;
    if (decoder->matrix.module_rows >= 7 && decoder->matrix.module_cols >= 7) uec = static_cast<float>(cw->unused_ec);
    q.unused_error_corr = uec;
    q.unused_error_corr_grade = UnusedErrorCorrectionGrade(uec);

    // Print growth: no grade.
    const WorkImage image = WorkImageOf(decoder);
    const SymbolGrid grid = SymbolGridOf(decoder);
    const uint8_t ink = decoder->candidate.ink;
    q.print_growth_vert = MeasurePrintGrowth(WorkingView(decoder->image), grid, ink, mask, 0);
    q.print_growth_horiz = MeasurePrintGrowth(WorkingView(decoder->image), grid, ink, mask, 1);

    // Grid nonuniformity from the clock tracks (full grading of a full-resolution symbol
    // measures it itself).
    if (quick_only || half_res) {
        float gnu = MeasureClockTrackNonuniformity(image, grid, ink, mask);
        q.grid_nonuniformity = gnu;
        q.grid_nonuniformity_grade = GridNonuniformityGrade(gnu);
    }

    // Mask bit 3: fixed pattern damage and modulation.
    if ((mask & kGradeDamageModulationBit) != 0) {
        GradingHandoff &handoff = decoder->grading;
        if (full_graded) {
            // The modulation graded once more on the greys and statistics the full grading left.
            handoff.modulation_result =
                static_cast<int8_t>(GradeCodewordModulation(CodewordModulesOf(decoder), false, half_res, full_stats));
        } else if (GradeDamageAndModulation(QuickDamageInputOf(decoder), CodewordModulesOf(decoder), mask, half_res,
                                            handoff.damage_segment_grades, &handoff.modulation_result) != 0) {
            return false;
        }
        q.modulation_grade = static_cast<float>(handoff.modulation_result);
        if (quick_only) {
            QuickFixedPatternDamage(handoff.damage_segment_grades, &q.fixed_patt_damage, &q.fixed_patt_damage_grade);
        }
    }

    // The overall grade is the lowest grade the record reports, quick or full alike: a reader
    // of the record can tell which measure set it (the quick symbol contrast that a full grading
    // replaced does not enter it).
    q.decode_grade = result >= 0 ? 4.0f : 0.0f;
    q.overall_grade = OverallGrade(q);
    return true;
}

bool DecodedTextFits(const DM_Decoder *decoder) {
    return static_cast<int64_t>(decoder->state.text_offset) + decoder->codec->decoded_length <
           decoder->call.text_capacity;
}

bool AppendSymbolResult(DM_Decoder *decoder, int32_t result) {
    if (decoder->state.stored_count >= decoder->call.active_opt_mode.max_symbols) return false;  // never write past the array
    const int32_t length = decoder->codec->decoded_length;
    if (!StoreSymbolResult(decoder, decoder->state.stored_count, result, decoder->state.text_offset)) return false;
    decoder->state.stored_count = static_cast<int16_t>(decoder->state.stored_count + 1);
    decoder->state.text_offset += length + 1;
    return true;
}

}  // namespace varnix
