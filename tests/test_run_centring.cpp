// Profiles along segments and the centring of points on runs and modules of a binary image.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "grading/run_centring.h"
#include "support/grading_fixtures.h"

namespace varnix {
namespace {

PointXY P(float x, float y) { return PointXY{x, y}; }

using Plane = test::GradingPlane;

std::vector<uint8_t> Profile(const Plane &img, const LineEq &line, PointXY a, PointXY b, int capacity, int *count,
                             SegmentEnd end = SegmentEnd::kLeftOut) {
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 4, 0xEE);
    *count = SampleSegmentProfile(img.view(), line, a, b, out.data(), capacity, end);
    return out;
}

TEST(RunCentring, SegmentProfiles) {
    Plane img(20, 12, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) img.at(x, y) = static_cast<uint8_t>(x + 20 * y);
    int n;
    std::vector<uint8_t> down = Profile(img, VerticalLine(5), P(5, 2), P(5, 6), 16, &n);
    ASSERT_EQ(n, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(down[k], 5 + 20 * (2 + k));
    std::vector<uint8_t> up = Profile(img, VerticalLine(5), P(5, 6), P(5, 2), 16, &n);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(up[0], 5 + 20 * 6);
    std::vector<uint8_t> flat = Profile(img, LineEq{0, 4, 0}, P(-2, 4), P(3, 4), 16, &n);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(flat[0], kProfileOutside);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(flat[1 + k], k + 80);
    std::vector<uint8_t> sloped = Profile(img, LineEq{0.5, 0, 0}, P(0, 0), P(10, 5), 16, &n);
    ASSERT_EQ(n, 10);  // column 10 is not sampled
    EXPECT_EQ(sloped[3], 3 + 20 * 2);  // row round(1.5) = 2
    // Taking the end: column 10 (row 5) too, and row 1 of a steep segment walked upwards.
    std::vector<uint8_t> whole = Profile(img, LineEq{0.5, 0, 0}, P(0, 0), P(10, 5), 16, &n, SegmentEnd::kIncluded);
    ASSERT_EQ(n, 11);
    EXPECT_EQ(whole[10], 10 + 20 * 5);
    std::vector<uint8_t> steep = Profile(img, LineEq{2, -1, 0}, P(5.5f, 10), P(1, 1), 16, &n, SegmentEnd::kIncluded);
    ASSERT_EQ(n, 10);  // rows 10 down to 1
    EXPECT_EQ(steep[9], 1 + 20 * 1);  // column round((1 + 1) / 2) = 1
    // Past the far side of the image: 127, nothing read.
    std::vector<uint8_t> past = Profile(img, VerticalLine(25), P(25, 0), P(25, 3), 16, &n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(past[2], kProfileOutside);
}

TEST(RunCentring, ProfilesStopAtTheirCapacity) {
    Plane img(20, 12, 9);
    struct Case {
        LineEq line;
        PointXY a, b;
        int full;  // samples the segment has
    } cases[] = {
        {VerticalLine(3), P(3, -10), P(3, -20), 21},       // starts clamped to row 0, walks up to -20
        {LineEq{0, 4, 0}, P(-5, 4), P(-20, 4), 22},        // 127, then leftwards from column 0
        {LineEq{0.1, 2, 0}, P(-40, -2), P(60, 8), 100},
        {LineEq{30, 2, 0}, P(0, 2), P(2, 62), 60},
    };
    for (const Case &c : cases) {
        int n;
        std::vector<uint8_t> wide = Profile(img, c.line, c.a, c.b, 200, &n);
        EXPECT_EQ(n, c.full);
        std::vector<uint8_t> cut = Profile(img, c.line, c.a, c.b, 12, &n);
        EXPECT_EQ(n, 13);
        EXPECT_EQ(cut[12], 0xEE);  // nothing written past the capacity
        EXPECT_EQ(std::vector<uint8_t>(cut.begin(), cut.begin() + 12), std::vector<uint8_t>(wide.begin(), wide.begin() + 12));
    }
}

TEST(RunCentring, RunLengthsAgainstTheLongestRun) {
    // A flat line through row 5; a run of dark pixels of the given length from column 10.
    struct Case {
        int run;
        float start;
        bool ok;
        float centre;
    } cases[] = {
        {8, 13, true, 13.5f},   // the fourth pixel moves to the middle of the run
        {10, 13, true, 14.5f},  // 9 pixels besides the start: passes
        {11, 15, false, 15},    // 10 besides the start: fails, point unchanged
    };
    for (const Case &c : cases) {
        Plane img(40, 12, 255);
        img.FillRect(10, 0, 10 + c.run, 12, 0);
        PointXY p = P(c.start, 5);
        const LineEq walk{0.0, 5.0, 0};
        EXPECT_EQ(CentreRunHorizontal(img.view(), walk, walk, {0, 8, 9, false}, &p), c.ok) << c.run;
        EXPECT_EQ(p.x, c.centre) << c.run;
        EXPECT_EQ(p.y, 5.0f);
    }
}

TEST(RunCentring, SmallPitchOnASteepLine) {
    // p = 2: reach 2, longest run 2, walking rows along a steep line through column 5.
    const LineEq walk{1000.0, -4990.0, 0};  // through (5, 10)
    struct Case {
        int above, below;
        bool ok;
    } cases[] = {{2, 0, false}, {1, 1, true}, {0, 2, false}, {1, 2, false}};  // {0, 2}: stops at its limit on the colour
    for (const Case &c : cases) {
        Plane img(12, 20, 255);
        img.FillRect(0, 10 - c.above, 12, 11 + c.below, 0);
        PointXY p = P(5.0f, 10.0f);
        EXPECT_EQ(CentreRunVertical(img.view(), walk, walk, {0, 2, 2, false}, &p), c.ok) << c.above << "," << c.below;
        if (c.ok) {
            EXPECT_NEAR(p.y, 10.0f + (c.below - c.above) * 0.5f, 1e-6);
        }
    }
}

TEST(RunCentring, RunsAreMeasuredInPixelsAlongTiltedLines) {
    // Dark pixels on the diagonal y = x from (10, 10), the start at (12, 12), longest run 5.
    // The pixels lie 1.41 apart along the line: four of them span 4.2 pixels and pass; five
    // span 5.7 pixels and fail, although their four steps are fewer than five.
    struct Case {
        int run;
        bool ok;
        float centre;
    } cases[] = {{4, true, 11.5f}, {5, false, 12.0f}};
    for (const Case &c : cases) {
        Plane img(40, 40, 255);
        for (int k = 0; k < c.run; ++k) img.at(10 + k, 10 + k) = 0;
        const LineEq walk{1.0, 0.0, 0};
        PointXY p = P(12, 12);
        EXPECT_EQ(CentreRunHorizontal(img.view(), walk, walk, {0, 8, 5, false}, &p), c.ok) << c.run;
        EXPECT_EQ(p.x, c.centre) << c.run;
        EXPECT_EQ(p.y, c.centre) << c.run;
    }
}

TEST(RunCentring, SmallModulesAreNotCentredAcrossTwo) {
    // A vertical clock track at pitch 2.5: the clock module covers columns 8 and 9 (column 7 is
    // the light quiet zone), and the interior module beside it, columns 10 and 11, is dark too.
    // Centring the clock module across the track must not take the two modules for one (a run
    // of four pixels, 1.6 pitches, which round(1.1 p) = 3 pixels besides the start let pass);
    // alone, the clock module is centred on its two columns.
    for (bool neighbour : {true, false}) {
        Plane img(30, 30, 255);
        img.FillRect(8, 12, 10, 14, 0);
        if (neighbour) img.FillRect(10, 12, 12, 16, 0);
        LineEq track = VerticalLine(8.0);
        const PointXY c = CentreOnModule(img.view(), track, &track, 2.5, 0, P(8.0f, 12.5f));
        EXPECT_EQ(c.x, neighbour ? 8.0f : 8.5f) << neighbour;
        EXPECT_EQ(c.y, 12.5f) << neighbour;
    }
    // At pitch 8 the longest run stays round(1.1 p) = 9: a run of 10 pixels is one module.
    Plane wide(40, 40, 255);
    wide.FillRect(10, 10, 20, 20, 0);
    LineEq flat{0.0, 14.0, 0};
    const PointXY w = CentreOnModule(wide.view(), flat, &flat, 8.0, 0, P(12.0f, 14.0f));
    EXPECT_EQ(w.x, 14.5f);
}

TEST(RunCentring, SideLimitBoundsTheWalk) {
    // A light run at columns 19..27 (column 18 and 28 dark). The walk stops at the side line;
    // the pixel beyond the stop belongs to the run when it has the colour, and the one after it
    // must not: a side line at 20 keeps the run 19..27, one at 21 makes it fail.
    struct Case {
        float side_x;
        bool ok;
    } cases[] = {{20.0f, true}, {21.0f, false}, {-50.0f, true}};
    for (const Case &c : cases) {
        Plane img(60, 20, 0);
        img.FillRect(19, 0, 28, 20, 255);
        const LineEq walk{0.01, 10.0, 0};
        PointXY p = P(22.0f, 10.22f);
        EXPECT_EQ(CentreRunHorizontal(img.view(), VerticalLine(c.side_x), walk, {255, 8, 9, true}, &p), c.ok) << c.side_x;
        EXPECT_EQ(p.x, c.ok ? 23.0f : 22.0f);
        PointXY free = P(22.0f, 10.22f);
        EXPECT_TRUE(CentreRunHorizontal(img.view(), VerticalLine(c.side_x), walk, {255, 8, 9, false}, &free));
        EXPECT_EQ(free.x, 23.0f);
    }
}

TEST(RunCentring, AxisAlignedCentring) {
    // A dark 8 x 8 module at (20..27, 30..37): centring along rows and columns from an
    // off-centre point gives its centre.
    Plane img(60, 60, 255);
    img.FillRect(20, 30, 28, 38, 0);
    for (LineEq walk : {LineEq{0, 33, 0}, VerticalLine(22)}) {
        PointXY c = CentreOnModule(img.view(), walk, &walk, 8.0, 0, P(22, 33));
        EXPECT_EQ(c.x, 23.5f);
        EXPECT_EQ(c.y, 33.5f);
    }
    // The left walk ends on the other colour at X - reach - 1: left is X - reach.
    Plane edge(60, 60, 255);
    edge.FillRect(16, 30, 40, 38, 0);
    edge.at(15, 33) = 255;
    edge.at(21, 33) = 255;
    LineEq flat{0, 33, 0};
    PointXY q = CentreOnModule(edge.view(), flat, &flat, 4.0, 0, P(20, 33));  // reach 4, longest 4
    EXPECT_EQ(q.x, 18.0f);  // left 16, right 20
    EXPECT_EQ(q.y, 33.0f);  // the column run 30..37 is too long: y stays
}

TEST(RunCentring, CentresOnTiltedCheckerModules) {
    // Checkerboard of 10-pixel modules turned so that its rows have the given slope; start three
    // pixels along the row line from a module centre.
    for (double slope : {0.3, 1.0, 3.0}) {
        const double ang = std::atan(slope);
        const double ux = std::cos(ang), uy = std::sin(ang);
        Plane img(200, 200, 0);
        const double cx = 100.0, cy = 100.0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const double u = (x - cx) * ux + (y - cy) * uy + 5.0;
                const double v = -(x - cx) * uy + (y - cy) * ux + 5.0;
                const bool dark = ((static_cast<int>(std::floor(u / 10.0)) + static_cast<int>(std::floor(v / 10.0))) & 1) == 0;
                img.at(x, y) = dark ? 0 : 255;
            }
        LineEq walk{slope, cy - cx * slope, 0};
        const LineEq side = VerticalLine(0);
        const PointXY start = P(static_cast<float>(cx + 3 * ux), static_cast<float>(cy + 3 * uy));
        PointXY c = CentreOnModule(img.view(), side, &walk, 10.0, 0, start);
        EXPECT_NEAR(c.x, cx, 1.0) << slope;
        EXPECT_NEAR(c.y, cy, 1.0) << slope;
        EXPECT_NEAR(walk.slope, -1.0 / slope, 1e-5) << slope;  // replaced by the perpendicular
    }
}

TEST(RunCentring, WalksNearAndOutsideTheBordersReadOnlyTheImage) {
    Plane img(23, 17, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-30.0f, 50.0f);
    std::uniform_real_distribution<double> slope(-6.0, 6.0);
    std::vector<uint8_t> profile(64);
    for (int k = 0; k < 3000; ++k) {
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) img.at(x, y) = ((x / 3 + y / 3 + k) & 1) ? 255 : 0;
        LineEq walk = k % 7 == 0 ? VerticalLine(coord(rng)) : (k % 7 == 1 ? LineEq{0, coord(rng), 0} : LineEq{slope(rng), coord(rng), 0});
        const LineEq side = MakeLineThroughPoints(P(coord(rng), coord(rng)), P(coord(rng), coord(rng)));
        const PointXY a = P(coord(rng), coord(rng)), b = P(coord(rng), coord(rng));
        EXPECT_LE(SampleSegmentProfile(img.view(), walk, a, b, profile.data(), 64), 65);
        CentreOnModule(img.view(), side, &walk, 1.0 + (k % 9), k & 1 ? 255 : 0, a);
        PointXY p = a;
        CentreRunVertical(img.view(), side, walk, {0, 3, 4, true}, &p);
        CentreRunHorizontal(img.view(), side, walk, {255, 3, 4, true}, &p);
    }
}

}  // namespace
}  // namespace varnix
