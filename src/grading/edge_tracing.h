// Edge tracing for the corner refinement: one tracer per side of the symbol walks along the
// line through the side's two corners and picks, at each step, the first edge pixel of the
// edge-direction map whose gradient direction fits the side. The points found pass an angle
// filter, an excursion filter with a Hough vote for the strongest straight line, and a least
// squares fit that falls back to the corner line when it is poor.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/checked_pixels.h"
#include "grading/line_geometry.h"

namespace varnix {

// Map values: 255 light, 254 dark inside a dark area, 0..251 the gradient direction code of a
// dark edge pixel. Readers take 253 and above as no edge pixel.
constexpr int32_t kFirstNonEdgeCode = 253;

// One accepted edge pixel.
struct EdgePoint {
    int32_t x;
    int32_t y;
    float angle;  // gradient direction in radians, in (-pi, pi]
};

// The caller's point buffer, shared by the four tracers one after the other.
struct EdgePointBuffer {
    EdgePoint *points;
    int32_t capacity;
};

// Gradient direction of map code 0..252 in radians, in (-pi, pi].
float EdgeCodeAngle(int32_t code);

// What the four side tracers of one quad share: the edge-direction map, the search margin m in
// pixels, the depth of the scans across a side, the point buffer (used by one tracer after the
// other), the crossing of the quad's diagonals, and the arena the line selection takes its
// scratch from. `depth`, when between 1 and m, limits how far the scans across the side reach
// from the corner line (0: m pixels): with modules narrower than the margin, a scan of m pixels
// passes through a light module of a clock track onto the edges of the next module row. The
// depth counts pixels across the side; a scan along a column or row that crosses a slanted side
// takes as many more pixels as the slant asks, up to m.
struct EdgeTrace {
    GreyView map;
    int32_t m;
    int32_t depth;
    EdgePointBuffer buffer;
    PointXY centre;
    WorkArena *arena;
};

// The tracers: a and b are the side's corners. Each gives the fitted side line, or the line
// through a and b when no point is accepted or the fit is poor.
LineEq TraceTopEdge(const EdgeTrace &trace, PointXY a, PointXY b);
LineEq TraceLeftEdge(const EdgeTrace &trace, PointXY a, PointXY b);
LineEq TraceBottomEdge(const EdgeTrace &trace, PointXY a, PointXY b);
LineEq TraceRightEdge(const EdgeTrace &trace, PointXY a, PointXY b);

// Keeps, in order and moved to the front, the points whose angle lies strictly within
// max(1.3 x standard deviation, 0.3) of the mean angle; returns their number.
int32_t FilterAngleOutliers(EdgePoint *points, int32_t n);

// Drops excursions away from the edge (jumps of max(3, m / 2) or more towards the centre and
// back, in the coordinate across `side`, the corner line the points were traced along, and
// measured from its course), then keeps the points of the strongest straight line of a Hough
// vote (one row per degree). Keeps the points in order at the front and returns their number,
// at least 1 for n >= 1. Scratch comes from the arena and is given back, position and free
// count, on return; without room for it the points stay as they are.
int32_t SelectLinePoints(EdgePoint *points, int32_t n, int32_t m, PointXY centre, const LineEq &side,
                         WorkArena *arena);

// Sum of the cells max(0, cell - 1) .. min(cell + 2, cell_count) - 1 of one accumulator row.
int32_t SumHoughCells3(const int16_t *const *rows, int32_t row, int32_t cell, int32_t cell_count);

// Least-squares line through the points (x on y for slopes steeper than 1); `fallback` when
// the root mean squared distance is not below 0.3 m. All x equal: the vertical line at their
// integer mean, always taken. No points: `fallback`.
LineEq FitLineLeastSquares(const EdgePoint *points, int32_t n, const LineEq &fallback, int32_t m);

}  // namespace varnix
