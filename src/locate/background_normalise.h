// Local background normalisation: a smooth background level over cells of 12 x 12 pixels,
// spread from flat cells into similar neighbours, and a steep clamped ramp of every pixel
// around its cell's level. Shading and vignetting go; the symbol's contrast stays.
#pragma once

#include <cstdint>

#include "core/grey_view.h"

namespace varnix {

constexpr int32_t kBackgroundCell = 12;      // cell side in pixels
constexpr int32_t kTexturedRange = 6;        // a cell whose samples span this much is textured
constexpr int32_t kSeedIterations = 16;
constexpr int32_t kSmoothingStackLimit = 31996;  // the smoothing stops when its top index reaches this
constexpr int32_t kMaxSmoothingTolerance = 64;

// The three cell planes (one byte per cell, cell (l, c) at l * cell_cols + c) and the work
// list of (cell row, cell column) pairs.
struct NormalisationBuffers {
    uint8_t *mean;     // background level of the cell
    uint8_t *range;    // grey range of the cell's five samples
    uint8_t *visited;  // 1 once listed as background or reached by the smoothing
    int64_t capacity;  // bytes of each plane
    int32_t *list_rows;
    int32_t *list_cols;
    int32_t list_capacity;
};

// Normalises the image in place. Images with fewer than 4 cell rows or columns, a grid larger
// than the planes, or too few textured cells in their central half, are left unchanged.
void NormalizeLocalBackground(const MutableGreyView &image, const NormalisationBuffers &planes);

// Half-band of the remap ramp from the mean textured range g and the extremes lo, hi of the
// inner cells' samples: ((g < 4 ? 1 : g / 2) + 2 (hi - lo) / 16) / 3, clamped to 4..24.
int32_t BackgroundHalfBand(int32_t g, int32_t hi, int32_t lo);

// The remap of a pixel k grey levels from its background level, for half-band e.
uint8_t RemapAroundBackground(int32_t k, int32_t e);

// Step of the seed growth after an iteration that took the list from `before` to `after`
// cells: a quarter less after a big iteration (more than 2 before + 16), a third more after one
// that listed at most two cells, else unchanged.
int32_t AdaptSeedStep(int32_t step, int32_t before, int32_t after);

}  // namespace varnix
