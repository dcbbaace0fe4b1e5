// The sampled symbol: one byte per module, the grey sample of each module and the pixel each
// module was sampled at. The sampling writes it, the codec reads its bits, the grading its greys
// and module centres.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/limits.h"

namespace varnix {

struct SymbolMatrix {
    int32_t module_rows;  // symbol size in modules, -1 unknown
    int32_t module_cols;
    uint8_t transposed;                                  // decoded in mirrored (transposed) reading
    uint8_t module_bits[kModuleStride * kModuleStride];  // 1 = ink-coloured module, row stride 145
    uint8_t module_grey[kModuleGreyBytes];               // grey sample per module, rows module_cols apart
    // The working-image pixel (row, column) of the centre probe of module (i, j) as the last
    // sampling took it, row i counted from the outline's side Q1Q2 towards Q0Q3, column j from
    // Q0Q1 towards Q3Q2. It keeps the sampled orientation (a transposition leaves it), and
    // entries beyond the last sampled grid keep what an earlier one left. Whole pixels held as
    // floats, exact below 2^24, as the grading reads them.
    PointF module_centres[kMaxModules][kMaxModules];
};

// Transposes module_bits (in place, row stride 145) and module_grey and swaps module_rows and
// module_cols; `transposed` and the module centres are left alone. Only for module_rows >=
// module_cols (otherwise nothing changes): a mirrored symbol's matrix, transposed, reads as a
// normal one.
void TransposeSymbolMatrix(SymbolMatrix *matrix);

}  // namespace varnix
