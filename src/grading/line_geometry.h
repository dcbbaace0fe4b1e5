// Plane geometry of the full grading: lines that carry their own vertical flag, their
// intersections, steps along them, the rounded box of four corners and the clamping and
// clipping of points to the image. Points are (x = column, y = row) pairs of 32-bit floats;
// line arithmetic is done in doubles.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"

namespace varnix {

// Slope stored in a vertical line; a steeper line through two points is stored as vertical.
constexpr double kVerticalSlope = 2000000.0;

// y = slope x + intercept, or, with `vertical` set, x = intercept (slope then kVerticalSlope).
struct LineEq {
    double slope;
    double intercept;
    uint8_t vertical;
};

inline LineEq VerticalLine(double x) { return LineEq{kVerticalSlope, x, 1}; }

// Euclidean distance of two points, in double.
double PointDistance(PointXY a, PointXY b);

// The line through a and b; the differences are taken in float, as the corners are stored.
LineEq MakeLineThroughPoints(PointXY a, PointXY b);

// The crossing of two lines. Two vertical lines, two sloped lines of equal slope, or a
// crossing that is not a finite float point give (0, 0), which every caller rejects as a
// corner far from where it was.
PointXY IntersectLines(const LineEq &first, const LineEq &second);

// The line with the slope (or verticality) of `line` through p.
LineEq ParallelLineThrough(const LineEq &line, PointXY p);

// The point of `line` at distance r from a (a on the line), on the side away from b. On a
// vertical line the result does not go above row 0; when the circle misses the line, its
// nearest point is taken.
PointXY MoveAlongLineAway(const LineEq &line, PointXY a, double r, PointXY b);

// p moved 2 pixels away from `other` on each axis (not moved on an axis where they agree).
PointXY NudgePointAway2px(PointXY p, PointXY other);

// Rounded bounding box of four points; the minima start at 10,000,000 and the maxima at 0,
// so a box of points at negative x has x_max 0.
CornerBox ComputeCornerBox(const PointXY points[4]);

// A box is empty when its maxima lie below its minima.
inline bool BoxIsEmpty(const CornerBox &box) { return box.x_max < box.x_min || box.y_max < box.y_min; }

// The box with its minima raised to 0 and its maxima limited to the last pixel of a width x
// height image (empty when it lies wholly outside).
inline CornerBox ClipBoxToImage(CornerBox box, int32_t width, int32_t height) {
    if (box.x_min < 0) box.x_min = 0;
    if (box.y_min < 0) box.y_min = 0;
    if (box.x_max > width - 1) box.x_max = width - 1;
    if (box.y_max > height - 1) box.y_max = height - 1;
    return box;
}

// Grows `into` to cover `box`; an empty box adds nothing, an empty `into` becomes `box`.
inline void UniteBoxes(CornerBox *into, CornerBox box) {
    if (BoxIsEmpty(box)) return;
    if (BoxIsEmpty(*into)) {
        *into = box;
        return;
    }
    if (box.x_min < into->x_min) into->x_min = box.x_min;
    if (box.y_min < into->y_min) into->y_min = box.y_min;
    if (box.x_max > into->x_max) into->x_max = box.x_max;
    if (box.y_max > into->y_max) into->y_max = box.y_max;
}

// x below 0 becomes 0 and x that rounds to width or more becomes width - 1; y likewise.
PointXY ClampPointToImage(PointXY p, int32_t width, int32_t height);

// Moves p and then q along `line` into the image. The x found from a clipped y is not
// limited again, so a result may still lie outside: readers check every pixel.
void ClipSegmentToImage(const LineEq &line, PointXY *p, PointXY *q, int32_t width, int32_t height);

}  // namespace varnix
