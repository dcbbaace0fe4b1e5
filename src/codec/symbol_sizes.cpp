#include "codec/symbol_sizes.h"

#include <cstddef>

#include "core/limits.h"

namespace varnix {

const SymbolSize *FindSymbolSize(int32_t rows, int32_t cols) {
    for (const SymbolSize &s : SymbolSizeTable) {
        if (s.rows == rows && s.cols == cols) return &s;
    }
    return nullptr;
}

bool IsValidSymbolSize(int32_t rows, int32_t cols) { return FindSymbolSize(rows, cols) != nullptr; }

namespace {

// Lists the lines 0 .. count - 1 of one symbol direction that lie inside a data region (not a
// region's finder or clock line), in order; returns how many.
int32_t KeepRegionInteriorLines(int32_t count, int32_t region, int32_t *out) {
    const int32_t period = region + 2;
    int32_t k = 0;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t m = j % period;
        if (m == 0 || m == region + 1) continue;
        out[k++] = j;
    }
    return k;
}

}  // namespace

bool SetupSymbolLayout(CodecWorkspace *ws, const uint8_t *module_bits, int32_t rows, int32_t cols) {
    ws->total_data = 0;
    const SymbolSize *size = FindSymbolSize(rows, cols);
    if (size == nullptr) return false;

    ws->data_per_block = size->data_per_block;
    ws->ec_per_block = size->ec_per_block;
    ws->rs_block_count = size->rs_block_count;
    ws->total_data = size->rs_block_count * size->data_per_block - (size->rs_block_count == 10 ? 2 : 0);

    // Drop the finder and clock lines that frame every data region.
    ws->map_rows = KeepRegionInteriorLines(rows, size->region_rows, ws->map_to_symbol_row);
    ws->map_cols = KeepRegionInteriorLines(cols, size->region_cols, ws->map_to_symbol_col);

    // Cells hold 1 for an ink module, 0 otherwise, so that only the read-out's own mark is 255.
    for (int32_t r = 0; r < ws->map_rows; ++r) {
        const uint8_t *src = module_bits + static_cast<size_t>(ws->map_to_symbol_row[r]) * kModuleStride;
        uint8_t *dst = ws->mapping_matrix + static_cast<size_t>(r) * kMappingSide;
        for (int32_t c = 0; c < ws->map_cols; ++c) {
            dst[c] = src[ws->map_to_symbol_col[c]] != 0 ? 1 : 0;
        }
    }
    return true;
}

}  // namespace varnix
