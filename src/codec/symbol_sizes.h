// Symbol size lookup and the layout set-up that strips finder and clock lines.
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"

namespace varnix {

// One ECC200 symbol size (ISO/IEC 16022): 24 square and 6 rectangular sizes.
struct SymbolSize {
    int32_t rows;
    int32_t cols;
    int32_t region_count;
    int32_t region_rows;
    int32_t region_cols;
    int32_t rs_block_count;
    int32_t data_per_block;
    int32_t ec_per_block;
};

constexpr int kSymbolSizeCount = 30;

// Searched in this order. Rectangles are listed with fewer rows than columns only.
// rs_block_count x (data_per_block + ec_per_block) is the codeword total, except for
// 144 x 144, where blocks 8 and 9 hold one data codeword fewer (1558 data codewords).
inline constexpr SymbolSize SymbolSizeTable[kSymbolSizeCount] = {
    {10, 10, 1, 8, 8, 1, 3, 5},
    {12, 12, 1, 10, 10, 1, 5, 7},
    {14, 14, 1, 12, 12, 1, 8, 10},
    {16, 16, 1, 14, 14, 1, 12, 12},
    {18, 18, 1, 16, 16, 1, 18, 14},
    {20, 20, 1, 18, 18, 1, 22, 18},
    {22, 22, 1, 20, 20, 1, 30, 20},
    {24, 24, 1, 22, 22, 1, 36, 24},
    {26, 26, 1, 24, 24, 1, 44, 28},
    {32, 32, 4, 14, 14, 1, 62, 36},
    {36, 36, 4, 16, 16, 1, 86, 42},
    {40, 40, 4, 18, 18, 1, 114, 48},
    {44, 44, 4, 20, 20, 1, 144, 56},
    {48, 48, 4, 22, 22, 1, 174, 68},
    {52, 52, 4, 24, 24, 2, 102, 42},
    {64, 64, 16, 14, 14, 2, 140, 56},
    {72, 72, 16, 16, 16, 4, 92, 36},
    {80, 80, 16, 18, 18, 4, 114, 48},
    {88, 88, 16, 20, 20, 4, 144, 56},
    {96, 96, 16, 22, 22, 4, 174, 68},
    {104, 104, 16, 24, 24, 6, 136, 56},
    {120, 120, 36, 18, 18, 6, 175, 68},
    {132, 132, 36, 20, 20, 8, 163, 62},
    {144, 144, 36, 22, 22, 10, 156, 62},
    {8, 18, 1, 6, 16, 1, 5, 7},
    {8, 32, 2, 6, 14, 1, 10, 11},
    {12, 26, 1, 10, 24, 1, 16, 14},
    {12, 36, 2, 10, 16, 1, 22, 18},
    {16, 36, 2, 14, 16, 1, 32, 24},
    {16, 48, 2, 14, 22, 1, 49, 28},
};

constexpr int LargestRsBlock() {
    int largest = 0;
    for (const SymbolSize &s : SymbolSizeTable) {
        if (s.data_per_block + s.ec_per_block > largest) largest = s.data_per_block + s.ec_per_block;
    }
    return largest;
}
static_assert(LargestRsBlock() <= kRsBlockBytes, "rs_block_buffer must hold the largest block");

// Each region is framed by a finder and a clock line on either side.
constexpr bool RegionCountsFitTheLayout() {
    for (const SymbolSize &s : SymbolSizeTable) {
        if (s.region_count != (s.rows / (s.region_rows + 2)) * (s.cols / (s.region_cols + 2))) return false;
    }
    return true;
}
static_assert(RegionCountsFitTheLayout(), "region counts must match the region sizes");


// The table row of (rows, cols), or nullptr. Transposed rectangles are not in the table.
const SymbolSize *FindSymbolSize(int32_t rows, int32_t cols);

// True exactly when (rows, cols) is one of the 30 ECC200 sizes.
bool IsValidSymbolSize(int32_t rows, int32_t cols);

// Looks the size up, sets the layout fields of `workspace` and builds its mapping matrix
// from `module_bits` (row stride 145, row 0 and column 0 the solid finder sides).
// Returns false (with total_data 0) for a size that is not in the table.
bool SetupSymbolLayout(CodecWorkspace *workspace, const uint8_t *module_bits, int32_t rows, int32_t cols);

}  // namespace varnix
