// Line geometry and the ideal module-centre grid of the full grading.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "grading/line_geometry.h"
#include "grading/module_grid.h"
#include "grading/grading_workspace.h"

namespace varnix {
namespace {

PointXY P(float x, float y) { return PointXY{x, y}; }

// Perpendicular distance from p: a vertical line keeps its x in intercept; otherwise the line is y
// = slope x + intercept, so the distance is |slope x - y + intercept| / sqrt(slope^2 + 1).
double DistanceToLine(const LineEq &line, PointXY p) {
    if (line.vertical) return std::fabs(p.x - line.intercept);
    return std::fabs(line.slope * p.x - p.y + line.intercept) / std::sqrt(line.slope * line.slope + 1.0);
}

TEST(LineGeometry, LinesThroughPointsAndTheVerticalThreshold) {
    LineEq v = MakeLineThroughPoints(P(3, 5), P(3, 9));
    EXPECT_EQ(v.vertical, 1);
    // Vertical lines hold slope 2,000,000, the same value as the largest slope still kept as
    // sloped below, so the vertical flag must be checked before slope.
    EXPECT_EQ(v.slope, 2000000.0);
    EXPECT_EQ(v.intercept, 3.0);
    // Slope (5 - 1) / (2 - 4) = -2 and intercept 1 - (-2)(4) = 9.
    LineEq s = MakeLineThroughPoints(P(4, 1), P(2, 5));
    EXPECT_EQ(s.vertical, 0);
    EXPECT_EQ(s.slope, -2.0);
    EXPECT_EQ(s.intercept, 9.0);
    // A slope of 2,000,001 is stored as vertical with the first point's x; 2,000,000 stays sloped.
    LineEq steep = MakeLineThroughPoints(P(0.5f, 1000000.5f), P(0.0f, -0.0f));
    EXPECT_EQ(steep.vertical, 1);
    EXPECT_EQ(steep.intercept, 0.5);
    LineEq limit = MakeLineThroughPoints(P(0.5f, 1000000.0f), P(0.0f, 0.0f));
    EXPECT_EQ(limit.vertical, 0);
    EXPECT_EQ(limit.slope, 2000000.0);
}

TEST(LineGeometry, DifferencesAreTakenInFloat) {
    // 1e8 - 1 is 99999999 in double but rounds to 1e8 in float, so the slope is exactly 1.
    LineEq l = MakeLineThroughPoints(P(1e8f, 1e8f), P(1.0f, 0.0f));
    EXPECT_EQ(l.slope, 1.0);
    // Intercept -1 fits the second point (1, 0) on slope 1; the first point would give 1e8 - 1e8 =
    // 0.
    EXPECT_EQ(l.intercept, -1.0);
}

TEST(LineGeometry, IntersectionsIncludingDegenerateOnes) {
    EXPECT_EQ(IntersectLines(VerticalLine(3), VerticalLine(5)).x, 0.0f);
    // The sloped line is y = 2x + 1, so at x = 3 the crossing is at y = 7.
    PointXY p = IntersectLines(VerticalLine(3), LineEq{2, 1, 0});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 7.0f);
    // Parallel and coinciding sloped lines give (0, 0), not infinities or NaN.
    for (double c : {1.0, 4.0}) {
        PointXY q = IntersectLines(LineEq{0.5, 1.0, 0}, LineEq{0.5, c, 0});
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
    }
    // The slopes differ by only 2e-300, so x would be about 5e299, far past float range; the
    // expected result is 0, not infinity.
    PointXY far = IntersectLines(LineEq{1e-300, 0.0, 0}, LineEq{-1e-300, 1.0, 0});
    EXPECT_EQ(far.x, 0.0f);
}

// Pairs within 0.2 rad of parallel and crossings beyond 1e4 are skipped, since float error there
// would swamp the 0.01 tolerance.
TEST(LineGeometry, RandomIntersectionsLieOnBothLines) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
    for (int k = 0; k < 500; ++k) {
        LineEq a = MakeLineThroughPoints(P(coord(rng), coord(rng)), P(coord(rng), coord(rng)));
        LineEq b = MakeLineThroughPoints(P(coord(rng), coord(rng)), P(coord(rng), coord(rng)));
        if (!a.vertical && !b.vertical && std::fabs(std::atan(a.slope) - std::atan(b.slope)) < 0.2) continue;
        PointXY p = IntersectLines(a, b);
        if (std::fabs(p.x) > 1e4 || std::fabs(p.y) > 1e4) continue;
        EXPECT_LT(DistanceToLine(a, p), 1e-2) << k;
        EXPECT_LT(DistanceToLine(b, p), 1e-2) << k;
    }
}

TEST(LineGeometry, MoveAlongLineAwayCases) {
    const double r2 = std::sqrt(2.0);
    // Each case moves from a by r along line, to whichever of the two candidate points lies
    // farther from b.
    struct Case {
        LineEq line;
        PointXY a;
        double r;
        PointXY b;
        PointXY want;
    } cases[] = {
        {{1, 0, 0}, P(0, 0), r2, P(1, 1), P(-1, -1)},
        {{1, 0, 0}, P(0, 0), r2, P(-1, -1), P(1, 1)},
        {VerticalLine(5), P(5, 1), 3, P(5, 10), P(5, 0)},  // clamped at row 0, not -2
        {VerticalLine(5), P(5, 1), 3, P(5, -10), P(5, 4)},
        {{0, 7, 0}, P(3, 7), 2, P(3, 7), P(1, 7)},
        {{1, 0, 0}, P(0, 0), r2, P(0, 0), P(-1, -1)},  // a tie takes the second candidate
        {{1, 0, 0}, P(-5, 5), 0.0, P(0, 0), P(0, 0)},  // the circle misses: nearest point
    };
    // On y = x from the origin, sqrt(2) gives the candidates (1, 1) and (-1, -1); the vertical
    // case would reach (5, -2) but stops at 0.
    for (const Case &c : cases) {
        PointXY got = MoveAlongLineAway(c.line, c.a, c.r, c.b);
        EXPECT_NEAR(got.x, c.want.x, 1e-5);
        EXPECT_NEAR(got.y, c.want.y, 1e-5);
    }
}

TEST(LineGeometry, RandomMovesLandOnTheLineAtTheDistanceAwayFromTheReference) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
    std::uniform_real_distribution<double> dist(0.5, 50.0);
    for (int k = 0; k < 500; ++k) {
        LineEq line = MakeLineThroughPoints(P(coord(rng), coord(rng)), P(coord(rng), coord(rng)));
        // Vertical and steep lines are left out because the float y of a grows in error with the
        // slope, which the tolerances below scale by.
        if (line.vertical || std::fabs(line.slope) > 50) continue;
        const float ax = coord(rng);
        const PointXY a{ax, static_cast<float>(line.slope * ax + line.intercept)};
        const PointXY b{coord(rng), coord(rng)};
        const double r = dist(rng);
        PointXY got = MoveAlongLineAway(line, a, r, b);
        EXPECT_LT(DistanceToLine(line, got), 1e-2 * (1 + std::fabs(line.slope)));
        EXPECT_NEAR(std::hypot(got.x - a.x, got.y - a.y), r, 1e-2 * (1 + std::fabs(line.slope)));
        // The other point at distance r is at least as near to b.
        const PointXY other{2 * a.x - got.x, 2 * a.y - got.y};
        EXPECT_GE(std::hypot(got.x - b.x, got.y - b.y) + 1e-3, std::hypot(other.x - b.x, other.y - b.y));
    }
}

TEST(LineGeometry, BoxClampAndClip) {
    // (5, 5) is pushed 2 pixels directly away from (5, 3), reaching (5, 7).
    PointXY nudged = NudgePointAway2px(P(5, 5), P(5, 3));
    EXPECT_EQ(nudged.x, 5.0f);
    EXPECT_EQ(nudged.y, 7.0f);

    const PointXY quad[4] = {P(1.5f, 2.49f), P(7.5f, 2.5f), P(7.2f, 9.5f), P(0.6f, 8.8f)};
    // Each bound comes out as a nearest integer: x 0.6 gives x_min 1, y 2.49 gives y_min 2, while
    // 7.5 and 9.5 give x_max 8 and y_max 10.
    CornerBox box = ComputeCornerBox(quad);
    EXPECT_EQ(box.x_min, 1);
    EXPECT_EQ(box.y_min, 2);
    EXPECT_EQ(box.x_max, 8);
    EXPECT_EQ(box.y_max, 10);
    const PointXY negative[4] = {P(-9, -9), P(-3, -9), P(-3, -2), P(-9, -2)};
    // With every x negative, x_max is 0, not -3.
    EXPECT_EQ(ComputeCornerBox(negative).x_max, 0);
    const PointXY huge[4] = {P(1e30f, 0), P(-1e30f, 0), P(NAN, 0), P(0, 0)};
    // Infinite-scale values are held to plus or minus 1e9, and the NaN corner does not disturb
    // either bound.
    CornerBox hb = ComputeCornerBox(huge);
    EXPECT_EQ(hb.x_max, 1000000000);
    EXPECT_EQ(hb.x_min, -1000000000);

    // For width 50 and height 100, x goes into [0, 49] and y into [0, 99]; an inside value such as
    // 49.4 is kept unrounded, NaN becomes 0 and 1e30 becomes 99.
    PointXY c = ClampPointToImage(P(-0.1f, 99.6f), 50, 100);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 99.0f);
    EXPECT_EQ(ClampPointToImage(P(49.4f, 0), 50, 100).x, 49.4f);
    EXPECT_EQ(ClampPointToImage(P(NAN, 1e30f), 50, 100).x, 0.0f);
    EXPECT_EQ(ClampPointToImage(P(NAN, 1e30f), 50, 100).y, 99.0f);

    PointXY p = P(-4, 8), q = P(300, 160);
    // On y = 0.5x + 10, p at x = -4 moves to x = 0 (y 10), and q is cut where y reaches row 99: x
    // = (99 - 10) / 0.5 = 178.
    ClipSegmentToImage(LineEq{0.5, 10, 0}, &p, &q, 200, 100);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 10.0f);
    EXPECT_EQ(q.x, 178.0f);
    EXPECT_EQ(q.y, 99.0f);
}

// ---- Module-centre grid.

struct ArenaHolder {
    std::vector<uint8_t> block;
    WorkArena arena{};
    // The block has 8 bytes beyond the capacity given to the arena, which starts empty with every
    // byte free and its cursor at the base.
    explicit ArenaHolder(int32_t bytes) : block(static_cast<size_t>(bytes) + 8) {
        arena.arena_base = block.data();
        arena.arena_capacity = bytes;
        arena.arena_free = bytes;
        arena.arena_cur = block.data();
    }
};

TEST(ModuleGrid, SquareGridCentres) {
    // The corners span pixels 10 to 109, 100 pixels for 10 modules, so the pitch is 10 and column
    // j centres at 14.5 + 10j; row 0 is the lowest, at y 104.5, and row i sits at 104.5 - 10i.
    const PointXY quad[4] = {P(10, 10), P(10, 109), P(109, 109), P(109, 10)};
    ArenaHolder h(kArenaBytes);
    ModuleGrid grid{};
    GridLines lines;
    ASSERT_TRUE(ComputeModuleGrid(quad, 10, 10, &h.arena, &grid, &lines, true));
    EXPECT_EQ(lines.pitch01, 10.0);
    EXPECT_EQ(lines.pitch30, 10.0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(lines.row_lines[i].intercept, 104.5 - 10 * i, 1e-9);
        for (int j = 0; j < 10; ++j) {
            EXPECT_NEAR(grid.centres[i][j].x, 14.5 + 10 * j, 1e-4);
            EXPECT_NEAR(grid.centres[i][j].y, 104.5 - 10 * i, 1e-4);
        }
    }
}

TEST(ModuleGrid, CountsGoToTheSidesByLength) {
    const PointXY wide[4] = {P(10, 10), P(10, 50), P(190, 50), P(190, 10)};
    const PointXY equal[4] = {P(0, 0), P(0, 100), P(100, 100), P(100, 0)};
    const PointXY tall[4] = {P(10, 10), P(10, 190), P(50, 190), P(50, 10)};
    // The larger count goes to the longer side (180 against 40) whatever the argument order; for
    // equal sides the given order stands.
    EXPECT_EQ(AssignSideCounts(wide, 18, 8).n12, 18);
    EXPECT_EQ(AssignSideCounts(wide, 8, 18).n12, 18);
    EXPECT_EQ(AssignSideCounts(tall, 8, 18).n01, 18);
    SideCounts eq = AssignSideCounts(equal, 12, 26);
    EXPECT_EQ(eq.n01, 12);
    EXPECT_EQ(eq.n12, 26);
    // Side length over count on each side, averaged: (40 / 8 + 180 / 18) / 2 = 7.5.
    EXPECT_NEAR(MeanModulePitch(wide, SideCounts{8, 18}), (40.0 / 8 + 180.0 / 18) / 2, 1e-12);

    ArenaHolder h(kArenaBytes);
    ModuleGrid a{}, b{};
    // Because the counts are placed by side length, both argument orders must build the same
    // centres.
    ASSERT_TRUE(BuildModuleGrid(wide, 18, 8, &h.arena, &a, true));
    ASSERT_TRUE(BuildModuleGrid(wide, 8, 18, &h.arena, &b, true));
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 18; ++j) {
            EXPECT_EQ(a.centres[i][j].x, b.centres[i][j].x);
            EXPECT_EQ(a.centres[i][j].y, b.centres[i][j].y);
        }
}

TEST(ModuleGrid, RebuildInPlaceTakesNoMemoryAndRefusesOtherCounts) {
    PointXY quad[4] = {P(10, 10), P(10, 50), P(190, 50), P(190, 10)};
    ArenaHolder h(kArenaBytes);
    ModuleGrid grid{};
    ASSERT_TRUE(BuildModuleGrid(quad, 8, 18, &h.arena, &grid, true));
    const int32_t free_after = h.arena.arena_free;
    const PointXY before = grid.centres[3][5];
    for (PointXY &p : quad) p.x += 1.0f;
    // With the last argument false the grid is rewritten in its own storage, so arena_free must
    // not change and shifting the quad by 1 pixel shifts each centre by 1.
    ASSERT_TRUE(BuildModuleGrid(quad, 8, 18, &h.arena, &grid, false));
    EXPECT_EQ(h.arena.arena_free, free_after);
    EXPECT_NEAR(grid.centres[3][5].x, before.x + 1.0f, 1e-4);

    // The sides now swap in length: the counts would swap and overrun the rows; refused.
    PointXY swapped[4] = {P(10, 10), P(10, 200), P(50, 200), P(50, 10)};
    EXPECT_FALSE(BuildModuleGrid(swapped, 8, 18, &h.arena, &grid, false));
    EXPECT_FALSE(BuildModuleGrid(quad, 8, 20, &h.arena, &grid, false));
    ModuleGrid none{};
    EXPECT_FALSE(BuildModuleGrid(quad, 8, 18, &h.arena, &none, false));
    // Counts 0, -1 and 145 are refused even when a fresh grid may be allocated.
    for (int32_t bad : {0, -1, 145}) EXPECT_FALSE(BuildModuleGrid(quad, bad, 18, &h.arena, &grid, true));
}

TEST(ModuleGrid, FullArenaGivesNoGrid) {
    const PointXY quad[4] = {P(10, 10), P(10, 109), P(109, 109), P(109, 10)};
    ArenaHolder h(64);
    ModuleGrid grid{};
    GridLines lines;
    // 64 bytes cannot hold the grid: the call fails, centres stay null, no arena bytes are taken,
    // yet the pitch lines are still filled in.
    EXPECT_FALSE(ComputeModuleGrid(quad, 10, 10, &h.arena, &grid, &lines, true));
    EXPECT_EQ(grid.centres, nullptr);
    EXPECT_EQ(h.arena.arena_free, 64);
    EXPECT_EQ(lines.pitch12, 10.0);
}

TEST(ModuleGrid, ARebuildInPlaceNeedsAGridOfTheSameCounts) {
    ArenaHolder h(kArenaBytes);
    const PointXY quad[4] = {P(10, 10), P(10, 109), P(109, 109), P(109, 10)};
    ModuleGrid grid{};
    EXPECT_FALSE(BuildModuleGrid(quad, 10, 12, &h.arena, &grid, false));  // no grid to rewrite
    ASSERT_TRUE(BuildModuleGrid(quad, 10, 12, &h.arena, &grid, true));
    EXPECT_EQ(grid.n01 * grid.n12, 120);
    // On this square quad the swapped pair 12, 10 is accepted for rewriting, while 10, 14 is
    // refused.
    EXPECT_TRUE(BuildModuleGrid(quad, 12, 10, &h.arena, &grid, false));
    EXPECT_FALSE(BuildModuleGrid(quad, 10, 14, &h.arena, &grid, false));
}

}  // namespace
}  // namespace varnix
