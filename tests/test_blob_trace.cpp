// Blob tracing on hand-built and rendered cell maps, candidate completion and region erase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/numeric.h"
#include "locate/blob_trace.h"
#include "locate/cell_map.h"
#include "support/renderer.h"
#include "support/locate_fixtures.h"

namespace varnix {
namespace {

using test::GeometryScene;

constexpr uint8_t kDarkSeedCell = 0x08 | 0x20 | 0x01;

void FillCells(GeometryScene &g, int r0, int c0, int r1, int c1, uint8_t v) {  // inclusive
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) g.cell(r, c) = v;
}

// Cells of the map whose seed bit the fill cleared: the cells it took.
int TakenCells(GeometryScene &g) {
    int taken = 0;
    for (int r = 0; r < g.rows / 3; ++r)
        for (int c = 0; c < g.cols / 3; ++c) taken += g.cell(r, c) == (kDarkSeedCell & ~1) ? 1 : 0;
    return taken;
}

// The erase of the candidate's region from the scene's map, as the pipeline calls it after a
// decode.
RegionErasure Erase(GeometryScene &g) {
    return EraseCandidateRegion(g.candidate, g.rows / 3, g.cols / 3, &g.cells, &g.remembered);
}

float Cross(PointF p0, PointF p1, PointF p3) {
    return (p1.row - p0.row) * (p3.col - p0.col) - (p3.row - p0.row) * (p1.col - p0.col);
}

void ExpectPoint(PointF p, float row, float col, const char *what) {
    EXPECT_FLOAT_EQ(p.row, row) << what;
    EXPECT_FLOAT_EQ(p.col, col) << what;
}

TEST(TraceBlobCorners, SquareRegionGivesFourCorners) {
    GeometryScene g(120, 120);
    FillCells(g, 10, 10, 19, 19, kDarkSeedCell);
    g.cell(15, 30) = kDarkSeedCell;  // not connected
    EXPECT_EQ(TraceBlobCorners(BlobSeed{14, 13, 1}, &g.cells, &g.flood, g.Candidate()), 4);
    EXPECT_EQ(TakenCells(g), 100);
    ASSERT_EQ(g.candidate.corner_count, 4);
    const PointF *p = g.candidate.finder_corners;
    ExpectPoint(p[1], 10, 19, "P1 top-right");
    ExpectPoint(p[0], 19, 19, "P0 bottom-right");
    ExpectPoint(p[2], 10, 10, "P2 top-left");
    ExpectPoint(p[3], 19, 10, "P3 bottom-left");
    EXPECT_GT(Cross(p[0], p[1], p[3]), 0.0f);
    // The seed bit is gone from the region only; class bits stay.
    EXPECT_EQ(g.cell(12, 12), 0x28);
    EXPECT_EQ(g.cell(15, 30), kDarkSeedCell);
    // A second trace of the same seed finds nothing.
    TraceBlobCorners(BlobSeed{14, 13, 1}, &g.cells, &g.flood, g.Candidate());
    EXPECT_EQ(g.candidate.corner_count, 0);
    EXPECT_EQ(TakenCells(g), 100);
}

TEST(TraceBlobCorners, SizeAndStrengthLimits) {
    struct Case {
        int legs_down, legs_right;  // L with corner (10, 10)
        int cells;
        int corners;
    };
    // L of 7 + 6 cells: strength 36 but only 13 cells; 7 + 7 cells: 14 cells, strength 42.
    const Case cases[] = {{6, 6, 13, 0}, {7, 6, 14, 3}};
    for (const Case &cs : cases) {
        GeometryScene g(120, 120);
        FillCells(g, 10, 10, 10, 10 + cs.legs_right, kDarkSeedCell);
        FillCells(g, 10, 10, 10 + cs.legs_down, 10, kDarkSeedCell);
        EXPECT_EQ(TraceBlobCorners(BlobSeed{10, 10, 1}, &g.cells, &g.flood, g.Candidate()), cs.corners);
        EXPECT_EQ(TakenCells(g), cs.cells);
        EXPECT_EQ(g.candidate.corner_count, cs.corners);
    }
    // A 2 x 20 bar: its corners have strength 19, below 20. A 2 x 21 bar has 20.
    for (int len : {20, 21}) {
        GeometryScene g(120, 120);
        FillCells(g, 10, 10, 11, 9 + len, kDarkSeedCell);
        EXPECT_EQ(TraceBlobCorners(BlobSeed{10, 12, 1}, &g.cells, &g.flood, g.Candidate()), len == 20 ? 0 : 4)
            << len;
        EXPECT_EQ(g.candidate.corner_count, len == 20 ? 0 : 4) << len;
    }
}

TEST(TraceBlobCorners, LShapeGivesThreeCornersAndCompletion) {
    GeometryScene g(120, 120);
    FillCells(g, 10, 10, 10, 16, kDarkSeedCell);  // row leg
    FillCells(g, 10, 10, 17, 10, kDarkSeedCell);  // column leg
    TraceBlobCorners(BlobSeed{10, 10, 1}, &g.cells, &g.flood, g.Candidate());
    ASSERT_EQ(g.candidate.corner_count, 3);
    ExpectPoint(g.candidate.finder_corners[1], 10, 10, "L corner");
    ExpectPoint(g.candidate.finder_corners[0], 10, 16, "P0");
    ExpectPoint(g.candidate.finder_corners[2], 17, 10, "P2");
    ASSERT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 1, g.Candidate()));
    EXPECT_EQ(g.candidate.corner_count, 4);
    ExpectPoint(g.candidate.finder_corners[3], 3 * 17 + 0.5f, 3 * 16 + 0.5f, "completed P3 in pixels");
    ExpectPoint(g.candidate.finder_corners[1], 30.5f, 30.5f, "L corner in pixels");
    EXPECT_EQ(g.candidate.ink, 0);
    EXPECT_EQ(g.candidate.background, 255);
}

TEST(FinaliseCandidateCorners, ClampsAndColours) {
    GeometryScene g(90, 120);
    // A completed fourth corner beyond the image is clamped one pixel inside.
    g.candidate.finder_corners[0] = PointF{2.0f, 35.0f};
    g.candidate.finder_corners[1] = PointF{20.0f, 30.0f};
    g.candidate.finder_corners[2] = PointF{3.0f, 1.0f};
    g.candidate.corner_count = 3;
    ASSERT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 2, g.Candidate()));
    ExpectPoint(g.candidate.finder_corners[3], 1.0f, 18.5f, "P3 = (-46.5, 18.5) clamped");
    g.candidate.finder_corners[0] = PointF{29.9f, 39.9f};
    g.candidate.finder_corners[1] = PointF{29.9f, 2.0f};
    g.candidate.finder_corners[2] = PointF{20.0f, 2.0f};
    g.candidate.corner_count = 3;
    ASSERT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 2, g.Candidate()));
    ExpectPoint(g.candidate.finder_corners[0], 88.0f, 118.0f, "beyond the last row and column");
    EXPECT_EQ(g.candidate.ink, 255);
    EXPECT_EQ(g.candidate.background, 0);

    // Mixed seed: the polarity test decides; on a checkerboard it stays undecided.
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) g.px(r, c) = ((r + c) & 1) ? 255 : 0;
    const PointF cells[4] = {{6.0f, 10.0f}, {20.0f, 10.0f}, {20.0f, 24.0f}, {6.0f, 24.0f}};
    g.SetCorners(cells);
    EXPECT_FALSE(FinaliseCandidateCorners(g.Probe(), g.cells, 4, g.Candidate()));
    g.SetCorners(cells);
    EXPECT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 1, g.Candidate()));
    EXPECT_EQ(g.candidate.ink, 0);
    // Dark L on white, traced from a mixed seed: ink 0.
    g.FillRect(0, 0, g.rows, g.cols, 255);
    g.FillRect(18, 30, 62, 37, 0);
    g.FillRect(55, 30, 62, 74, 0);
    g.SetCorners(cells);
    EXPECT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 4, g.Candidate()));
    EXPECT_EQ(g.candidate.ink, 0);
}

TEST(FinaliseCandidateCorners, RejectsCandidateOnErasedRegion) {
    GeometryScene g(120, 120);
    FillCells(g, 10, 10, 20, 20, 0);
    const PointF cells[4] = {{20.0f, 10.0f}, {10.0f, 10.0f}, {10.0f, 20.0f}, {20.0f, 20.0f}};
    g.SetCorners(cells);
    EXPECT_FALSE(FinaliseCandidateCorners(g.Probe(), g.cells, 1, g.Candidate()));
    g.cell(15, 15) = 8;
    g.SetCorners(cells);
    EXPECT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, 1, g.Candidate()));
}

TEST(TraceBlobCorners, HugeRegionStopsAtTheStackLimit) {
    // 200 x 200 cells still fit the fill stack; 400 x 400 do not.
    GeometryScene g(1230, 1230);
    FillCells(g, 5, 5, 204, 204, kDarkSeedCell);
    TraceBlobCorners(BlobSeed{100, 100, 1}, &g.cells, &g.flood, g.Candidate());
    EXPECT_EQ(TakenCells(g), 200 * 200);
    EXPECT_EQ(g.candidate.corner_count, 4);
    FillCells(g, 5, 5, 404, 404, kDarkSeedCell);
    TraceBlobCorners(BlobSeed{200, 200, 1}, &g.cells, &g.flood, g.Candidate());
    EXPECT_EQ(g.candidate.corner_count, 0);
    EXPECT_GT(TakenCells(g), 0);
    EXPECT_LT(TakenCells(g), 400 * 400);
}

TEST(EraseCandidateRegion, ErasesOnceAndPrunesRememberedCandidates) {
    GeometryScene g(300, 300);
    // Outline in pixels: square of cells 20..40, counter-clockwise like the traced corners.
    const PointF q[4] = {{120.0f, 120.0f}, {60.0f, 120.0f}, {60.0f, 60.0f}, {120.0f, 60.0f}};
    for (int k = 0; k < 4; ++k) g.candidate.outline[k] = q[k];
    auto remember = [&](int slot, float r, float c, int area, uint8_t ink) {
        for (int k = 0; k < 4; ++k)
            g.remembered.quads[slot][k] = PointF{r + (k & 1) * 6.0f, c + (k >> 1) * 6.0f};
        g.remembered.areas[slot] = area;
        g.remembered.inks[slot] = ink;
    };
    remember(0, 200.0f, 200.0f, 500, 0);
    remember(1, 80.0f, 80.0f, 600, 255);  // centre inside the outline
    remember(2, 230.0f, 30.0f, 700, 0);
    remember(3, 90.0f, 100.0f, 800, 0);   // inside as well
    g.remembered.count = 4;

    EXPECT_EQ(Erase(g).first_dropped, 1);
    EXPECT_EQ(g.remembered.count, 2);
    EXPECT_EQ(g.remembered.areas[0], 500);
    EXPECT_EQ(g.remembered.areas[1], 700);
    EXPECT_EQ(g.remembered.inks[1], 0);
    EXPECT_FLOAT_EQ(g.remembered.quads[1][0].row, 230.0f);
    EXPECT_EQ(g.remembered.areas[2], 0);
    EXPECT_EQ(g.remembered.areas[3], 0);
    EXPECT_FLOAT_EQ(g.remembered.quads[2][3].col, 0.0f);
    // Cells inside are 0; the box keeps its bounds (cells 18..42), the outside stays.
    EXPECT_EQ(g.cell(30, 30), 0);
    EXPECT_EQ(g.cell(20, 40), 0);
    EXPECT_EQ(g.cell(17, 30), 8);
    EXPECT_EQ(g.cell(30, 43), 8);

    // The same outline again: already erased.
    EXPECT_TRUE(Erase(g).already_erased);
    // Another outline, nothing to drop: the count.
    const PointF q2[4] = {{270.0f, 240.0f}, {240.0f, 240.0f}, {240.0f, 210.0f}, {270.0f, 210.0f}};
    for (int k = 0; k < 4; ++k) g.candidate.outline[k] = q2[k];
    EXPECT_EQ(Erase(g).first_dropped, 2);
}

TEST(EraseCandidateRegion, OutlineOutsideTheMapStaysInsideTheWindow) {
    GeometryScene g(120, 120);
    const PointF q[4] = {{5000.0f, 5000.0f}, {4000.0f, 5000.0f}, {4000.0f, 4000.0f}, {5000.0f, 4000.0f}};
    for (int k = 0; k < 4; ++k) g.candidate.outline[k] = q[k];
    EXPECT_EQ(Erase(g).first_dropped, 0);
    for (int k = 0; k < 4; ++k) g.candidate.outline[k] = PointF{std::nanf(""), -1e30f};
    Erase(g);
}

// A decoded 16 x 16 symbol of 4 px modules turned 45 degrees, and the modules of a neighbour
// packed beside its upper right side with quiet zones of one module each: 8 px from the outline.
// The erase takes the symbol's cells and stops within a module of its outline; the box's margin
// alone (6 cells beyond a side of 21 cells) took the neighbour's cells up to 20 px out.
TEST(EraseCandidateRegion, ReachesNoFurtherThanAModuleBeyondTheOutline) {
    GeometryScene g(300, 300);
    const float h = 32.0f * std::sqrt(2.0f);  // half the diagonal of a 64 px square
    const PointF q[4] = {{150.0f, 150.0f + h}, {150.0f - h, 150.0f}, {150.0f, 150.0f - h}, {150.0f + h, 150.0f}};
    for (int k = 0; k < 4; ++k) g.candidate.outline[k] = q[k];
    g.candidate.fitted_rows = g.candidate.fitted_cols = 16;
    // Signed distance of a cell's centre beyond the upper right side (negative inside), and
    // beyond the nearest side.
    auto beyond = [&](int r, int c, int k) {
        const PointF a = q[k], b = q[(k + 1) & 3];
        const float len = Distance(a, b);
        return ((b.col - a.col) * (3 * r + 1.5f - a.row) - (b.row - a.row) * (3 * c + 1.5f - a.col)) / len;
    };
    auto outside = [&](int r, int c) {
        float d = beyond(r, c, 0);
        for (int k = 1; k < 4; ++k) d = std::max(d, beyond(r, c, k));
        return d;
    };
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            if (beyond(r, c, 0) >= 8.0f && beyond(r, c, 0) < 24.0f && outside(r, c) == beyond(r, c, 0)) g.cell(r, c) = kDarkSeedCell;
    Erase(g);
    int symbol_left = 0, neighbour_taken = 0, beyond_a_module = 0;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) {
            const float d = outside(r, c);
            symbol_left += d < -1.5f && g.cell(r, c) != kCellErased;
            neighbour_taken += d >= 8.0f && d == beyond(r, c, 0) && d < 24.0f && g.cell(r, c) == kCellErased;
            beyond_a_module += d > 4.0f + 1.5f && g.cell(r, c) == kCellErased;
        }
    EXPECT_EQ(symbol_left, 0);
    EXPECT_EQ(neighbour_taken, 0);
    EXPECT_EQ(beyond_a_module, 0);
}

// The erased cells row by row as intervals equal the cells that pass the four side tests one by
// one, for random outlines of every shape and turn, partly outside the map; every other outline
// has a fitted size, which holds each side's margin to a module.
TEST(EraseCandidateRegion, RowIntervalsEqualTheCellByCellTest) {
    GeometryScene g(300, 300);
    const int map_rows = 100, map_cols = 100;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-60.0f, 360.0f);
    for (int trial = 0; trial < 300; ++trial) {
        g.ResetCellMap();
        int64_t qr[4], qc[4];
        float perimeter = 0.0f;
        for (int k = 0; k < 4; ++k) {
            g.candidate.outline[k] = PointF{coord(rng), coord(rng)};
            qr[k] = TruncToInt(g.candidate.outline[k].row / 3.0f);
            qc[k] = TruncToInt(g.candidate.outline[k].col / 3.0f);
        }
        for (int k = 0; k < 4; ++k) perimeter += Distance(g.candidate.outline[k], g.candidate.outline[(k + 1) & 3]);
        g.candidate.fitted_rows = trial % 2 == 0 ? 0 : 8 + trial % 17;
        g.candidate.fitted_cols = trial % 2 == 0 ? 0 : 10 + trial % 23;
        const float pitch = perimeter / (6.0f * static_cast<float>(g.candidate.fitted_rows + g.candidate.fitted_cols));
        Erase(g);
        // The box around the quadrilateral, two cells wider, inside the window.
        const int32_t *win = g.cells.map_window;
        auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
        const int64_t r0 = clamp(*std::min_element(qr, qr + 4) - 2, win[0], win[2]);
        const int64_t r1 = clamp(*std::max_element(qr, qr + 4) + 2, win[0], win[2]);
        const int64_t c0 = clamp(*std::min_element(qc, qc + 4) - 2, win[1], win[3]);
        const int64_t c1 = clamp(*std::max_element(qc, qc + 4) + 2, win[1], win[3]);
        const int64_t box_margin = 2 * ((c1 - c0) + (r1 - r0));
        for (int64_t i = 0; i < map_rows; ++i)
            for (int64_t j = 0; j < map_cols; ++j) {
                bool inside = i >= r0 && i <= r1 && j >= c0 && j <= c1;
                for (int k = 0; k < 4 && inside; ++k) {
                    const int64_t side_r = qr[(k + 1) & 3] - qr[k], side_c = qc[(k + 1) & 3] - qc[k];
                    const int64_t margin =
                        g.candidate.fitted_rows == 0
                            ? box_margin
                            : std::min(box_margin, TruncToInt64(Length(static_cast<float>(side_r), static_cast<float>(side_c)) * pitch));
                    inside = side_r * (j - qc[k]) - side_c * (i - qr[k]) >= -margin;
                }
                ASSERT_EQ(g.cell(static_cast<int>(i), static_cast<int>(j)), inside ? kCellErased : 8)
                    << "trial " << trial << " cell " << i << ", " << j;
            }
    }
}

// Rendered symbols: threshold, classify, seed the dark class, trace from a cell of the finder's
// L corner module, finish the candidate; every corner lies within about one module of a true
// corner, in the same rotational order.
TEST(TraceBlobCorners, RenderedSymbolCornersNearTheTruth) {
    struct Case {
        int rows, cols;
        double pitch, rotation;
        bool mirror, invert;
    };
    const Case cases[] = {{16, 16, 6.0, 0.0, false, false},  {20, 20, 5.0, 17.0, false, false},
                          {24, 24, 4.0, 90.0, false, true},  {14, 14, 8.0, 200.0, true, false},
                          {12, 26, 6.0, -30.0, false, false}, {32, 32, 3.0, 45.0, false, false},
                          {18, 18, 4.5, 271.0, true, true}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.rows << "x" << cs.cols << " rot " << cs.rotation);
        test::ModuleMatrix m = test::EncodeText("BT1", cs.rows, cs.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        test::RenderSpec spec;
        spec.module_size = cs.pitch;
        spec.rotation_deg = cs.rotation;
        spec.mirror = cs.mirror;
        spec.invert = cs.invert;
        spec.quiet_zone = 4.0;
        test::RenderedImage img = test::RenderSymbol(m, spec);
        GeometryScene g(img.rows, img.cols);
        g.CopyThresholded(img);
        ClassifyCells(g.View(), test::WidestKernels(), g.options.small_module, &g.cells);
        const uint8_t seed = cs.invert ? 2 : 1;
        g.SeedClass(seed);
        const test::PixelPoint l = img.ModuleToPixel(0.5, 0.5);
        const int sr = static_cast<int>(l.row / 3), sc = static_cast<int>(l.col / 3);
        ASSERT_NE(g.cell(sr, sc) & seed, 0);
        TraceBlobCorners(BlobSeed{sr, sc, seed}, &g.cells, &g.flood, g.Candidate());
        ASSERT_GE(g.candidate.corner_count, 3);
        const int traced = g.candidate.corner_count;
        ASSERT_TRUE(FinaliseCandidateCorners(g.Probe(), g.cells, seed, g.Candidate()));
        EXPECT_EQ(g.candidate.ink, cs.invert ? 255 : 0);
        const PointF *p = g.candidate.finder_corners;
        EXPECT_GT(Cross(p[0], p[1], p[3]), 0.0f);
        // Match P0 to the nearest true corner, then the rest in order.
        int best = 0;
        double best_d = 1e30;
        for (int k = 0; k < 4; ++k) {
            const double d = std::hypot(p[0].row - img.corners[k].row, p[0].col - img.corners[k].col);
            if (d < best_d) best_d = d, best = k;
        }
        // Three corners within one module (plus the cell quantisation). The corner of the clock
        // tracks can sit a few modules off: its corner module is light, and the region's extreme
        // point in that direction moves along a side; the side refinement moves it later.
        const double tol = 1.0 * cs.pitch + 2.0;
        int near = 0;
        for (int k = 0; k < 4; ++k) {
            const test::PixelPoint &t = img.corners[(best + k) & 3];
            const double d = std::hypot(p[k].row - t.row, p[k].col - t.col);
            near += d <= tol ? 1 : 0;
            EXPECT_LE(d, 3.5 * cs.pitch) << "traced " << traced << " corner " << k << " at " << p[k].row << ","
                                         << p[k].col << " truth " << t.row << "," << t.col;
        }
        EXPECT_GE(near, 3);
    }
}

}  // namespace
}  // namespace varnix
