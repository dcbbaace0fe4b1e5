// Full grading of clean symbols as a verifier's user meets them: rectangles turned near 45 and
// 135 degrees, squares of 3-3.4 px turned near the diagonals, at sub-pixel offsets, in both
// polarities and readings, and a sheet of many small symbols at any angle. No symbol that quick
// grading grades 3 or better gets overall 0 in full grading, and from 5 px on every full grade
// but the symbol contrast is 3 or better.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::DecodePixels;
using test::DefaultOpts;
using test::EncodeText;
using test::GradesLine;
using test::kFullGradingFlags;
using test::kQuickGradingFlags;
using test::Opts;
using test::Outcome;
using test::RenderSpec;

enum Variant { kDark, kLight, kMirror, kLightMirror };
const char *const kVariantNames[] = {"dark", "light", "mirror", "light-mirror"};

// A clean render of `px` px modules turned by `deg` degrees on a canvas that holds it at any
// turn, its centre (off_row, off_col) px off the canvas centre.
test::RenderedImage Render(const test::ModuleMatrix &m, double px, double deg, Variant v, double off_row,
                           double off_col) {
    RenderSpec spec;
    spec.module_size = px;
    spec.rotation_deg = deg;
    spec.quiet_zone = 3.0;
    spec.invert = v == kLight || v == kLightMirror;
    spec.mirror = v == kMirror || v == kLightMirror;
    const int side = static_cast<int>((std::max(m.rows, m.cols) + 6) * px * 1.42) + 8;
    spec.canvas_rows = spec.canvas_cols = side + side % 2;
    spec.offset_row = off_row;
    spec.offset_col = off_col;
    return test::RenderSymbol(m, spec);
}

// The record of `text` among the decoded ones, or null.
const DM_Info *RecordOf(const Outcome &out, const std::string &text) {
    const test::Record *r = test::RecordOfText(out, text);
    return r != nullptr ? &r->info : nullptr;
}

// A clean symbol graded in full as it is: not 0 where quick grading gives 3 or 4, and from 5 px
// on every grade but the symbol contrast 3 or better.
void ExpectGradedAsClean(const QualityGrades &quick, const QualityGrades &full, double px, const std::string &what) {
    const std::string both = what + "\n quick " + GradesLine(quick) + "\n full  " + GradesLine(full);
    if (quick.overall_grade >= 3.0f) {
        EXPECT_GT(full.overall_grade, 0.0f) << both;
    }
    if (px < 5.0) return;
    EXPECT_GE(full.modulation_grade, 3.0f) << both;
    EXPECT_GE(full.grid_nonuniformity_grade, 3.0f) << both;
    EXPECT_GE(full.fixed_patt_damage_grade, 3.0f) << both;
    EXPECT_GE(full.axial_nonuniformity_grade, 3.0f) << both;
}

struct Sized {
    int rows, cols;
    const char *text;
};

// Decodes a render quickly and in full and checks the full grades; false when the symbol was not
// read (allowed below 3 px only).
bool GradeOne(const test::ModuleMatrix &m, const char *text, double px, double deg, Variant v, double off_row,
              double off_col) {
    test::RenderedImage img = Render(m, px, deg, v, off_row, off_col);
    Opts opts = DefaultOpts();
    opts[4] = kQuickGradingFlags;
    const Outcome quick = DecodePixels(img.pixels, img.rows, img.cols, opts);
    opts[4] = kFullGradingFlags;
    const Outcome full = DecodePixels(img.pixels, img.rows, img.cols, opts);
    char what[160];
    std::snprintf(what, sizeof what, "%dx%d, %.2f px, %.1f deg, %s, offset %.6f,%.6f", m.rows, m.cols, px, deg,
                  kVariantNames[v], off_row, off_col);
    const DM_Info *q = RecordOf(quick, text), *f = RecordOf(full, text);
    EXPECT_EQ(q != nullptr, f != nullptr) << what;  // grading does not change what is read
    if (q == nullptr || f == nullptr) {
        EXPECT_LT(px, 3.0) << what;  // clean renders of 3 px and more read
        return false;
    }
    ExpectGradedAsClean(q->quality, f->quality, px, what);
    return true;
}

// Every size at every pitch, angle and variant, each render at its own sub-pixel place.
void GradeRenders(const std::vector<Sized> &sizes, const std::vector<double> &pitches, const std::vector<double> &angles) {
    int k = 0;
    for (const Sized &s : sizes) {
        const test::ModuleMatrix m = EncodeText(s.text, s.rows, s.cols);
        ASSERT_TRUE(m.ok()) << s.text;
        for (double px : pitches)
            for (double deg : angles)
                for (int v = kDark; v <= kLightMirror; ++v, ++k) {
                    // Offsets spread over the pixel by the golden ratio's multiples.
                    GradeOne(m, s.text, px, deg, static_cast<Variant>(v), std::fmod(0.618034 * k, 1.0),
                             std::fmod(0.381966 * k + 0.5, 1.0));
                }
    }
}

TEST(FullGradingTurned, RectanglesNear45And135Degrees) {
    // Near the diagonals a rectangle's two module counts put a long and a short side at nearly
    // the same slope, and the decoder's sampling points lie up to half a module off at 3 px.
    GradeRenders({{8, 32, "TURNED8X32"}, {12, 36, "TURNED 12X36 ABCD"}, {16, 48, "TURNED 16X48 ABCDEFGHI"}},
                 {3.0, 3.25, 4.5, 5.0}, {40.0, 45.0, 47.5, 132.5, 137.5});
}

TEST(FullGradingTurned, SquaresOfThreePixelsNearTheDiagonals) {
    GradeRenders({{24, 24, "TURNED 24X24 0123456"}, {36, 36, "TURNED 36X36 0123456789 ABCDEFGHIJKLM"},
                  {52, 52, "TURNED 52X52 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 ABCDEFGHIJ"}},
                 {3.0, 3.25, 3.4}, {45.0, 135.0, 142.5, 225.0, 315.0});
}

TEST(FullGradingTurned, ClockSidesOfSmallModules) {
    // Symbols of 2-4.3 px, graded on the enlarged region, whose side tracers, scanning a whole
    // module inward from a corner line inside the symbol, met the next module row through the
    // light clock modules and fitted a clock side there, a module off (grid nonuniformity 1.0,
    // overall 0; on the short clock sides of an 8 x 18 symbol the four dark clock modules give
    // fewer edge points than the row behind them).
    struct Case {
        int rows, cols;
        const char *text;
        double px, deg;
        Variant v;
        double off_row, off_col;
    } cases[] = {{8, 18, "ZU7L", 2.0, 195.0, kMirror, 0.511604, 0.988396},
                 {8, 18, "ZU7L", 2.1, 105.0, kMirror, 0.508500, 0.991500},
                 {8, 18, "ZU7L", 2.1, 247.5, kMirror, 0.479084, 0.020916},
                 {8, 18, "ZU7L", 2.2, 247.5, kMirror, 0.141612, 0.358388},
                 {8, 18, "ZU7L", 2.5, 90.0, kDark, 0.978272, 0.521728},
                 {8, 18, "ZU7L", 3.7, 270.0, kDark, 0.947232, 0.552768},
                 {8, 18, "ZU7L", 4.1, 180.0, kMirror, 0.842724, 0.657276},
                 {8, 18, "ZU7L", 4.1, 270.0, kDark, 0.272288, 0.227712},
                 {8, 18, "ZU7L", 4.3, 180.0, kMirror, 0.505252, 0.994748},
                 {8, 32, "TURNED8X32", 2.0, 292.5, kLightMirror, 0.855438, 0.644562},
                 {12, 12, "SWEEP", 2.2, 90.0, kDark, 0.754784, 0.745216},
                 {16, 48, "TURNED 16X48 ABCDEFGHI", 2.0, 195.0, kMirror, 0.451764, 0.048236}};
    for (const Case &c : cases) {
        const test::ModuleMatrix m = EncodeText(c.text, c.rows, c.cols);
        ASSERT_TRUE(m.ok()) << c.text;
        EXPECT_TRUE(GradeOne(m, c.text, c.px, c.deg, c.v, c.off_row, c.off_col)) << c.px << " px " << c.deg;
    }
}

TEST(FullGradingTurned, SheetOfSmallSymbolsAtAnyAngle) {
    // Thirty symbols of 3-5 px in one image, each at its own angle and sub-pixel place, dark on
    // light, some mirrored; quick and full grading of the whole sheet matched by text.
    const Sized sizes[] = {{10, 10, nullptr}, {12, 12, nullptr}, {16, 16, nullptr}, {18, 18, nullptr},
                           {24, 24, nullptr}, {8, 18, nullptr},  {8, 32, nullptr},  {12, 26, nullptr},
                           {12, 36, nullptr}, {16, 48, nullptr}, {26, 26, nullptr}, {36, 36, nullptr}};
    constexpr int kSymbols = 30, kPerRow = 6, kCell = 250;
    const int rows = (kSymbols + kPerRow - 1) / kPerRow * kCell, cols = kPerRow * kCell;
    std::vector<uint8_t> sheet(static_cast<size_t>(rows) * cols, 230);
    std::map<std::string, double> pitch_of;
    for (int i = 0; i < kSymbols; ++i) {
        const Sized &s = sizes[(i * 7) % 12];
        char text[8];
        std::snprintf(text, sizeof text, "%06d", 100 + 37 * i);
        const test::ModuleMatrix m = EncodeText(text, s.rows, s.cols);
        ASSERT_TRUE(m.ok()) << text;
        double px = 3.0 + std::fmod(0.754877 * i, 1.0) * 2.0;
        px = std::min(px, (kCell - 12) / ((std::max(s.rows, s.cols) + 6) * 1.42));
        const Variant v = i % 3 == 2 ? kMirror : kDark;
        test::RenderedImage img = Render(m, px, std::fmod(137.5 * i, 360.0), v, std::fmod(0.618034 * i, 1.0),
                                         std::fmod(0.381966 * i, 1.0));
        ASSERT_LE(img.rows, kCell);
        test::Paste(sheet, cols, img, (i / kPerRow) * kCell, (i % kPerRow) * kCell);
        pitch_of[text] = px;
    }
    Opts opts = DefaultOpts();
    opts[0] = kSymbols + 10;
    opts[4] = kQuickGradingFlags;
    const Outcome quick = DecodePixels(sheet, rows, cols, opts);
    opts[4] = kFullGradingFlags;
    const Outcome full = DecodePixels(sheet, rows, cols, opts);
    int matched = 0;
    for (const test::Record &r : quick.records) {
        const DM_Info *f = RecordOf(full, r.text);
        ASSERT_NE(f, nullptr) << r.text;
        ExpectGradedAsClean(r.info.quality, f->quality, pitch_of[r.text], "sheet symbol " + r.text);
        ++matched;
    }
    EXPECT_EQ(matched, kSymbols);
}

}  // namespace
}  // namespace varnix
