#include "grading/corner_refinement.h"

#include <cmath>

#include "core/numeric.h"
#include "grading/edge_tracing.h"
#include "grading/histogram_tools.h"
#include "grading/six_place_angles.h"

namespace varnix {

namespace {

constexpr int32_t kDirectionCodes = 252;
constexpr int32_t kMinMargin = 5;
constexpr double kPointBufferFactor = 1.3;    // edge points per pixel of the larger image side
constexpr double kAnchorCap = 100000000.0;    // squared distance an anchor corner must beat
constexpr double kFirstCrossingCap = 10000000.0;
constexpr int64_t kTracedBeyondRect = 3;      // margins around the map rectangle set to no edge
constexpr uint8_t kNoEdgeValue = 255;

// (dx, dy) of the 8 neighbours in the order they are tested.
constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

int32_t DirectionCode(const GreyView &source, int64_t x, int64_t y, uint8_t module_colour) {
    const uint8_t *up = source.Row(y - 1);
    const uint8_t *mid = source.Row(y);
    const uint8_t *down = source.Row(y + 1);
    const int32_t gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
    const int32_t gy = (up[x - 1] + 2 * up[x] + up[x + 1]) - (down[x - 1] + 2 * down[x] + down[x + 1]);
    double theta = std::atan2(static_cast<double>(gy), static_cast<double>(gx));
    if (module_colour != 0) theta = theta > 0.0 ? theta - kSixPlacePi : theta + kSixPlacePi;
    if (theta < 0.0) theta += kSixPlaceTwoPi;
    const int32_t code = static_cast<int32_t>(theta * kDirectionCodes / kSixPlaceTwoPi);
    return code < kDirectionCodes ? code : kDirectionCodes - 1;
}

// Squared distance from 32-bit differences, truncated toward zero (kept in double).
double TruncatedSquaredDistance(PointXY a, PointXY b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::trunc(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

// Orders the corners from anchor k: S1 the anchor, S0 and S2 its neighbours with S2 the lower,
// S3 the opposite one. True when S0 and S1 both lie on or above S2 and S3.
bool OrderFrom(const PointXY quad[4], int k, int order[4]) {
    const int next = (k + 1) % 4, prev = (k + 3) % 4, opposite = (k + 2) % 4;
    if (quad[next].y > quad[prev].y) {
        order[0] = prev;
        order[2] = next;
    } else {
        order[0] = next;
        order[2] = prev;
    }
    order[1] = k;
    order[3] = opposite;
    const PointXY &s0 = quad[order[0]], &s1 = quad[order[1]], &s2 = quad[order[2]], &s3 = quad[order[3]];
    return s0.y <= s2.y && s1.y <= s2.y && s0.y <= s3.y && s1.y <= s3.y;
}

// The order with S1 = corner k that turns the way the tracers need: S0 right of S1 going
// round, so that the top side S0S1 has the symbol below it and the left side S1S2 has it on
// its right ((S1 - S0) x (S2 - S1) negative, y downwards).
void TurningOrder(const PointXY quad[4], int k, int order[4]) {
    order[0] = (k + 3) % 4;
    order[1] = k;
    order[2] = (k + 1) % 4;
    order[3] = (k + 2) % 4;
    const PointXY &s0 = quad[order[0]], &s1 = quad[k], &s2 = quad[order[2]];
    const double tx = static_cast<double>(s1.x) - s0.x, ty = static_cast<double>(s1.y) - s0.y;
    const double lx = static_cast<double>(s2.x) - s1.x, ly = static_cast<double>(s2.y) - s1.y;
    if (tx * ly - ty * lx > 0.0) {
        order[0] = (k + 1) % 4;
        order[2] = (k + 3) % 4;
    }
}

// Whether an order has its top side above its bottom side: S0 on or above S3 and S1 on or
// above S2.
bool TopAboveBottom(const PointXY quad[4], const int order[4]) {
    return quad[order[0]].y <= quad[order[3]].y && quad[order[1]].y <= quad[order[2]].y;
}

// Rise and run of the top side S0S1 of an order, as magnitudes.
struct TopSide {
    double rise;
    double run;
};

TopSide TopSideOf(const PointXY quad[4], const int order[4]) {
    return TopSide{std::fabs(static_cast<double>(quad[order[1]].y) - quad[order[0]].y),
                   std::fabs(static_cast<double>(quad[order[1]].x) - quad[order[0]].x)};
}

// Whether top side a runs flatter than top side b for every rise and run within a pixel of
// theirs: a's steepest reading, (rise + 1) / (run - 1), below b's flattest, (rise - 1) / (run +
// 1). The corners come in whole pixels, so each side's rise and run are known to a pixel; two
// sides closer than that are a tie.
bool FlatterBeyondAPixel(TopSide a, TopSide b) {
    return a.run > 1.0 && (a.rise + 1.0) * (b.run + 1.0) < (b.rise - 1.0) * (a.run - 1.0);
}

// Whether order a goes before order b: a top side flatter beyond a pixel, or on a tie the
// top-left corner S1 further left (level: higher). The tie rule depends on where the corners
// lie alone, not on which corner is the anchor or in what order the corners come, so a
// symbol at 45 degrees, its quarter turns and its mirror image are ordered alike: the top
// side runs up to the right from the leftmost corner.
bool OrderGoesFirst(const PointXY quad[4], const int a[4], const int b[4]) {
    const TopSide ta = TopSideOf(quad, a), tb = TopSideOf(quad, b);
    if (FlatterBeyondAPixel(ta, tb)) return true;
    if (FlatterBeyondAPixel(tb, ta)) return false;
    const PointXY &sa = quad[a[1]], &sb = quad[b[1]];
    return sa.x < sb.x || (sa.x == sb.x && sa.y < sb.y);
}

// The corner nearest the image origin: below the cap when one is, otherwise the nearest of all.
int AnchorCorner(const PointXY quad[4]) {
    int anchor = -1, nearest = 0;
    double best = kAnchorCap, nearest_d = 0.0;
    for (int k = 0; k < 4; ++k) {
        const float sq = quad[k].x * quad[k].x + quad[k].y * quad[k].y;
        const double d = std::isnan(sq) ? HUGE_VAL : std::trunc(static_cast<double>(sq));
        if (d < best) {
            best = d;
            anchor = k;
        }
        if (k == 0 || d < nearest_d) {
            nearest_d = d;
            nearest = k;
        }
    }
    return anchor >= 0 ? anchor : nearest;
}

}  // namespace

void BuildEdgeDirectionMap(const GreyView &source, const MutableGreyView &map, PixelRect region, uint8_t module_colour,
                           double r) {
    // Keep the rectangle one pixel inside the image: Sobel and neighbour reads stay inside.
    const int64_t x0 = region.x0, y0 = region.y0, width = region.width, height = region.height;
    const int64_t rx0 = x0 > 1 ? x0 : 1, ry0 = y0 > 1 ? y0 : 1;
    const int64_t rx1 = x0 + width < source.cols - 1 ? x0 + width : source.cols - 1;
    const int64_t ry1 = y0 + height < source.rows - 1 ? y0 + height : source.rows - 1;
    if (width <= 0 || height <= 0 || rx1 <= rx0 || ry1 <= ry0) return;
    const PixelRect rect{rx0, ry0, rx1 - rx0, ry1 - ry0};
    BinarizeRegion(source, map, rect, RoundToInt(r), true);
    const int64_t x_end = rect.x0 + rect.width, y_end = rect.y0 + rect.height;
    for (int64_t y = rect.y0; y < y_end; ++y) {
        for (int64_t x = rect.x0; x < x_end; ++x) {
            if (map.At(y, x) != 0) continue;
            // Neighbours outside the rectangle hold nothing of this map: they count as not light.
            bool light_neighbour = false;
            for (const auto &d : kNeighbours) {
                const int64_t nx = x + d[0], ny = y + d[1];
                if (nx >= rect.x0 && nx < x_end && ny >= rect.y0 && ny < y_end && map.At(ny, nx) == 255) {
                    light_neighbour = true;
                    break;
                }
            }
            map.At(y, x) = light_neighbour ? static_cast<uint8_t>(DirectionCode(source, x, y, module_colour)) : kInnerDarkCode;
        }
    }
}

int32_t FitEdgeLines(const PointXY quad[4], const GreyView &map, LineEq lines[4], WorkArena *arena, int32_t m,
                     int32_t depth) {
    const int32_t larger = map.cols > map.rows ? map.cols : map.rows;
    const int32_t capacity = TruncToInt(static_cast<double>(larger) * kPointBufferFactor);
    if (capacity <= 0) return 0;
    EdgePoint *points = static_cast<EdgePoint *>(ArenaAlloc(arena, sizeof(EdgePoint) * static_cast<size_t>(capacity)));
    if (points == nullptr) return 0;

    // The corners are ordered for the tracers: S1 the top-left corner, S0 the top-right one.
    // Each corner is tried as S1, turning the right way, and of the orders whose top side lies
    // above their bottom side the one with the flattest top side is taken; top sides within a
    // pixel of each other tie, and a tie goes to the order whose S1 lies furthest left. So the
    // order depends on where the corners lie, not on a pixel of their rounding or on which is
    // the anchor, and a symbol near 45 degrees and its quarter turns are traced alike. The height
    // rule (S0 the anchor's higher neighbour, both top corners on or above both bottom ones)
    // decides only where no order has its top above its bottom: a long rectangle turned beyond
    // atan(short side / long side) can have its top side run down to the lower neighbour, and
    // near 45 degrees the rule can put S0 left of S1, so that sides would be scanned with
    // windows facing away from their edges.
    int order[4], candidate[4];
    const int anchor = AnchorCorner(quad);
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        TurningOrder(quad, (anchor + i) % 4, candidate);
        if (!TopAboveBottom(quad, candidate) || (found && !OrderGoesFirst(quad, candidate, order))) continue;
        for (int k = 0; k < 4; ++k) order[k] = candidate[k];
        found = true;
    }
    if (!found && !OrderFrom(quad, anchor, order)) {
        const int second = order[0];
        if (!OrderFrom(quad, second, order)) return 0;
    }
    const PointXY &s0 = quad[order[0]], &s1 = quad[order[1]], &s2 = quad[order[2]], &s3 = quad[order[3]];
    const PointXY centre = IntersectLines(MakeLineThroughPoints(s0, s2), MakeLineThroughPoints(s1, s3));
    const EdgeTrace trace{map, m, depth, EdgePointBuffer{points, capacity}, centre, arena};
    lines[0] = TraceTopEdge(trace, s0, s1);
    lines[1] = TraceLeftEdge(trace, s1, s2);
    lines[2] = TraceBottomEdge(trace, s2, s3);
    lines[3] = TraceRightEdge(trace, s3, s0);
    return 4;
}

CornerRefinement RefineCorners(PointXY quad[4], const GreyView &source, const MutableGreyView &map, double r,
                               uint8_t module_colour, WorkArena *arena, int32_t depth) {
    const CornerBox box = ComputeCornerBox(quad);
    PointXY input[4];
    for (int k = 0; k < 4; ++k) input[k] = quad[k];
    const int32_t m = TruncToInt(r) > kMinMargin ? TruncToInt(r) : kMinMargin;

    const int64_t x_start = box.x_min - static_cast<int64_t>(m) > 1 ? box.x_min - static_cast<int64_t>(m) : 1;
    const int64_t y_start = box.y_min - static_cast<int64_t>(m) > 1 ? box.y_min - static_cast<int64_t>(m) : 1;
    const int64_t x_last = box.x_max + static_cast<int64_t>(m) < source.cols - 2 ? box.x_max + static_cast<int64_t>(m)
                                                                                    : source.cols - 2;
    const int64_t y_last = box.y_max + static_cast<int64_t>(m) < source.rows - 2 ? box.y_max + static_cast<int64_t>(m)
                                                                                     : source.rows - 2;
    if (x_last < x_start || y_last < y_start) return kNoSideLines;
    const PixelRect rect{x_start, y_start, x_last - x_start + 1, y_last - y_start + 1};
    // The tracers scan up to a margin beyond the corner lines, which can leave the rectangle
    // by as much again: the plane there holds what earlier work left, so it is set to "no
    // edge" first and the lines depend on this symbol alone.
    FillPlaneRect(map, GrowRect(rect, kTracedBeyondRect * static_cast<int64_t>(m)), kNoEdgeValue);
    BuildEdgeDirectionMap(source, map, rect, module_colour, r);

    LineEq lines[4];
    if (FitEdgeLines(quad, map.View(), lines, arena, m, depth) != 4) return kNoSideLines;
    const PointXY crossings[4] = {IntersectLines(lines[0], lines[1]), IntersectLines(lines[1], lines[2]),
                                  IntersectLines(lines[2], lines[3]), IntersectLines(lines[3], lines[0])};
    for (int k = 0; k < 4; ++k) {
        const double first = TruncatedSquaredDistance(quad[k], crossings[0]);
        double best = first < kFirstCrossingCap ? first : kFirstCrossingCap;
        int chosen = 0;
        for (int i = 1; i < 4; ++i) {
            const double d = TruncatedSquaredDistance(quad[k], crossings[i]);
            if (d < best) {
                best = d;
                chosen = i;
            }
        }
        quad[k] = crossings[chosen];
    }
    const double limit = 2.0 * r;
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(quad[k].x) || !std::isfinite(quad[k].y)) return kRefinementRejected;
        const double dx = static_cast<double>(quad[k].x) - input[k].x;
        const double dy = static_cast<double>(quad[k].y) - input[k].y;
        if (std::sqrt(dx * dx + dy * dy) > limit) return kRefinementRejected;
    }
    for (int k = 0; k < 4; ++k) {
        if (quad[k].x < 0.0f || quad[k].x >= static_cast<float>(source.cols) || quad[k].y < 0.0f ||
            quad[k].y >= static_cast<float>(source.rows)) {
            return kRefinementRejected;
        }
    }
    return kCornersRefined;
}

}  // namespace varnix
