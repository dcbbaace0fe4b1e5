// One spiral sweep of the search pass over the cell map window: rings grow from the window's
// centre, one cell a side where a side can still move, and each ring is visited side by side:
// the bottom row from the left to the right column, the top row likewise, the right column from
// the top to the bottom row, the left column likewise (corner cells twice, the centre never).
// The sweep ends when no side can move, so the last row and column of the window are never
// visited. A non-zero cell whose bits meet the seed class of its visit is a seed.
//
// The cursor hands out the seeds in that order, one at a time; the search pass turns each into a
// candidate, which may clear seed bits and erase cells, before it asks for the next. Once a side
// can no longer move, its row or column is the same on every further ring, and the part of it that
// the ring before covered is not walked again cell by cell: a SweepLineIndex finds the next seed
// in it. The seeds come out exactly as a cell-by-cell walk would meet them, in time that grows
// with the window's cells, not with their square on long thin images.
#pragma once

#include <cstdint>

#include "locate/cell_map.h"
#include "pipeline/sweep_line_index.h"

namespace varnix {

// The seed class of a visit in sweep `sweep` (0 or 1). Sweep 0 seeds from mixed cells only. In
// sweep 1 the class advances at every non-zero cell, before the test: with polarity 1 it is dark,
// with polarity 2 light, with polarity 3 dark at the first, third, ... non-zero cell of the sweep
// and light at the second, fourth, .... `odd_count` tells whether the non-zero cells of the sweep
// so far, this one included, are odd in number. Only that parity matters, so the sweep keeps it
// in one bit, which no number of visits can overflow.
uint8_t SweepSeedClass(int32_t sweep, int32_t polarity, bool odd_count);

// A seed handed out by the cursor.
struct SweepSeed {
    int32_t row;
    int32_t col;
    uint8_t seed_class;  // kSeedDark, kSeedLight or kSeedMixed
};

// The cell map as the sweep reads it, and room for the indexes of its four sides.
struct SweepMap {
    uint8_t *const *cells;  // cell rows
    int32_t window[4];      // first row, first column, last row, last column
    uint8_t *index_nodes;   // 4 x 2 x index_leaves bytes
    int32_t index_leaves;   // at least NextPowerOfTwo of the map's longer side
};

// Sides of a ring, in the order they are visited.
constexpr int32_t kRingSides = 4;

struct SpiralCursor {
    SweepMap map;
    int32_t sweep;
    int32_t polarity;
    bool odd_count;  // parity of the non-zero cells visited in this sweep

    int32_t rings_left;
    int32_t top, bottom, left, right;  // the current ring
    int32_t side;                      // side being visited; kRingSides before the first ring

    CellLine line;      // the side's row or column
    bool line_indexed;  // the side did not move since the ring before: walk it through its index
    int32_t pos;        // next position along the side
    int32_t span_last;  // last position of the side in this ring

    // Per side: its line in the ring before, and its index once the side stopped moving.
    int32_t previous_line[kRingSides];
    bool indexed[kRingSides];
    SweepLineIndex index[kRingSides];
};

// Starts sweep `sweep` (0 or 1) over `map` for the call's `polarity`.
void StartSpiralSweep(SpiralCursor *cursor, const SweepMap &map, int32_t sweep, int32_t polarity);

// The next seed of the sweep; false when the sweep has ended.
bool NextSweepSeed(SpiralCursor *cursor, SweepSeed *seed);

// Tells the cursor that cells of `box` were erased (set to 0) since the last seed.
void NoteErasedCells(SpiralCursor *cursor, CellBox box);

}  // namespace varnix
