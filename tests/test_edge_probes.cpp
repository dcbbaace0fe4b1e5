// Edge probes: fixed-point counting probes, module-colour test, ink-border test, side push
// and corner squareness, on synthetic images and rendered symbols.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/numeric.h"
#include "locate/edge_probes.h"
#include "locate/edge_profiles.h"
#include "locate/kernels.h"
#include "support/renderer.h"
#include "support/simd_levels.h"
#include "support/strided_image.h"
#include "support/locate_fixtures.h"

namespace varnix {
namespace {

using test::GeometryScene;

// The probe positions written as plain divisions, one per sample.
int32_t ReferenceCount(const GreyView &image, const ProbeSegment &s, int low, int high, int n, bool weighted) {
    if (n <= 10) return 0;
    auto clamp = [](float v, float hi) { return v >= 1.0f ? (v <= hi ? v : hi) : 1.0f; };
    const float hr = static_cast<float>(image.rows - 2), hc = static_cast<float>(image.cols - 2);
    const int64_t r0 = static_cast<int64_t>(64.0f * clamp(s.row, hr));
    const int64_t c0 = static_cast<int64_t>(64.0f * clamp(s.col, hc));
    const int64_t r1 = static_cast<int64_t>(64.0f * clamp(s.row + s.drow, hr));
    const int64_t c1 = static_cast<int64_t>(64.0f * clamp(s.col + s.dcol, hc));
    int64_t count = 0, band = 0;
    for (int i = weighted ? 1 : 0; i <= (weighted ? n - 2 : n - 1); ++i) {
        const int64_t r = (n * r0 + i * (r1 - r0)) / (64 * n);
        const int64_t c = (n * c0 + i * (c1 - c0)) / (64 * n);
        const int grey = image.At(static_cast<int>(r), static_cast<int>(c));
        const bool mid = weighted && n / 4 <= i && i < 3 * n / 4;
        band += mid ? 1 : 0;
        if (low <= grey && grey <= high) count += mid ? 2 : 1;
    }
    return weighted ? static_cast<int32_t>(count * (n - 2) / ((n - 2) + band)) : static_cast<int32_t>(count);
}

TEST(CountInRange, MatchesPlainDivisionOnRandomSegments) {
    // Rows one buffer apart, in reverse order, or with room between them: the counts gather the
    // rows in vector lanes (eight or four, as the level allows) or one sample at a time, with the
    // kernels of every level this build and CPU offer.
    for (const test::StrideLayout layout :
         {test::StrideLayout::kPacked, test::StrideLayout::kReversed, test::StrideLayout::kPadded}) {
        test::StridedImage image(97, 131, layout);
        std::mt19937 rng(7 + static_cast<int>(layout));
        for (int r = 0; r < 97; ++r)
            for (int c = 0; c < 131; ++c) image.At(r, c) = static_cast<uint8_t>(rng() & 255);
        const GreyView view = image.View();
        std::uniform_real_distribution<float> pos(-20.0f, 150.0f), off(-160.0f, 160.0f);
        std::uniform_int_distribution<int> count(5, 400);
        for (int t = 0; t < 3000; ++t) {
            const ProbeSegment s{pos(rng), pos(rng), off(rng), off(rng)};
            const int n = count(rng);
            const int low = static_cast<int>(rng() % 200), high = low + static_cast<int>(rng() % 56);
            const int32_t plain = ReferenceCount(view, s, low, high, n, false);
            const int32_t weighted = ReferenceCount(view, s, low, high, n, true);
            const ProbeImage per_sample{view, nullptr};
            ASSERT_EQ(CountInRangeAlongSegment(per_sample, s, GreyRange{low, high}, n), plain);
            ASSERT_EQ(CountInRangeWeighted(per_sample, s, GreyRange{low, high}, n), weighted);
            for (const SimdLevel level : test::AvailableSimdLevels()) {
                const ProbeImage probe{view, &LocateKernelsAt(level).probe_lines};
                ASSERT_EQ(CountInRangeAlongSegment(probe, s, GreyRange{low, high}, n), plain)
                    << t << " " << test::SimdLevelName(level);
                ASSERT_EQ(CountInRangeWeighted(probe, s, GreyRange{low, high}, n), weighted)
                    << t << " " << test::SimdLevelName(level);
            }
        }
    }
}

TEST(CountInRange, SampleCountsAndEnds) {
    GeometryScene g(40, 40);
    // Row 5, columns 1..12: n = 11 samples land on columns 1..11; the end (column 12) is never read.
    const ProbeSegment s{5.0f, 1.0f, 0.0f, 11.0f};
    g.px(5, 12) = 0;
    EXPECT_EQ(CountInRangeAlongSegment(g.Probe(), s, GreyRange{0, 0}, 11), 0);
    g.px(5, 11) = 0;
    g.px(5, 1) = 0;
    EXPECT_EQ(CountInRangeAlongSegment(g.Probe(), s, GreyRange{0, 0}, 11), 2);
    EXPECT_EQ(CountInRangeAlongSegment(g.Probe(), s, GreyRange{0, 0}, 10), 0);
    EXPECT_EQ(CountInRangeWeighted(g.Probe(), s, GreyRange{0, 0}, 10), 0);

    // A segment from row -5 starts at row 1; one beyond the last row ends at row 38.
    g.FillRect(0, 0, 40, 40, 255);
    g.px(1, 20) = 0;
    g.px(0, 20) = 0;
    EXPECT_EQ(CountInRangeAlongSegment(g.Probe(), ProbeSegment{-5.0f, 20.0f, 20.0f, 0.0f}, GreyRange{0, 0}, 14),
              1);
    g.px(38, 21) = 0;
    g.px(39, 21) = 0;
    // 37 rows from row 1 to row 38 in 37 samples: rows 1..37; with the end lower, 38 is never read.
    EXPECT_EQ(CountInRangeAlongSegment(g.Probe(), ProbeSegment{1.0f, 21.0f, 100.0f, 0.0f}, GreyRange{0, 0}, 37),
              0);

    // n = 12 all in range: samples 1..10 with 3..8 counted twice: 16 x 10 / 16.
    EXPECT_EQ(CountInRangeWeighted(g.Probe(), ProbeSegment{10.0f, 2.0f, 0.0f, 24.0f}, GreyRange{255, 255}, 12),
              10);
    // Only the middle band in range: 12 x 10 / 16 = 7.
    for (int i = 3; i <= 8; ++i) g.px(10, 2 + 2 * i) = 0;
    EXPECT_EQ(CountInRangeWeighted(g.Probe(), ProbeSegment{10.0f, 2.0f, 0.0f, 24.0f}, GreyRange{0, 0}, 12), 7);
}

// L-shaped finder legs: P1 at (60, 20), leg A up to (20, 20), leg B right to (60, 60); the legs
// are `thick` pixels wide, drawn inside the corner.
void DrawL(GeometryScene &g, uint8_t leg, uint8_t ground, int thick) {
    g.FillRect(0, 0, g.rows, g.cols, ground);
    g.FillRect(20, 20, 61, 20 + thick, leg);
    g.FillRect(61 - thick, 20, 61, 61, leg);
    const PointF p[4] = {{20.0f, 20.0f}, {60.0f, 20.0f}, {60.0f, 60.0f}, {20.0f, 60.0f}};
    g.SetCorners(p);
}

TEST(DetectFinderPolarity, DarkLightAndUndecided) {
    GeometryScene g(90, 90);
    DrawL(g, 0, 255, 6);
    EXPECT_EQ(DetectFinderPolarity(g.Probe(), g.Candidate()), 0);
    EXPECT_EQ(g.candidate.ink, 0);
    DrawL(g, 255, 0, 6);
    EXPECT_EQ(DetectFinderPolarity(g.Probe(), g.Candidate()), 255);

    // Legs of 12 pixels are too short.
    DrawL(g, 0, 255, 6);
    g.candidate.finder_corners[0] = PointF{48.0f, 20.0f};
    EXPECT_EQ(DetectFinderPolarity(g.Probe(), g.Candidate()), 127);
    EXPECT_EQ(g.candidate.ink, 127);
    // 13 pixels are enough.
    g.candidate.finder_corners[0] = PointF{47.0f, 20.0f};
    EXPECT_EQ(DetectFinderPolarity(g.Probe(), g.Candidate()), 0);

    // A one-pixel checkerboard: every probe line is half light, inside and outside: undecided.
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) g.px(r, c) = ((r + c) & 1) ? 255 : 0;
    g.candidate.finder_corners[0] = PointF{20.0f, 20.0f};
    const uint8_t ink = DetectFinderPolarity(g.Probe(), g.Candidate());
    EXPECT_EQ(ink, 127);
}

TEST(HasFinderColourBorder, NeedsFourHitsOnOneSide) {
    GeometryScene g(100, 100);
    const PointF p[4] = {{20.0f, 20.0f}, {80.0f, 20.0f}, {80.0f, 80.0f}, {20.0f, 80.0f}};
    g.SetCorners(p);
    SetCandidateInk(&g.candidate, 0);
    EXPECT_FALSE(HasFinderColourBorder(g.View(), g.Candidate()));
    // Side 0 runs down column 20; its probes start at rows 23, 31, 38, 46, .. and walk right.
    const int probe_rows[4] = {23, 31, 38, 46};
    for (int i = 0; i < 3; ++i) g.px(probe_rows[i], 24) = 0;
    EXPECT_FALSE(HasFinderColourBorder(g.View(), g.Candidate()));
    g.px(probe_rows[3], 25) = 0;
    EXPECT_TRUE(HasFinderColourBorder(g.View(), g.Candidate()));
    // Six pixels inward is beyond the walk.
    g.px(probe_rows[3], 25) = 255;
    g.px(probe_rows[3], 26) = 0;
    EXPECT_FALSE(HasFinderColourBorder(g.View(), g.Candidate()));
    // A corner 4 pixels from the border ends the candidate.
    g.candidate.finder_corners[0] = PointF{4.9f, 20.0f};
    EXPECT_FALSE(HasFinderColourBorder(g.View(), g.Candidate()));
    EXPECT_EQ(g.candidate.corner_count, 0);
}

// The inward vector of a side is taken from its corners in whole pixels: here rows 10 and 18.4
// give 8 pixels (enough to probe), where the unrounded rows 10.9 and 18.4 would give 7.
TEST(HasFinderColourBorder, InwardVectorFromWholePixelCorners) {
    GeometryScene g(40, 60);
    const PointF p[4] = {{10.9f, 40.0f}, {10.9f, 10.0f}, {18.4f, 10.0f}, {18.4f, 40.0f}};
    g.SetCorners(p);
    SetCandidateInk(&g.candidate, 0);
    g.FillRect(12, 11, 18, 40, 0);
    EXPECT_TRUE(HasFinderColourBorder(g.View(), g.Candidate()));
    // One pixel less between the sides ends the test before any probe.
    g.candidate.finder_corners[2].row = 17.9f;
    g.candidate.finder_corners[3].row = 17.9f;
    EXPECT_FALSE(HasFinderColourBorder(g.View(), g.Candidate()));
}

TEST(CornerSquareness, Table) {
    struct Case {
        PointF next, prev;
        int32_t score;
    };
    const PointF o{100.0f, 100.0f};
    const Case cases[] = {
        {{70.0f, 100.0f}, {100.0f, 70.0f}, 1},     // rectangle corner (a up, b left: a x b > 0)
        {{60.0f, 100.0f}, {70.0f, 70.0f}, 0},      // 45 degrees: |a.b| = a x b
        {{60.0f, 100.0f}, {80.0f, 80.0f}, 0},      // 45 degrees, shorter leg
        {{87.0f, 100.0f}, {100.0f, 70.0f}, -1},    // side of 13 px: 169 < 180
        {{86.0f, 100.0f}, {100.0f, 70.0f}, 1},     // side of 14 px: 196
        {{-20.0f, 100.0f}, {100.0f, 86.0f}, -1},   // 120 vs 14: more than 8:1 apart
        {{-20.0f, 100.0f}, {100.0f, 85.0f}, 1},    // 120 vs 15: exactly 8:1
        {{0.0f, 100.0f}, {100.0f, 86.0f}, 1},      // 100 vs 14: 10000 <= 64 x 196
        {{70.0f, 100.0f}, {100.0f, 130.0f}, -1},   // turns the wrong way
        {{70.0f, 100.0f}, {90.0f, 70.0f}, 1},      // 108 degrees
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CornerSquareness(o, c.next, c.prev), c.score) << c.next.row << "," << c.next.col << " / "
                                                                << c.prev.row << "," << c.prev.col;
    }
    // Sides of 8000 px: 64 |a|^2 is beyond 32 bits.
    EXPECT_EQ(CornerSquareness(PointF{8500.0f, 8100.0f}, PointF{500.0f, 8100.0f}, PointF{8500.0f, 100.0f}), 1);
    EXPECT_EQ(CornerSquareness(PointF{8500.0f, 8100.0f}, PointF{500.0f, 100.0f}, PointF{8500.0f, 100.0f}), 0);
}

// Long probes in a large image: positions in 64-bit fixed point match the plain division.
TEST(CountInRange, LargeImageLongProbes) {
    GeometryScene g(9000, 9000);
    for (int r = 0; r < g.rows; ++r) {
        uint8_t *row = &g.px(r, 0);
        for (int c = 0; c < g.cols; ++c) row[c] = static_cast<uint8_t>((r * 7 + c * 13) >> 4);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-100.0f, 9100.0f);
    for (int t = 0; t < 40; ++t) {
        const ProbeSegment s{pos(rng), pos(rng), pos(rng) - 4500.0f, pos(rng) - 4500.0f};
        const int n = 11 + static_cast<int>(rng() % 13000);
        ASSERT_EQ(CountInRangeAlongSegment(g.Probe(), s, GreyRange{0, 99}, n), ReferenceCount(g.View(), s, 0, 99, n, false));
        ASSERT_EQ(CountInRangeWeighted(g.Probe(), s, GreyRange{100, 180}, n), ReferenceCount(g.View(), s, 100, 180, n, true));
    }
    // A side push along a long side near the far corner.
    SetCandidateInk(&g.candidate, 0);
    ProbeSegment side{8990.0f, 200.0f, 0.0f, 8700.0f};
    const float e = PushSideToEdge(g.Side(), &side, ProbeSegment{4000.0f, 4000.0f, 4900.0f, 0.0f}, 0.12f, 1.0f, 50.0f);
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_LE(side.row, 8998.0f);
}

TEST(PushSideToEdge, OffsetsRefusalsAndReturn) {
    GeometryScene g(120, 120, 0);
    SetCandidateInk(&g.candidate, 0);
    ProbeSegment side{60.0f, 30.0f, 0.0f, 60.0f};
    const ProbeSegment up{60.0f, 60.0f, -20.0f, 0.0f};
    // Ink everywhere: offsets 1, 2, 3 are probed and the walk runs out at 4.
    ProbeSegment s = side;
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &s, up, 0.12f, 0.2f, 0.7f), 4 * 0.2f);
    EXPECT_NEAR(s.row, 60.0f - 3 * 0.2f, 1e-4f);
    EXPECT_NEAR(s.row + s.drow, 60.0f - 3 * 0.2f, 1e-4f);
    EXPECT_EQ(g.candidate.background, 255);
    s = side;
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &s, up, 0.12f, 1.0f, 0.7f), -3.0f);
    EXPECT_FLOAT_EQ(s.row, side.row);
    s = ProbeSegment{60.0f, 30.0f, 9.0f, -9.5f};
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &s, up, 0.12f, 1.0f, 10.0f), -1.0f);
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &side, ProbeSegment{0, 0, 9.0f, 9.0f}, 0.12f, 1.0f, 10.0f), -1.0f);
    // Clamped to 8 pixels: half side 4 < 5.
    s = ProbeSegment{60.0f, 110.0f, 0.0f, 40.0f};
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &s, up, 0.12f, 1.0f, 10.0f), -2.0f);
    // A negative step returns 1.
    s = side;
    g.FillRect(0, 0, 120, 120, 255);
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &s, up, 0.12f, -0.67f, 3.0f), 1.0f);
}

TEST(PushSideToEdge, PushesOntoTheEdgeAndPullsBack) {
    GeometryScene g(200, 200, 255);
    g.FillRect(50, 50, 150, 150, 0);
    SetCandidateInk(&g.candidate, 0);
    const ProbeSegment up{100.0f, 100.0f, -40.0f, 0.0f};
    ProbeSegment side{100.0f, 60.0f, 0.0f, 80.0f};
    // Offsets 1, 2, .., 49 stay on ink (row 51); 56 (row 44) is the first beyond it.
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &side, up, 0.12f, 1.0f, 80.0f), 56.0f);
    EXPECT_FLOAT_EQ(side.row, 44.0f);
    EXPECT_FLOAT_EQ(side.row + side.drow, 44.0f);
    // Pulled back in steps of 0.67 until ink is met: offsets .., 8, 10; row 44 + 10 x 0.67.
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &side, up, 0.13f, -0.67f, 40.0f), 1.0f);
    EXPECT_NEAR(side.row, 44.0f + 10 * 0.67f, 1e-3f);
    EXPECT_NEAR(side.row + side.drow, 44.0f + 10 * 0.67f, 1e-3f);
}

// The short side of an 8-row rectangle is a clock track of eight modules (here of 7-8 px, as
// sampled from a clean 7.9 px render), with a data column inside it that is mostly ink. Each
// half of the side sees ink, gap, ink, gap: half ink, three colour changes spread 3.9 % of its
// length squared. The inward pull from the quiet zone stops on the track; walking on, it
// would stop on the data column and put the side a module inside the symbol.
TEST(PushSideToEdge, InwardPullStopsOnAClockTrackOfEightModules) {
    GeometryScene g(120, 120, 255);
    SetCandidateInk(&g.candidate, 0);
    const int bounds[9] = {20, 28, 36, 43, 51, 59, 67, 74, 82};  // module rows of the track
    for (int k = 0; k < 8; k += 2) g.FillRect(bounds[k], 80, bounds[k + 1], 88, 0);
    g.FillRect(20, 72, 43, 80, 0);
    g.FillRect(51, 72, 82, 80, 0);
    // The side lies in the quiet zone, 8 px right of the track; pushes go outward to the right.
    ProbeSegment side{20.0f, 96.0f, 62.0f, 0.0f};
    const ProbeSegment outward{51.0f, 40.0f, 0.0f, 56.0f};
    EXPECT_FLOAT_EQ(PushSideToEdge(g.Side(), &side, outward, 0.13f, -0.67f, 30.0f), 1.0f);
    for (const float col : {side.col, side.col + side.dcol}) {
        EXPECT_GE(col, 80.0f);
        EXPECT_LT(col, 88.0f);
    }
}

TEST(RefinePolygonSides, SquareCornersFromInsideGuess) {
    GeometryScene g(200, 200, 255);
    g.FillRect(50, 50, 150, 150, 0);
    SetCandidateInk(&g.candidate, 0);
    // Counter-clockwise on screen: bottom-left, bottom-right, top-right, top-left.
    const PointF p[4] = {{140.0f, 58.0f}, {143.0f, 141.0f}, {57.0f, 140.0f}, {60.0f, 61.0f}};
    g.SetCorners(p);
    EXPECT_EQ(g.RefineSides(1.0f, 30.0f, 0.13f, 0), 1);
    const PointF truth[4] = {{150.0f, 50.0f}, {150.0f, 150.0f}, {50.0f, 150.0f}, {50.0f, 50.0f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.candidate.finder_corners[k].row, truth[k].row, 1.5f) << k;
        EXPECT_NEAR(g.candidate.finder_corners[k].col, truth[k].col, 1.5f) << k;
    }
}

TEST(RefinePolygonSides, FailingCornerEndsTheRefinement) {
    GeometryScene g(200, 200, 255);
    SetCandidateInk(&g.candidate, 0);
    // A flat kite whose corner 0 has 45 degrees stays unrefined on white ground and scores 0.
    const PointF p[4] = {{100.0f, 40.0f}, {100.0f, 140.0f}, {60.0f, 140.0f}, {60.0f, 80.0f}};
    g.SetCorners(p);
    EXPECT_EQ(g.RefineSides(1.0f, 5.0f, 0.13f, 0), 0);
}

TEST(ClampPointToMargin, MovesPointsInside) {
    // Unlike the probes' clamp a coordinate below size - m stays as it is (79.5 of 80 columns
    // moves, 74.5 would not).
    PointF p = ClampPointToMargin(PointF{2.0f, 79.5f}, 100, 80, 5);
    EXPECT_FLOAT_EQ(p.row, 5.0f);
    EXPECT_FLOAT_EQ(p.col, 74.0f);
    p = ClampPointToMargin(PointF{50.5f, 74.5f}, 100, 80, 5);
    EXPECT_FLOAT_EQ(p.row, 50.5f);
    EXPECT_FLOAT_EQ(p.col, 74.5f);
    p = ClampPointToMargin(PointF{std::nanf(""), 95.0f}, 100, 80, 5);
    EXPECT_FLOAT_EQ(p.row, 5.0f);
    EXPECT_FLOAT_EQ(p.col, 74.0f);
}

TEST(CrossSideWithLine, CrossesAndFallsBackWhenParallel) {
    const ProbeSegment side{10.0f, 0.0f, 0.0f, 100.0f};  // row 10
    PointF x = CrossSideWithLine(side, PointF{50.0f, 30.0f}, PointF{-80.0f, 0.0f});
    EXPECT_FLOAT_EQ(x.row, 10.0f);
    EXPECT_FLOAT_EQ(x.col, 30.0f);
    // |c| <= 1: the line's own point.
    x = CrossSideWithLine(side, PointF{50.0f, 30.0f}, PointF{0.01f, 1.0f});
    EXPECT_FLOAT_EQ(x.row, 50.0f);
    EXPECT_FLOAT_EQ(x.col, 30.0f);
}

// Rendered symbols, thresholded to two levels: the refinement moves rough corners onto the
// outline.
TEST(RefinePolygonSides, RenderedSymbolsCornersReachTheOutline) {
    struct Case {
        int rows, cols;
        double pitch, rotation;
        bool invert;
    };
    const Case cases[] = {{16, 16, 5.0, 0.0, false}, {24, 24, 4.0, 17.0, false}, {18, 18, 6.0, 33.0, true},
                          {12, 36, 5.0, -8.0, false}};
    for (const Case &cs : cases) {
        test::ModuleMatrix m = test::EncodeText("EP12", cs.rows, cs.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        test::RenderSpec spec;
        spec.module_size = cs.pitch;
        spec.rotation_deg = cs.rotation;
        spec.invert = cs.invert;
        spec.quiet_zone = 4.0;
        test::RenderedImage img = test::RenderSymbol(m, spec);
        GeometryScene g(img.rows, img.cols);
        g.CopyThresholded(img);
        SetCandidateInk(&g.candidate, cs.invert ? 255 : 0);
        PointF p[4];
        // Guess 0.4 module inside along both sides of every corner (on the corner module, as
        // blob tracing leaves corners on the finder's cells).
        for (int k = 0; k < 4; ++k) {
            const test::PixelPoint &a = img.corners[k], &nx = img.corners[(k + 1) & 3], &pv = img.corners[(k + 3) & 3];
            const double ln = std::hypot(nx.row - a.row, nx.col - a.col), lp = std::hypot(pv.row - a.row, pv.col - a.col);
            const double f = 0.4 * cs.pitch;
            p[k] = PointF{static_cast<float>(a.row + f * (nx.row - a.row) / ln + f * (pv.row - a.row) / lp),
                          static_cast<float>(a.col + f * (nx.col - a.col) / ln + f * (pv.col - a.col) / lp)};
        }
        g.SetCorners(p);
        EXPECT_EQ(g.RefineSides(0.5f, 12.0f, 0.13f, 0), 1) << cs.rows << "x" << cs.cols;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(g.candidate.finder_corners[k].row, img.corners[k].row, 1.5)
                << cs.rows << "x" << cs.cols << " " << k;
            EXPECT_NEAR(g.candidate.finder_corners[k].col, img.corners[k].col, 1.5)
                << cs.rows << "x" << cs.cols << " " << k;
        }
    }
}


// A fourth corner left four modules inside the symbol: a stage of small band cannot bring its
// sides to the edge, and only the pushes next to that corner are still on ink at the end of the
// band; the stage repeated towards the fourth corner walks it out onto the outline.
TEST(RefinePolygonSides, RepeatsWalkAFourthCornerFarInsideOutToTheEdge) {
    test::ModuleMatrix m = test::EncodeText("EP12", 16, 16);
    ASSERT_TRUE(m.ok()) << m.error;
    test::RenderSpec spec;
    spec.module_size = 5.0;
    spec.rotation_deg = 21.0;
    spec.quiet_zone = 4.0;
    test::RenderedImage img = test::RenderSymbol(m, spec);
    GeometryScene g(img.rows, img.cols);
    g.CopyThresholded(img);
    SetCandidateInk(&g.candidate, 0);
    PointF p[4];
    for (int k = 0; k < 4; ++k) {
        // 0.4 module inside along both sides, 4 modules for the fourth corner.
        const test::PixelPoint &a = img.corners[k], &nx = img.corners[(k + 1) & 3], &pv = img.corners[(k + 3) & 3];
        const double ln = std::hypot(nx.row - a.row, nx.col - a.col), lp = std::hypot(pv.row - a.row, pv.col - a.col);
        const double f = (k == 3 ? 4.0 : 0.4) * spec.module_size;
        p[k] = PointF{static_cast<float>(a.row + f * (nx.row - a.row) / ln + f * (pv.row - a.row) / lp),
                      static_cast<float>(a.col + f * (nx.col - a.col) / ln + f * (pv.col - a.col) / lp)};
    }
    g.SetCorners(p);
    const RefineStage stage{0.6f, 10.0f, 0.143f};  // the band-10 stage of a candidate 160 px across
    uint32_t out_of_reach = 0;
    ASSERT_EQ(RefinePolygonSides(g.Side(), stage, 0, g.candidate.finder_corners, 4, &out_of_reach), 1);
    EXPECT_EQ(out_of_reach, 1u << 3);  // the fourth corner alone
    RepeatStageOutOfReach(g.Side(), stage, out_of_reach, g.candidate.finder_corners, 4);
    out_of_reach = 0;
    ASSERT_EQ(RefinePolygonSides(g.Side(), stage, 0, g.candidate.finder_corners, 4, &out_of_reach), 1);
    EXPECT_EQ(out_of_reach, 0u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.candidate.finder_corners[k].row, img.corners[k].row, 1.5) << k;
        EXPECT_NEAR(g.candidate.finder_corners[k].col, img.corners[k].col, 1.5) << k;
    }
}

// A push that walks past the band's last offset is out of reach however the step rounds: with a
// step just above 10/12 px the band of 10 px ends at offset 11, the walk runs out at offset 12,
// and 12 steps come to exactly 10.0f, the band itself. With ink everywhere every half of every
// push runs out, next to all four corners: a shape that is no symbol, which the stage is not
// repeated for.
TEST(RefinePolygonSides, PushesOutOfReachNextToEveryCornerOfAShapeThatIsNoSymbol) {
    const float step = std::nextafter(10.0f / 12.0f, 1.0f);
    ASSERT_EQ(static_cast<int>(10.0f / step), 11);
    ASSERT_EQ(12.0f * step, 10.0f);
    GeometryScene g(300, 300, 0);  // ink everywhere
    SetCandidateInk(&g.candidate, 0);
    const PointF p[4] = {{200.0f, 100.0f}, {200.0f, 200.0f}, {100.0f, 200.0f}, {100.0f, 100.0f}};
    for (const float s : {0.5f, step}) {
        g.SetCorners(p);
        uint32_t out_of_reach = 0;
        const RefineStage stage{s, 10.0f, 0.13f};
        ASSERT_EQ(RefinePolygonSides(g.Side(), stage, 0, g.candidate.finder_corners, 4, &out_of_reach), 1);
        EXPECT_EQ(out_of_reach, 0xFu) << "step " << s;
        PointF after[4];
        for (int k = 0; k < 4; ++k) after[k] = g.candidate.finder_corners[k];
        RepeatStageOutOfReach(g.Side(), stage, out_of_reach, g.candidate.finder_corners, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g.candidate.finder_corners[k].row, after[k].row) << k;
            EXPECT_EQ(g.candidate.finder_corners[k].col, after[k].col) << k;
        }
    }
}

}  // namespace
}  // namespace varnix
