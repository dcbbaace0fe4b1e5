// What the quick print-quality grading reads of a decoded symbol, gathered into small views so
// that every grading step takes exactly the data it works on.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

namespace varnix {

// The module grid of a decoded symbol. The symbol occupies the unit square of `map`; the
// grid offsets shift the module centres inside it. `module_rows` and `module_cols` are those
// of the decoded matrix (row 0 and column 0 the solid finder sides, the last row and column
// the clock tracks). A mirrored symbol is decoded from the transposed sampling, so its decoded
// rows run along the sampled columns: `transposed` says so.
struct SymbolGrid {
    ProjectiveMap map;
    float grid_offset_u;
    float grid_offset_v;
    int32_t module_rows;
    int32_t module_cols;
    bool transposed;
};

// Module counts of the grid as it was sampled (u runs along the sampled columns).
inline int32_t SampledRows(const SymbolGrid &grid) { return grid.transposed ? grid.module_cols : grid.module_rows; }
inline int32_t SampledCols(const SymbolGrid &grid) { return grid.transposed ? grid.module_rows : grid.module_cols; }

// Grey extremes of the thresholding blocks: per block the floor of the darkest and lightest
// 4-level histogram bin, index block_row x block_cols + block_col.
struct BlockGreyRange {
    const uint8_t *block_min_grey;
    const uint8_t *block_max_grey;
    int32_t block_rows;
    int32_t block_cols;
    int32_t block_size;
};

// Grading mask bits (the caller's grading_flags).
constexpr int32_t kGradeAxialBit = 1;
constexpr int32_t kGradePrintGrowthBit = 2;
constexpr int32_t kGradeContrastBit = 4;
constexpr int32_t kGradeDamageModulationBit = 8;  // grid nonuniformity, fixed pattern damage, modulation
constexpr int32_t kGradeFullMask = 0xFFFF;

// Smallest symbol side (modules) that the clock-track measures and the damage grading take.
constexpr int32_t kMinGradedModules = 7;
// Marker of a measure that the symbol is too small for.
constexpr float kTooSmallMarker = -100.0f;
// Marker of a measure whose mask bit is off.
constexpr float kNotMeasured = -1.0f;

}  // namespace varnix
