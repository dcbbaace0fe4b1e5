// Clock alignment: per-row and per-column offsets of the module grid, found by fitting the
// ink modules of the two clock tracks with small displacement searches.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/grey_view.h"
#include "core/limits.h"

namespace varnix {


// What the searches read: the fitted grid (module counts, sub-module offsets, projective map),
// the ink grey and the working image.
struct ClockGridView {
    const ProjectiveMap *map;
    int32_t rows;           // modules
    int32_t cols;
    float grid_offset_u;
    float grid_offset_v;
    int32_t ink;      // grey of the ink modules
    GreyView image;   // working image
};

// Offsets in module units: [0] u and [1] v at the far clock column, by module row; [2] u and
// [3] v at the far clock row, by module column. Module (i, j) is placed at
// u + ([0][i] + [2][j]) / cols, v + ([1][i] + [3][j]) / rows. The caller clears the tables;
// only entries below rows (tables 0, 1) and cols (tables 2, 3) are written.
using ClockOffsetTables = float[4][kMaxModules];

// Seven iterations of a small search (displacements 0.081 / 0.054 module) around each even
// module of the two clock tracks; odd modules take the mean of their neighbours. Nothing for
// grids of 7 modules or fewer a side.
void AlignClockModulesLocal(const ClockGridView &view, ClockOffsetTables offsets);

// A test of where the solid finder lines lie, then two damped iterations of a wider search
// (0.285 / 0.19 module) per even clock module, carrying the offset along the track when the
// finder line sits off the grid, and a final smoothing of the tables.
void AlignClockModulesShifted(const ClockGridView &view, ClockOffsetTables offsets);

// Finder-line test of the shifted search: walks the shifts s = -16..-6 and reports whether the
// flag is set, from a(s) = |ink x count - sum| of the line at each shift (index 0..10 for
// s = -16..-6), `count` samples each. The walk stops at the first shift whose a is below
// 32 x count while the previous one's is below 64 x count; the flag is set when the previous a
// is at most 6 times that a. Without such a shift the flag is clear.
bool EvaluateShiftTest(const int32_t a_by_shift[11], int32_t count);

// Scale of the local search's displacements for the iteration after `iteration` (0-based): it
// grows by 1/(t + 2) + 1.3 while the zero displacement wins and the scale is below 2, and
// shrinks by 0.8 otherwise.
float NextLocalSearchScale(float scale, int iteration, bool zero_won);

// Mean of the two largest of three values.
float MeanOfTwoLargest(float a, float b, float c);

}  // namespace varnix
