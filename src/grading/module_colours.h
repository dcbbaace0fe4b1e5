// The decoded colour of every module of a symbol, in the orientation the sampling took the
// modules (row i from the finder corner's side, as the sampled module centres are kept), which is
// the orientation of the grading's module grid. The decoder's sampled bits can be wrong where its
// sampling lay off a module; the corrected codewords are not, so their bits are taken wherever a
// codeword covers a module.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/codeword_modulation.h"
#include "grading/module_grid.h"

namespace varnix {

// Ink (the module colour) or not of the modules of a grid of `rows` x `cols`: module (i, j) at
// cells[i * row_step + j * col_step]. Without cells the colours are unknown.
struct ModuleInk {
    const uint8_t *cells;
    int32_t rows;
    int32_t cols;
    int64_t row_step;
    int64_t col_step;

    bool Known() const { return cells != nullptr; }
    bool At(int32_t i, int32_t j) const { return cells[i * row_step + j * col_step] != 0; }
};

// What the decoder read of a symbol's modules, besides the layout of its codewords.
struct DecodedModules {
    const uint8_t *sampled_bits;     // 1 for an ink module, decoded orientation, row stride kModuleStride
    const uint8_t *codeword_values;  // the corrected codewords in placement order (may be null)
    bool transposed;                 // decoded in mirrored reading: the decoded orientation is the
                                     // sampled one transposed
};

// The colours of the symbol's modules in the sampled orientation, built in the arena (in the
// decoded orientation of `layout`, which gives the sizes and the module of every codeword bit):
// the finder and clock pattern on the outer lines, the bits of the corrected codewords on the
// modules they cover, and the sampled bits elsewhere (alignment patterns, the unused corner
// modules of some sizes). Unknown when the sampled grid is not `counts` (n01 rows, n12 columns),
// when there are no sampled bits, or when the arena has no room.
ModuleInk DecodedModuleInk(const CodewordModules &layout, const DecodedModules &decoded, SideCounts counts,
                           WorkArena *arena);

}  // namespace varnix
