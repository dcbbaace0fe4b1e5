// The ideal module-centre grid of a symbol: each pair of opposite sides divided into equal
// steps, the matching division points joined into two families of lines, and every crossing
// of a row line with a column line stored as the ideal centre of that module.
#pragma once

#include <cstdint>

#include "grading/line_geometry.h"
#include "grading/grading_workspace.h"

namespace varnix {

// Largest module count of a side (ECC200 144 x 144).
constexpr int32_t kMaxGridLines = 144;

// The module counts along the sides: n01 along P0P1 and P2P3, n12 along P1P2 and P3P0.
struct SideCounts {
    int32_t n01;
    int32_t n12;
};

// What laying the grid computes besides the centres.
struct GridLines {
    LineEq row_lines[kMaxGridLines];     // row_lines[i] crosses P0P1 at module i from P1
    LineEq column_lines[kMaxGridLines];  // column_lines[j] crosses P1P2 at module j from P1
    double pitch01, pitch12, pitch23, pitch30;
    LineEq line01, line12, line23, line30;
};

// The larger count goes to the longer of the finder sides P0P1 and P1P2; on equal lengths to
// P1P2.
SideCounts AssignSideCounts(const PointXY quad[4], int32_t count_a, int32_t count_b);

// (|P0P1| / n01 + |P1P2| / n12) / 2.
double MeanModulePitch(const PointXY quad[4], SideCounts counts);

// Lays the grid of `quad` (P1 the finder corner) for the two module counts (either order).
// With `make_grid` new storage is taken from the arena into `grid`; without, the existing grid
// is rewritten and must have been made for the same counts. False for counts outside 1..144,
// for a rebuild whose counts differ from the grid's, or when the arena cannot give the
// storage (then `grid` is emptied, with the lines and pitches already written).
bool ComputeModuleGrid(const PointXY quad[4], int32_t count_a, int32_t count_b, WorkArena *arena, ModuleGrid *grid,
                       GridLines *lines, bool make_grid);

// ComputeModuleGrid with the lines and pitches discarded.
bool BuildModuleGrid(const PointXY quad[4], int32_t count_a, int32_t count_b, WorkArena *arena, ModuleGrid *grid,
                     bool make_grid);

}  // namespace varnix
