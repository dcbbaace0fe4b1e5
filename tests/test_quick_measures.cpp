// Quick print-quality measures on rendered symbols: print growth, clock-track nonuniformity and
// symbol contrast, and the guards of the centre search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "grading/grade_ladders.h"
#include "grading/quick_measures.h"
#include "quick_grading_support.h"

namespace varnix {
namespace {

using test::DecodedSymbol;
using test::EncodeText;
using test::UprightSpec;

constexpr int32_t kAllQuick = 0xF;

// One sample in about 150 along a 16-module track at a pitch of 10 px moves the value by 0.045.
constexpr float kOneSample = 0.06f;

TEST(QuickPrintGrowth, KnownInkSpreadOnBothPolarities) {
    // Pitch 10 px, ink grown (or shrunk) by 1 px per edge: ink share 12/20 (8/20) of the track,
    // so (60 - 50) / 15 = +0.667 (-0.667). Light ink counts the samples above 127.
    struct Case {
        bool invert;
        double growth;
        float expected;
    };
    const Case cases[] = {{false, 0.2, 0.667f}, {false, -0.2, -0.667f}, {true, 0.2, 0.667f}, {true, -0.2, -0.667f},
                          {false, 0.0, 0.0f}};
    for (const Case &c : cases) {
        test::RenderSpec spec = UprightSpec(10);
        spec.invert = c.invert;
        spec.print_growth = c.growth;
        DecodedSymbol s(EncodeText("PRINT GROWTH", 16, 16), spec);
        ASSERT_TRUE(s.decoded());
        EXPECT_EQ(s.ink(), c.invert ? 255 : 0);
        for (int32_t track = 0; track < 2; ++track) {
            EXPECT_NEAR(MeasurePrintGrowth(s.View(), s.Grid(), s.ink(), kAllQuick, track), c.expected, kOneSample)
                << "invert " << c.invert << " growth " << c.growth << " track " << track;
        }
    }
}

TEST(QuickPrintGrowth, MarkersAndUnsampledTracks) {
    DecodedSymbol s(EncodeText("MARKERS", 16, 16), UprightSpec(10));
    ASSERT_TRUE(s.decoded());
    EXPECT_EQ(MeasurePrintGrowth(s.View(), s.Grid(), 0, kAllQuick & ~kGradePrintGrowthBit, 0), -1.0f);
    EXPECT_EQ(MeasurePrintGrowth(s.View(), s.Grid(), 0, kAllQuick, 2), -100.0f);
    SymbolGrid small = s.Grid();
    small.module_cols = 6;
    EXPECT_EQ(MeasurePrintGrowth(s.View(), small, 0, kAllQuick, 0), -100.0f);
    // A track of 10 pixels or less is not sampled: no ink, -50/15 for dark and +50/15 for light
    // ink. A map squeezed to a point (or degenerate) gives the same.
    SymbolGrid tiny = s.Grid();
    tiny.map.m[0] = tiny.map.m[1] = tiny.map.m[3] = tiny.map.m[4] = 0.0f;
    EXPECT_FLOAT_EQ(MeasurePrintGrowth(s.View(), tiny, 0, kAllQuick, 0), -50.0f / 15.0f);
    EXPECT_FLOAT_EQ(MeasurePrintGrowth(s.View(), tiny, 255, kAllQuick, 1), 50.0f / 15.0f);
    SymbolGrid degenerate = s.Grid();
    for (float &m : degenerate.map.m) m = 0.0f;
    EXPECT_FLOAT_EQ(MeasurePrintGrowth(s.View(), degenerate, 0, kAllQuick, 0), -50.0f / 15.0f);
}

// A symbol whose clock track along the last column carries four extra dark modules, so that
// the two tracks differ; rendered mirrored or not.
struct TrackTwin {
    float growth[2];
    float nonuniformity;
    bool transposed;
};

TrackTwin MeasureTwin(int rows, int cols, bool mirror) {
    test::RenderSpec spec = UprightSpec(8);
    spec.mirror = mirror;
    spec.print_growth = 0.25;
    // Light clock modules of the last column between rows 2 and 7 painted dark.
    spec.occlusions.push_back(test::Occlusion{3, cols - 1.0, 4, double(cols), 20, true});
    spec.occlusions.push_back(test::Occlusion{5, cols - 1.0, 6, double(cols), 20, true});
    DecodedSymbol s(EncodeText("TWIN", rows, cols), spec);
    EXPECT_TRUE(s.decoded()) << rows << "x" << cols << " mirror " << mirror;
    if (!s.decoded()) return TrackTwin{};
    EXPECT_EQ(s.Grid().module_rows, rows);
    EXPECT_EQ(s.Grid().module_cols, cols);
    return TrackTwin{{MeasurePrintGrowth(s.View(), s.Grid(), s.ink(), kAllQuick, 0),
                      MeasurePrintGrowth(s.View(), s.Grid(), s.ink(), kAllQuick, 1)},
                     MeasureClockTrackNonuniformity(s.View(), s.Grid(), s.ink(), kAllQuick),
                     s.Grid().transposed};
}

TEST(QuickMeasuresMirrored, MirroredSymbolMeasuresLikeItsTwin) {
    for (auto [rows, cols] : {std::pair{16, 16}, std::pair{8, 18}, std::pair{12, 36}}) {
        const TrackTwin plain = MeasureTwin(rows, cols, false);
        const TrackTwin mirrored = MeasureTwin(rows, cols, true);
        EXPECT_FALSE(plain.transposed);
        EXPECT_TRUE(mirrored.transposed);
        // The painted modules raise the ink share of the last column's track only.
        EXPECT_GT(plain.growth[0], plain.growth[1] + 0.5f) << rows << "x" << cols;
        for (int track = 0; track < 2; ++track) {
            EXPECT_NEAR(mirrored.growth[track], plain.growth[track], kOneSample) << rows << "x" << cols << " " << track;
        }
        EXPECT_NEAR(mirrored.nonuniformity, plain.nonuniformity, 0.13f) << rows << "x" << cols;
    }
}

// Moves the dark clock module of row `row` in the last column by `shift` pixels along the
// column (up in the image), repainting the square it leaves with the light tone.
void ShiftClockModule(test::RenderedImage &img, int row, int shift, int dark, int light) {
    const int cols = img.symbol_cols;
    const test::PixelPoint a = img.ModuleToPixel(row, cols - 1);
    const test::PixelPoint b = img.ModuleToPixel(row + 1, cols);
    const int r0 = static_cast<int>(std::lround(std::min(a.row, b.row)));
    const int r1 = static_cast<int>(std::lround(std::max(a.row, b.row)));
    const int c0 = static_cast<int>(std::lround(std::min(a.col, b.col)));
    const int c1 = static_cast<int>(std::lround(std::max(a.col, b.col)));
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) img.pixels[static_cast<size_t>(r) * img.cols + c] = static_cast<uint8_t>(light);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) img.pixels[static_cast<size_t>(r - shift) * img.cols + c] = static_cast<uint8_t>(dark);
}

TEST(QuickClockTrackNonuniformity, ShiftedClockModuleDeviatesByTheShiftOverThePitch) {
    // 16 x 16 at 10 px: one segment per track, predictions at odd offsets from the corner; the
    // dark module of row 10 (five modules from the corner) is one of them. The fitted pitch is
    // within 0.1 % of 10 px.
    const test::ModuleMatrix m = EncodeText("NONUNIFORMITY", 16, 16);
    // The grade ladder on the measured value: 4 up to 0.38 pitches, 3 up to 0.50, 2 up to 0.63,
    // 1 up to 0.75, else 0.
    for (auto [shift, grade] : {std::pair{0, 4.0f}, {3, 4.0f}, {4, 3.0f}, {6, 2.0f}, {7, 1.0f}, {8, 0.0f}}) {
        test::RenderSpec spec = UprightSpec(10);
        test::RenderedImage img = test::RenderSymbol(m, spec);
        ShiftClockModule(img, 10, shift, spec.dark, spec.light);
        DecodedSymbol s(img);
        ASSERT_TRUE(s.decoded()) << shift;
        const float value = MeasureClockTrackNonuniformity(s.View(), s.Grid(), s.ink(), kAllQuick);
        EXPECT_NEAR(value, shift / 10.0f, 0.01f) << shift;
        EXPECT_EQ(GridNonuniformityGrade(value), grade) << shift;
    }
}

TEST(QuickClockTrackNonuniformity, MarkersAndBorder) {
    DecodedSymbol s(EncodeText("BORDER", 16, 16), UprightSpec(10));
    ASSERT_TRUE(s.decoded());
    EXPECT_EQ(MeasureClockTrackNonuniformity(s.View(), s.Grid(), 0, kAllQuick & ~kGradeDamageModulationBit), -1.0f);
    SymbolGrid small = s.Grid();
    small.module_rows = 6;
    EXPECT_EQ(MeasureClockTrackNonuniformity(s.View(), small, 0, kAllQuick), -100.0f);
    // The same symbol seen through an image cut just inside its clock track: the search lines
    // around the predictions leave the image.
    GreyView cut = s.View();
    const PointF corner = MapSymbolPoint(s.Grid().map, 1.0f - 0.5f / 16.0f, 0.5f / 16.0f);
    cut.cols = static_cast<int32_t>(corner.col) + 5;
    EXPECT_EQ(MeasureClockTrackNonuniformity(cut, s.Grid(), 0, kAllQuick), 1.0f);
    // A degenerate map ends the measure the same way.
    SymbolGrid flat = s.Grid();
    for (float &m : flat.map.m) m = 0.0f;
    EXPECT_EQ(MeasureClockTrackNonuniformity(s.View(), flat, 0, kAllQuick), 1.0f);
}

// The search lines of the clock modules next to the solid sides reach one and a half pitches
// beyond those sides: a clean upright 8 x 18 of 6 px modules cut to a one-module quiet zone reads
// the marker 1.0 and overall 0 in quick grading, while full grading grades its grid 4; with two
// modules of border quick grading measures it.
TEST(QuickClockTrackNonuniformity, NeedsOneAndAHalfModulesOfImageBeyondTheSolidSides) {
    const test::ModuleMatrix m = EncodeText("ZU7L", 8, 18);
    const auto render = [&](int border) {
        test::RenderSpec spec = UprightSpec(6);
        spec.quiet_zone = 10.0;  // the canvas cuts it to the border
        spec.canvas_rows = 8 * 6 + 2 * border;
        spec.canvas_cols = 18 * 6 + 2 * border;
        return test::RenderSymbol(m, spec);
    };
    const DecodedSymbol narrow(render(6), kAllQuick), wide(render(12), kAllQuick);
    const DecodedSymbol narrow_full(render(6), kGradeFullMask);
    ASSERT_TRUE(narrow.decoded() && wide.decoded() && narrow_full.decoded());
    EXPECT_EQ(narrow.record().quality.grid_nonuniformity, 1.0f);
    EXPECT_EQ(narrow.record().quality.overall_grade, 0.0f);
    EXPECT_LT(wide.record().quality.grid_nonuniformity, 0.38f);
    EXPECT_EQ(wide.record().quality.overall_grade, 4.0f);
    EXPECT_EQ(narrow_full.record().quality.grid_nonuniformity_grade, 4.0f);
    EXPECT_EQ(narrow_full.record().quality.overall_grade, 4.0f);
}

// A 1-pixel-high image row as a working image.
struct LineImage {
    std::vector<uint8_t> pixels;
    GreyView image;
    explicit LineImage(std::vector<uint8_t> p) : pixels(std::move(p)) {
        const int32_t cols = static_cast<int32_t>(pixels.size());
        image = GreyView{pixels.data(), cols, 1, cols};
    }
};

TEST(QuickModuleCentreSearch, RunNearestTheMiddleAndItsExceptions) {
    // The line from a - 2(b - a) to a + 2(b - a) along row 0; dark ink 0, background 255.
    const auto search = [](const std::vector<uint8_t> &px, float a, float b, PointF *out) {
        LineImage line(px);
        *out = PointF{-7.0f, -7.0f};
        return FindModuleCentreOnLine(line.image, 0, PointF{0.0f, a}, PointF{0.0f, b}, out);
    };
    std::vector<uint8_t> px(60, 255);
    for (int c = 22; c < 28; ++c) px[c] = 0;   // run 22..27 near the middle (a = 25)
    for (int c = 40; c < 44; ++c) px[c] = 0;   // a run farther off
    PointF out;
    EXPECT_EQ(search(px, 25.0f, 30.0f, &out), 0.0f);
    EXPECT_FLOAT_EQ(out.col, 24.5f);
    // The walk runs from the far end (35) back to 15. A run still open when it ends is not
    // compared, but one that opens on the very last sample discards the accepted centre.
    struct Case {
        std::vector<std::pair<int, int>> runs;  // dark pixel ranges [first, last]
        float expected;
    };
    const Case cases[] = {{{{30, 32}}, 31.0f},           {{{30, 32}, {15, 16}}, 31.0f}, {{{30, 32}, {15, 15}}, 30.0f},
                          {{{15, 17}}, 30.0f},           {{}, 30.0f},                   {{{20, 21}, {27, 30}}, 28.5f},
                          {{{21, 23}, {27, 29}}, 28.0f}, {{{20, 22}, {28, 31}}, 21.0f}};
    for (const Case &c : cases) {
        std::vector<uint8_t> line(60, 255);
        for (auto [first, last] : c.runs)
            for (int p = first; p <= last; ++p) line[p] = 0;
        EXPECT_EQ(search(line, 25.0f, 30.0f, &out), 0.0f);
        EXPECT_FLOAT_EQ(out.col, c.expected) << c.runs.size();
    }
    // A solid run over three quarters of the line: b.
    std::vector<uint8_t> solid(60, 0);
    EXPECT_EQ(search(solid, 25.0f, 30.0f, &out), 0.0f);
    EXPECT_FLOAT_EQ(out.col, 30.0f);
    // Under 4 pixels: untouched, status 1.
    EXPECT_EQ(search(px, 25.0f, 25.9f, &out), 1.0f);
    EXPECT_FLOAT_EQ(out.col, -7.0f);
    // An end off the image, or not finite: b and 255.
    EXPECT_EQ(search(px, 50.0f, 55.0f, &out), 255.0f);
    EXPECT_FLOAT_EQ(out.col, 55.0f);
    EXPECT_EQ(search(px, 25.0f, NAN, &out), 255.0f);
}

TEST(QuickSymbolContrast, BlockExtremesUnderTheOutline) {
    // A 10 x 10 grid of 8 px blocks; the outline covers blocks 2..6 in both directions.
    constexpr int32_t kBlocks = 10;
    std::vector<uint8_t> lo(kBlocks * kBlocks, 128), hi(kBlocks * kBlocks, 128);
    const auto set = [&](int r, int c, uint8_t l, uint8_t h) {
        lo[r * kBlocks + c] = l;
        hi[r * kBlocks + c] = h;
    };
    for (int r = 2; r <= 6; ++r)
        for (int c = 2; c <= 6; ++c) set(r, c, 60, 200);
    set(3, 4, 20, 120);   // darkest minimum
    set(5, 5, 100, 236);  // lightest maximum
    set(0, 0, 0, 252);    // outside the outline: not read
    const BlockGreyRange blocks{lo.data(), hi.data(), kBlocks, kBlocks, 8};
    const PointF outline[4] = {{16.0f, 16.0f}, {55.0f, 16.0f}, {55.0f, 55.0f}, {16.0f, 55.0f}};
    // (236 - 20 + 4) x 100 / 256 = 85.
    EXPECT_EQ(MeasureSymbolContrast(blocks, outline, kAllQuick), 85);
    EXPECT_EQ(MeasureSymbolContrast(blocks, outline, kAllQuick & ~kGradeContrastBit), 0);
    // The full range of bin floors gives 100.
    set(4, 4, 0, 252);
    EXPECT_EQ(MeasureSymbolContrast(blocks, outline, kAllQuick), 100);
    // Blocks without a spread do not count; none at all gives 1.
    std::vector<uint8_t> flat(kBlocks * kBlocks, 90);
    const BlockGreyRange flat_blocks{flat.data(), flat.data(), kBlocks, kBlocks, 8};
    EXPECT_EQ(MeasureSymbolContrast(flat_blocks, outline, kAllQuick), 1);
    // An outline reaching left of and above the image reads the first blocks, never before them.
    const PointF outside[4] = {{-40.0f, -60.0f}, {30.0f, -60.0f}, {30.0f, 10.0f}, {-40.0f, 10.0f}};
    EXPECT_EQ(MeasureSymbolContrast(blocks, outside, kAllQuick), 100);
}

TEST(QuickSymbolContrast, RenderedLevelsGiveTheirBinFloors) {
    // Uniform dark and light levels D and L: (floor4(L) - floor4(D) + 4) x 100 / 256.
    for (auto [dark, light] : {std::pair{20, 230}, std::pair{60, 180}, std::pair{0, 255}}) {
        test::RenderSpec spec = UprightSpec(6);
        spec.dark = dark;
        spec.light = light;
        DecodedSymbol s(EncodeText("CONTRAST", 16, 16), spec);
        ASSERT_TRUE(s.decoded());
        const int floor_dark = dark / 4 * 4;
        const int floor_light = std::min(light / 4 * 4, 252);
        EXPECT_EQ(MeasureSymbolContrast(s.Blocks(), s.decoder()->candidate.outline, kAllQuick),
                  (floor_light - floor_dark + 4) * 100 / 256)
            << dark << " " << light;
    }
}

}  // namespace
}  // namespace varnix
