// Codeword modulation grade in the manner of ISO/IEC 15415: every codeword takes the worst
// modulation of its eight modules, and the grades are overlaid with the error-correction
// capacity, so that a few weak codewords that the correction could absorb do not sink the grade.
#pragma once

#include <cstdint>

namespace varnix {

// Grey statistics that full grading measures before it grades the modulation.
struct GreyStatistics {
    int32_t grey_threshold;
    int32_t grey_range;
    int32_t light_mean;
    int32_t dark_mean;
};

// The codewords of a decoded symbol: for each codeword in placement order the (row, column) of
// the module of each of its bits, most significant first, and the grey of every module (index
// row x module_cols + column).
struct CodewordModules {
    int32_t module_rows;
    int32_t module_cols;
    int32_t codeword_count;
    const uint8_t (*module_positions)[8][2];
    int32_t position_capacity;  // codewords that module_positions holds
    const uint8_t *module_grey;
    // Error-correction layout of the symbol's size; both 0 for a size outside the table.
    int32_t ec_per_block;
    int32_t rs_block_count;
};

// Modulation grade 0..4. `quick`: the quick formula (distance from mid-grey 128, needing no
// statistics); otherwise the full formula on `stats`, one-sided when `one_sided` (symbols of the
// half-resolution pass), which also reports an overlay result of 1 or 2 as 3. Positions outside
// the module grid and codewords beyond the positions' capacity are not read.
uint8_t GradeCodewordModulation(const CodewordModules &codewords, bool quick, bool one_sided,
                                const GreyStatistics &stats);

}  // namespace varnix
