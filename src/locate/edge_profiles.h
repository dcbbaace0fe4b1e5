// Edge-profile correction of a symbol outline: short weighted grey profiles across each side
// move at most one corner per side onto the edge found next to it, and measure how far each
// side's middle bows off the straight side.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/grey_view.h"
#include "core/limits.h"

namespace varnix {


// The working image (at least 3 rows and columns) and the margin that moved points keep from
// its border.
struct EdgeProfileImage {
    GreyView image;
    int32_t margin;  // moved points stay this many pixels inside the image
};

// Side bows as tents along each side, in pixels: table u belongs to side Q[u] -> Q[u+1].
using SideBowTables = PointF[4][kMaxModules];

// Corrects `outline` (Q0..Q3, rows x cols modules) in place and fills `bows` (all entries
// cleared first). Stage 1 moves at most one corner per side perpendicular to the side; stage 2
// measures each side's bow at its midpoint against the moved corners and stores it as a tent
// 2 B k / n over the side's n modules.
void CorrectOutlineByEdgeProfiles(const EdgeProfileImage &img, int32_t rows, int32_t cols, PointF outline[4],
                                  SideBowTables bows);

// Holds a point m pixels inside the image: rows m..image_rows - m - 1 and columns likewise
// (NaN ends at the margin). Unlike ClampPointInside (core/grey_view.h) a coordinate below
// size - m is kept as it is: only one at size - m or beyond moves, to size - m - 1.
PointF ClampPointToMargin(PointF p, int32_t image_rows, int32_t image_cols, int32_t m);

// The step acceptance of stage 1 for one side, for the tests: `d[k]` are the steps at the
// offsets 1, -1, 2, -2, ... 5, -5 (k = 1..10; d[0] unused) and `weight` the side's W.
// Returns the accepted offset in sixths of a module (0 when none) and the step in *best_step.
int32_t CornerStepSearch(const int32_t d[11], int32_t weight, int32_t *best_step);

// Tent of a side bow over n modules: T[k] = T[n - 1 - k] = 2 B k / n for k = 0..n/2, later
// writes winning.
void FillBowTent(PointF bow, int32_t n, PointF *table);

// The four side bows blended for module (i, j) of a rows x cols grid, in pixels before the
// division by (rows - 1) and (cols - 1): a = i T3[cols-1-j] + (rows-1-i) T1[j] fades the bows of
// sides 1 and 3 across the rows, b = j T2[rows-1-i] + (cols-1-j) T0[i] those of sides 0 and 2
// across the columns. Sides 0 and 2 run in opposite directions along the rows, as do sides 1
// and 3 along the columns, hence the reversed indices (harmless, since every tent is symmetric).
// The module moves by about a / (rows - 1) + b / (cols - 1) pixels.
struct ModuleBowBlend {
    PointF a;
    PointF b;
};
ModuleBowBlend BowBlendAtModule(const SideBowTables bows, int32_t i, int32_t j, int32_t rows, int32_t cols);

}  // namespace varnix
