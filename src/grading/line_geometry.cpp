/*
 * Supplies the line and point arithmetic that the grid and box code builds on. Lines are formed
 * from two corner points, crossed, shifted parallel and walked along by a distance, and points and
 * boxes are rounded, clamped or clipped to the image. A line steeper than kVerticalSlope is stored
 * as vertical, and each routine that takes a line tests that flag before it uses the slope. A
 * crossing that cannot be found comes back as the point (0, 0).
 */
#include "grading/line_geometry.h"

#include <cmath>

#include "core/numeric.h"

namespace varnix {

namespace {

// Coordinates of a corner box are kept within this range before they become integers.
constexpr double kBoxCoordinateLimit = 1.0e9;
// Start of the running minima in ComputeCornerBox; any rounded coordinate below it replaces it.
constexpr int32_t kBoxMinStart = 10000000;

// A box coordinate: int32, far enough inside its range that margins can be added; NaN gives 0.
int32_t RoundBoxCoordinate(float v) { return static_cast<int32_t>(RoundSaturated(v, kBoxCoordinateLimit, 0)); }

PointXY ToPoint(double x, double y) { return PointXY{static_cast<float>(x), static_cast<float>(y)}; }

double SquaredDistance(double x, double y, PointXY b) {
    double dx = x - b.x;
    double dy = y - b.y;
    return dx * dx + dy * dy;
}

// Moves one endpoint into the image along its line. A vertical line has only y clipped and a
// horizontal one only x; a sloped one has x clipped first with y recomputed, then y with x
// recomputed. Example: slope 1, intercept 5, p (-3, 2) becomes (0, 5).
void ClipPoint(const LineEq &line, PointXY *p, int32_t width, int32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (line.vertical) {
        if (p->y < 0.0f) {
            p->y = 0.0f;
        } else if (p->y >= h) {
            p->y = static_cast<float>(height - 1);
        }
        return;
    }
    if (line.slope == 0.0) {
        if (p->x < 0.0f) {
            p->x = 0.0f;
        } else if (p->x >= w) {
            p->x = static_cast<float>(width - 1);
        }
        return;
    }
    if (p->x < 0.0f) {
        p->x = 0.0f;
        p->y = static_cast<float>(line.intercept);
    } else if (p->x >= w) {
        p->x = static_cast<float>(width - 1);
        p->y = static_cast<float>(static_cast<double>(width - 1) * line.slope + line.intercept);
    }
    if (p->y < 0.0f) {
        p->y = 0.0f;
        // Where the line meets row 0, from 0 = slope x + intercept.
        p->x = static_cast<float>(-line.intercept / line.slope);
    } else if (p->y >= h) {
        p->y = static_cast<float>(height - 1);
        p->x = static_cast<float>((static_cast<double>(height - 1) - line.intercept) / line.slope);
    }
}

}  // namespace

double PointDistance(PointXY a, PointXY b) {
    // Converted to double before subtracting, so the difference keeps the floats' full precision.
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

LineEq MakeLineThroughPoints(PointXY a, PointXY b) {
    // The run is rounded to float, as the corners are stored; an exact zero gives a vertical line
    // through a.x.
    const double dx = static_cast<double>(static_cast<float>(a.x - b.x));
    if (dx == 0.0) return VerticalLine(a.x);
    const double slope = static_cast<double>(static_cast<float>(a.y - b.y)) / dx;
    if (std::fabs(slope) > kVerticalSlope) return VerticalLine(a.x);
    return LineEq{slope, static_cast<double>(b.y) - static_cast<double>(b.x) * slope, 0};
}

PointXY IntersectLines(const LineEq &first, const LineEq &second) {
    double x, y;
    if (first.vertical && second.vertical) {
        return PointXY{0.0f, 0.0f};
    } else if (first.vertical) {
        x = first.intercept;
        y = second.slope * x + second.intercept;
    } else if (second.vertical) {
        x = second.intercept;
        y = first.slope * x + first.intercept;
    } else {
        if (first.slope == second.slope) return PointXY{0.0f, 0.0f};
        // Solves s1 x + c1 = s2 x + c2; equal slopes were turned away just above.
        x = (second.intercept - first.intercept) / (first.slope - second.slope);
        y = first.slope * x + first.intercept;
    }
    PointXY p = ToPoint(x, y);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return PointXY{0.0f, 0.0f};
    return p;
}

LineEq ParallelLineThrough(const LineEq &line, PointXY p) {
    if (line.vertical) return VerticalLine(p.x);
    return LineEq{line.slope, static_cast<double>(p.y) - static_cast<double>(p.x) * line.slope, 0};
}

PointXY MoveAlongLineAway(const LineEq &line, PointXY a, double r, PointXY b) {
    const double ax = a.x;
    const double ay = a.y;
    if (line.vertical) {
        if (b.y > a.y) {
            // b lies below a, so the step goes up and stops at row 0; the downward step has no
            // such limit.
            double y = ay - r;
            return ToPoint(ax, y < 0.0 ? 0.0 : y);
        }
        return ToPoint(ax, ay + r);
    }
    const double s = line.slope;
    const double c = line.intercept;
    // A horizontal line steps in x only, away from b (left when a.x equals b.x), with y taken from
    // the line.
    if (s == 0.0) return ToPoint(a.x > b.x ? ax + r : ax - r, c);
    // Substituting y = s x + c into (x - ax)^2 + (y - ay)^2 = r^2 gives o x^2 + m x + k = 0.
    const double o = s * s + 1.0;
    const double m = 2.0 * s * c - 2.0 * ax - 2.0 * s * ay;
    const double k = ax * ax - r * r + c * c - 2.0 * c * ay + ay * ay;
    double d = m * m - 4.0 * o * k;
    // A negative or NaN discriminant becomes 0, so both roots are -m / 2o, the point of the line
    // nearest a.
    if (!(d >= 0.0)) d = 0.0;
    const double root = std::sqrt(d);
    const double x1 = (root - m) / (2.0 * o);
    const double x2 = (-m - root) / (2.0 * o);
    const double y1 = s * x1 + c;
    const double y2 = s * x2 + c;
    // Keeps the root farther from b. Example: s 1, c 0, a (0, 0), r sqrt 2, b (5, 5) give o 2, m
    // 0, k -2 and roots 1 and -1, so (-1, -1) is returned.
    if (SquaredDistance(x1, y1, b) > SquaredDistance(x2, y2, b)) return ToPoint(x1, y1);
    return ToPoint(x2, y2);
}

PointXY NudgePointAway2px(PointXY p, PointXY other) {
    PointXY out = p;
    if (p.x > other.x) {
        out.x = p.x + 2.0f;
    } else if (p.x < other.x) {
        out.x = p.x - 2.0f;
    }
    if (p.y > other.y) {
        out.y = p.y + 2.0f;
    } else if (p.y < other.y) {
        out.y = p.y - 2.0f;
    }
    return out;
}

CornerBox ComputeCornerBox(const PointXY points[4]) {
    CornerBox box{kBoxMinStart, kBoxMinStart, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const int32_t x = RoundBoxCoordinate(points[k].x);
        const int32_t y = RoundBoxCoordinate(points[k].y);
        if (x < box.x_min) box.x_min = x;
        if (y < box.y_min) box.y_min = y;
        if (x > box.x_max) box.x_max = x;
        if (y > box.y_max) box.y_max = y;
    }
    return box;
}

PointXY ClampPointToImage(PointXY p, int32_t width, int32_t height) {
    // round(v) >= limit is v >= limit - 0.5 for v >= 0; compared in double, NaN goes to 0.
    if (!(p.x >= 0.0f)) {
        p.x = 0.0f;
    } else if (static_cast<double>(p.x) >= static_cast<double>(width) - 0.5) {
        p.x = static_cast<float>(width - 1);
    }
    if (!(p.y >= 0.0f)) {
        p.y = 0.0f;
    } else if (static_cast<double>(p.y) >= static_cast<double>(height) - 0.5) {
        p.y = static_cast<float>(height - 1);
    }
    return p;
}

void ClipSegmentToImage(const LineEq &line, PointXY *p, PointXY *q, int32_t width, int32_t height) {
    ClipPoint(line, p, width, height);
    ClipPoint(line, q, width, height);
}

}  // namespace varnix
