// The views of the decoder's current symbol that the quick print-quality grading reads.
#pragma once

#include <cstdint>

#include "codec/symbol_sizes.h"
#include "core/codec_workspace.h"
#include "core/decoder_context.h"
#include "grading/codeword_modulation.h"
#include "grading/grading_inputs.h"
#include "grading/quick_fixed_pattern.h"

namespace varnix {

inline WorkImage WorkImageOf(const DM_Decoder *d) { return WorkImage{d->image.work_rows, d->image.image_rows, d->image.image_cols}; }

inline SymbolGrid SymbolGridOf(const DM_Decoder *d) {
    const CandidateGeometry &c = d->candidate;
    return SymbolGrid{c.projective_map, c.grid_offset_u, c.grid_offset_v, d->matrix.module_rows, d->matrix.module_cols,
                      d->matrix.transposed != 0};
}

inline BlockGreyRange BlockGreyRangeOf(const DM_Decoder *d) {
    const ThresholdBlocks &b = d->blocks;
    return BlockGreyRange{b.block_min_grey, b.block_max_grey, b.block_rows, b.block_cols, b.block_size};
}

// Damage input with the data region size of the symbol's size (0 outside the table).
inline QuickDamageInput QuickDamageInputOf(const DM_Decoder *d) {
    const SymbolSize *size = FindSymbolSize(d->matrix.module_rows, d->matrix.module_cols);
    return QuickDamageInput{WorkImageOf(d), SymbolGridOf(d), d->matrix.module_grey, d->candidate.ink, d->candidate.background,
                            size != nullptr ? size->region_rows : 0, size != nullptr ? size->region_cols : 0};
}

// The codec's codewords with the error-correction layout of the symbol's size (none outside
// the table).
inline CodewordModules CodewordModulesOf(const DM_Decoder *d) {
    const SymbolSize *size = FindSymbolSize(d->matrix.module_rows, d->matrix.module_cols);
    const CodecWorkspace *cw = d->codec;
    return CodewordModules{d->matrix.module_rows,
                           d->matrix.module_cols,
                           cw->codeword_count,
                           cw->module_positions,
                           kMaxCodewords,
                           d->matrix.module_grey,
                           size != nullptr ? size->ec_per_block : 0,
                           size != nullptr ? size->rs_block_count : 0};
}

}  // namespace varnix
