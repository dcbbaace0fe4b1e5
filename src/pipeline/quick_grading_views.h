// The views of the decoder's current symbol that the quick print-quality grading reads.
#pragma once

#include <cstdint>

#include "codec/symbol_sizes.h"
#include "codec/codec_workspace.h"
#include "pipeline/decoder_record.h"
#include "grading/codeword_modulation.h"
#include "grading/full_grading.h"
#include "grading/grading_inputs.h"
#include "grading/quick_fixed_pattern.h"

namespace varnix {

inline WorkImage WorkImageOf(const DM_Decoder *decoder) { return WorkImage{decoder->image.work_rows, decoder->image.image_rows, decoder->image.image_cols}; }

inline SymbolGrid SymbolGridOf(const DM_Decoder *decoder) {
    const CandidateGeometry &c = decoder->candidate;
    return SymbolGrid{c.projective_map, c.grid_offset_u, c.grid_offset_v, decoder->matrix.module_rows, decoder->matrix.module_cols,
                      decoder->matrix.transposed != 0};
}

inline BlockGreyRange BlockGreyRangeOf(const DM_Decoder *decoder) {
    const ThresholdBlocks &b = decoder->blocks;
    return BlockGreyRange{b.block_min_grey, b.block_max_grey, b.block_rows, b.block_cols, b.block_size};
}

// Damage input with the data region size of the symbol's size (0 outside the table).
inline QuickDamageInput QuickDamageInputOf(const DM_Decoder *decoder) {
    const SymbolSize *size = FindSymbolSize(decoder->matrix.module_rows, decoder->matrix.module_cols);
    return QuickDamageInput{WorkImageOf(decoder), SymbolGridOf(decoder), decoder->matrix.module_grey, decoder->candidate.ink, decoder->candidate.background,
                            size != nullptr ? size->region_rows : 0, size != nullptr ? size->region_cols : 0};
}

// The codec's codewords with the error-correction layout of the symbol's size (none outside
// the table).
inline CodewordModules CodewordModulesOf(const DM_Decoder *decoder) {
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

// Working frame of the module centres the sampling measured, as the reported corners map it:
// the shift of the filters that ran on the symbol's frame and the doubling at effort 1.
inline CentreFrame CentreFrameOf(const DM_Decoder *decoder) {
    return CentreFrame{FrameShift(decoder), decoder->call.active_opt_mode.effort == 1 ? 2 : 1};
}

// The dot-peen image a half-resolution record was found in: the decoder-owned plane when it holds
// this call's image (it is kept only when the retries run). Otherwise none, and the grading keeps
// the record's rounded corners instead of refining them on unrelated content.
inline GreyPlane DotPeenPlaneOf(const DM_Decoder *decoder, const DM_Info *record) {
    const uint8_t *const *plane = decoder->dot.plane_rows;
    const bool holds_this_call =
        record->half_resolution != 0 && plane != nullptr && decoder->image.source_rows == plane;
    if (!holds_this_call || decoder->dot.half_cols < 1 || decoder->dot.half_rows < 1) return GreyPlane{nullptr, 0, 0};
    return GreyPlane{decoder->dot.plane_rows, decoder->dot.half_cols, decoder->dot.half_rows};
}

// What the full grading reads of the record being stored.
inline FullGradingInput FullGradingInputOf(DM_Decoder *decoder, const DM_Info *record) {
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
    return in;
}

}  // namespace varnix
