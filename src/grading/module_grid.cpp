#include "grading/module_grid.h"

#include <cmath>

namespace varnix {

namespace {

bool ValidCount(int32_t count) { return count >= 1 && count <= kMaxGridLines; }

// Lines joining the points at (k + 0.5) pitch - 0.5 along side `from_a` -> (towards the far
// end) with the matching points along the opposite side.
void DivisionLines(const LineEq &side_a, PointXY start_a, PointXY beyond_a, double pitch_a, const LineEq &side_b,
                   PointXY start_b, PointXY beyond_b, double pitch_b, int32_t count, LineEq *out) {
    double d = pitch_a / 2.0 - 0.5;
    double e = pitch_b / 2.0 - 0.5;
    for (int32_t k = 0; k < count; ++k) {
        const PointXY r = MoveAlongLineAway(side_a, start_a, d, beyond_a);
        const PointXY u = MoveAlongLineAway(side_b, start_b, e, beyond_b);
        out[k] = MakeLineThroughPoints(r, u);
        d += pitch_a;
        e += pitch_b;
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
    return (PointDistance(quad[0], quad[1]) / counts.n01 + PointDistance(quad[1], quad[2]) / counts.n12) / 2.0;
}

bool ComputeModuleGrid(const PointXY quad[4], int32_t count_a, int32_t count_b, WorkArena *arena, ModuleGrid *grid,
                       GridLines *lines, bool make_grid) {
    if (!ValidCount(count_a) || !ValidCount(count_b)) return false;
    const SideCounts counts = AssignSideCounts(quad, count_a, count_b);
    if (!make_grid && (grid->centres == nullptr || grid->n01 != counts.n01 || grid->n12 != counts.n12)) return false;
    const PointXY &p0 = quad[0], &p1 = quad[1], &p2 = quad[2], &p3 = quad[3];

    lines->pitch01 = (PointDistance(p0, p1) + 1.0) / counts.n01;
    lines->pitch12 = (PointDistance(p1, p2) + 1.0) / counts.n12;
    lines->pitch23 = (PointDistance(p2, p3) + 1.0) / counts.n01;
    lines->pitch30 = (PointDistance(p3, p0) + 1.0) / counts.n12;
    lines->line01 = MakeLineThroughPoints(p1, p0);
    lines->line12 = MakeLineThroughPoints(p1, p2);
    lines->line23 = MakeLineThroughPoints(p2, p3);
    lines->line30 = MakeLineThroughPoints(p3, p0);

    DivisionLines(lines->line01, p1, NudgePointAway2px(p1, p0), lines->pitch01, lines->line23, p2,
                  NudgePointAway2px(p2, p3), lines->pitch23, counts.n01, lines->row_lines);
    DivisionLines(lines->line12, p1, NudgePointAway2px(p1, p2), lines->pitch12, lines->line30, p0,
                  NudgePointAway2px(p0, p3), lines->pitch30, counts.n12, lines->column_lines);

    if (make_grid) {
        void **rows = ArenaAllocRows(arena, sizeof(PointXY), static_cast<std::size_t>(counts.n01),
                                     static_cast<std::size_t>(counts.n12));
        if (rows == nullptr) {
            *grid = ModuleGrid{nullptr, 0, 0, 0};
            return false;
        }
        *grid = ModuleGrid{reinterpret_cast<PointXY **>(rows), counts.n01, counts.n12, (counts.n12 + 3) / 4 * 4};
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
