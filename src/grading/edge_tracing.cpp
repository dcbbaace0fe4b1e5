#include "grading/edge_tracing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "grading/six_place_angles.h"

namespace varnix {

namespace {

constexpr float kPi = 3.141593f;
constexpr float kTwoPi = 6.283185f;
constexpr float kHalfPi = 1.570796f;
constexpr float kQuarterPi = 0.785398f;  // half width of the angle window of a side
constexpr int32_t kCodeSteps = 252;
constexpr int32_t kHoughRows = 181;       // row k: line angle k - 90 degrees
constexpr double kDegreesPerRadian = 57.295779;
constexpr int32_t kVerticalPeakLead = 10;  // a second peak must lead a row-180 peak by this much

enum class Side { kTop, kLeft, kBottom, kRight };

// The angles within a quarter turn of a side's expected angle, lo < a < hi; a window that
// crosses the half turn (lo above hi once both are brought into (-pi, pi]) takes the angles above
// lo and those below hi.
struct AngleWindow {
    float lo;
    float hi;
    bool Passes(float a) const {
        if (lo < hi) return lo < a && a < hi;
        return a > lo || a < hi;
    }
};

float ExpectedAngle(Side side, const LineEq &line) {
    float a0;
    if (line.vertical) {
        a0 = side == Side::kLeft ? kPi : 0.0f;
    } else {
        const float at = static_cast<float>(std::atan(line.slope));
        const float t = -at;
        switch (side) {
            case Side::kTop: a0 = kHalfPi - at; break;
            case Side::kLeft: a0 = t > 0.0f ? t + kHalfPi : t - kHalfPi; break;
            case Side::kBottom: a0 = -kHalfPi - at; break;
            default: a0 = t < 0.0f ? t + kHalfPi : t - kHalfPi; break;
        }
    }
    if (a0 > kPi) {
        a0 -= kTwoPi;
    } else if (a0 < -kPi) {
        a0 += kTwoPi;
    }
    return a0;
}

// A side's window: its expected angle plus and minus a quarter turn, both ends brought into
// (-pi, pi]. A window that crosses the half turn then has lo above hi and takes the angles on
// both sides of it (AngleWindow::Passes), so a side whose expected angle lies near pi or -pi,
// such as a bottom side steeper than 45 degrees, keeps all its edge pixels.
AngleWindow WindowFor(Side side, const LineEq &line) {
    const float a0 = ExpectedAngle(side, line);
    float lo = a0 - kQuarterPi;
    if (lo < -kPi) lo += kTwoPi;
    float hi = a0 + kQuarterPi;
    if (hi > kPi) hi -= kTwoPi;
    return AngleWindow{lo, hi};
}

// One scan of a tracer: positions `from` to `to` (both included) across the side, in steps of
// `step`, at walking position p.
struct Scan {
    int64_t from;
    int64_t to;
    int64_t step;
    bool runs;
};

struct Tracer {
    const GreyView &map;
    Side side;
    AngleWindow window;
    EdgePointBuffer buffer;
    int32_t count;

    bool WalksColumns() const { return side == Side::kTop || side == Side::kBottom; }

    // Map value at walking position p and cross position v; outside the image no edge pixel.
    int32_t CodeAt(int64_t p, int64_t v) const {
        const int32_t value = WalksColumns() ? PixelAt(map, p, v) : PixelAt(map, v, p);
        return value < 0 ? 255 : value;
    }

    void Append(int64_t p, int64_t v, float angle) {
        if (count >= buffer.capacity) return;
        EdgePoint &e = buffer.points[count++];
        e.x = static_cast<int32_t>(WalksColumns() ? p : v);
        e.y = static_cast<int32_t>(WalksColumns() ? v : p);
        e.angle = angle;
    }

    enum class Outcome { kNone, kAppended, kRejected };

    // The first edge pixel of the scan ends it: appended when its angle fits the window.
    Outcome RunScan(int64_t p, const Scan &scan) {
        if (!scan.runs) return Outcome::kNone;
        for (int64_t v = scan.from; scan.step > 0 ? v <= scan.to : v >= scan.to; v += scan.step) {
            const int32_t code = CodeAt(p, v);
            if (code >= kFirstNonEdgeCode) continue;
            const float angle = EdgeCodeAngle(code);
            if (!window.Passes(angle)) return Outcome::kRejected;
            Append(p, v, angle);
            return Outcome::kAppended;
        }
        return Outcome::kNone;
    }

    // Second pass of the left side: a first failing pixel is passed over, a second ends the row.
    void RunTolerantScan(int64_t p, const Scan &scan) {
        int failures = 0;
        for (int64_t v = scan.from; v >= scan.to; v += scan.step) {
            const int32_t code = CodeAt(p, v);
            if (code >= kFirstNonEdgeCode) continue;
            const float angle = EdgeCodeAngle(code);
            if (window.Passes(angle)) {
                Append(p, v, angle);
                return;
            }
            if (++failures == 2) return;
        }
    }
};

// Cross positions beyond the image still scan: the bottom side's inward scan starts at the
// second last row whatever the position. This bound only keeps the scan arithmetic in range.
constexpr double kCrossPositionLimit = 1.0e9;

// Rounds half away from zero; false when v is not finite or rounds below 0 (-0.5 included)
// or beyond `limit`.
bool RoundedWithin(double v, double limit, int64_t *out) {
    if (!std::isfinite(v)) return false;
    const double r = std::round(v);
    if (r < 0.0 || r > limit) return false;
    *out = static_cast<int64_t>(r);
    return true;
}

// Outward and inward scans of a side at cross position q.
void SideScans(Side side, int64_t q, int64_t m, int64_t w, int64_t h, Scan *outward, Scan *inward) {
    switch (side) {
        case Side::kTop:
            *outward = Scan{std::min<int64_t>(q, h - 1), std::max<int64_t>(0, q - m) + 1, -1, true};
            *inward = Scan{q, std::min<int64_t>(q + m, h - 1) - 1, 1, q <= h - 1};
            break;
        case Side::kLeft:
            *outward = Scan{std::min<int64_t>(q, w - 1), std::max<int64_t>(0, q - m) + 1, -1, true};
            *inward = Scan{q, std::min<int64_t>(q + m, w - 1) - 1, 1, true};
            break;
        case Side::kBottom: {
            const int64_t top = std::min<int64_t>(q, h - 2);
            *outward = Scan{q, std::min<int64_t>(q + m, h - 1) - 1, 1, true};
            *inward = Scan{top, std::max<int64_t>(0, top - m) + 1, -1, true};
            break;
        }
        default:
            *outward = Scan{q, std::min<int64_t>(q + m, w - 1) - 1, 1, true};
            *inward = Scan{std::min<int64_t>(q, w - 1), std::max<int64_t>(0, q - m) + 1, -1, true};
            break;
    }
}

// How many pixels of its column (top and bottom sides) or row (left and right sides) a scan
// takes to reach `depth` pixels across the side: a turned side crosses the scan at a slant, so
// one pixel across it spans sqrt(1 + slope^2) rows of a column, or sqrt(1 + 1 / slope^2) columns
// of a row. So a turned side is scanned as deep across it as an upright one. At most m, the
// margin; 0 (no depth) gives m.
int32_t ScanReach(int32_t depth, int32_t m, const LineEq &corner_line, bool columns) {
    if (depth <= 0 || depth >= m) return m;
    const double s = corner_line.slope;
    double spread = 1.0;
    if (columns) {
        spread = std::sqrt(1.0 + s * s);
    } else if (!corner_line.vertical) {
        spread = std::sqrt(1.0 + 1.0 / (s * s));
    }
    const double slanted = depth * spread;
    if (!(slanted < m)) return m;
    const int32_t reach = TruncToInt(slanted);
    return reach > depth ? reach : depth;
}

LineEq TraceEdge(Side side, const EdgeTrace &trace, PointXY a, PointXY b) {
    const GreyView &map = trace.map;
    const int32_t m = trace.m;
    const EdgePointBuffer buffer = trace.buffer;
    const LineEq corner_line = MakeLineThroughPoints(a, b);
    Tracer tracer{map, side, WindowFor(side, corner_line), buffer, 0};
    const bool columns = tracer.WalksColumns();
    const int32_t reach = ScanReach(trace.depth, m, corner_line, columns);
    // A vertical corner line has no row for a column: the top and bottom tracers find nothing.
    if (columns && corner_line.vertical) return corner_line;

    const int64_t walk_extent = columns ? map.cols : map.rows;
    const double lo_coord = columns ? std::fmin(a.x, b.x) : std::fmin(a.y, b.y);
    const double hi_coord = columns ? std::fmax(a.x, b.x) : std::fmax(a.y, b.y);
    int64_t p_from = std::max<int64_t>(0, RoundPosition(lo_coord) - m);
    int64_t p_end = RoundPosition(hi_coord) + m;
    if (p_end >= walk_extent) p_end = walk_extent - 1;

    // Cross position on the corner line, or false when the position gives no point.
    auto cross_at = [&](int64_t p, int64_t *q) {
        if (!columns && corner_line.vertical) {
            const double x = std::trunc(corner_line.intercept);
            return RoundedWithin(x, kCrossPositionLimit, q);
        }
        const double v = columns ? corner_line.slope * static_cast<double>(p) + corner_line.intercept
                                 : (static_cast<double>(p) - corner_line.intercept) / corner_line.slope;
        return RoundedWithin(v, kCrossPositionLimit, q);
    };

    for (int64_t p = p_from; p < p_end; ++p) {
        int64_t q;
        if (!cross_at(p, &q)) continue;
        Scan outward, inward;
        SideScans(side, q, reach, map.cols, map.rows, &outward, &inward);
        if (tracer.RunScan(p, outward) == Tracer::Outcome::kAppended) continue;
        tracer.RunScan(p, inward);
    }
    if (side == Side::kLeft && tracer.count == 0) {
        for (int64_t p = p_from; p < p_end; ++p) {
            int64_t q;
            if (!cross_at(p, &q)) continue;
            tracer.RunTolerantScan(
                p, Scan{std::min<int64_t>(q, map.cols - 1), std::max<int64_t>(0, q - reach) + 1, -1, true});
        }
    }
    if (tracer.count == 0) return corner_line;
    int32_t n = FilterAngleOutliers(buffer.points, tracer.count);
    n = SelectLinePoints(buffer.points, n, m, trace.centre, corner_line, trace.arena);
    return FitLineLeastSquares(buffer.points, n, corner_line, m);
}

// Steps between consecutive points; the last point's step is zero.
struct Step {
    int32_t dx;
    int32_t dy;
};

// Whether the excursion filter watches rows: the coordinate across a side at most 45 degrees
// from the horizontal is the row, across a steeper one the column. The tracers scan across the
// side in that coordinate, so an excursion (a point found on an edge inside the symbol, such as
// the next module's edge seen through a light clock module) shows there.
bool WatchesRows(const LineEq &side) { return !side.vertical && std::fabs(side.slope) <= 1.0; }

// The course a side's trace follows in the watched coordinate: how far it climbs there per pixel
// along the other coordinate.
struct Course {
    bool rows;     // the watched coordinate is the row
    double climb;  // rows per column (watching rows) or columns per row
};

// The course of the side's corner line.
Course CornerLineCourse(const LineEq &side) {
    if (WatchesRows(side)) return Course{true, side.slope};
    return Course{false, side.vertical ? 0.0 : 1.0 / side.slope};
}

// The course the points themselves follow: the median climb between points half the trace apart,
// in the corner line's watched coordinate. The corner line comes from the reported corners, which
// at small pitches can lie a pixel or so off the symbol's corners and so turn the line a few
// degrees off the side; over a long gap between points (along a clock track) its climb can then
// miss the side's by most of a pixel and hide an excursion's jump. Points half the trace apart
// span half the side, so their climbs are not stepped like neighbours' on a staircase of whole
// pixels, and excursions at an end of the trace or in a stretch of it shift the median little.
// `scratch` holds n values; the corner line's course stands without it (no arena room) or without
// two such points.
Course PointsCourse(const EdgePoint *points, int32_t n, const LineEq &side, double *scratch) {
    Course course = CornerLineCourse(side);
    if (scratch == nullptr) return course;
    const int32_t half = n / 2;
    int32_t count = 0;
    for (int32_t k = 0; half > 0 && k + half < n; ++k) {
        const EdgePoint &a = points[k], &b = points[k + half];
        const int32_t along = course.rows ? b.x - a.x : b.y - a.y;
        const int32_t across = course.rows ? b.y - a.y : b.x - a.x;
        if (along != 0) scratch[count++] = static_cast<double>(across) / static_cast<double>(along);
    }
    if (count == 0) return course;
    std::nth_element(scratch, scratch + count / 2, scratch + count);
    course.climb = scratch[count / 2];
    return course;
}

// How far a step of the trace leaves the course of the side in the watched coordinate, in whole
// pixels: the step itself less what the course climbs over it, rounded to the nearest pixel. A
// side that is turned climbs in steady steps, and along a clock track, where the trace finds only
// every other module, each of them can reach the jump size (two modules of 4 px at 20 degrees
// climb 3 px); measured against the course they are no excursions. The points are whole pixels,
// so the course is taken in whole pixels too: a climb under half a pixel leaves the step as it
// is, and an excursion of exactly the jump size on a nearly straight side stays one.
double StepOffCourse(const Step &step, const Course &course) {
    if (course.rows) return step.dy - std::round(course.climb * step.dx);
    return step.dx - std::round(course.climb * step.dy);
}

// The side's corner line less the centre in the watched coordinate, taken at the centre's other
// coordinate: positive when the centre lies above the line (watching rows) or left of it.
double SideOffsetFromCentre(const LineEq &side, PointXY centre, bool watch_dy) {
    const double cx = centre.x, cy = centre.y;
    if (watch_dy) return side.slope * cx + side.intercept - cy;
    if (side.vertical) return side.intercept - cx;
    return (cy - side.intercept) / side.slope - cx;
}

// Excursion filter of SelectLinePoints: keeps points in place; returns their number. Jumps are
// watched across the side, where every excursion shows as a jump towards the centre and one
// back; along the side the jumps need not pair up (a trace without gaps that starts on an
// excursion has one more jump away than back).
int32_t DropExcursions(EdgePoint *points, const Step *steps, int32_t n, int32_t t, PointXY centre,
                       const LineEq &side, const Course &course) {
    const bool watch_dy = course.rows;
    // Direction towards the centre: +1 when a step of +t or more heads there (the centre lies
    // above the side, or left of it), -1 for -t. It is read where the side's corner line passes
    // the centre, not at the first point, which on a turned side (a long rectangle especially)
    // can lie beyond the centre in the watched coordinate and would reverse the direction.
    const double offset = SideOffsetFromCentre(side, centre, watch_dy);
    const int32_t towards = offset > 0.0 ? 1 : -1;
    int32_t kept = 0;
    bool keeping = true;
    // Until the first jump the trace may have started on an excursion: a trace that starts at
    // a light corner module of a clock-track side finds, through it, the edge of the next
    // module inside. A first jump away from the centre ends such a start, and the points before
    // it go; a first jump towards the centre shows they lay on the side. So an excursion at
    // either end of the trace goes, whichever way the side was walked.
    bool leading = true;
    for (int32_t k = 0; k < n; ++k) {
        const double d = StepOffCourse(steps[k], course);
        const bool jump_towards = towards > 0 ? d >= t : d <= -t;
        const bool jump_away = towards > 0 ? d <= -t : d >= t;
        if (keeping) {
            points[kept++] = points[k];
            if (leading && jump_away) kept = 0;
            if (jump_towards) keeping = false;
        } else if (jump_away) {
            keeping = true;
        }
        if (jump_towards || jump_away) leading = false;
    }
    return kept;
}

}  // namespace

float EdgeCodeAngle(int32_t code) {
    float a = static_cast<float>(code) * kTwoPi / static_cast<float>(kCodeSteps);
    if (a > kPi) a -= kTwoPi;
    return a;
}

LineEq TraceTopEdge(const EdgeTrace &trace, PointXY a, PointXY b) { return TraceEdge(Side::kTop, trace, a, b); }

LineEq TraceLeftEdge(const EdgeTrace &trace, PointXY a, PointXY b) { return TraceEdge(Side::kLeft, trace, a, b); }

LineEq TraceBottomEdge(const EdgeTrace &trace, PointXY a, PointXY b) { return TraceEdge(Side::kBottom, trace, a, b); }

LineEq TraceRightEdge(const EdgeTrace &trace, PointXY a, PointXY b) { return TraceEdge(Side::kRight, trace, a, b); }

int32_t FilterAngleOutliers(EdgePoint *points, int32_t n) {
    if (n <= 0) return 0;
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += points[k].angle;
    const double mean = sum / n;
    double squares = 0.0;
    for (int32_t k = 0; k < n; ++k) squares += (points[k].angle - mean) * (points[k].angle - mean);
    const double deviation = std::sqrt(squares / n);
    const double band = 1.3 * deviation > 0.3 ? 1.3 * deviation : 0.3;
    int32_t kept = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (mean - band < points[k].angle && points[k].angle < mean + band) points[kept++] = points[k];
    }
    return kept;
}

int32_t SumHoughCells3(const int16_t *const *rows, int32_t row, int32_t cell, int32_t cell_count) {
    const int32_t lo = cell - 1 > 0 ? cell - 1 : 0;
    const int32_t hi = cell + 2 < cell_count ? cell + 2 : cell_count;
    int32_t sum = 0;
    for (int32_t c = lo; c < hi; ++c) sum += rows[row][c];
    return sum;
}

namespace {

// The excursion filter of SelectLinePoints, on a copy that the 40 % rule restores from: the
// points kept, or all of them when the filter keeps 40 % or fewer (or there is no arena room for
// its scratch). The scratch is given back.
int32_t DropExcursionsUnlessMost(EdgePoint *points, int32_t n, int32_t m, PointXY centre, const LineEq &side,
                                 WorkArena *arena) {
    const ArenaPosition saved = SaveArenaPosition(*arena);
    Step *steps = static_cast<Step *>(ArenaAlloc(arena, sizeof(Step) * static_cast<size_t>(n)));
    EdgePoint *copy = static_cast<EdgePoint *>(ArenaAlloc(arena, sizeof(EdgePoint) * static_cast<size_t>(n)));
    if (steps != nullptr && copy != nullptr) {
        for (int32_t k = 0; k < n; ++k) {
            steps[k] = k + 1 < n ? Step{points[k].x - points[k + 1].x, points[k].y - points[k + 1].y} : Step{0, 0};
            copy[k] = points[k];
        }
        const int32_t t = m / 2 > 3 ? m / 2 : 3;
        double *climbs = static_cast<double *>(ArenaAlloc(arena, sizeof(double) * static_cast<size_t>(n)));
        const Course course = PointsCourse(points, n, side, climbs);
        const int32_t kept = DropExcursions(points, steps, n, t, centre, side, course);
        if (static_cast<float>(kept) <= 0.4f * static_cast<float>(n)) {
            std::memcpy(points, copy, sizeof(EdgePoint) * static_cast<size_t>(n));
        } else {
            n = kept;
        }
    }
    RestoreArenaPosition(arena, saved);
    return n;
}

// The Hough accumulator over the points' extent: kHoughRows rows (one per degree) of
// `cell_count` cells, a cell counting the distance rho + offset. One (cos, sin) table serves the
// vote and the band, so a point's rho is the same in both.
struct HoughVote {
    int16_t **rows;
    int32_t cell_count;
    int32_t offset;
    int32_t min_x;
    int32_t min_y;
    double cos_t[kHoughRows];
    double sin_t[kHoughRows];

    int32_t Rho(int32_t k, const EdgePoint &e) const {
        const double x = e.x - min_x, y = e.y - min_y;
        return static_cast<int32_t>(std::round(y * cos_t[k] + x * sin_t[k]));
    }
};

// Takes the accumulator from the arena and casts every point's votes: every cell of a line
// angle counts distances rho + R + 2. Votes stay below 32768: the points lie at distinct walking
// positions, so n <= R + 1, and an accumulator for R above about 1450 does not fit the arena.
// False when there is no room for it.
bool CastHoughVotes(const EdgePoint *points, int32_t n, WorkArena *arena, HoughVote *vote) {
    int32_t min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
    for (int32_t k = 1; k < n; ++k) {
        min_x = points[k].x < min_x ? points[k].x : min_x;
        max_x = points[k].x > max_x ? points[k].x : max_x;
        min_y = points[k].y < min_y ? points[k].y : min_y;
        max_y = points[k].y > max_y ? points[k].y : max_y;
    }
    const int64_t r = (static_cast<int64_t>(max_x) - min_x) + (static_cast<int64_t>(max_y) - min_y);
    const int64_t cells64 = 2 * r + 4;
    int16_t **rows = static_cast<int16_t **>(ArenaAlloc(arena, sizeof(int16_t *) * kHoughRows));
    int16_t *cells = nullptr;
    if (rows != nullptr && cells64 <= INT32_MAX / kHoughRows) {
        cells = static_cast<int16_t *>(ArenaAlloc(arena, sizeof(int16_t) * static_cast<size_t>(cells64) * kHoughRows));
    }
    if (cells == nullptr) return false;
    vote->rows = rows;
    vote->cell_count = static_cast<int32_t>(cells64);
    vote->offset = static_cast<int32_t>(r) + 2;
    vote->min_x = min_x;
    vote->min_y = min_y;
    std::memset(cells, 0, sizeof(int16_t) * static_cast<size_t>(vote->cell_count) * kHoughRows);
    for (int32_t k = 0; k < kHoughRows; ++k) rows[k] = cells + static_cast<size_t>(k) * vote->cell_count;
    for (int32_t k = 0; k < kHoughRows; ++k) {
        const double theta = (k - 90) / kDegreesPerRadian;
        vote->cos_t[k] = std::cos(theta);
        vote->sin_t[k] = std::sin(theta);
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 1; k < kHoughRows - 1; ++k) ++rows[k][vote->Rho(k, points[i]) + vote->offset];
        ++rows[kHoughRows - 1][points[i].x - min_x + vote->offset];
    }
    return true;
}

// A cell of the accumulator.
struct HoughCell {
    int32_t row;
    int32_t cell;
};

// The line the points follow: the cell of most votes, unless another cell's three-cell sum (of
// cells above 30 % of the peak's sum) reaches the peak's sum, and for a vertical peak leads it by
// kVerticalPeakLead. The peak cell is cleared on the way.
HoughCell FindHoughPeak(const HoughVote &vote) {
    int16_t *const *rows = vote.rows;
    const int32_t cell_count = vote.cell_count;
    HoughCell peak{0, 0};
    for (int32_t k = 0; k < kHoughRows; ++k)
        for (int32_t c = 0; c < cell_count; ++c)
            if (rows[k][c] > rows[peak.row][peak.cell]) peak = HoughCell{k, c};
    const int32_t sum1 = SumHoughCells3(rows, peak.row, peak.cell, cell_count);
    rows[peak.row][peak.cell] = 0;
    const int32_t floor_votes = static_cast<int32_t>(0.3f * static_cast<float>(sum1));
    int32_t sum2 = -1;
    HoughCell second{0, 0};
    for (int32_t k = 0; k < kHoughRows; ++k)
        for (int32_t c = 0; c < cell_count; ++c) {
            if (rows[k][c] <= floor_votes) continue;
            const int32_t s = SumHoughCells3(rows, k, c, cell_count);
            if (s > sum2) {
                sum2 = s;
                second = HoughCell{k, c};
            }
        }
    if (sum2 >= sum1 && (peak.row != kHoughRows - 1 || sum2 - sum1 >= kVerticalPeakLead)) return second;
    return peak;
}

}  // namespace

int32_t SelectLinePoints(EdgePoint *points, int32_t n, int32_t m, PointXY centre, const LineEq &side,
                         WorkArena *arena) {
    if (n <= 0) return n;
    const ArenaPosition saved = SaveArenaPosition(*arena);
    n = DropExcursionsUnlessMost(points, n, m, centre, side, arena);
    HoughVote vote;
    if (!CastHoughVotes(points, n, arena, &vote)) {
        RestoreArenaPosition(arena, saved);
        return n;
    }
    const HoughCell peak = FindHoughPeak(vote);
    // The points within one cell of the peak's distance on its angle.
    const int32_t lo = peak.cell - 1 > 0 ? peak.cell - 1 : 0;
    const int32_t hi = peak.cell + 2 == vote.cell_count ? vote.cell_count - 1 : peak.cell + 2;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cell = vote.Rho(peak.row, points[i]) + vote.offset;
        if (cell >= lo && cell < hi) points[kept++] = points[i];
    }
    RestoreArenaPosition(arena, saved);
    return kept;
}

LineEq FitLineLeastSquares(const EdgePoint *points, int32_t n, const LineEq &fallback, int32_t m) {
    if (n <= 0) return fallback;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    int64_t sum_x = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double x = points[k].x, y = points[k].y;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sum_x += points[k].x;
    }
    const LineEq vertical_fit = VerticalLine(static_cast<double>(sum_x / n));
    const double d = n * sxx - sx * sx;
    if (d == 0.0) return vertical_fit;
    double slope = (n * sxy - sx * sy) / d;
    double intercept = (sy - slope * sx) / n;
    if (std::fabs(slope) > 1.0) {
        const double d2 = n * syy - sy * sy;
        const double b = (n * sxy - sx * sy) / d2;
        if (d2 == 0.0 || b == 0.0) return vertical_fit;
        const double angle = std::atan(b);
        slope = angle >= 0.0 ? std::tan(kSixPlaceHalfPi - angle) : std::tan(-kSixPlaceHalfPi - angle);
        // The line goes through the points' mean, as the fit x = a + b y does. The intercept
        // -a / b would belong to the slope 1 / b, which the six-place quarter turn misses by
        // about 3.3e-7 (1 + b^2) / b^2: on a nearly vertical side (b near 0) that would move the
        // line off its points by a pixel or more.
        intercept = (sy - slope * sx) / n;
    }
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        const double e = slope * points[k].x - points[k].y + intercept;
        const double d2 = e * e / (slope * slope + 1.0);
        const int64_t t = d2 < 4.0e18 ? static_cast<int64_t>(d2) : static_cast<int64_t>(4.0e18);
        sum = sum > INT64_MAX - t ? INT64_MAX : sum + t;
    }
    const int32_t e = static_cast<int32_t>(std::sqrt(static_cast<double>(sum / n)));
    if (0.3 * m > e) return LineEq{slope, intercept, 0};
    return fallback;
}

}  // namespace varnix
