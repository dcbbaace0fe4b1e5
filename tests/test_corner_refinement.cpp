// Edge tracing, line selection and corner refinement of the full grading, on maps built by
// hand and on drawn squares and rendered symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "grading/corner_refinement.h"
#include "grading/edge_tracing.h"
#include "grading/line_geometry.h"
#include "support/grading_fixtures.h"
#include "support/renderer.h"

namespace varnix {
namespace {

using test::GradingPlane;
using test::TestArena;

PointXY P(float x, float y) { return PointXY{x, y}; }

// ---- Tracers on hand-made maps.

// A light map with edge pixels of one code along a row (or a column).
GradingPlane MapWithRow(int y, int x0, int x1, uint8_t code) {
    GradingPlane map(60, 60, 255);
    for (int x = x0; x < x1; ++x) map.at(x, y) = code;
    return map;
}

TEST(EdgeTracing, TopWindowAcceptsCodes32To94) {
    // Top side along row 10 from (40, 10) to (10, 10); edge pixels two rows below: accepted
    // points give the line y = 12, rejected ones leave the corner line y = 10.
    for (int code : {31, 32, 63, 94, 95}) {
        GradingPlane map = MapWithRow(12, 5, 45, static_cast<uint8_t>(code));
        TestArena a(kArenaBytes);
        std::vector<EdgePoint> buf(100);
        LineEq line = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(25, 40), &a.arena}, P(40, 10), P(10, 10));
        const bool accepted = code >= 32 && code <= 94;
        EXPECT_EQ(line.intercept, accepted ? 12.0 : 10.0) << code;
        EXPECT_EQ(line.slope, 0.0);
    }
}

TEST(EdgeTracing, ScanOrderOutwardThenInward) {
    // On the line no edge pixel; above it one of a wrong angle, below it one that fits.
    GradingPlane map = MapWithRow(8, 5, 45, 188);
    for (int x = 5; x < 45; ++x) map.at(x, 12) = 63;
    TestArena a(kArenaBytes);
    std::vector<EdgePoint> buf(100);
    LineEq line = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(25, 40), &a.arena}, P(40, 10), P(10, 10));
    EXPECT_EQ(line.intercept, 12.0);
    // A wrong-angle pixel right on the line ends both scans: no point, the corner line stays.
    for (int x = 5; x < 45; ++x) map.at(x, 10) = 188;
    line = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(25, 40), &a.arena}, P(40, 10), P(10, 10));
    EXPECT_EQ(line.intercept, 10.0);
}

TEST(EdgeTracing, WindowsWrapRoundTheHalfTurn) {
    // A side's window, a quarter turn either side of its expected angle, takes the edge pixels on
    // both sides of the half turn when it crosses it. Edge pixels at angle -3.09 (code 128) lie
    // 0.07 from a left side's expected angle, 3.12 for slope -50 and -3.12 for slope +50, and
    // 0.74 from that of a top side of slope -1.2 (2.45); pixels at -2.37 (code 157) lie 0.08
    // from that of a bottom side of slope 1.2 (-2.45), whose window's lower end is brought
    // round the half turn. Every one of them is taken, and the side is fitted to the pixels
    // two pixels outside its corner line. Tested plainly, the windows (2.34, 3.91) of the left
    // side of slope -50 and (1.66, 3.23) of the top side took none, and the bottom side's
    // (3.05, -1.66) took no angle at all.
    EXPECT_NEAR(EdgeCodeAngle(128), -3.0917f, 1e-4);
    EXPECT_NEAR(EdgeCodeAngle(157), -2.3687f, 1e-4);
    enum Which { kLeft, kTop, kBottom };
    struct Case {
        const char *what;
        Which side;
        PointXY a, b;
        uint8_t code;
        double outward;  // the pixels' offset from the corner line across the walked axis
    } cases[] = {{"left, slope -50", kLeft, P(10.4f, 10), P(10.0f, 30), 128, -2.0},
                 {"left, slope +50", kLeft, P(10.0f, 10), P(10.4f, 30), 128, -2.0},
                 {"top, slope -1.2", kTop, P(30, 10), P(10, 34), 128, -2.0},
                 {"bottom, slope 1.2", kBottom, P(10, 10), P(30, 34), 157, 2.0}};
    for (const Case &c : cases) {
        const LineEq corner_line = MakeLineThroughPoints(c.a, c.b);
        GradingPlane map(60, 60, 255);
        for (int p = 3; p < 36; ++p) {
            if (c.side == kLeft) {
                map.at(static_cast<int>(std::lround((p - corner_line.intercept) / corner_line.slope + c.outward)), p) = c.code;
            } else {
                map.at(p, static_cast<int>(std::lround(corner_line.slope * p + corner_line.intercept + c.outward))) = c.code;
            }
        }
        TestArena a(kArenaBytes);
        std::vector<EdgePoint> buf(100);
        const EdgeTrace trace{map.view(), 5, 0, {buf.data(), 100}, P(30, 20), &a.arena};
        const LineEq line = c.side == kLeft  ? TraceLeftEdge(trace, c.a, c.b)
                            : c.side == kTop ? TraceTopEdge(trace, c.a, c.b)
                                             : TraceBottomEdge(trace, c.a, c.b);
        // The fitted line's position across the walked axis at p = 20, against the corner line's.
        const auto across = [&](const LineEq &l) {
            if (c.side != kLeft) return l.slope * 20.0 + l.intercept;
            return l.vertical ? l.intercept : (20.0 - l.intercept) / l.slope;
        };
        EXPECT_NEAR(across(line) - across(corner_line), c.outward, 0.6) << c.what;
    }
}

TEST(EdgeTracing, VerticalTopLineAndFarCrossPositionsGiveNoPoints) {
    GradingPlane map(60, 60, 63);  // every pixel an edge pixel of the top angle
    TestArena a(kArenaBytes);
    std::vector<EdgePoint> buf(100);
    LineEq v = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(30, 30), &a.arena}, P(20, 10), P(20, 50));
    EXPECT_EQ(v.vertical, 1);
    EXPECT_EQ(v.intercept, 20.0);
    // A top line far above the image: every expected row is negative.
    LineEq above = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(30, 30), &a.arena}, P(40, -30), P(10, -30));
    EXPECT_EQ(above.intercept, -30.0);
    // Half a pixel above: the expected row rounds to -1, negative too.
    LineEq half = TraceTopEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(30, 30), &a.arena}, P(40, -0.5f), P(10, -0.5f));
    EXPECT_EQ(half.intercept, -0.5);
    // A left side whose corners share a row: no cross position is finite.
    LineEq flat = TraceLeftEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(30, 30), &a.arena}, P(10, 20), P(30, 20));
    EXPECT_EQ(flat.slope, 0.0);
}

TEST(EdgeTracing, BottomSideScansFromTheSecondLastRowBelowTheImage) {
    // Bottom side of slope -2 from (10, 29) to (15, 19) in a 40 x 30 map: at column 5 the
    // expected row is 39, more than the margin below the image, and the inward scan still runs
    // from row 28 upwards, where it meets the one edge pixel (angle 0, inside the window
    // (-1.249, 0.322)): a single point, so the fitted line is the vertical through column 5.
    GradingPlane map(40, 30, 255);
    map.at(5, 26) = 0;
    TestArena a(kArenaBytes);
    std::vector<EdgePoint> buf(100);
    const LineEq line = TraceBottomEdge(EdgeTrace{map.view(), 5, 0, {buf.data(), 100}, P(20, 10), &a.arena}, P(10, 29), P(15, 19));
    EXPECT_EQ(line.vertical, 1);
    EXPECT_EQ(line.intercept, 5.0);
}

TEST(EdgeTracing, DepthHoldsTheScansToAModule) {
    // Top side along row 10; edge pixels of the top angle 4 rows below it. A margin of 5 reaches
    // them; a depth of 3 (a module of 3 px) does not, and the corner line stays. A depth of 0,
    // or one not below the margin, scans the margin.
    GradingPlane map = MapWithRow(14, 5, 45, 63);
    TestArena a(kArenaBytes);
    std::vector<EdgePoint> buf(100);
    struct Case {
        int32_t depth;
        double intercept;
    } cases[] = {{0, 14.0}, {3, 10.0}, {4, 10.0}, {5, 14.0}, {9, 14.0}};
    for (const Case &c : cases) {
        const LineEq line =
            TraceTopEdge(EdgeTrace{map.view(), 5, c.depth, {buf.data(), 100}, P(25, 40), &a.arena}, P(40, 10), P(10, 10));
        EXPECT_EQ(line.intercept, c.intercept) << c.depth;
    }
}

TEST(EdgeTracing, DepthIsMeasuredAcrossASlantedSide) {
    // Sides at 45 degrees with edge pixels three pixels from the corner line along the scan (a
    // column for the top side, a row for the right side): 2.1 px across the side. A depth of 3
    // reaches them, as it reaches 2 px across a level side (above); held to three pixels of the
    // scan, 2.1 px across, it missed them and the corner line stayed. A depth of 2 stays short.
    struct Case {
        bool top;
        int32_t depth;
        double intercept;
    } cases[] = {{true, 3, -7.0}, {true, 2, -10.0}, {false, 3, 57.0}, {false, 2, 60.0}};
    for (const Case &c : cases) {
        GradingPlane map(60, 60, 255);
        for (int t = 15; t <= 45; ++t) {
            if (c.top) map.at(t, t - 7) = 32;  // corner line y = x - 10, the symbol below it
            else map.at(57 - t, t) = 220;      // corner line y = 60 - x, the symbol left of it
        }
        TestArena a(kArenaBytes);
        std::vector<EdgePoint> buf(100);
        const EdgeTrace trace{map.view(), 5, c.depth, {buf.data(), 100}, P(20, 30), &a.arena};
        const LineEq line = c.top ? TraceTopEdge(trace, P(50, 40), P(10, 0)) : TraceRightEdge(trace, P(10, 50), P(50, 10));
        EXPECT_NEAR(line.slope, c.top ? 1.0 : -1.0, 1e-9) << c.top << " " << c.depth;
        EXPECT_NEAR(line.intercept, c.intercept, 1e-9) << c.top << " " << c.depth;
    }
}

TEST(EdgeTracing, AngleFilter) {
    std::vector<EdgePoint> same(5, EdgePoint{1, 2, 1.0f});
    EXPECT_EQ(FilterAngleOutliers(same.data(), 5), 5);
    std::vector<EdgePoint> pts;
    for (int k = 0; k < 20; ++k) pts.push_back(EdgePoint{k, 0, 1.5f + 0.01f * (k % 3)});
    pts[7].angle = 2.5f;
    EXPECT_EQ(FilterAngleOutliers(pts.data(), 20), 19);
    EXPECT_EQ(pts[7].x, 8);  // kept points move up, in order
}

// The corner line of a top side along row 10.
const LineEq kRowTen{0.0, 10.0, 0};

TEST(EdgeTracing, ExcursionFilterAndHoughSelection) {
    // Top side, centre below: the two points at y = 30 are an excursion; 6 of 8 stay.
    std::vector<EdgePoint> pts = {{0, 10, 0}, {1, 10, 0}, {2, 10, 0}, {3, 30, 0}, {4, 30, 0}, {5, 10, 0}, {10, 10, 0}, {11, 10, 0}};
    TestArena a(kArenaBytes);
    const int32_t free_before = a.arena.arena_free;
    ASSERT_EQ(SelectLinePoints(pts.data(), 8, 6, P(5, 100), kRowTen, &a.arena), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pts[k].y, 10);
    EXPECT_EQ(pts[3].x, 5);
    EXPECT_EQ(a.arena.arena_free, free_before);
    EXPECT_EQ(a.arena.arena_cur, reinterpret_cast<uint8_t *>(a.block.data()));

    // The filter would keep 2 of 10 (at most 40 %): all stay, and the vote keeps the eight
    // points of the stronger line.
    std::vector<EdgePoint> jump = {{0, 10, 0}, {1, 10, 0}};
    for (int x = 6; x < 14; ++x) jump.push_back(EdgePoint{x, 30, 0});
    ASSERT_EQ(SelectLinePoints(jump.data(), 10, 6, P(6, 100), kRowTen, &a.arena), 8);
    EXPECT_EQ(jump[0].y, 30);

    // Without room for the scratch: the points stay as they are, the arena unchanged.
    TestArena tiny(64);
    std::vector<EdgePoint> few = {{0, 10, 0}, {1, 10, 0}, {2, 50, 0}, {3, 10, 0}};
    EXPECT_EQ(SelectLinePoints(few.data(), 4, 6, P(0, 100), kRowTen, &tiny.arena), 4);
    EXPECT_EQ(tiny.arena.arena_free, 64);
    EXPECT_EQ(tiny.arena.arena_cur, reinterpret_cast<uint8_t *>(tiny.block.data()));
}

// The bottom side of a symbol turned by 20 degrees is a clock track: the tracer finds the outer
// edges of every other module, and with modules of 4 px each gap climbs 3 px (the points below
// were traced on such a render). The climbs follow the side's course and are no excursions: all
// points stay, and the fitted line keeps the side's slope (-0.364). Taken as excursions, the
// points after the second gap went and the fit turned to -0.28, moving a corner 3 px.
TEST(EdgeTracing, ClimbsAlongATurnedClockTrackAreNoExcursions) {
    std::vector<EdgePoint> pts = {{34, 64, 0}, {35, 64, 0}, {41, 62, 0}, {42, 62, 0}, {49, 59, 0},
                                  {50, 59, 0}, {57, 56, 0}, {64, 53, 0}, {65, 53, 0}};
    const LineEq corner_line{-0.368, 77.05, 0};
    TestArena a(kArenaBytes);
    const int32_t kept = SelectLinePoints(pts.data(), 9, 5, P(45, 40), corner_line, &a.arena);
    EXPECT_GE(kept, 8);
    const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 5);
    EXPECT_NEAR(fit.slope, -0.364, 0.02);
}

// The bottom side, a clock track turned 22.5 degrees (slope -0.41), of a 10 x 10 symbol of 2 px
// modules traced on its enlarged region: the outer edges of four ink clock modules, then at the
// clock tracks' corner module, of the ground's colour, the edge of the next module row 3 px
// inside. The corner line through the reported corners, whole pixels of the unenlarged image,
// climbs -0.5. Measured against its climb of 4.5 px over the 9 columns of the last step, that
// step's rise of 7 px left the course by 2 px, under the jump size, and the excursion stayed and
// turned the fitted side to -0.50, moving its corner 2 px in; against the course the points
// follow (-0.43) it is a jump of 3 px and goes.
TEST(EdgeTracing, AnExcursionGoesAgainstTheCourseOfThePointsNotOfTheCornerLine) {
    std::vector<EdgePoint> pts = {{35, 69, 0}, {42, 66, 0}, {49, 63, 0}, {50, 63, 0}, {57, 60, 0}, {66, 53, 0}};
    const LineEq corner_line{-0.5, 88.0, 0};
    TestArena a(kArenaBytes);
    const int32_t kept = SelectLinePoints(pts.data(), 6, 5, P(43.6f, 44.0f), corner_line, &a.arena);
    ASSERT_EQ(kept, 5);
    for (int k = 0; k < kept; ++k) EXPECT_NE(pts[k].x, 66);
    const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 5);
    EXPECT_NEAR(fit.slope, -0.414, 0.03);
}

// A clock-track side of eight 12 px modules as the tracer finds it when the corner line lies a
// little inside the symbol (traced on an 8 x 18 symbol whose edges fall on pixel halves): at the
// four light clock modules it scans through to the edge of the next module one module inside
// (11 points each), at the four dark ones it finds the side (9 points each, the corner rows'
// angles rejected). The trace starts on a light module and so has one more jump out than in,
// and no gap along the side. Each quarter turn of it keeps the side; watching the coordinate
// along the side instead, no point was dropped and the vote took the inner edge's 44 points.
TEST(EdgeTracing, ExcursionsThroughLightClockModulesGoOnEverySide) {
    struct Case {
        const char *side;
        bool walks_rows;  // left and right sides walk rows, top and bottom sides columns
        int outward;      // +1: the side lies at larger coordinates than the centre
    } cases[] = {{"right", true, 1}, {"left", true, -1}, {"bottom", false, 1}, {"top", false, -1}};
    for (const Case &c : cases) {
        const int outer = 100 + 96 * c.outward, inner = outer - 12 * c.outward;
        std::vector<EdgePoint> pts;
        for (int module = 0; module < 8; ++module) {
            const bool light = module % 2 == 0;
            const int first = 4 + 12 * module + (light ? 1 : 2), count = light ? 11 : 9;
            for (int along = first; along < first + count; ++along) {
                const int across = light ? inner : outer;
                pts.push_back(c.walks_rows ? EdgePoint{across, along, 0} : EdgePoint{along, across, 0});
            }
        }
        const float corner = static_cast<float>(outer - 2 * c.outward);
        const LineEq corner_line = c.walks_rows ? VerticalLine(corner) : LineEq{0.0, corner, 0};
        TestArena a(kArenaBytes);
        const int32_t kept = SelectLinePoints(pts.data(), static_cast<int32_t>(pts.size()), 11, P(100, 100),
                                              corner_line, &a.arena);
        EXPECT_EQ(kept, 36) << c.side;
        const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 11);
        EXPECT_EQ(fit.intercept, static_cast<double>(outer)) << c.side;
        EXPECT_EQ(fit.vertical != 0, c.walks_rows) << c.side;
    }
}

// The left side of a symbol of about 4 px modules turned by a degree or two, traced in a
// multi-symbol image: the points run down columns 191 and 192, with gaps where light modules
// lie, and the last three lie on the edge of the next module column, at column 195, a jump of
// exactly the jump size (3 px) towards the centre. The corner line climbs 2 / 21.5 of a pixel
// over that step, which does not make a whole pixel: the step is an excursion and its points
// go, as on an untilted side. Taken less the unrounded climb (2.91 px) it was kept, the line
// selection took a tilted line through it, and the fit turned to slope 12.6, its corner 1.9 px
// towards the centre (grid nonuniformity 0.18 -> 0.55 for that symbol).
TEST(EdgeTracing, AnExcursionOfTheJumpSizeOnANearlyStraightSideGoes) {
    std::vector<EdgePoint> pts = {{191, 379, 0}, {191, 380, 0}, {191, 381, 0}, {191, 386, 0}, {191, 387, 0},
                                  {191, 388, 0}, {191, 394, 0}, {191, 395, 0}, {191, 402, 0}, {191, 409, 0},
                                  {192, 410, 0}, {192, 416, 0}, {192, 417, 0}, {195, 419, 0}, {195, 420, 0},
                                  {195, 421, 0}};
    const LineEq corner_line{21.5, -3727.5, 0};
    TestArena a(kArenaBytes);
    const int32_t kept = SelectLinePoints(pts.data(), 16, 5, P(239.47f, 399.99f), corner_line, &a.arena);
    ASSERT_GE(kept, 2);
    for (int k = 0; k < kept; ++k) EXPECT_LE(pts[k].x, 192) << k;
    const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 5);
    ASSERT_FALSE(fit.vertical);
    EXPECT_NEAR((421.0 - fit.intercept) / fit.slope, 192.0, 0.5);  // the side's column at the last row
}

// The bottom side of a long rectangle turned 22.5 degrees has its left end above the centre's
// row. The direction towards the centre comes from where the side passes the centre, so the
// excursions up towards it go. Taken from the first point it was reversed: on a bottom clock
// track of 12 px modules (the light modules' scans reaching the next module's edge, 13 rows up)
// the filter kept the excursions and dropped the side, and the side was fitted a module inside;
// on a traced 16 x 48 symbol of about 4 px modules (below) it dropped the side after the first
// excursion's jump back, and the fit (slope 0.394) put the far corner 2.6 px inside.
TEST(EdgeTracing, ExcursionDirectionComesFromTheSideNotItsFirstPoint) {
    std::vector<EdgePoint> track;
    for (int module = 0; module < 8; ++module) {
        const bool light = module % 2 == 1;
        const int first = 12 * module + (light ? 1 : 2), count = light ? 11 : 9;
        for (int x = first; x < first + count; ++x) {
            const int outer = static_cast<int>(std::lround(0.414 * x + 100.0));
            track.push_back(EdgePoint{x, light ? outer - 13 : outer, 0});
        }
    }
    const LineEq side{0.414, 101.0, 0};
    TestArena ta(kArenaBytes);
    const int32_t on_side = SelectLinePoints(track.data(), static_cast<int32_t>(track.size()), 11, P(150, 140), side,
                                             &ta.arena);
    EXPECT_EQ(on_side, 36);
    const LineEq track_fit = FitLineLeastSquares(track.data(), on_side, side, 11);
    EXPECT_NEAR(track_fit.slope * 48.0 + track_fit.intercept, 0.414 * 48.0 + 100.0, 0.6);

    std::vector<EdgePoint> pts;
    const int xy[][2] = {{21, 81}, {22, 81}, {28, 84}, {29, 84}, {36, 87}, {37, 87}, {38, 88}, {44, 90}, {45, 91},
                         {46, 91}, {52, 94}, {53, 94}, {60, 97}, {61, 97}, {68, 100}, {69, 100}, {75, 103},
                         {76, 103}, {77, 104}, {84, 107}, {85, 107}, {88, 105}, {91, 110}, {92, 110}, {99, 113},
                         {100, 113}, {107, 116}, {108, 117}, {114, 119}, {115, 119}, {116, 120}, {123, 123},
                         {130, 126}, {131, 126}, {138, 129}, {139, 129}, {146, 132}, {147, 133}, {154, 135},
                         {155, 136}, {162, 139}, {163, 139}, {170, 142}, {177, 145}, {178, 145}, {185, 148},
                         {186, 149}, {190, 147}, {193, 152}, {194, 152}, {201, 155}};
    for (const auto &p : xy) pts.push_back(EdgePoint{p[0], p[1], 0});
    const int32_t n = static_cast<int32_t>(pts.size());
    const LineEq corner_line = MakeLineThroughPoints(P(14, 78), P(204, 156));
    TestArena a(kArenaBytes);
    const int32_t kept = SelectLinePoints(pts.data(), n, 5, P(121.0f, 86.0f), corner_line, &a.arena);
    EXPECT_GE(kept, n - 6);
    for (int k = 0; k < kept; ++k) {
        EXPECT_FALSE(pts[k].x == 88 || pts[k].x == 190) << pts[k].x;
    }
    const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 5);
    EXPECT_NEAR(fit.slope, 0.411, 0.006);
    EXPECT_NEAR(fit.slope * 201.0 + fit.intercept, 155.0, 0.7);
}

// The clock-track side of an 8 x 18 symbol of 4 px modules (2 px enlarged twice), turned 15
// degrees, traced from its light corner module: there the scans reach through it to the edge of
// the top clock track's next module, two or three pixels inside, and the trace starts on that
// excursion. Its jump back out ends it and its points go, whichever way the side is walked; kept,
// they outweighed the side's own two points beside them and the side was fitted 2.5 px inside at
// that corner.
TEST(EdgeTracing, AnExcursionAtTheStartOfATraceGoes) {
    const std::vector<EdgePoint> traced = {{95, 38, 0}, {95, 39, 0}, {95, 40, 0}, {97, 43, 0}, {97, 44, 0},
                                           {95, 51, 0}, {95, 52, 0}, {94, 58, 0}, {94, 59, 0}, {93, 60, 0},
                                           {92, 66, 0}, {91, 67, 0}, {91, 68, 0}};
    const LineEq corner_line = MakeLineThroughPoints(P(92, 68), P(98, 38));
    for (bool reversed : {false, true}) {
        std::vector<EdgePoint> pts = traced;
        if (reversed) std::reverse(pts.begin(), pts.end());
        TestArena a(kArenaBytes);
        const int32_t kept = SelectLinePoints(pts.data(), static_cast<int32_t>(pts.size()), 5, P(60, 43), corner_line,
                                              &a.arena);
        ASSERT_EQ(kept, 10) << reversed;
        for (int k = 0; k < kept; ++k) EXPECT_GT(pts[k].y, 40) << reversed;
        const LineEq fit = FitLineLeastSquares(pts.data(), kept, corner_line, 5);
        EXPECT_NEAR((38.0 - fit.intercept) / fit.slope, 98.0, 0.75) << reversed;  // the side's column at row 38
    }
}

TEST(EdgeTracing, HoughSecondPeakRules) {
    // A line of 100 points and, two pixels beside it, a short parallel run of `extra` points.
    // The line's own cell is the first peak (sum 100); a row one degree off gathers both runs in
    // three cells (100 + extra) and its band keeps them all. For a vertical line the first peak
    // lies in row 180, and the second replaces it only with a lead of 10; for a horizontal line
    // (row 90) an equal sum suffices.
    struct Case {
        bool vertical;
        int extra;
        int kept;
    } cases[] = {{true, 0, 100}, {true, 9, 100}, {true, 10, 110}, {false, 0, 100}, {false, 1, 101}, {false, 9, 109}};
    for (const Case &c : cases) {
        std::vector<EdgePoint> pts;
        for (int v = 0; v < 100; ++v) pts.push_back(c.vertical ? EdgePoint{0, v, 0} : EdgePoint{v, 0, 0});
        for (int v = 0; v < c.extra; ++v) pts.push_back(c.vertical ? EdgePoint{2, v, 0} : EdgePoint{v, 2, 0});
        TestArena a(kArenaBytes);
        const LineEq side = c.vertical ? VerticalLine(0.0) : LineEq{0.0, 0.0, 0};
        EXPECT_EQ(SelectLinePoints(pts.data(), static_cast<int32_t>(pts.size()), 6, P(-100, -100), side, &a.arena), c.kept)
            << c.vertical << " " << c.extra;
    }
    // Identical points (no extent): every vote lands in the cell before the last, where the band
    // is cut to two cells; the last cell is one no point can reach (a point's distance never
    // exceeds the extent), so all stay.
    std::vector<EdgePoint> same(5, EdgePoint{7, 9, 0});
    TestArena a(kArenaBytes);
    EXPECT_EQ(SelectLinePoints(same.data(), 5, 6, P(-100, -100), LineEq{0.0, 9.0, 0}, &a.arena), 5);
}

TEST(EdgeTracing, HoughCellSums) {
    std::vector<int16_t> row = {1, 2, 3, 4, 5};
    const int16_t *rows[1] = {row.data()};
    EXPECT_EQ(SumHoughCells3(rows, 0, 0, 5), 1 + 2);
    EXPECT_EQ(SumHoughCells3(rows, 0, 2, 5), 2 + 3 + 4);
    EXPECT_EQ(SumHoughCells3(rows, 0, 4, 5), 4 + 5);
}

TEST(EdgeTracing, LeastSquaresFits) {
    const LineEq fallback{0.25, 7.0, 0};
    std::vector<EdgePoint> one = {{4, 9, 0}};
    LineEq v = FitLineLeastSquares(one.data(), 1, fallback, 10);
    EXPECT_EQ(v.vertical, 1);
    EXPECT_EQ(v.intercept, 4.0);
    std::vector<EdgePoint> column = {{3, 1, 0}, {3, 9, 0}, {3, 40, 0}};
    EXPECT_EQ(FitLineLeastSquares(column.data(), 3, fallback, 10).intercept, 3.0);
    std::vector<EdgePoint> diagonal;
    for (int k = 0; k < 10; ++k) diagonal.push_back(EdgePoint{k, k, 0});
    EXPECT_EQ(FitLineLeastSquares(diagonal.data(), 10, fallback, 10).slope, 1.0);
    std::vector<EdgePoint> steep;
    for (int k = 0; k < 10; ++k) steep.push_back(EdgePoint{k, 3 * k, 0});
    LineEq s = FitLineLeastSquares(steep.data(), 10, fallback, 10);
    EXPECT_NEAR(s.slope, 3.0, 1e-5);  // through the x-on-y fit
    EXPECT_NEAR(s.intercept, 0.0, 1e-4);
    // Mean distance e against 0.3 m = 3: e = 2 is taken, e = 3 falls back.
    for (int d : {2, 3}) {
        std::vector<EdgePoint> band;
        for (int x = 0; x < 10; ++x) {
            band.push_back(EdgePoint{x, d, 0});
            band.push_back(EdgePoint{x, -d, 0});
        }
        LineEq fit = FitLineLeastSquares(band.data(), 20, fallback, 10);
        EXPECT_EQ(fit.intercept, d == 2 ? 0.0 : 7.0);
    }
    EXPECT_EQ(FitLineLeastSquares(one.data(), 0, fallback, 10).intercept, 7.0);

    // A side within hundredths of a degree of the vertical, far from the origin: 285 points in
    // column 318 and one in column 317. The x-on-y fit's slope 1 / b is taken with a six-place
    // quarter turn; the line still runs through the points (it lay 1.5 px beside them).
    std::vector<EdgePoint> upright;
    for (int y = 16; y < 301; ++y) upright.push_back(EdgePoint{y == 20 ? 317 : 318, y, 0});
    const LineEq u = FitLineLeastSquares(upright.data(), static_cast<int32_t>(upright.size()), fallback, 5);
    ASSERT_FALSE(u.vertical);
    for (double y : {16.0, 158.0, 300.0}) EXPECT_NEAR((y - u.intercept) / u.slope, 318.0, 0.05) << y;
}

// ---- Corner refinement.

struct Square {
    double corners[4][2];  // continuous (x, y), in drawing order
};

// A rectangle of half sides half_x and half_y about (cx, cy), turned by `degrees`; upright its
// corners run top-left, bottom-left, bottom-right, top-right.
Square TurnedRectangle(double cx, double cy, double half_x, double half_y, double degrees) {
    const double t = degrees * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
    const double unit[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    Square sq;
    for (int k = 0; k < 4; ++k) {
        const double ux = unit[k][0] * half_x, uy = unit[k][1] * half_y;
        sq.corners[k][0] = cx + ux * c - uy * s;
        sq.corners[k][1] = cy + ux * s + uy * c;
    }
    return sq;
}

Square TurnedSquare(double cx, double cy, double half, double degrees) {
    return TurnedRectangle(cx, cy, half, half, degrees);
}

// The centre of the corner pixel: the corner moved half a pixel inwards along both sides, in
// pixel-index coordinates (a pixel's centre at its index). With `outside`, the centre of the
// pixel diagonally beyond the corner: the dark edge pixels of light modules lie outside them.
PointXY CornerPixelCentre(const double (*c)[2], int k, bool outside = false) {
    const double step = outside ? -0.5 : 0.5;
    const double *p = c[k], *prev = c[(k + 3) % 4], *next = c[(k + 1) % 4];
    double x = p[0], y = p[1];
    for (const double *q : {prev, next}) {
        const double dx = q[0] - p[0], dy = q[1] - p[1], len = std::hypot(dx, dy);
        x += step * dx / len;
        y += step * dy / len;
    }
    return P(static_cast<float>(x - 0.5), static_cast<float>(y - 0.5));
}

TEST(CornerRefinement, CleanSquaresAtSubPixelOffsetsAndTurns) {
    // Starting corners 1.2 px outside the square, or 1.5 px inside it, along its diagonals,
    // must come back to the centres of the square's corner pixels. The edge pixels are whole
    // pixels, so the accuracy has two limits:
    // - untilted, every edge pixel of a side lies in one row or column, and a partly covered
    //   border pixel falls on either side of the Otsu threshold: up to about 0.6 px off;
    // - tilted, a steep staircase has two edge pixels (dark with a light 8-neighbour) in most
    //   columns. A side scan from outside meets the outer one and the corners land within
    //   0.3 px; from inside, the outward scan passes over the dark interior and meets the inner
    //   one, which puts the line about half a pixel inside at 40 degrees and up to a pixel
    //   inside at 45 (the last two cases pin that: the side line stays on the inner layer).
    //   The full grading starts from the record's corners, which lie on the symbol's outline
    //   or outside it, so it meets the outer layer; its losses at 45 degrees come from the
    //   corner order instead (a side given its neighbour's angle window).
    struct Case {
        double degrees;
        float start;  // pixels outward along the diagonal (negative: inward)
        double tolerance;
    } cases[] = {{0, 1.2f, 0.65}, {0, -1.5f, 0.65}, {5, 1.2f, 0.3}, {20, 1.2f, 0.3}, {40, 1.2f, 0.3},
                 {5, -1.5f, 0.3}, {20, -1.5f, 0.55}, {40, -1.5f, 0.85}, {45, 1.2f, 0.6}, {45, -1.5f, 1.1}};
    for (const Case &c : cases) {
        for (double offset : {0.0, 0.3, 0.5, 0.75}) {
            GradingPlane img(140, 130, 225), map(140, 130, 0);
            const double cx = 70.0 + offset, cy = 64.0 + offset * 0.6;
            const Square sq = TurnedSquare(cx, cy, 30.0, c.degrees);
            test::DrawConvexPolygon(&img, sq.corners, 4, 25);
            PointXY quad[4], want[4];
            for (int k = 0; k < 4; ++k) {
                want[k] = CornerPixelCentre(sq.corners, k);
                const float dx = want[k].x - static_cast<float>(cx - 0.5), dy = want[k].y - static_cast<float>(cy - 0.5);
                const float len = std::hypot(dx, dy);
                quad[k] = P(want[k].x + c.start * dx / len, want[k].y + c.start * dy / len);
            }
            TestArena a(kArenaBytes);
            ASSERT_EQ(RefineCorners(quad, img.view(), map.view(), 6.0, 0, &a.arena), kCornersRefined)
                << c.degrees << " " << c.start << " " << offset;
            double farthest = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double off = std::hypot(quad[k].x - want[k].x, quad[k].y - want[k].y);
                EXPECT_LE(off, c.tolerance) << c.degrees << " " << c.start << " " << offset << " corner " << k;
                farthest = std::max(farthest, off);
            }
            if (c.degrees == 45 && c.start < 0) {
                EXPECT_GE(farthest, 0.45) << "inner layer, offset " << offset;
            }
            EXPECT_TRUE(map.GuardsIntact());
        }
    }
}

// Draws the shape dark on light, starts the refinement (radius r, scans `depth` deep) from its
// corner pixels moved by `offsets` (default: 1.2 px outward along the lines from its centre),
// and gives the largest distance of a refined corner from its corner pixel (a negative result:
// the refinement failed).
double RefinedCornerError(const Square &shape, int width, int height, const PointXY *offsets = nullptr,
                          double r = 4.0, int depth = 4) {
    GradingPlane img(width, height, 225), map(width, height, 0);
    test::DrawConvexPolygon(&img, shape.corners, 4, 25);
    double cx = 0.0, cy = 0.0;
    for (const auto &c : shape.corners) cx += c[0] / 4, cy += c[1] / 4;
    PointXY quad[4], want[4];
    for (int k = 0; k < 4; ++k) {
        want[k] = CornerPixelCentre(shape.corners, k);
        const float dx = want[k].x - static_cast<float>(cx - 0.5), dy = want[k].y - static_cast<float>(cy - 0.5);
        const float len = std::hypot(dx, dy);
        const PointXY move = offsets != nullptr ? offsets[k] : P(1.2f * dx / len, 1.2f * dy / len);
        quad[k] = P(want[k].x + move.x, want[k].y + move.y);
    }
    TestArena a(kArenaBytes);
    if (RefineCorners(quad, img.view(), map.view(), r, 0, &a.arena, depth) != kCornersRefined) return -1.0;
    double farthest = 0.0;
    for (int k = 0; k < 4; ++k) farthest = std::max(farthest, double(std::hypot(quad[k].x - want[k].x, quad[k].y - want[k].y)));
    return farthest;
}

TEST(CornerRefinement, CornerOrderSuitsTheSideTracers) {
    // Scans one module (4 px) deep, as the grid nonuniformity makes them. A rectangle four times
    // as long as wide (an 8 x 32 symbol) turned beyond 14 degrees either way has a corner of its
    // lower long side above one of its upper long side, and its top side may run down from the
    // top-left corner to the lower of its neighbours: ordered with both top corners above both
    // bottom ones, or with S0 the anchor's higher neighbour, the top tracer walked a steep short
    // side and the left tracer scanned along a long side (corners 1.2 px off at -20 to -40
    // degrees, 0.42 px at 20 and 30).
    for (double degrees : {10.0, 20.0, 30.0, -20.0, -30.0, -40.0}) {
        const double error = RefinedCornerError(TurnedRectangle(100.0, 70.0, 80.0, 20.0, degrees), 200, 140);
        EXPECT_GE(error, 0.0) << degrees;
        EXPECT_LE(error, 0.3) << degrees;
    }
    // A square near 45 degrees whose top tip is the corner nearest the image origin: ordered by
    // height alone, the higher of its two neighbours became the top-right corner even when it
    // lay to the left (and at 45 degrees, where they lie level, whichever came next), and the
    // left and right sides were scanned with windows facing away from their edges.
    for (double degrees : {40.0, 45.0, 50.0}) {
        const double error = RefinedCornerError(TurnedSquare(60.3, 84.6, 30.0, degrees), 130, 150);
        EXPECT_GE(error, 0.0) << degrees;
        EXPECT_LE(error, 0.6) << degrees;
    }
    // A 10 x 10 symbol of 3.5 px modules at 45 degrees as its record gave the corners (top tip
    // 2.5 px high, bottom tip 1.5 px low): every side runs a little steeper than 45 degrees.
    // The flattest top side is taken; asking for one of 45 degrees at most left none, and the
    // height rule put S0 left of S1 (corners 2 px off).
    const PointXY record[4] = {P(0.5f, -2.46f), P(-0.46f, 0.5f), P(0.5f, 1.46f), P(0.46f, 0.5f)};
    const double tilted = RefinedCornerError(TurnedSquare(40.0, 40.0, 17.5, 45.0), 80, 80, record, 3.5, 3);
    EXPECT_GE(tilted, 0.0);
    EXPECT_LE(tilted, 0.6);
}

// Whether a non-vertical line runs through point p.
bool Through(const LineEq &line, PointXY p) {
    return !line.vertical && std::fabs(line.slope * p.x + line.intercept - p.y) < 0.01;
}

TEST(CornerRefinement, CornerOrderAt45DegreesIsTheSameForQuarterTurnsAndMirrors) {
    // Symbols at 45 degrees, as their records give the corners: a square of integer corners
    // (both tops exactly as steep, both tips nearest the image origin) and a 24 x 24 symbol of
    // 8 px modules bent by a wave of a fifth of a module (tips 265 px apart across, 278 px
    // down: the two sides down from the top tip run 133 and 132 px across for 140 px). Their
    // two possible top sides lie within a pixel of each other, and the tie goes one way for
    // every quarter turn and mirror image, whatever order the corners come in: the top side
    // runs up to the right from the leftmost corner. Decided strictly, the bent symbol's
    // quarter turns took the other side, and the square's order followed the input order
    // (grades of such bent symbols moved by up to two with the turn).
    const PointXY diamonds[2][4] = {{P(10, 80), P(80, 150), P(150, 80), P(80, 10)},
                                    {P(37, 170), P(170, 308), P(302, 170), P(170, 30)}};
    GradingPlane map(400, 400, 255);  // no edge pixels: every side keeps its corner line
    for (const auto &diamond : diamonds) {
        for (int turns = 0; turns < 4; ++turns) {
            for (bool mirror : {false, true}) {
                PointXY quad[4];
                for (int k = 0; k < 4; ++k) {
                    PointXY p = diamond[k];
                    for (int t = 0; t < turns; ++t) p = P(p.y, 340.0f - p.x);  // a quarter turn about (170, 170)
                    quad[k] = mirror ? P(340.0f - p.x, p.y) : p;
                }
                PointXY leftmost = quad[0], topmost = quad[0];
                for (const PointXY &p : quad) {
                    if (p.x < leftmost.x) leftmost = p;
                    if (p.y < topmost.y) topmost = p;
                }
                for (int first = 0; first < 4; ++first) {
                    for (bool reversed : {false, true}) {
                        PointXY given[4];
                        for (int k = 0; k < 4; ++k) given[k] = quad[(first + (reversed ? 4 - k : k)) % 4];
                        TestArena a(kArenaBytes);
                        LineEq lines[4];
                        ASSERT_EQ(FitEdgeLines(given, map.view(), lines, &a.arena, 8), 4);
                        EXPECT_TRUE(Through(lines[0], leftmost) && Through(lines[0], topmost))
                            << diamond[0].x << " turns " << turns << " mirror " << mirror << " first " << first
                            << " reversed " << reversed;
                    }
                }
            }
        }
    }
    // Top sides apart by more than a pixel: the flatter one is taken. Turned clockwise by 42
    // degrees, it runs down to the right from the topmost corner; by 48, up to it from the
    // leftmost one.
    for (double degrees : {42.0, 48.0}) {
        const Square sq = TurnedSquare(100.0, 100.0, 30.0, degrees);
        PointXY quad[4];
        for (int k = 0; k < 4; ++k) quad[k] = P(static_cast<float>(sq.corners[k][0]), static_cast<float>(sq.corners[k][1]));
        PointXY leftmost = quad[0], topmost = quad[0], rightmost = quad[0];
        for (const PointXY &p : quad) {
            if (p.x < leftmost.x) leftmost = p;
            if (p.y < topmost.y) topmost = p;
            if (p.x > rightmost.x) rightmost = p;
        }
        TestArena a(kArenaBytes);
        LineEq lines[4];
        ASSERT_EQ(FitEdgeLines(quad, map.view(), lines, &a.arena, 8), 4);
        EXPECT_TRUE(Through(lines[0], topmost)) << degrees;
        EXPECT_TRUE(Through(lines[0], degrees < 45.0 ? rightmost : leftmost)) << degrees;
    }
}

TEST(CornerRefinement, RenderedSymbolsDarkAndLight) {
    const test::ModuleMatrix m = test::EncodeText("FULL GRADING", 16, 16);
    ASSERT_TRUE(m.ok());
    for (double degrees : {0.0, 10.0, 30.0}) {
        for (bool invert : {false, true}) {
            test::RenderSpec spec;
            spec.module_size = 6.0;
            spec.rotation_deg = degrees;
            spec.invert = invert;
            spec.quiet_zone = 3.0;
            const test::RenderedImage r = test::RenderSymbol(m, spec);
            ASSERT_GT(r.rows, 0);
            GradingPlane img(r), map(r.cols, r.rows, 0);
            double corners[4][2];
            for (int k = 0; k < 4; ++k) {
                corners[k][0] = r.corners[k].col;
                corners[k][1] = r.corners[k].row;
            }
            PointXY quad[4], want[4];
            for (int k = 0; k < 4; ++k) {
                want[k] = CornerPixelCentre(corners, k, invert);
                quad[k] = P(want[k].x + (k & 1 ? 1.4f : -1.1f), want[k].y + (k & 2 ? -0.9f : 1.3f));
            }
            TestArena a(kArenaBytes);
            ASSERT_EQ(RefineCorners(quad, img.view(), map.view(), 6.0, invert ? 255 : 0, &a.arena), kCornersRefined)
                << degrees << " " << invert;
            for (int k = 0; k < 4; ++k) {
                EXPECT_LE(std::hypot(quad[k].x - want[k].x, quad[k].y - want[k].y), 0.75)
                    << degrees << " " << invert << " corner " << k;
            }
        }
    }
}

TEST(CornerRefinement, UnusableInputs) {
    GradingPlane img(80, 60, 220), map(80, 60, 0);
    TestArena a(kArenaBytes);
    // A uniformly light box: every side keeps its corner line; corners unchanged.
    PointXY light[4] = {P(20, 10), P(20, 40), P(50, 40), P(50, 10)};
    EXPECT_EQ(RefineCorners(light, img.view(), map.view(), 4.0, 0, &a.arena), kCornersRefined);
    EXPECT_NEAR(light[2].x, 50.0f, 1e-4);
    EXPECT_NEAR(light[2].y, 40.0f, 1e-4);
    // Crossing order: no order has two corners above the other two.
    PointXY crossing[4] = {P(0, 0), P(10, 10), P(10, 0), P(0, 10)};
    EXPECT_EQ(RefineCorners(crossing, img.view(), map.view(), 4.0, 0, &a.arena), kNoSideLines);
    EXPECT_EQ(crossing[1].x, 10.0f);
    // A quad wholly off the image, or huge and not finite coordinates: no map, no lines.
    PointXY off[4] = {P(500, 500), P(500, 600), P(600, 600), P(600, 500)};
    EXPECT_EQ(RefineCorners(off, img.view(), map.view(), 4.0, 0, &a.arena), kNoSideLines);
    PointXY wild[4] = {P(-1e30f, 5), P(NAN, 1e30f), P(3e9f, -3e9f), P(1, 1)};
    RefineCorners(wild, img.view(), map.view(), 4.0, 0, &a.arena);
    // A full arena: no point buffer.
    TestArena tiny(32);
    PointXY quad[4] = {P(20, 10), P(20, 40), P(50, 40), P(50, 10)};
    EXPECT_EQ(RefineCorners(quad, img.view(), map.view(), 4.0, 0, &tiny.arena), kNoSideLines);
    EXPECT_TRUE(map.GuardsIntact());
}

TEST(CornerRefinement, JumpsAndCornersLeavingTheImageAreRejected) {
    GradingPlane img(100, 80, 220), map(100, 80, 0);
    img.FillRect(30, 20, 70, 60, 20);
    TestArena a(kArenaBytes);
    // Corners 3 pixels inside the square's on each axis, with r = 1: the refined corners jump
    // 4.2 pixels, more than 2 r.
    PointXY far[4] = {P(33, 23), P(33, 56), P(66, 56), P(66, 23)};
    EXPECT_EQ(RefineCorners(far, img.view(), map.view(), 1.0, 0, &a.arena), kRefinementRejected);
    EXPECT_EQ(far[0].x, 30.0f);  // the moved corners are left for the caller to drop
    // The same square given right: refined onto its corner pixels.
    PointXY near[4] = {P(31, 21), P(31, 58), P(68, 58), P(68, 21)};
    ASSERT_EQ(RefineCorners(near, img.view(), map.view(), 2.0, 0, &a.arena), kCornersRefined);
    EXPECT_EQ(near[0].x, 30.0f);
    EXPECT_EQ(near[2].y, 59.0f);
    // A dark square running off the right border: its right side is the image edge, which the
    // refinement cannot see; the corner line stays and the quad is refined on three sides.
    GradingPlane edge(100, 80, 220), edge_map(100, 80, 0);
    edge.FillRect(30, 20, 100, 60, 20);
    PointXY open[4] = {P(31, 21), P(31, 58), P(99.4f, 58), P(99.4f, 21)};
    EXPECT_EQ(RefineCorners(open, edge.view(), edge_map.view(), 2.0, 0, &a.arena), kCornersRefined);
    // A turned square whose right corner lies just past the right border: its two sides are
    // fitted from their visible parts and meet beyond the image.
    GradingPlane cut(100, 80, 220), cut_map(100, 80, 0);
    const Square sq = TurnedSquare(79.5, 40.0, 18.0, 20.0);
    test::DrawConvexPolygon(&cut, sq.corners, 4, 20);
    PointXY beyond[4];
    for (int k = 0; k < 4; ++k) beyond[k] = CornerPixelCentre(sq.corners, k);
    ASSERT_GE(beyond[3].x, 100.0f);
    const PointXY start = beyond[3];
    EXPECT_EQ(RefineCorners(beyond, cut.view(), cut_map.view(), 6.0, 0, &a.arena), kRefinementRejected);
    EXPECT_GE(beyond[3].x, 100.0f);
    EXPECT_LT(std::hypot(beyond[3].x - start.x, beyond[3].y - start.y), 1.0f);  // not a jump
}

TEST(CornerRefinement, MapCoversTheMarginRectangleOnly) {
    // Margin max(5, (int) r): r = 2 and 4.9 give 5, 7.9 gives 7. The rectangle, kept one pixel
    // inside the image, gets the map; around it the plane holds no edge pixel.
    struct Case {
        double r;
        int margin;
    } cases[] = {{2.0, 5}, {4.9, 5}, {7.9, 7}};
    for (const Case &c : cases) {
        GradingPlane img(100, 80, 220), map(100, 80, 253);
        img.FillRect(30, 20, 70, 60, 20);
        TestArena a(kArenaBytes);
        PointXY quad[4] = {P(30, 20), P(30, 59), P(69, 59), P(69, 20)};
        RefineCorners(quad, img.view(), map.view(), c.r, 0, &a.arena);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= 30 - c.margin && x <= 69 + c.margin && y >= 20 - c.margin && y <= 59 + c.margin;
                if (inside) {
                    ASSERT_NE(map.at(x, y), 253) << c.r << " at " << x << "," << y;
                } else {
                    ASSERT_GE(map.at(x, y), 253) << c.r << " at " << x << "," << y;
                }
            }
    }
    // A box at the image border: the rectangle starts at column and row 1 and ends at W - 2
    // and H - 2 (dark bands at both sides show where the map of dark pixels ends).
    GradingPlane img(60, 50, 220), map(60, 50, 253);
    img.FillRect(0, 0, 20, 50, 20);
    img.FillRect(40, 0, 60, 50, 20);
    TestArena a(kArenaBytes);
    PointXY quad[4] = {P(2, 2), P(2, 47), P(57, 47), P(57, 2)};
    RefineCorners(quad, img.view(), map.view(), 6.0, 0, &a.arena);
    EXPECT_EQ(map.at(1, 10), kInnerDarkCode);
    EXPECT_NE(map.at(0, 10), kInnerDarkCode);
    EXPECT_EQ(map.at(58, 48), kInnerDarkCode);
    EXPECT_NE(map.at(59, 48), kInnerDarkCode);
    EXPECT_NE(map.at(10, 49), kInnerDarkCode);
    EXPECT_NE(map.at(10, 0), kInnerDarkCode);
    EXPECT_TRUE(map.GuardsIntact());
}

TEST(CornerRefinement, DirectionCodesOfTheFourSides) {
    // Dark square on light ground: top side code 63, left 126, bottom 188, right 0. A light
    // square on dark ground with module colour 255 gives the same codes, except that the right
    // side's half turn from pi lands just below 2 pi (3.141593 exceeds pi): code 251.
    for (bool light_modules : {false, true}) {
        GradingPlane img(60, 60, light_modules ? 20 : 220), map(60, 60, 0);
        img.FillRect(20, 20, 40, 40, light_modules ? 220 : 20);
        BuildEdgeDirectionMap(img.view(), map.view(), PixelRect{10, 10, 40, 40}, light_modules ? 255 : 0, 4.0);
        const int in = light_modules ? -1 : 0;  // the dark edge pixels lie outside a light square
        EXPECT_EQ(map.at(30, 20 + in), 63);
        EXPECT_EQ(map.at(20 + in, 30), 126);
        EXPECT_EQ(map.at(30, 39 - in), 188);
        EXPECT_EQ(map.at(39 - in, 30), light_modules ? 251 : 0);
        EXPECT_EQ(map.at(light_modules ? 12 : 30, light_modules ? 12 : 30), kInnerDarkCode);
        EXPECT_EQ(map.at(light_modules ? 30 : 12, light_modules ? 30 : 12), 255);
    }
}

}  // namespace
}  // namespace varnix
