// Orientation of the finder pattern: rendered symbols in every corner order, rotation, mirror
// and polarity; the synthetic rules of the run test and the straight-side fallback.
#include <gtest/gtest.h>

#include <cmath>

#include "locate/orientation.h"
#include "support/renderer.h"
#include "support/locate_fixtures.h"

namespace varnix {
namespace {

using test::GeometryScene;

// The square 40..160 of a 200 x 200 image, counter-clockwise: top-left, bottom-left,
// bottom-right, top-right.
const PointF kSquare[4] = {{40.0f, 40.0f}, {160.0f, 40.0f}, {160.0f, 160.0f}, {40.0f, 160.0f}};

// Ink where a pixel's depth inside the square, measured from the nearest side as the probes
// read it, lies in [lo, hi].
void DrawFrame(GeometryScene &g, int lo, int hi) {
    g.FillRect(0, 0, g.rows, g.cols, 255);
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.cols; ++c) {
            if (r < 40 || r >= 160 || c < 40 || c >= 160) continue;
            // Left and top sides: depth d reads pixel 40 + trunc(d); right and bottom: 160 - d
            // reads pixel 159 - trunc(d) for fractional d.
            const int d = std::min(std::min(r - 40, c - 40), std::min(159 - r, 159 - c));
            if (d >= lo && d <= hi) g.px(r, c) = 0;
        }
    }
}

void ExpectCorners(const PointF *p, const PointF *want, const char *what) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(p[k].row, want[k].row, 1e-3f) << what << " corner " << k;
        EXPECT_NEAR(p[k].col, want[k].col, 1e-3f) << what << " corner " << k;
    }
}

TEST(FindSolidSidesByRuns, FilledSquareIsRefused) {
    GeometryScene g(200, 200);
    g.FillRect(40, 40, 160, 160, 0);
    g.SetCorners(kSquare);
    SetCandidateInk(&g.candidate, 0);
    EXPECT_FALSE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate()));
    EXPECT_EQ(g.candidate.corner_count, 4);
    EXPECT_FLOAT_EQ(g.candidate.pattern_error, 9999.0f);
    EXPECT_EQ(g.candidate.fitted_rows, -1);
    EXPECT_EQ(g.candidate.background, 255);
}

TEST(FindSolidSidesByRuns, SolidOnlyAtTheFifthDepthDoesNotCountForTheAllSolidTest) {
    GeometryScene g(200, 200);
    SetCandidateInk(&g.candidate, 0);
    // Ink at depth 4 and 5 pixels: seen by the probe at 4.15 px on every side: all solid.
    DrawFrame(g, 4, 5);
    g.SetCorners(kSquare);
    EXPECT_FALSE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    // Ink at depth 6 only: seen at 6.64 px alone; every side scores 4 and sides 0 and 1 win.
    DrawFrame(g, 6, 6);
    g.SetCorners(kSquare);
    EXPECT_TRUE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    ExpectCorners(g.candidate.finder_corners, kSquare, "unchanged order");
}

TEST(FindSolidSidesByRuns, EqualSidesZeroAndThreeTurnTheOrder) {
    GeometryScene g(200, 200);
    SetCandidateInk(&g.candidate, 0);
    g.FillRect(40, 40, 160, 46, 0);  // side 0: left column
    g.FillRect(40, 40, 46, 160, 0);  // side 3: top row
    g.SetCorners(kSquare);
    ASSERT_TRUE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    const PointF want[4] = {kSquare[3], kSquare[0], kSquare[1], kSquare[2]};
    ExpectCorners(g.candidate.finder_corners, want, "finder");
    ExpectCorners(g.candidate.outline, want, "outline");
    EXPECT_EQ(g.candidate.solid_sides[0], 1);
    EXPECT_EQ(g.candidate.solid_sides[1], 1);
    EXPECT_EQ(g.candidate.solid_sides[2], 0);
    EXPECT_EQ(g.candidate.solid_sides[3], 0);
}

TEST(FindSolidSidesByRuns, OppositeOrMissingSidesFail) {
    GeometryScene g(200, 200);
    SetCandidateInk(&g.candidate, 0);
    g.FillRect(40, 40, 160, 46, 0);    // left
    g.FillRect(40, 154, 160, 160, 0);  // right
    g.SetCorners(kSquare);
    EXPECT_FALSE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    g.FillRect(0, 0, 200, 200, 255);
    g.FillRect(40, 40, 160, 46, 0);
    g.SetCorners(kSquare);
    EXPECT_FALSE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    // A corner 4 pixels from the border is refused and drops the candidate.
    PointF near[4] = {kSquare[0], kSquare[1], kSquare[2], kSquare[3]};
    near[2] = PointF{160.0f, 196.5f};
    g.SetCorners(near);
    EXPECT_FALSE(FindSolidSidesByRuns(g.Probe(), g.options.pass_number, g.Candidate()));
    EXPECT_EQ(g.candidate.corner_count, 0);
}

TEST(OrientFinderPattern, StraightSideFallbackRefitsCornersButNotTheOutline) {
    GeometryScene g(200, 200);
    SetCandidateInk(&g.candidate, 0);
    // One-pixel ink lines 2 px inside the given sides: the run test sees every side solid at
    // depth 2.3 and refuses; the fallback fits the lines and crosses them.
    g.FillRect(42, 42, 159, 43, 0);
    g.FillRect(42, 157, 159, 158, 0);
    g.FillRect(42, 42, 43, 158, 0);
    g.FillRect(157, 42, 158, 158, 0);
    g.SetCorners(kSquare);
    EXPECT_FALSE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate()));
    g.SetCorners(kSquare);
    g.options.small_module = true;
    ASSERT_TRUE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate()));
    // Lines: side 0 at column 42, side 1 at row 157 (the first ink pixel 2 px inward from 160
    // is reached at h = +3: 157.0); the two best are sides 0 and 1.
    const PointF want[4] = {{40.0f, 42.0f}, {157.0f, 42.0f}, {157.0f, 160.0f}, {40.0f, 160.0f}};
    ExpectCorners(g.candidate.finder_corners, want, "refitted");
    ExpectCorners(g.candidate.outline, kSquare, "outline keeps the old corners");
    EXPECT_EQ(g.candidate.solid_sides[0], 1);
    EXPECT_EQ(g.candidate.solid_sides[1], 1);
}

// Rendered symbols with their true outline handed over in all four cyclic orders: P1 becomes
// the L corner.
TEST(OrientFinderPattern, RenderedSymbolsEveryOrder) {
    const int sizes[][2] = {{10, 10},  {12, 12},  {14, 14},   {16, 16},   {18, 18},   {20, 20},   {22, 22},
                            {24, 24},  {26, 26},  {32, 32},   {36, 36},   {40, 40},   {44, 44},   {48, 48},
                            {52, 52},  {64, 64},  {72, 72},   {80, 80},   {88, 88},   {96, 96},   {104, 104},
                            {120, 120}, {132, 132}, {144, 144}, {8, 18},  {8, 32},    {12, 26},   {12, 36},
                            {16, 36},  {16, 48}};
    const double rotations[] = {0.0, 17.0, 90.0, 180.0, 270.0};
    int index = 0;
    for (const auto &size : sizes) {
        for (int variant = 0; variant < 2; ++variant, ++index) {
            const double pitch = 2.0 + (index % 7);
            if (size[0] * pitch > 600 && pitch > 3.0) continue;  // keep images small
            const double rotation = rotations[index % 5];
            const bool mirror = (index / 5) % 2 == 1;
            const bool invert = index % 3 == 0;
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " pitch " << pitch << " rot " << rotation
                                            << " mirror " << mirror << " invert " << invert);
            test::ModuleMatrix m = test::EncodeText("OR", size[0], size[1]);
            ASSERT_TRUE(m.ok()) << m.error;
            test::RenderSpec spec;
            spec.module_size = pitch;
            spec.rotation_deg = rotation;
            spec.mirror = mirror;
            spec.invert = invert;
            spec.quiet_zone = 3.0;
            spec.perspective_x = variant == 1 ? 0.05 : 0.0;
            test::RenderedImage img = test::RenderSymbol(m, spec);
            GeometryScene g(img.rows, img.cols);
            g.CopyThresholded(img);
            PointF truth[4];
            for (int k = 0; k < 4; ++k)
                truth[k] = PointF{static_cast<float>(img.corners[k].row), static_cast<float>(img.corners[k].col)};
            for (int d = 0; d < 4; ++d) {
                PointF start[4];
                for (int k = 0; k < 4; ++k) start[k] = truth[(k + d) & 3];
                g.SetCorners(start);
                SetCandidateInk(&g.candidate, invert ? 255 : 0);
                ASSERT_TRUE(OrientFinderPattern(g.Probe(), g.Options(), g.Candidate())) << "order " << d;
                ExpectCorners(g.candidate.finder_corners, truth, "finder");
                ExpectCorners(g.candidate.outline, truth, "outline");
                EXPECT_EQ(g.candidate.solid_sides[0] + g.candidate.solid_sides[1] * 2 +
                              g.candidate.solid_sides[2] * 4 + g.candidate.solid_sides[3] * 8,
                          3);
                EXPECT_EQ(g.candidate.background, invert ? 0 : 255);
            }
        }
    }
}

}  // namespace
}  // namespace varnix
