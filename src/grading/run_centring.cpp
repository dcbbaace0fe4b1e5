#include "grading/run_centring.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "grading/six_place_angles.h"

namespace varnix {

namespace {

// Profile writer that stops one sample past the capacity, so that the count tells a cut
// profile from a full one.
struct ProfileSink {
    uint8_t *profile;
    int32_t capacity;
    int64_t count;
    void Put(int32_t value) {
        if (count < capacity) profile[count] = static_cast<uint8_t>(value < 0 ? kProfileOutside : value);
        ++count;
    }
    bool Full() const { return count > capacity; }
};

// The two walk directions of CentreRunVertical (along rows) and CentreRunHorizontal (along
// columns), written once: `along` is the walked coordinate, `cross` the other one.
struct RunAxis {
    bool rows;  // walks rows (steep line) rather than columns

    int64_t AlongExtent(const GreyView &plane) const { return rows ? plane.rows : plane.cols; }
    int64_t CrossExtent(const GreyView &plane) const { return rows ? plane.cols : plane.rows; }
    double Along(PointXY p) const { return rows ? p.y : p.x; }
    // The line's cross coordinate at walked coordinate `along`, rounded.
    int64_t Cross(const LineEq &line, int64_t along) const {
        if (line.vertical) return rows ? RoundPosition(line.intercept) : RoundPosition(kFarCoordinate);
        if (rows) return RoundPosition((static_cast<double>(along) - line.intercept) / line.slope);
        return RoundPosition(static_cast<double>(along) * line.slope + line.intercept);
    }
    bool Colour(const GreyView &plane, int64_t along, int64_t cross, int32_t colour) const {
        return rows ? HasColour(plane, cross, along, colour) : HasColour(plane, along, cross, colour);
    }
    // The reference point beyond which a walk limit is taken: offset 10 along the axis.
    PointXY Offset(PointXY p, float d) const { return rows ? PointXY{p.x, p.y + d} : PointXY{p.x + d, p.y}; }
    // Length of the run of the line's pixels from walked coordinate a to b: the distance
    // between its end pixels. Along an image axis that is the number of steps; a tilted line
    // also steps across, up to 1.41 pixels a step at 45 degrees.
    double Span(const LineEq &line, int64_t a, int64_t b) const {
        const double da = static_cast<double>(b - a);
        const double dc = static_cast<double>(Cross(line, b) - Cross(line, a));
        return std::sqrt(da * da + dc * dc);
    }
};

// The pixel a centring walk starts from: its walked and its cross coordinate.
struct RunStart {
    int64_t along;
    int64_t cross;
};

// Checks the pixel one step beyond a walk end that stopped at its limit on the colour: the
// run goes on (fail) when that pixel has the colour or lies `longest_run` or more away from the
// start.
bool BeyondLimitFails(const RunAxis &axis, const GreyView &plane, const LineEq &walk, int64_t along, RunStart start,
                      const RunLimits &limits) {
    const int64_t cross = axis.Cross(walk, along);
    if (axis.Colour(plane, along, cross, limits.colour)) return true;
    const double da = static_cast<double>(along - start.along);
    const double dc = static_cast<double>(cross - start.cross);
    const int64_t longest_run = limits.longest_run;
    return da * da + dc * dc >= static_cast<double>(longest_run) * static_cast<double>(longest_run);
}

bool CentreRun(const RunAxis &axis, const GreyView &plane, const LineEq &side_line, const LineEq &walk,
               const RunLimits &limits, PointXY *point) {
    const int32_t colour = limits.colour, reach = limits.reach, longest_run = limits.longest_run;
    const bool use_side_limit = limits.use_side_limit;
    const int64_t x0 = RoundPosition(point->x);
    const int64_t y0 = RoundPosition(point->y);
    const int64_t s0 = axis.rows ? y0 : x0;  // start along the walk
    const int64_t c0 = axis.rows ? x0 : y0;  // start across it
    int64_t count = 0;

    // Limit of the first (upward or leftward) walk, possibly the crossing with the side line.
    double low_limit = axis.Along(MoveAlongLineAway(walk, *point, reach, axis.Offset(*point, 10.0f)));
    double side = 0.0;
    bool side_used = false;
    if (use_side_limit) {
        side = axis.Along(IntersectLines(walk, side_line));
        if (side < s0 && side > low_limit) {
            low_limit = side;
            side_used = true;
        }
    }
    if (s0 - 1 < 0 || axis.Cross(walk, s0 - 1) < 0) return false;

    const int64_t cross_extent = axis.CrossExtent(plane);
    auto on_colour = [&](int64_t along) {
        const int64_t cross = axis.Cross(walk, along);
        return cross >= 0 && cross < cross_extent && axis.Colour(plane, along, cross, colour);
    };

    int64_t r = s0 - 1;
    const int64_t lo = std::max<int64_t>(0, RoundPosition(low_limit));
    while (r >= lo && on_colour(r)) {
        --r;
        ++count;
    }
    // The run is measured in pixels walked, not in steps: a step along a tilted line covers up
    // to 1.41 pixels, so a count of steps would pass a run of more than one module at 45 degrees.
    const int64_t up = count;
    if (axis.Span(walk, s0 - up, s0) >= longest_run) return false;
    int64_t first;
    if (!axis.Colour(plane, r, axis.Cross(walk, r), colour)) {
        first = r + 1;
    } else {
        first = r;
        if (BeyondLimitFails(axis, plane, walk, r - 1, RunStart{s0, c0}, limits)) return false;
    }

    double high_limit = axis.Along(MoveAlongLineAway(walk, *point, reach, axis.Offset(*point, -10.0f)));
    if (use_side_limit && !side_used && side > s0 && high_limit > side) high_limit = side;
    const int64_t hi = std::min<int64_t>(RoundPosition(high_limit), axis.AlongExtent(plane));
    r = s0 + 1;
    while (r < hi && on_colour(r)) {
        ++r;
        ++count;
    }
    if (axis.Span(walk, s0 - up, s0 + (count - up)) > longest_run) return false;
    int64_t last;
    if (!axis.Colour(plane, r, axis.Cross(walk, r), colour)) {
        last = r - 1;
    } else {
        last = r;
        if (BeyondLimitFails(axis, plane, walk, r + 1, RunStart{s0, c0}, limits)) return false;
    }

    const float mid = static_cast<float>(static_cast<double>(first + last) * 0.5);
    if (axis.rows) {
        point->y = mid;
        point->x = static_cast<float>((static_cast<double>(mid) - walk.intercept) / walk.slope);
    } else {
        point->x = mid;
        point->y = static_cast<float>(static_cast<double>(mid) * walk.slope + walk.intercept);
    }
    return true;
}

// The image column (along_rows) or row that an axis walk follows, at `fixed`, and the walked
// positions [lo, hi] it keeps to.
struct AxisSpan {
    bool along_rows;
    int64_t fixed;
    int64_t lo;
    int64_t hi;
};

// The run the axis walks of one line measure together: its colour, the longest run accepted and
// the pixels counted so far.
struct AxisRun {
    int32_t colour;
    int64_t longest_run;
    int64_t count;
};

// One axis-aligned walk of CentreOnModule: from `start` in direction `step` while the pixel
// has the colour and the position is within the span. Returns the end of the run (the last
// pixel of the colour), or false when the walk went past its limit on the colour or the count
// is over the longest run (or reaches it, with `fail_at_equal`).
bool AxisWalk(const GreyView &plane, const AxisSpan &span, int64_t start, int64_t step, bool fail_at_equal,
              AxisRun *run, int64_t *end) {
    auto colour_at = [&](int64_t i) {
        return span.along_rows ? HasColour(plane, span.fixed, i, run->colour)
                               : HasColour(plane, i, span.fixed, run->colour);
    };
    int64_t i = start;
    while (colour_at(i) && i >= span.lo && i <= span.hi) {
        i += step;
        ++run->count;
    }
    if (fail_at_equal ? run->count >= run->longest_run : run->count > run->longest_run) return false;
    if (colour_at(i)) return false;
    *end = i - step;
    return true;
}

// Centring of CentreOnModule for a vertical or flat line: along the image row, then the
// image column through the new x.
PointXY CentreOnAxes(const GreyView &plane, int64_t reach, int64_t longest_run, int32_t colour, PointXY point) {
    const int64_t x = RoundPosition(point.x);
    const int64_t y = RoundPosition(point.y);
    AxisRun run{colour, longest_run, 0};
    int64_t left, right;
    const AxisSpan row{false, y, std::max<int64_t>(0, x - reach),
                       std::min<int64_t>(x + reach, static_cast<int64_t>(plane.cols) - 1)};
    if (!AxisWalk(plane, row, x - 1, -1, false, &run, &left)) return point;
    if (!AxisWalk(plane, row, x + 1, 1, false, &run, &right)) return point;
    point.x = static_cast<float>(static_cast<double>(left + right) * 0.5);

    run.count = 0;
    int64_t top, bottom;
    const AxisSpan column{true, RoundPosition(point.x), std::max<int64_t>(0, y - reach),
                          std::min<int64_t>(y + reach, static_cast<int64_t>(plane.rows) - 1)};
    if (!AxisWalk(plane, column, y - 1, -1, true, &run, &top)) return point;
    if (!AxisWalk(plane, column, y + 1, 1, false, &run, &bottom)) return point;
    point.y = static_cast<float>(static_cast<double>(top + bottom) * 0.5);
    return point;
}

// The longest run (pixels besides the start) that a centring on modules of pitch p accepts:
// round(1.1 p), held below one and a half pitches (ceil(1.5 p) - 2, at least 0), because at small
// pitches a run of round(1.1 p) + 1 pixels can be two modules (at p = 2.5, two of two pixels
// each), and the point would be centred between them. The cap is the smaller below 2 px, from
// 2.27 to 2.67 px and from 3.18 to 3.33 px. A pitch that is not a number keeps round(1.1 p).
int64_t LongestRunForPitch(double p) {
    const int64_t run = RoundPosition(1.1 * p);
    const double cap = std::ceil(1.5 * p) - 2.0;
    if (!(cap < static_cast<double>(run))) return run;
    return cap > 0.0 ? static_cast<int64_t>(cap) : 0;
}

}  // namespace

int32_t SampleSegmentProfile(const GreyView &plane, const LineEq &line, PointXY a, PointXY b, uint8_t *profile,
                             int32_t capacity, SegmentEnd end_step) {
    ProfileSink sink{profile, capacity < 0 ? 0 : capacity, 0};
    const int64_t end_taken = end_step == SegmentEnd::kIncluded ? 1 : 0;  // the end's column (row) walked too
    if (line.vertical) {
        const int64_t x = std::max<int64_t>(0, RoundPosition(a.x));
        const int64_t from = std::max<int64_t>(0, RoundPosition(a.y));
        const int64_t to = RoundPosition(b.y);
        if (b.y > a.y) {
            for (int64_t r = from; r <= to && !sink.Full(); ++r) sink.Put(PixelAt(plane, x, r));
        } else {
            for (int64_t r = from; r >= to && !sink.Full(); --r) sink.Put(PixelAt(plane, x, r));
        }
    } else if (line.slope == 0.0) {
        const int64_t y = RoundPosition(a.y);
        int64_t from = RoundPosition(a.x);
        const int64_t to = RoundPosition(b.x);
        if (from < 0) {
            sink.Put(kProfileOutside);
            from = 0;
        }
        if (to > from) {
            for (int64_t c = from; c <= to && !sink.Full(); ++c) sink.Put(PixelAt(plane, c, y));
        } else {
            for (int64_t c = from; c >= to && !sink.Full(); --c) sink.Put(PixelAt(plane, c, y));
        }
    } else if (std::fabs(b.x - a.x) > std::fabs(b.y - a.y)) {
        const int64_t dir = b.x > a.x ? 1 : -1;
        const int64_t first = RoundPosition(a.x);
        const int64_t stop = RoundPosition(b.x) + dir * end_taken;
        for (int64_t k = 0; (dir > 0 ? first + k < stop : first - k > stop) && !sink.Full(); ++k) {
            const double u = static_cast<double>(a.x) + static_cast<double>(dir * k);
            sink.Put(PixelAt(plane, first + dir * k, RoundPosition(u * line.slope + line.intercept)));
        }
    } else {
        const int64_t dir = b.y > a.y ? 1 : -1;
        const int64_t first = RoundPosition(a.y);
        const int64_t stop = RoundPosition(b.y) + dir * end_taken;
        for (int64_t k = 0; (dir > 0 ? first + k < stop : first - k > stop) && !sink.Full(); ++k) {
            const double v = static_cast<double>(a.y) + static_cast<double>(dir * k);
            sink.Put(PixelAt(plane, RoundPosition((v - line.intercept) / line.slope), first + dir * k));
        }
    }
    return static_cast<int32_t>(sink.count);
}

bool CentreRunVertical(const GreyView &plane, const LineEq &side_line, const LineEq &walk_line, const RunLimits &limits,
                       PointXY *point) {
    return CentreRun(RunAxis{true}, plane, side_line, walk_line, limits, point);
}

bool CentreRunHorizontal(const GreyView &plane, const LineEq &side_line, const LineEq &walk_line,
                         const RunLimits &limits, PointXY *point) {
    return CentreRun(RunAxis{false}, plane, side_line, walk_line, limits, point);
}

PointXY CentreOnModule(const GreyView &plane, const LineEq &side_line, LineEq *walk_line, double p, int32_t colour,
                       PointXY point) {
    const int64_t reach = RoundPosition(p);
    const int64_t longest_run = LongestRunForPitch(p);
    const int32_t reach32 = static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX));
    const int32_t longest32 = static_cast<int32_t>(std::min<int64_t>(longest_run, INT32_MAX));
    if (walk_line->vertical || walk_line->slope == 0.0) return CentreOnAxes(plane, reach, longest_run, colour, point);
    for (int pass = 0; pass < 2; ++pass) {
        const bool side_limit = pass == 1;
        const bool ok = std::fabs(walk_line->slope) <= 1.0
                            ? CentreRunHorizontal(plane, side_line, *walk_line, {colour, reach32, longest32, side_limit}, &point)
                            : CentreRunVertical(plane, side_line, *walk_line, {colour, reach32, longest32, side_limit}, &point);
        if (!ok) return point;
        if (pass == 0) {
            const double slope = std::tan(std::atan(walk_line->slope) + kSixPlaceHalfPi);
            *walk_line = LineEq{slope, static_cast<double>(point.y) - static_cast<double>(point.x) * slope, 0};
        }
    }
    return point;
}

}  // namespace varnix
