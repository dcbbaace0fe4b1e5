// Local thresholds for the retry of a remembered candidate: from the block levels of the
// thresholding, or from a tile-wise contrast stretch of the candidate's surroundings followed by
// an edge-weighted grey histogram of the box's centre.
#pragma once

#include <cstdint>

#include "core/grey_view.h"

namespace varnix {

// What a threshold step tells the retry.
enum class RetryStep {
    kUse,       // thresholds found: re-binarise and decode
    kNextTry,   // give up this try (the slot may have another)
    kNextSlot,  // give up the slot
};

// Dark and bright levels and an optional threshold (-1: none) for re-binarising a box.
struct RetryLevels {
    int32_t lo;
    int32_t hi;
    int32_t level;
};

// A candidate's box in working-image pixels (rows top..bottom, columns left..right).
struct RetryBox {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

// ---- Block thresholds.

// The raw block levels of the thresholding, and its grid.
struct BlockLevels {
    const int16_t *dark_raw;
    const int16_t *bright_raw;
    int32_t block_size;
    int32_t block_rows;
    int32_t block_cols;
};

// Levels from the mean raw levels of the blocks strictly inside the box (those with
// 0 <= dark <= bright). Strategies 0 and 1 keep the dark level and cap a far bright level;
// strategies 2 and 3 move both levels a quarter of the way in.
RetryStep BlockRetryLevels(const BlockLevels &blocks, const RetryBox &box, int32_t strategy, RetryLevels *out);

// ---- Tile grid.

constexpr int32_t kTileGridPad = 14;   // the grid reaches this far beyond the box and its margin
constexpr int32_t kTileGridInset = 5;  // tiles start this far inside the grid box

struct TileGrid {
    int32_t tile_size;    // 12, 16 or 24 pixels
    int32_t row_margin;
    int32_t col_margin;
    int32_t top;          // grid box
    int32_t left;
    int32_t height;
    int32_t width;
    int32_t tiles;        // tiles per side; 0 or less: no grid
};

// The tile grid around a box of an image of image_rows x image_cols (the box has bottom > top
// and right > left).
TileGrid ComputeTileGrid(const RetryBox &box, int32_t image_rows, int32_t image_cols);

// Largest tiles-per-side count that any box of an image within the maxima can give.
int32_t MaxTilesPerSide(int32_t max_rows, int32_t max_cols);

// First and last pixel row (or column) of tile k of a grid side starting at `origin`.
inline int32_t TileStart(int32_t origin, int32_t extent, int32_t tiles, int32_t k) {
    return origin + static_cast<int32_t>(static_cast<int64_t>(k) * extent / tiles) + kTileGridInset;
}
inline int32_t TileEnd(int32_t origin, int32_t extent, int32_t tiles, int32_t k) {
    return origin + static_cast<int32_t>(static_cast<int64_t>(k + 1) * extent / tiles) + kTileGridInset - 1;
}

// ---- Tile stretch.

// Minimum and maximum planes of the tiles, `stride` bytes a row; room for stride x stride tiles.
struct TilePlanes {
    uint8_t *min;
    uint8_t *max;
    int32_t stride;
};

// Outcome of the tile extremes of a grid.
struct TileExtremes {
    int32_t grey_min;  // smallest tile minimum before the flat-tile substitution
    int32_t grey_max;  // largest tile maximum likewise
    int64_t sum_lo;
    int64_t sum_hi;
};

// Minimum and maximum of every tile (every second pixel of every second row, starting from the
// tile's first pixel with a band of +-3 around it); a tile where nothing moved the band is flat
// and gets (249, 255) for dark ink (0) or (0, 6) for light ink.
TileExtremes MeasureTileExtremes(const GreyView &image, const TileGrid &grid, uint8_t ink, const TilePlanes &planes);

// Smooths the tile planes: border tiles along the border, inner tiles with their neighbours,
// narrowing ranges that stand out from the neighbourhood.
void SmoothTilePlanes(const TilePlanes &planes, int32_t tiles);

// Final pass: each inner tile once more towards its neighbours, then each tile's pixels
// stretched from its [min, max] to the full grey range.
void StretchTiles(const MutableGreyView &image, const TileGrid &grid, const TilePlanes &planes);

// What the stretch of a tile grid did: the step for the retry, the tile extremes it measured,
// and whether a strategy-2 stretch stopped after them (the block thresholds then take over).
struct TileStretch {
    RetryStep step;
    TileExtremes extremes;
    bool stopped;
};

// The stretch and the retry's grey range test. Strategy 2 stops after the extremes when the mean
// tile range is above 250 (step kUse, stopped); a grey range of the tile extremes below 20 gives
// the next slot.
TileStretch RunTileStretch(const MutableGreyView &image, const TileGrid &grid, uint8_t ink, int32_t strategy,
                           const TilePlanes &planes);

// The part of the stretch after the extremes: the grey range test, smoothing and stretch. A
// strategy-2 try that stopped early and failed finishes its stretch this way as strategy 3.
RetryStep FinishTileStretch(const MutableGreyView &image, const TileGrid &grid, const TileExtremes &ex,
                            const TilePlanes &planes);

// ---- Histogram thresholds.

// Edge-weighted grey histogram over the central half of the box: samples on strong edges vote
// for their grey. Gives lo = q25, hi = q75 and level = q50 of the weights.
RetryStep HistogramRetryLevels(const GreyView &image, const RetryBox &box, RetryLevels *out);

}  // namespace varnix
