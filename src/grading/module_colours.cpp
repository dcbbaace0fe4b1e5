#include "grading/module_colours.h"

#include "core/limits.h"

namespace varnix {

namespace {

// Bits of one codeword, most significant first, as the placement lays them out.
constexpr int32_t kBitsPerCodeword = 8;

// The finder and clock pattern of an ECC200 symbol of rows x cols in either orientation: row 0
// and column 0 solid ink, the last row and the last column alternating, ink at even indices.
// -1 inside the frame.
int32_t FrameInk(int32_t r, int32_t c, int32_t rows, int32_t cols) {
    if (r == 0 || c == 0) return 1;
    if (r == rows - 1) return c % 2 == 0 ? 1 : 0;
    if (c == cols - 1) return r % 2 == 0 ? 1 : 0;
    return -1;
}

}  // namespace

ModuleInk DecodedModuleInk(const CodewordModules &layout, const DecodedModules &decoded, SideCounts counts,
                           WorkArena *arena) {
    const ModuleInk unknown{nullptr, 0, 0, 0, 0};
    const int32_t rows = layout.module_rows, cols = layout.module_cols;
    if (decoded.sampled_bits == nullptr || rows < 2 || cols < 2 || rows > kMaxModules || cols > kMaxModules)
        return unknown;
    const int32_t sampled_rows = decoded.transposed ? cols : rows;
    const int32_t sampled_cols = decoded.transposed ? rows : cols;
    if (counts.n01 != sampled_rows || counts.n12 != sampled_cols) return unknown;
    uint8_t *cells = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(rows) * static_cast<size_t>(cols)));
    if (cells == nullptr) return unknown;

    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t frame = FrameInk(r, c, rows, cols);
            cells[r * cols + c] = static_cast<uint8_t>(frame >= 0 ? frame : decoded.sampled_bits[r * kModuleStride + c] != 0);
        }
    if (decoded.codeword_values != nullptr) {
        const int32_t n = layout.codeword_count < layout.position_capacity ? layout.codeword_count : layout.position_capacity;
        for (int32_t k = 0; k < n; ++k)
            for (int32_t b = 0; b < kBitsPerCodeword; ++b) {
                const int32_t r = layout.module_positions[k][b][0], c = layout.module_positions[k][b][1];
                if (r >= rows || c >= cols || FrameInk(r, c, rows, cols) >= 0) continue;
                cells[r * cols + c] = static_cast<uint8_t>((decoded.codeword_values[k] >> (kBitsPerCodeword - 1 - b)) & 1);
            }
    }
    // Sampled module (i, j) is decoded module (j, i) after a transposition, else (i, j).
    return decoded.transposed ? ModuleInk{cells, sampled_rows, sampled_cols, 1, cols}
                              : ModuleInk{cells, sampled_rows, sampled_cols, cols, 1};
}

}  // namespace varnix
