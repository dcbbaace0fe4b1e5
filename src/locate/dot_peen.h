// Dot-peen preprocessing: the image that the dot-peen passes search. A symbol marked with
// separated dots shows, in the gradient of the half-size image, one bright ring per dot; the
// dots are found on a cell map, their pitch and diameter estimated, and a grey dilation grows
// the rings until neighbouring dots touch, so the symbol's modules form solid light areas.
#pragma once

#include <cstdint>

#include "locate/dot_peen_state.h"
#include "core/grey_view.h"

namespace varnix {

// Diameter estimate for a dot of n cells, n = 0..25.
extern const int32_t kDotSizeTable[kMaxDotCells + 1];

// Scratch that the dot search borrows: a cell map (rows of at least cols / 3 + 2 cells for
// rows / 3 + 2 rows) and a fill stack of (row, column) pairs.
struct DotScratch {
    uint8_t **cells;
    int32_t *stack_rows;
    int32_t *stack_cols;
};

// Gradient of the half-size image into out (of the same size): pixel (i, j) =
// (|a - d| + |b - c|) / 2 over the 2 x 2 square a b / c d at (i, j), for i < rows - 1 and
// j < cols - 1. The last row and column of out are not written.
void ComputeDotGradient(const GreyView &half, const MutableGreyView &out);

// Marks the cells of 3 x 3 pixels holding at least 4 gradient pixels of 25 or more, fills each
// marked region and records the regions of at most 25 cells as dots (at most 800, scanning from
// the top). Sets dot_count and dots.
void FindDotCells(const GreyView &gradient, const DotScratch &scratch, DotPeenState *state);

// Fills the marked region of cell (row, col), taking its cells; records it as the next dot and
// returns 1 when it has at most 25 cells, else 0.
int32_t FloodFillDot(const DotScratch &scratch, int32_t row, int32_t col, DotPeenState *state);

// Pairs every dot with its nearest later dot, keeps the paired dots, and returns the pitch
// (3..49) from the histogram of pair distances; 0 with 20 dots or fewer. Sets dot_size.
int32_t EstimateDotPitch(DotPeenState *state);

// Grey dilation rounds that follow from pitch and size: (pitch - size) / 2, none when the
// difference is below 2.
int32_t DotDilationRounds(int32_t pitch, int32_t size);

// One dilation round over the pixels at least `margin` + 1 from the edges: the mean of the
// pixel and the mean of its largest edge and diagonal neighbours, written one pixel up and to
// the left of the pixel it belongs to.
void DilateDotImageRound(const MutableGreyView &image, int32_t margin);

// The whole preparation: gradient of the half-size image into `image` (of the same size), dots,
// pitch and dilation. Returns the number of dilation rounds (the content has moved that many
// pixels up and to the left). Images with no pixel to work on are left as they are.
int32_t PrepareDotPeenImage(const GreyView &half, const MutableGreyView &image, const DotScratch &scratch,
                            DotPeenState *state);

}  // namespace varnix
