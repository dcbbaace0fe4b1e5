/*
 * Transposes a sampled symbol's module bits and grey samples in place, so that a mirrored symbol's
 * matrix reads as a normal one.
 */
#include "core/symbol_matrix.h"

#include <cstring>

namespace varnix {

void TransposeSymbolMatrix(SymbolMatrix *matrix) {
    const int32_t r = matrix->module_rows;
    const int32_t c = matrix->module_cols;
    // Only square or tall matrices within the 144-module limit are transposed; a wide one comes
    // back unchanged.
    if (r < c || r < 0 || c < 0 || r > kMaxModules || c > kMaxModules) return;
    uint8_t *bits = matrix->module_bits;
    for (int32_t i = 0; i < r; ++i) {
        // Only pairs with j below i are swapped, so each pair swaps once. For 3 x 2, (1,0), (2,0)
        // and (2,1) swap with (0,1), (0,2) and (1,2).
        const int32_t limit = i < c ? i : c;
        for (int32_t j = 0; j < limit; ++j) {
            const uint8_t t = bits[i * kModuleStride + j];
            bits[i * kModuleStride + j] = bits[j * kModuleStride + i];
            bits[j * kModuleStride + i] = t;
        }
    }
    // Grey grid: old (i, j) at i * c + j becomes new (j, i) at j * r + i.
    uint8_t old_grey[kModuleGreyBytes];
    // The grey grid is packed with rows c apart and comes back with rows r apart, so it is copied
    // first. In place, the writes would overwrite greys not yet read.
    std::memcpy(old_grey, matrix->module_grey, static_cast<std::size_t>(r) * static_cast<std::size_t>(c));
    for (int32_t i = 0; i < r; ++i) {
        for (int32_t j = 0; j < c; ++j) matrix->module_grey[j * r + i] = old_grey[i * c + j];
    }
    matrix->module_rows = c;
    matrix->module_cols = r;
}

}  // namespace varnix
