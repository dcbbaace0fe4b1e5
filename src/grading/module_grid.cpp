/*
 * Turns four corner points into a grid of ideal module centres. The side counts are matched to the
 * finder sides and each of the four sides gets its own pitch. DivisionLines then joins matching
 * steps on each pair of opposite sides, and every row line is crossed with every column line. The
 * lines and pitches reach the caller through GridLines; the centres go into new arena rows or into
 * an existing grid of the same counts.
 */
#include "grading/module_grid.h"

#include <cmath>

namespace varnix {

namespace {

// The bound also keeps every write to row_lines and column_lines inside their 144 entries.
bool ValidCount(int32_t count) { return count >= 1 && count <= kMaxGridLines; }

// One side of the quad as the division lines step along it: its line, the corner the steps
// start from, a point beyond that corner (the steps move away from it) and the pitch.
struct DivisionSide {
    LineEq line;
    PointXY start;
    PointXY beyond;
    double pitch;
};

// Lines joining the points at (k + 0.5) pitch - 0.5 along side `a` (towards its far end) with
// the matching points along the opposite side `b`.
void DivisionLines(const DivisionSide &a, const DivisionSide &b, int32_t count, LineEq *out) {
    // Point k lies (k + 0.5) pitch - 0.5 from the start corner: with pitch 10 that is 4.5, 14.5,
    // 24.5.
    double d = a.pitch / 2.0 - 0.5;
    double e = b.pitch / 2.0 - 0.5;
    for (int32_t k = 0; k < count; ++k) {
        // Moving away from `beyond`, the start nudged outward, takes each point towards the side's
        // far end.
        const PointXY r = MoveAlongLineAway(a.line, a.start, d, a.beyond);
        const PointXY u = MoveAlongLineAway(b.line, b.start, e, b.beyond);
        out[k] = MakeLineThroughPoints(r, u);
        d += a.pitch;
        e += b.pitch;
    }
}

}  // namespace

SideCounts AssignSideCounts(const PointXY quad[4], int32_t count_a, int32_t count_b) {
    if (count_a == count_b) return SideCounts{count_a, count_a};
    const int32_t larger = count_a > count_b ? count_a : count_b;
    const int32_t smaller = count_a > count_b ? count_b : count_a;
    if (PointDistance(quad[0], quad[1]) > PointDistance(quad[1], quad[2])) return SideCounts{larger, smaller};
    return SideCounts{smaller, larger};
}

double MeanModulePitch(const PointXY quad[4], SideCounts counts) {
    // Plain length over count, without the + 1 used by the division pitches.
    return (PointDistance(quad[0], quad[1]) / counts.n01 + PointDistance(quad[1], quad[2]) / counts.n12) / 2.0;
}

bool ComputeModuleGrid(const PointXY quad[4], int32_t count_a, int32_t count_b, WorkArena *arena, ModuleGrid *grid,
                       GridLines *lines, bool make_grid) {
    if (!ValidCount(count_a) || !ValidCount(count_b)) return false;
    const SideCounts counts = AssignSideCounts(quad, count_a, count_b);
    // A rebuild is checked before anything is written, so on this failure `lines` stays untouched.
    if (!make_grid && (grid->centres == nullptr || grid->n01 != counts.n01 || grid->n12 != counts.n12)) return false;
    const PointXY &p0 = quad[0], &p1 = quad[1], &p2 = quad[2], &p3 = quad[3];

    // Length plus one pixel over the count: corners 99 pixels apart with 10 modules give pitch 10,
    // so the first division point lies 4.5 pixels in from the corner.
    lines->pitch01 = (PointDistance(p0, p1) + 1.0) / counts.n01;
    lines->pitch12 = (PointDistance(p1, p2) + 1.0) / counts.n12;
    lines->pitch23 = (PointDistance(p2, p3) + 1.0) / counts.n01;
    lines->pitch30 = (PointDistance(p3, p0) + 1.0) / counts.n12;
    lines->line01 = MakeLineThroughPoints(p1, p0);
    lines->line12 = MakeLineThroughPoints(p1, p2);
    lines->line23 = MakeLineThroughPoints(p2, p3);
    lines->line30 = MakeLineThroughPoints(p3, p0);

    // Row lines join steps from P1 towards P0 with steps from P2 towards P3, both sides carrying
    // n01 modules. Column lines join steps from P1 towards P2 with steps from P0 towards P3.
    DivisionLines(DivisionSide{lines->line01, p1, NudgePointAway2px(p1, p0), lines->pitch01},
                  DivisionSide{lines->line23, p2, NudgePointAway2px(p2, p3), lines->pitch23}, counts.n01,
                  lines->row_lines);
    DivisionLines(DivisionSide{lines->line12, p1, NudgePointAway2px(p1, p2), lines->pitch12},
                  DivisionSide{lines->line30, p0, NudgePointAway2px(p0, p3), lines->pitch30}, counts.n12,
                  lines->column_lines);

    if (make_grid) {
        // One row of n12 points for each grid row, addressed as centres[i][j].
        void **rows = ArenaAllocRows(arena, sizeof(PointXY), static_cast<std::size_t>(counts.n01),
                                     static_cast<std::size_t>(counts.n12));
        if (rows == nullptr) {
            *grid = ModuleGrid{nullptr, 0, 0};
            return false;
        }
        *grid = ModuleGrid{reinterpret_cast<PointXY **>(rows), counts.n01, counts.n12};
    }
    for (int32_t i = 0; i < counts.n01; ++i) {
        for (int32_t j = 0; j < counts.n12; ++j) {
            grid->centres[i][j] = IntersectLines(lines->row_lines[i], lines->column_lines[j]);
        }
    }
    return true;
}

bool BuildModuleGrid(const PointXY quad[4], int32_t count_a, int32_t count_b, WorkArena *arena, ModuleGrid *grid,
                     bool make_grid) {
    GridLines lines;
    return ComputeModuleGrid(quad, count_a, count_b, arena, grid, &lines, make_grid);
}

}  // namespace varnix
