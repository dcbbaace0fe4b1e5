// Full grid nonuniformity on rendered symbols: clean renders, moved modules, damaged clock
// tracks, quarter turns, and symbols at and beyond the image border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "grading/grid_nonuniformity.h"
#include "support/grading_fixtures.h"
#include "support/renderer.h"

namespace varnix {
namespace {

using test::CentreGrid;
using test::GradingPlane;
using test::TestArena;

// A rendered symbol with its reported corners (centres of the corner pixels, (row, column)),
// the sampled module centres and the decoded module colours (the matrix's, row i from the
// finder corner as the grading's grid runs).
struct Symbol {
    test::RenderedImage image;
    PointF corners[4];
    CentreGrid centres;
    test::ModuleMatrix matrix;

    ModuleInk Ink() const { return ModuleInk{matrix.bits.data(), matrix.rows, matrix.cols, matrix.cols, 1}; }
};

Symbol RenderWithCentres(const test::ModuleMatrix &m, const test::RenderSpec &spec) {
    Symbol s;
    s.matrix = m;
    s.image = test::RenderSymbol(m, spec);
    for (int k = 0; k < 4; ++k) {
        const test::PixelPoint &p = s.image.corners[k], &prev = s.image.corners[(k + 3) % 4], &next = s.image.corners[(k + 1) % 4];
        double r = p.row, c = p.col;
        for (const test::PixelPoint *q : {&prev, &next}) {
            const double dr = q->row - p.row, dc = q->col - p.col, len = std::hypot(dr, dc);
            r += 0.5 * dr / len;
            c += 0.5 * dc / len;
        }
        s.corners[k] = PointF{static_cast<float>(r - 0.5), static_cast<float>(c - 0.5)};
    }
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j) {
            const test::PixelPoint p = s.image.ModuleToPixel(i + 0.5, j + 0.5);
            s.centres.rows[i][j] = PointXY{static_cast<float>(p.col - 0.5), static_cast<float>(p.row - 0.5)};
        }
    return s;
}

struct Measured {
    bool ok;
    GridNonuniformity result;
};

Measured Measure(const Symbol &s, const GradingPlane &img, int rows, int cols, uint8_t colour = 0,
                 CentreFrame frame = {0, 1}) {
    GradingPlane scratch(img.width, img.height, 0);
    TestArena a(kArenaBytes);
    Measured m{};
    CentreGrid centres = s.centres;
    m.ok = MeasureGridNonuniformity({s.corners, rows, cols, colour, centres.rows.data(), frame, s.Ink()}, img.view(),
                                    scratch.view(), &a.arena, &m.result);
    EXPECT_TRUE(scratch.GuardsIntact());
    return m;
}

const test::ModuleMatrix &Matrix16() {
    static const test::ModuleMatrix m = test::EncodeText("GRID 0123456789", 16, 16);
    return m;
}

TEST(GridNonuniformity, GradeLadder) {
    struct Case {
        float value;
        int grade;
    } cases[] = {{0.0f, 4}, {0.38f, 4}, {0.381f, 3}, {0.384f, 3}, {0.5f, 3}, {0.63f, 2}, {0.75f, 1}, {0.751f, 0}, {1.0f, 0}};
    for (const Case &c : cases) EXPECT_EQ(FullGridNonuniformityGrade(c.value), c.grade) << c.value;
}

TEST(GridNonuniformity, CleanRendersAtIntegerPitchGradeFour) {
    for (double pitch : {6.0, 10.0}) {
        for (auto [rows, cols] : {std::pair{16, 16}, std::pair{12, 36}}) {
            const test::ModuleMatrix m = test::EncodeText("CLEAN", rows, cols);
            ASSERT_TRUE(m.ok());
            test::RenderSpec spec;
            spec.module_size = pitch;
            const Symbol s = RenderWithCentres(m, spec);
            GradingPlane img(s.image);
            const Measured r = Measure(s, img, m.cols, m.rows);
            ASSERT_TRUE(r.ok) << pitch;
            EXPECT_EQ(r.result.grade, 4.0f) << pitch << " " << rows << "x" << cols;
            EXPECT_LT(r.result.value, 0.15f) << pitch << " " << rows << "x" << cols;
            EXPECT_EQ(r.result.ideal.n01 * r.result.ideal.n12, rows * cols);
        }
    }
}

TEST(GridNonuniformity, MovedInteriorModuleGivesItsShiftOverThePitch) {
    // Module (7, 7) made dark with light neighbours (and light two modules on), then moved
    // right by d pixels in the image.
    test::ModuleMatrix m = Matrix16();
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 2; ++dj) m.at(7 + di, 7 + dj) = 0;
    m.at(7, 7) = 1;
    test::RenderSpec spec;
    spec.module_size = 10.0;
    const Symbol s = RenderWithCentres(m, spec);
    const test::PixelPoint centre = s.image.ModuleToPixel(7.5, 7.5);
    const int x0 = static_cast<int>(std::lround(centre.col - 5)), y0 = static_cast<int>(std::lround(centre.row - 5));
    for (int d : {0, 2, 4}) {
        GradingPlane img(s.image);
        const uint8_t light = img.at(x0 - 3, y0 + 5), dark = img.at(x0 + 5, y0 + 5);
        img.FillRect(x0, y0, x0 + 10, y0 + 10, light);
        img.FillRect(x0 + d, y0, x0 + d + 10, y0 + 10, dark);
        const Measured r = Measure(s, img, 16, 16);
        ASSERT_TRUE(r.ok);
        if (d == 0) {
            EXPECT_LT(r.result.value, 0.1f);
        } else {
            EXPECT_NEAR(r.result.value, d / 10.0, 0.051) << d;
        }
    }
}

TEST(GridNonuniformity, AdjacentDarkModulesAreNotMeasured) {
    // Modules (7, 7) and (7, 8) dark with light neighbours, the pair moved right by 4 pixels:
    // they share an edge and so a blob, and neither is measured (alone, a moved module gives
    // 0.4); from the centre of either the run would reach its bound a module away too.
    test::ModuleMatrix m = Matrix16();
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 3; ++dj) m.at(7 + di, 7 + dj) = 0;
    m.at(7, 7) = m.at(7, 8) = 1;
    test::RenderSpec spec;
    spec.module_size = 10.0;
    const Symbol s = RenderWithCentres(m, spec);
    const test::PixelPoint centre = s.image.ModuleToPixel(7.5, 7.5);
    const int x0 = static_cast<int>(std::lround(centre.col - 5)), y0 = static_cast<int>(std::lround(centre.row - 5));
    GradingPlane img(s.image);
    const uint8_t light = img.at(x0 - 3, y0 + 5), dark = img.at(x0 + 5, y0 + 5);
    img.FillRect(x0, y0, x0 + 20, y0 + 10, light);
    img.FillRect(x0 + 4, y0, x0 + 24, y0 + 10, dark);
    const Measured r = Measure(s, img, 16, 16);
    ASSERT_TRUE(r.ok);
    EXPECT_LT(r.result.value, 0.15f);
    EXPECT_EQ(r.result.grade, 4.0f);
}

TEST(GridNonuniformity, DiagonalNeighboursDecideWhetherABlobIsMeasured) {
    // Module (7, 7) dark, its four edge neighbours and the ring beyond light, with dark diagonal
    // neighbours as listed; its sampled centre is put 2 px right and 1 px down. Measured, its
    // centre comes back as the middle of its blob; not measured, as the sampled centre rounded.
    // At pitch 11 (the centre on a pixel, so that both diagonals pass through the module
    // corners) the diagonal reach is round(11 / cos 45 degrees) = 16: one dark diagonal
    // neighbour makes the diagonal counts 10 and 5, within it (with the reach of the side
    // direction, 11, it would not be); two on one diagonal give 10 and 10, beyond it, on either
    // diagonal.
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> diagonal;
        bool measured;
    } cases[] = {{"alone", {}, true},
                 {"one diagonal neighbour", {{8, 8}}, true},
                 {"the other diagonal's neighbour", {{6, 8}}, true},
                 {"both ends of one diagonal", {{6, 6}, {8, 8}}, false},
                 {"both ends of the other diagonal", {{6, 8}, {8, 6}}, false}};
    for (const Case &c : cases) {
        test::ModuleMatrix m = Matrix16();
        for (int di = -2; di <= 2; ++di)
            for (int dj = -2; dj <= 2; ++dj) m.at(7 + di, 7 + dj) = 0;
        m.at(7, 7) = 1;
        for (auto [i, j] : c.diagonal) m.at(i, j) = 1;
        test::RenderSpec spec;
        spec.module_size = 11.0;
        const Symbol s = RenderWithCentres(m, spec);
        GradingPlane img(s.image), scratch(img.width, img.height, 0);
        CentreGrid centres = s.centres;
        const PointXY truth = s.centres.rows[7][7];
        centres.rows[7][7] = PointXY{truth.x + 2.0f, truth.y + 1.0f};
        TestArena a(kArenaBytes);
        GridNonuniformity out;
        ASSERT_TRUE(MeasureGridNonuniformity({s.corners, 16, 16, 0, centres.rows.data(), {0, 1}, s.Ink()}, img.view(),
                                             scratch.view(), &a.arena, &out))
            << c.what;
        const PointXY got = centres.rows[7][7];
        if (c.measured) {
            EXPECT_NEAR(got.x, truth.x, 0.6f) << c.what;
            EXPECT_NEAR(got.y, truth.y, 0.6f) << c.what;
        } else {
            EXPECT_EQ(got.x, std::round(truth.x + 2.0f)) << c.what;
            EXPECT_EQ(got.y, std::round(truth.y + 1.0f)) << c.what;
        }
    }
}

TEST(GridNonuniformity, SampledCentreInANeighbourIsLookedForAtTheIdealCentre) {
    // Module (7, 7) dark with light edge neighbours; its neighbour (7, 8) a light module among
    // dark ones; each of them has one diagonal neighbour of its colour on each diagonal, which
    // leaves both measurable (see above). The sampled centre of (7, 7) lies in (7, 8), as the
    // sampling of a small module can: that pixel holds the other colour, so the blob is looked
    // for under the ideal centre and (7, 7) measures clean. Measured from the sampled pixel it
    // would be its neighbour's blob, a module away (grid nonuniformity 1.0).
    test::ModuleMatrix m = Matrix16();
    for (int di = -2; di <= 2; ++di)
        for (int dj = -2; dj <= 3; ++dj) m.at(7 + di, 7 + dj) = 1;
    m.at(6, 7) = m.at(8, 7) = m.at(7, 6) = m.at(7, 8) = 0;
    m.at(6, 6) = m.at(8, 6) = 0;
    test::RenderSpec spec;
    spec.module_size = 11.0;
    Symbol s = RenderWithCentres(m, spec);
    const PointXY truth = s.centres.rows[7][7], neighbour = s.centres.rows[7][8];
    s.centres.rows[7][7] = neighbour;
    GradingPlane img(s.image), scratch(img.width, img.height, 0);
    TestArena a(kArenaBytes);
    GridNonuniformity out;
    CentreGrid centres = s.centres;
    ASSERT_TRUE(MeasureGridNonuniformity({s.corners, 16, 16, 0, centres.rows.data(), {0, 1}, s.Ink()}, img.view(),
                                         scratch.view(), &a.arena, &out));
    EXPECT_NEAR(centres.rows[7][7].x, truth.x, 0.6f);
    EXPECT_NEAR(centres.rows[7][7].y, truth.y, 0.6f);
    EXPECT_LT(out.value, 0.15f);
    EXPECT_EQ(out.grade, 4.0f);
}

TEST(GridNonuniformity, ModulesSharingAnEdgeAreNotMeasuredNear45Degrees) {
    // Two dark modules sharing an edge, light all round, turned near 45 degrees: their blob is a
    // bar along a diagonal, whose runs along the rows and columns stay within a module's reach
    // and whose diagonal counts are shortened where the binarisation rounds its ends. Neither
    // module is measured (each keeps its sampled centre, rounded); measured, each lay half a
    // module off, at the bar's middle.
    test::ModuleMatrix m = Matrix16();
    for (int di = -2; di <= 2; ++di)
        for (int dj = -2; dj <= 3; ++dj) m.at(7 + di, 7 + dj) = 0;
    m.at(7, 7) = m.at(7, 8) = 1;
    for (double pitch : {4.0, 5.0, 6.0})
        for (double degrees : {40.0, 45.0, 50.0, 135.0}) {
            test::RenderSpec spec;
            spec.module_size = pitch;
            spec.rotation_deg = degrees;
            const Symbol s = RenderWithCentres(m, spec);
            GradingPlane img(s.image), scratch(img.width, img.height, 0);
            TestArena a(kArenaBytes);
            GridNonuniformity out;
            CentreGrid centres = s.centres;
            ASSERT_TRUE(MeasureGridNonuniformity({s.corners, 16, 16, 0, centres.rows.data(), {0, 1}, s.Ink()},
                                                 img.view(), scratch.view(), &a.arena, &out));
            for (int j : {7, 8}) {
                EXPECT_EQ(centres.rows[7][j].x, std::round(s.centres.rows[7][j].x)) << pitch << " px " << degrees;
                EXPECT_EQ(centres.rows[7][j].y, std::round(s.centres.rows[7][j].y)) << pitch << " px " << degrees;
            }
        }
}

TEST(GridNonuniformity, MissingClockModuleGivesOne) {
    const test::ModuleMatrix &m = Matrix16();
    test::RenderSpec spec;
    spec.module_size = 8.0;
    const Symbol s = RenderWithCentres(m, spec);
    // Clear a dark module of each clock track in turn: the track has a run too few.
    for (bool top_track : {true, false}) {
        int i = top_track ? m.rows - 1 : 4, j = top_track ? 4 : m.cols - 1;
        while (m.at(i, j) != 1) (top_track ? j : i) += 1;
        GradingPlane img(s.image);
        const test::PixelPoint c = s.image.ModuleToPixel(i + 0.5, j + 0.5);
        const int x0 = static_cast<int>(std::lround(c.col - 4)), y0 = static_cast<int>(std::lround(c.row - 4));
        img.FillRect(x0, y0, x0 + 8, y0 + 8, static_cast<uint8_t>(spec.light));
        const Measured r = Measure(s, img, 16, 16);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.result.value, 1.0f) << top_track;
        EXPECT_EQ(r.result.grade, 0.0f);
    }
}

// The largest deviation MeasureClockTrackDeviation finds on a binarised clock track of
// `modules` modules of 3 pixels (dark and light from a dark first one) turned by `degrees` on
// light ground, module 0 centred at (ox, oy); the ideal centres are the true ones.
float TiltedTrackDeviation(double degrees, double ox, double oy, int modules = 26) {
    const int kModules = modules;
    constexpr double kPitch = 3.0;
    const double t = degrees * M_PI / 180.0, ux = std::cos(t), uy = -std::sin(t);
    GradingPlane img(120, 120, 255);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double a = ((x - ox) * ux + (y - oy) * uy) / kPitch + 0.5;
            const double b = (-(x - ox) * uy + (y - oy) * ux) / kPitch;
            const int k = static_cast<int>(std::floor(a));
            if (k >= 0 && k < kModules && k % 2 == 0 && std::fabs(b) < 0.5) img.at(x, y) = 0;
        }
    std::vector<PointXY> ideal;
    for (int k = 0; k < kModules; ++k)
        ideal.push_back(PointXY{static_cast<float>(ox + k * kPitch * ux), static_cast<float>(oy + k * kPitch * uy)});
    const double half = kPitch / 2 - 0.5;  // from a module centre to the outermost pixel centre
    const double last = (kModules - 1) * kPitch + half;
    const PointXY start{static_cast<float>(ox - half * ux), static_cast<float>(oy - half * uy)};
    const PointXY end{static_cast<float>(ox + last * ux), static_cast<float>(oy + last * uy)};
    const PointXY outside{static_cast<float>(ox - half * uy), static_cast<float>(oy + half * ux)};
    const LineEq track = MakeLineThroughPoints(start, end);
    std::vector<uint8_t> profile(256);
    const ClockTrack clock{ParallelLineThrough(track, outside), track, start, end, ideal.data(), kModules, kPitch};
    return MeasureClockTrackDeviation(clock, img.view(), profile.data(), 256, 0);
}

TEST(GridNonuniformity, TiltedClockTracksMeetTheirModules) {
    // A sloped track is sampled once per column (or row of a steep one). Spaced by
    // (length + 1) / count, the runs at the far end lay up to two pixels beyond their modules,
    // depending on where the ends fall in their pixels (0.66 of a pitch at 10 degrees, shift
    // 0.6; 0.63 at 60 degrees).
    for (double degrees : {10.0, 30.0, 60.0})
        for (double shift : {0.0, 0.2, 0.4, 0.6, 0.8})
            EXPECT_LT(TiltedTrackDeviation(degrees, 20.0 + shift, 90.0 + shift), 0.3f) << degrees << " " << shift;
}

TEST(GridNonuniformity, TiltedClockTracksAreSampledToTheirEnds) {
    // Tracks ending in a light module beside the light ground (26 modules) and in a dark one
    // (25), turned every 5 degrees, at quarter-pixel offsets: every module is found within one
    // profile step (the distance between samples, 1 / cos of the turn folded below 45 degrees:
    // 1 to 1.41 px) of its place. The light corner module's centring cannot work next to the
    // light ground, so it keeps the middle of its run; with the end's column left out of a
    // sloped track's profile, that run was a sample short (0.37 of a pitch at 15 degrees, where
    // a step is 0.35). Taking the end's column, its row can round past a dark last module onto
    // the ground: that sample is no module of the track.
    for (int modules : {26, 25})
        for (double degrees = 5.0; degrees < 89.0; degrees += 5.0) {
            const double t = degrees * M_PI / 180.0;
            const double step = 1.0 / std::max(std::cos(t), std::sin(t));
            for (double dx : {0.0, 0.25, 0.5, 0.75})
                for (double dy : {0.0, 0.25, 0.5, 0.75})
                    EXPECT_LT(TiltedTrackDeviation(degrees, 20.0 + dx, 90.0 + dy, modules), step / 3.0)
                        << modules << " modules, " << degrees << " degrees, offset " << dx << " " << dy;
        }
}

TEST(GridNonuniformity, QuarterTurnsMeasureAlike) {
    // An isolated dark module (light for two modules around it) smudged 5 pixels to the right
    // in the image: its blob is wider than a module and is not measured, whichever way the
    // symbol is turned. Measured, it would lie a quarter pitch off. This is why the blob reach
    // takes the side's angle folded into 0..45 degrees: with the arc tangent of the side's slope
    // as it is, a vertical side (slope 2,000,000) gives a reach of millions of modules, and the
    // turns by 90 and 270 degrees would measure the smudged blob.
    test::ModuleMatrix m = Matrix16();
    for (int di = -2; di <= 2; ++di)
        for (int dj = -2; dj <= 2; ++dj) m.at(7 + di, 7 + dj) = 0;
    m.at(7, 7) = 1;
    for (double degrees : {0.0, 90.0, 180.0, 270.0}) {
        test::RenderSpec spec;
        spec.module_size = 10.0;
        spec.rotation_deg = degrees;
        const Symbol s = RenderWithCentres(m, spec);
        GradingPlane img(s.image);
        const test::PixelPoint c = s.image.ModuleToPixel(7.5, 7.5);
        const int x0 = static_cast<int>(std::lround(c.col - 5)), y0 = static_cast<int>(std::lround(c.row - 5));
        img.FillRect(x0 + 10, y0, x0 + 15, y0 + 10, img.at(x0 + 5, y0 + 5));
        const Measured r = Measure(s, img, 16, 16);
        ASSERT_TRUE(r.ok) << degrees;
        EXPECT_EQ(r.result.grade, 4.0f) << degrees;
        EXPECT_LT(r.result.value, 0.15f) << degrees;
    }
}

TEST(GridNonuniformity, UnmeasurableInputs) {
    const test::ModuleMatrix &m = Matrix16();
    test::RenderSpec spec;
    const Symbol s = RenderWithCentres(m, spec);
    GradingPlane img(s.image);
    for (auto [a, b] : {std::pair{0, 16}, std::pair{16, -1}, std::pair{16, 145}}) {
        const Measured r = Measure(s, img, a, b);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.result.value, -1.0f);
        EXPECT_EQ(r.result.grade, 0.0f);
    }
    // An arena without room for the grid.
    GradingPlane scratch(img.width, img.height, 0);
    TestArena tiny(256);
    GridNonuniformity out;
    EXPECT_FALSE(MeasureGridNonuniformity({s.corners, 16, 16, 0, nullptr, {0, 1}, {}}, img.view(), scratch.view(),
                                          &tiny.arena, &out));
    EXPECT_EQ(out.value, -1.0f);
    // Corners with a pitch below 2 are used as given, unrounded; a box wholly outside the
    // image cannot be measured.
    const PointF small[4] = {{10.3f, 10.2f}, {30.3f, 10.2f}, {30.3f, 30.2f}, {10.3f, 30.2f}};
    TestArena arena(kArenaBytes);
    MeasureGridNonuniformity({small, 16, 16, 0, nullptr, {0, 1}, {}}, img.view(), scratch.view(), &arena.arena, &out);
    EXPECT_EQ(out.quad[0].x, 10.2f);
    EXPECT_EQ(out.quad[0].y, 10.3f);
    const PointF outside[4] = {{5000, 5000}, {5200, 5000}, {5200, 5200}, {5000, 5200}};
    EXPECT_FALSE(MeasureGridNonuniformity({outside, 16, 16, 0, nullptr, {0, 1}, {}}, img.view(), scratch.view(),
                                          &arena.arena, &out));
    EXPECT_TRUE(scratch.GuardsIntact());
}

TEST(GridNonuniformity, SymbolsAtAndBeyondTheImageBorder) {
    // No quiet zone: the symbol touches every border. Then corners pushed partly off the image,
    // and sampled centres off the image; every read stays inside, the caller's rows unchanged.
    const test::ModuleMatrix &m = Matrix16();
    test::RenderSpec spec;
    spec.module_size = 6.0;
    spec.quiet_zone = 0.0;
    Symbol s = RenderWithCentres(m, spec);
    GradingPlane img(s.image);
    const std::vector<uint8_t> before = img.block;
    EXPECT_TRUE(Measure(s, img, 16, 16).ok);
    for (float shift : {-40.0f, 30.0f, 1000.0f}) {
        Symbol moved = s;
        for (PointF &c : moved.corners) {
            c.row += shift;
            c.col -= shift * 0.5f;
        }
        moved.centres.rows[3][3] = PointXY{-9.0f, 4.0f};
        moved.centres.rows[4][4] = PointXY{NAN, 1e30f};
        Measure(moved, img, 16, 16);
        Measure(moved, img, 16, 16, 255, CentreFrame{2, 2});
    }
    EXPECT_EQ(img.block, before);
}

}  // namespace
}  // namespace varnix
