// The sampled symbol: one byte per module and the grey sample of each module. The sampling
// writes it, the codec reads its bits, the grading its greys.
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace varnix {

struct SymbolMatrix {
    int32_t module_rows;  // symbol size in modules, -1 unknown
    int32_t module_cols;
    uint8_t transposed;                                  // decoded in mirrored (transposed) reading
    uint8_t module_bits[kModuleStride * kModuleStride];  // 1 = ink-coloured module, row stride 145
    uint8_t module_grey[kModuleGreyBytes];               // grey sample per module, rows module_cols apart
};

// Transposes module_bits (in place, row stride 145) and module_grey and swaps module_rows and
// module_cols; `transposed` is left alone. Only for module_rows >= module_cols (otherwise
// nothing changes): a mirrored symbol's matrix, transposed, reads as a normal one.
void TransposeSymbolMatrix(SymbolMatrix *matrix);

}  // namespace varnix
