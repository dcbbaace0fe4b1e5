// Symbol size lookup and the layout set-up that strips finder and clock lines.
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"

namespace varnix {

// The table row of (rows, cols), or nullptr. Transposed rectangles are not in the table.
const SymbolSize *FindSymbolSize(int32_t rows, int32_t cols);

// True exactly when (rows, cols) is one of the 30 ECC200 sizes.
bool IsValidSymbolSize(int32_t rows, int32_t cols);

// Looks the size up, sets the layout fields of `workspace` and builds its mapping matrix
// from `module_bits` (row stride 145, row 0 and column 0 the solid finder sides).
// Returns false (with total_data 0) for a size that is not in the table.
bool SetupSymbolLayout(CodecWorkspace *workspace, const uint8_t *module_bits, int32_t rows, int32_t cols);

}  // namespace varnix
