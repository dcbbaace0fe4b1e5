// Full print-quality grading (mask 0xFFFF) through the public interface: rendered symbols and
// their twins, and the caller's rows after every call.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/decoder_record.h"
#include "core/work_arena.h"
#include "support/grading_fixtures.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::DefaultOpts;
using test::EncodeText;
using test::Opts;
using test::RenderSpec;

constexpr int32_t kFullMask = 0xFFFF;

std::array<float, 15> Fields(const DM_Info &r) { return test::QualityFields(r.quality); }

std::string Describe(const DM_Info &r) {
    std::string s;
    for (float f : Fields(r)) s += std::to_string(f) + " ";
    return s;
}

struct Graded {
    int32_t ret;
    std::vector<DM_Info> records;  // text pointers not valid after the call
    std::vector<std::string> texts;
    bool rows_unchanged;
};

// Decodes the image from `rows` (the image's rows, in any storage) with full grading.
Graded DecodeFull(const test::RenderedImage &img, uint8_t **rows, Opts opts, int aperture, bool refined) {
    opts[4] = kFullMask;
    DM_Decoder *dec = Connect_DM_Decoder(img.rows, img.cols);
    if (aperture != 0) SetDM_DecoderOption(dec, 1001, aperture);
    if (refined) SetDM_DecoderOption(dec, 1002, 1);
    DM_Options *opt = Create_DM_Options(dec, opts.data());
    Graded g{};
    g.ret = DecodeDM_Bits(opt, img.rows, img.cols, rows);
    for (int32_t i = 0; i < GetDM_ImageInfo(opt)->symbol_count; ++i) {
        g.records.push_back(*GetDM_Info(opt, i));
        g.texts.push_back(GetDM_Info(opt, i)->text);
    }
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
    return g;
}

// Decodes the image from guarded rows with full grading and checks that the rows and the guard
// bytes come back byte for byte.
Graded GradeFull(const test::RenderedImage &img, Opts opts = DefaultOpts(), int aperture = 0, bool refined = false) {
    test::GradingPlane plane(img);
    const std::vector<uint8_t> before = plane.block;
    std::vector<uint8_t *> rows = plane.RowPointers();
    Graded g = DecodeFull(img, rows.data(), opts, aperture, refined);
    g.rows_unchanged = plane.block == before;
    return g;
}

// The image's rows in a mapping of their own that is read-only during the call: a write into
// them ends the process.
struct ReadOnlyRows {
    void *map = MAP_FAILED;
    size_t bytes = 0;
    std::vector<uint8_t *> rows;
    explicit ReadOnlyRows(const test::RenderedImage &img) : bytes(img.pixels.size()) {
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        std::memcpy(map, img.pixels.data(), bytes);
        if (mprotect(map, bytes, PROT_READ) != 0) return;
        for (int y = 0; y < img.rows; ++y) rows.push_back(static_cast<uint8_t *>(map) + static_cast<size_t>(y) * img.cols);
    }
    ~ReadOnlyRows() {
        if (map != MAP_FAILED) munmap(map, bytes);
    }
};

RenderSpec Spec() {
    RenderSpec spec;
    spec.module_size = 6.0;
    spec.quiet_zone = 3.0;
    return spec;
}

TEST(FullGrading, CleanSymbolGradesFour) {
    // The smallest square and rectangle too: their transition counts are divided by 18 and 24, so
    // a divisor off by two would move them out of the 6 % band.
    struct Case {
        double deg;
        int rows, cols;
        const char *text;
    } cases[] = {{0, 18, 18, "FULL GRADING 0123"}, {10, 18, 18, "FULL GRADING 0123"}, {90, 18, 18, "FULL GRADING 0123"},
                 {-30, 18, 18, "FULL GRADING 0123"}, {0, 12, 36, "FULL GRADING 0123"}, {90, 12, 36, "FULL GRADING 0123"},
                 {0, 10, 10, "FG1"}, {30, 8, 18, "FULL"}};
    for (const Case &c : cases) {
        const double deg = c.deg;
        RenderSpec spec = Spec();
        spec.rotation_deg = deg;
        const Graded g = GradeFull(test::RenderSymbol(EncodeText(c.text, c.rows, c.cols), spec));
        ASSERT_EQ(g.records.size(), 1u) << c.rows << "x" << c.cols;
        EXPECT_TRUE(g.rows_unchanged);
        const QualityGrades &q = g.records[0].quality;
        // Darkest 20 and lightest 230 in the symbol and its ring of quiet zone.
        EXPECT_EQ(q.symbol_contrast, 82.03125f) << deg;
        EXPECT_EQ(q.symbol_contrast_grade, 4.0f) << deg << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.modulation_grade, 4.0f) << deg << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.fixed_patt_damage, 4.0f) << deg << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.grid_nonuniformity_grade, 4.0f) << deg << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.overall_grade, 4.0f) << deg << ": " << Describe(g.records[0]);
    }
}

// Whole-pixel modules moved by half a pixel: every edge pixel is a 50 % grey, and the region's
// threshold puts all of them on one side. At 9-12 px the corner line of the 8 x 18 symbol lies a
// pixel or two inside its clock-track side, so the side's trace also finds, through each light
// clock module, the edge of the module one further in; that side was fitted one module inside
// (grid nonuniformity 1.0, overall 0 where quick grading gives 4).
TEST(FullGrading, EdgesOnPixelHalvesGradeFour) {
    const test::ModuleMatrix matrix = EncodeText("ZU7L", 8, 18);
    const double offsets[3][2] = {{0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}};
    for (int px = 9; px <= 12; ++px)
        for (const auto &offset : offsets)
            for (int variant = 0; variant < 3; ++variant) {
                RenderSpec spec = test::CleanSpec(px, 0.0, variant);
                spec.canvas_rows = spec.canvas_cols = (18 + 8) * px;  // the mirrored symbol stands upright
                spec.offset_row = offset[0];
                spec.offset_col = offset[1];
                const Graded g = GradeFull(test::RenderSymbol(matrix, spec));
                ASSERT_EQ(g.records.size(), 1u);
                const QualityGrades &q = g.records[0].quality;
                EXPECT_EQ(q.overall_grade, 4.0f) << px << " px, offset " << offset[0] << ", " << offset[1]
                                                 << ", variant " << variant << ": " << Describe(g.records[0]);
            }
}

// Clean renders as a user meets them: area-averaged pixels, a sub-pixel offset, contrast below
// 100 %, turned and light on dark. Each of these graded overall 0 (quick grading: 3 or 4):
// - 8 x 18 at 2.0, 3.6 and 4.1 px and 16 x 48 at 2.1 px, turned: a clock-track side traced from
//   its light corner module, whose scans reach through it to the next module's edge, kept those
//   points (the excursion filter dropped excursions only after a jump in), or, on the long
//   bottom side turned 22.5 degrees, took the direction towards the centre from a first point
//   that lay above the centre's row, dropping the side and keeping its excursions; the side was
//   fitted a pixel or more off (grid nonuniformity 1.0, fixed pattern damage grade 0);
// - light on dark at 2.9 px, upright: the fit of a side within hundredths of a degree of the
//   vertical lay 1.6 px beside its points (fixed pattern damage 0);
// - mirrored 8 x 18 at 2.1 px turned 135 degrees, and 12 x 26 at 3.2 px turned 45 degrees: the
//   reported corners of a side lay outside its edge (the 8 x 18's clock side two thirds of a
//   module), and the side's scans, three quarters of a module along a column or row but only
//   half a module across the slanted side, found no edge pixel; the side kept the reported
//   corner line (8 x 18: grid nonuniformity 1.0, modulation 0; 12 x 26: fixed pattern damage 0);
// - light on dark 10 x 10 at 2.0 px turned 292.5 degrees: its reported corners, whole pixels at
//   half a module a pixel, put the clock-track side's corner line 5 degrees off the side, and the
//   excursion filter, measuring each step against that line's climb, took the jump onto the next
//   module row, seen through the clock tracks' corner module of the ground's colour, for a pixel
//   less than it was and kept it (grid nonuniformity 1.0, fixed pattern damage 0). Its contrast
//   of 54 % grades 2, which the overall grade then follows.
TEST(FullGrading, CleanUserRendersKeepTheirGrade) {
    const test::UserRender cases[] = {
        {2.021, 345.0, 8, 18, false, false, 0.315, 0.646, 25, 239, 3.0, "JC39pL"},
        {4.138, 30.0, 8, 18, true, true, 0.394, 0.508, 41, 228, 4.0, "m12aFF"},
        {3.567, 277.5, 8, 18, true, true, 0.072, 0.067, 20, 187, 1.5, "pqIg"},
        {2.116, 157.5, 16, 48, true, false, 0.631, 0.454, 26, 230, 2.0, "pxSHp03kyQCsDCeQ2j7dOVIOSjrX"},
        {2.934, 180.0, 52, 52, true, false, 0.637, 0.251, 26, 207, 1.5,
         "wYgzmhQQj5e8pySnTur199GYsYXTBZkDNkoJoSugHkU7zE8c0X7LkAoLYjsDmK2d0eJaPSYpCjm4bDj5rt9qLovzmsBwhMxAew9uZWuSh"
         "LrKeU3B9ENfOJq7tyl4J6tbSD85yNkHYPSLs5btXn8nYVZLMexOg6JT1Z3PAfvz27ngPE4ugN3NcqVqh3ZrigbvhzdDXRnHkAz8526vm"
         "lMNVNcj8HrHvND2"},
        {2.143, 135.0, 8, 18, false, true, 0.620, 0.766, 51, 195, 2.5, "1U1N"},
        {3.241, 45.0, 12, 26, false, false, 0.645, 0.077, 30, 196, 1.5, "hkirlz7QjTwkRIC"},
        {2.033, 292.5, 10, 10, true, false, 0.629, 0.375, 41, 180, 2.5, "CUp"}};
    for (const test::UserRender &c : cases) {
        const RenderSpec spec = test::UserRenderSpec(c);
        const Graded g = GradeFull(test::RenderSymbol(EncodeText(c.data, c.rows, c.cols), spec));
        ASSERT_EQ(g.records.size(), 1u) << c.px << " px, " << c.deg << " deg";
        const QualityGrades &q = g.records[0].quality;
        // Overall 3 or better, unless the render's own contrast grades lower.
        const float ceiling = q.symbol_contrast_grade < 3.0f ? q.symbol_contrast_grade : 3.0f;
        EXPECT_GE(q.overall_grade, ceiling) << c.px << " px, " << c.deg << " deg: " << Describe(g.records[0]);
        EXPECT_GE(q.grid_nonuniformity_grade, 3.0f) << c.px << " px, " << c.deg << " deg";
        EXPECT_GE(q.fixed_patt_damage_grade, 3.0f) << c.px << " px, " << c.deg << " deg";
    }
}

// Clean rectangles whose outline the side refinement once left a module inside along a short
// clock side, so that the grid sat a module off there and the symbol read only through error
// correction (unused error correction 0.00-0.45):
// - 8x18 at 7.9 and 10.9 px: the side's pull walked over a clock track of eight modules;
// - 8x32 at 9.3 px and 12x36 at 8.5 px: the push towards the edge ran out of its band, but
//   its last step rounded to the band itself and the stage was not run again.
TEST(FullGrading, CleanRectanglesReadWithoutCorrections) {
    const test::UserRender cases[] = {
        {7.869, 90.0, 8, 18, true, true, 0.415, 0.785, 51, 217, 4.0, "3Ogq"},
        {10.922, 0.0, 8, 18, false, true, 0.051, 0.411, 27, 240, 2.0, "XPgX"},
        {9.250, 120.0, 8, 32, false, true, 0.366, 0.762, 27, 207, 3.0, "A9SSO0sX4P"},
        {8.533, 37.5, 12, 36, false, false, 0.406, 0.245, 40, 229, 3.0, "EZYsBe8sM427fp3LigpW"}};
    for (const test::UserRender &c : cases) {
        const Graded g = GradeFull(test::RenderSymbol(EncodeText(c.data, c.rows, c.cols), test::UserRenderSpec(c)));
        ASSERT_EQ(g.records.size(), 1u) << c.px << " px";
        EXPECT_EQ(g.records[0].rs_errors, 0) << c.px << " px";
        const QualityGrades &q = g.records[0].quality;
        for (float grade : {q.unused_error_corr_grade, q.grid_nonuniformity_grade, q.fixed_patt_damage_grade,
                            q.modulation_grade, q.axial_nonuniformity_grade})
            EXPECT_GE(grade, 3.0f) << c.px << " px: " << Describe(g.records[0]);
    }
}

// Grey damage over several modules, the same in module coordinates for every twin.
RenderSpec DamagedSpec() {
    RenderSpec spec = Spec();
    spec.module_size = 8.0;
    test::Occlusion strip;
    strip.top = 2, strip.bottom = 6, strip.left = 2, strip.right = 4, strip.level = 125, strip.in_modules = true;
    test::Occlusion bar;
    bar.top = 12, bar.bottom = 13, bar.left = 5, bar.right = 16, bar.level = 140, bar.in_modules = true;
    spec.occlusions = {strip, bar};
    return spec;
}

void ExpectSameGrades(const DM_Info &a, const DM_Info &b, const char *twin) {
    EXPECT_EQ(a.quality.modulation_grade, b.quality.modulation_grade) << twin;
    EXPECT_EQ(a.quality.fixed_patt_damage, b.quality.fixed_patt_damage) << twin;
    EXPECT_EQ(a.quality.fixed_patt_damage_grade, b.quality.fixed_patt_damage_grade) << twin;
    EXPECT_EQ(a.quality.symbol_contrast_grade, b.quality.symbol_contrast_grade) << twin;
}

// A light-on-dark symbol grades like its exact inverse, a mirrored or turned symbol like the
// original: the module greys and the threshold are on one scale, and the greys follow the
// decoded matrix.
TEST(FullGrading, TwinsGradeAlike) {
    const test::ModuleMatrix square = EncodeText("FULL GRADING 0123", 18, 18);
    const test::ModuleMatrix rect = EncodeText("FULL GRADING 0123", 12, 36);
    const Graded base = GradeFull(test::RenderSymbol(square, DamagedSpec()));
    ASSERT_EQ(base.records.size(), 1u);
    EXPECT_LT(base.records[0].quality.modulation_grade, 4.0f);  // the damage shows

    test::RenderedImage inverse = test::RenderSymbol(square, DamagedSpec());
    for (uint8_t &v : inverse.pixels) v = static_cast<uint8_t>(255 - v);
    const Graded inverted = GradeFull(inverse);
    ASSERT_EQ(inverted.records.size(), 1u);
    EXPECT_EQ(inverted.records[0].ink_value, 255);
    EXPECT_TRUE(inverted.rows_unchanged);
    EXPECT_EQ(inverted.records[0].quality.symbol_contrast, base.records[0].quality.symbol_contrast);
    ExpectSameGrades(base.records[0], inverted.records[0], "inverse");

    RenderSpec spec = DamagedSpec();
    spec.mirror = true;
    const Graded mirrored = GradeFull(test::RenderSymbol(square, spec));
    ASSERT_EQ(mirrored.records.size(), 1u);
    EXPECT_EQ(mirrored.records[0].mirrored, 1);
    ExpectSameGrades(base.records[0], mirrored.records[0], "mirrored");

    for (double deg : {90.0, 180.0, 270.0}) {
        spec = DamagedSpec();
        spec.rotation_deg = deg;
        const Graded turned = GradeFull(test::RenderSymbol(square, spec));
        ASSERT_EQ(turned.records.size(), 1u);
        ExpectSameGrades(base.records[0], turned.records[0], "turned");
    }

    // A rectangle and its mirror image; the damage makes the codeword layout matter.
    const Graded rect_base = GradeFull(test::RenderSymbol(rect, DamagedSpec()));
    spec = DamagedSpec();
    spec.mirror = true;
    const Graded rect_mirrored = GradeFull(test::RenderSymbol(rect, spec));
    ASSERT_EQ(rect_base.records.size(), 1u);
    ASSERT_EQ(rect_mirrored.records.size(), 1u);
    EXPECT_LT(rect_base.records[0].quality.modulation_grade, 4.0f);
    ExpectSameGrades(rect_base.records[0], rect_mirrored.records[0], "rectangle mirrored");

    // Effort 1 halves the image for the search; the grading still reads the caller's image.
    Opts halved = DefaultOpts();
    halved[3] = 1;
    const Graded effort1 = GradeFull(test::RenderSymbol(square, DamagedSpec()), halved);
    ASSERT_EQ(effort1.records.size(), 1u);
    EXPECT_NEAR(effort1.records[0].quality.modulation_grade, base.records[0].quality.modulation_grade, 1.0f);
    EXPECT_NEAR(effort1.records[0].quality.fixed_patt_damage_grade, base.records[0].quality.fixed_patt_damage_grade, 1.0f);
}

// A 24 x 24 symbol of 8 px modules at 45 degrees, bent by a wave of a fifth of a module, its
// quarter turns and their mirror images: the corner refinement orders the corners of each the
// same way (its two possible top sides lie within a pixel of each other), and all grade alike.
// With the tie decided by a pixel of the record's corners, the overall grades were 4, 4, 3, 4
// and, mirrored, 3, 4, 4, 4.
TEST(FullGrading, BentSymbolAt45DegreesGradesAlikeTurnedAndMirrored) {
    const test::ModuleMatrix m = EncodeText("WARP TEST 0123456789", 24, 24);
    ASSERT_TRUE(m.ok());
    for (bool mirror : {false, true}) {
        for (double deg : {45.0, 135.0, 225.0, 315.0}) {
            RenderSpec spec = Spec();
            spec.module_size = 8.0;
            spec.rotation_deg = deg;
            spec.mirror = mirror;
            spec.wave_amplitude = 0.2;
            spec.wave_period = 24.0;
            const Graded g = GradeFull(test::RenderSymbol(m, spec));
            ASSERT_EQ(g.records.size(), 1u) << deg << " " << mirror;
            EXPECT_EQ(g.records[0].quality.overall_grade, 4.0f)
                << deg << " mirror " << mirror << ": " << Describe(g.records[0]);
        }
    }
}

// The overall grade is the lowest grade the record reports, under full and quick grading alike:
// no grade that the record does not show (the quick symbol contrast that the full one replaces,
// a dot-peen symbol's contrast at an earlier sampling) lowers it.
TEST(FullGrading, OverallIsTheLowestGradeTheRecordReports) {
    RenderSpec low = Spec();
    low.dark = 95, low.light = 165;  // contrast grade 1 or 2
    RenderSpec finder = Spec();
    finder.module_size = 8.0;
    finder.flips = {{0, 7}, {0, 8}};
    RenderSpec light = DamagedSpec();
    light.invert = true, light.rotation_deg = 25;
    RenderSpec dots;
    dots.module_size = 9, dots.rotation_deg = 30, dots.dot_diameter = 0.7, dots.blur_sigma = 0.8, dots.quiet_zone = 3;
    Opts dot_peen = DefaultOpts();
    dot_peen[3] = 3;  // effort: the dot-peen image is kept
    dot_peen[5] = 1;  // dot-peen search only
    const test::ModuleMatrix m = EncodeText("FULL GRADING 0123", 18, 18);
    struct Case {
        const char *what;
        test::RenderedImage img;
        Opts opts;
    } cases[] = {
        {"damaged", test::RenderSymbol(m, DamagedSpec()), DefaultOpts()},
        {"low contrast", test::RenderSymbol(m, low), DefaultOpts()},
        {"finder damage", test::RenderSymbol(m, finder), DefaultOpts()},
        {"light on dark, tilted", test::RenderSymbol(m, light), DefaultOpts()},
        {"dot peen", test::RenderSymbol(EncodeText("DOT16", 16, 16), dots), dot_peen},
    };
    for (const Case &c : cases) {
        for (int32_t mask : {kFullMask, 15}) {
            Opts opts = c.opts;
            opts[4] = mask;
            test::RenderedImage img = c.img;
            const test::Outcome out = test::DecodeRendered(img, opts);
            ASSERT_EQ(out.records.size(), 1u) << c.what;
            const QualityGrades &q = out.records[0].info.quality;
            if (mask == 15 && out.records[0].info.half_resolution) continue;  // no quick grades there
            float lowest = 4.0f;
            for (float g : {q.axial_nonuniformity_grade, q.symbol_contrast_grade, q.unused_error_corr_grade,
                            q.grid_nonuniformity_grade, q.modulation_grade, q.fixed_patt_damage_grade, q.decode_grade})
                if (g >= 0.0f && g < lowest) lowest = g;
            EXPECT_EQ(q.overall_grade, lowest) << c.what << " mask " << mask << ": " << Describe(out.records[0].info);
        }
    }
}

// Light modules in a run along a finder side: the damage follows the 9 / 13 / 17 % rungs of
// an 18-module side.
TEST(FullGrading, FinderDamageFollowsTheRungs) {
    const float expected_grade[] = {4, 3, 2, 1};
    for (int k = 0; k < 4; ++k) {
        RenderSpec spec = Spec();
        spec.module_size = 8.0;
        for (int i = 0; i < k; ++i) spec.flips.push_back({0, 7 + i});
        const Graded g = GradeFull(test::RenderSymbol(EncodeText("FULL GRADING 0123", 18, 18), spec));
        ASSERT_EQ(g.records.size(), 1u) << k;
        EXPECT_EQ(g.records[0].quality.fixed_patt_damage_grade, expected_grade[k]) << k << ": " << Describe(g.records[0]);
    }
}

// Damage on the clock tracks and in the quiet zones, each worked out by its segment rule for an
// 18 x 18 symbol (the other four segments grade 4, so the value is (16 + S) / 5):
// - one clock module flipped: 1 error in 18 is within 9 %, clock grade 3; the track loses two
//   colour changes, U = 32 / 34 is within 6 % of 1, so S5 = 3;
// - two flipped on one track: 2 errors within 13 % give 2, but U = 30 / 34 is 11.8 % off, so
//   the transitions give S5 = 1;
// - two dark modules in the quiet zone beside a finder side: 2 of its 20 points, within 13 %: 2;
// - dark modules beyond a clock track: 2 of the 40 outer points (5 %) keep 4, 4 of them (10 %,
//   not below it) give 3; the two added colour changes leave U within 6 %.
TEST(FullGrading, EachFixedPatternSegmentFollowsItsRule) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> flips;
        double top, left, bottom, right;  // dark rectangle in module coordinates (none when empty)
        float value, grade;
    } cases[] = {
        {"a clock module of the last column", {{7, 17}}, 0, 0, 0, 0, 3.8f, 3},
        {"a clock module of the last row", {{17, 8}}, 0, 0, 0, 0, 3.8f, 3},
        {"two clock modules of one track", {{7, 17}, {11, 17}}, 0, 0, 0, 0, 3.4f, 1},
        {"quiet zone beside column 0", {}, 6, -1, 8, 0, 3.6f, 2},
        {"quiet zone beside row 0", {}, -1, 6, 0, 8, 3.6f, 2},
        {"2 outer quiet-zone modules", {}, 5, 18, 7, 19, 4.0f, 4},
        {"4 outer quiet-zone modules", {}, 5, 18, 9, 19, 3.8f, 3},
    };
    for (const Case &c : cases) {
        RenderSpec spec = Spec();
        spec.module_size = 8.0;
        spec.flips = c.flips;
        if (c.bottom > c.top) {
            test::Occlusion dark;
            dark.top = c.top, dark.left = c.left, dark.bottom = c.bottom, dark.right = c.right;
            dark.level = 20, dark.in_modules = true;
            spec.occlusions = {dark};
        }
        const Graded g = GradeFull(test::RenderSymbol(EncodeText("FULL GRADING 0123", 18, 18), spec));
        ASSERT_EQ(g.records.size(), 1u) << c.what;
        const QualityGrades &q = g.records[0].quality;
        EXPECT_FLOAT_EQ(q.fixed_patt_damage, c.value) << c.what << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.fixed_patt_damage_grade, c.grade) << c.what << ": " << Describe(g.records[0]);
    }
}

// Option 1002 on a clean symbol: the edge-refined centres give the modulation grade of the ideal
// ones at every quarter turn and on a tilted symbol, and the upright copy written into the
// caller's rows is undone.
TEST(FullGrading, EdgeRefinedCentresGradeLikeTheIdealOnes) {
    const test::ModuleMatrix m = EncodeText("FULL GRADING 0123", 18, 18);
    for (double deg : {0.0, 90.0, 180.0, 270.0, 12.0}) {
        RenderSpec spec = DamagedSpec();
        spec.rotation_deg = deg;
        const test::RenderedImage img = test::RenderSymbol(m, spec);
        const Graded ideal = GradeFull(img);
        const Graded refined = GradeFull(img, DefaultOpts(), 0, true);
        ASSERT_EQ(ideal.records.size(), 1u);
        ASSERT_EQ(refined.records.size(), 1u);
        EXPECT_TRUE(refined.rows_unchanged) << deg;
        EXPECT_EQ(refined.records[0].quality.modulation_grade, ideal.records[0].quality.modulation_grade) << deg;
    }
    // A light-on-dark symbol, tilted, near the image border.
    RenderSpec spec = Spec();
    spec.invert = true;
    spec.rotation_deg = 20;
    spec.quiet_zone = 1.2;
    const Graded light = GradeFull(test::RenderSymbol(m, spec), DefaultOpts(), 0, true);
    ASSERT_EQ(light.records.size(), 1u);
    EXPECT_TRUE(light.rows_unchanged);
    EXPECT_EQ(light.records[0].quality.modulation_grade, 4.0f);
    // The same with modules of 2.5 px, graded on the enlarged region, which the border clips.
    spec.module_size = 2.5;
    const Graded small = GradeFull(test::RenderSymbol(m, spec), DefaultOpts(), 0, true);
    ASSERT_EQ(small.records.size(), 1u);
    EXPECT_TRUE(small.rows_unchanged);
    EXPECT_EQ(small.records[0].quality.modulation_grade, 4.0f) << Describe(small.records[0]);
    EXPECT_GE(small.records[0].quality.overall_grade, 3.0f) << Describe(small.records[0]);
}

// A work arena with room for the sampled centre grid only: the full grading cannot run, and
// the symbol is still reported, graded quickly. A light-on-dark symbol's box, inverted in the
// caller's rows before the grading fails, is put back.
TEST(FullGrading, ExhaustedArenaKeepsTheSymbol) {
    for (bool light_on_dark : {false, true}) {
        RenderSpec spec = Spec();
        spec.invert = light_on_dark;
        test::RenderedImage img = test::RenderSymbol(EncodeText("FULL GRADING 0123", 18, 18), spec);
        test::GradingPlane plane(img);
        const std::vector<uint8_t> before = plane.block;
        Opts opts = DefaultOpts();
        opts[4] = kFullMask;
        DM_Decoder *dec = Connect_DM_Decoder(img.rows, img.cols);
        test::TestArena room(167040 + 64);
        dec->grading_ws.arena = room.arena;
        DM_Options *opt = Create_DM_Options(dec, opts.data());
        std::vector<uint8_t *> rows = plane.RowPointers();
        EXPECT_EQ(DecodeDM_Bits(opt, img.rows, img.cols, rows.data()), 1) << light_on_dark;
        ASSERT_EQ(GetDM_ImageInfo(opt)->symbol_count, 1) << light_on_dark;
        const QualityGrades &q = GetDM_Info(opt, 0)->quality;
        EXPECT_EQ(q.modulation_grade, 4.0f) << light_on_dark;
        EXPECT_EQ(q.fixed_patt_damage_grade, 4.0f) << light_on_dark;
        EXPECT_EQ(q.decode_grade, 4.0f) << light_on_dark;
        EXPECT_EQ(q.overall_grade, 4.0f) << light_on_dark;
        EXPECT_TRUE(plane.block == before) << light_on_dark;
        Delete_DM_Options(&opt);
        dec->grading_ws.arena = WorkArena{};  // the block is the test's
        Disconnect_DM_Decoder(&dec);
    }
}

// A damaged symbol on the left and a tilted one on the right, each alone and both together.
struct TwoSymbols {
    test::RenderedImage left, right, both;
    TwoSymbols() {
        RenderSpec l = DamagedSpec();
        l.canvas_rows = 260, l.canvas_cols = 520, l.offset_col = -130;
        RenderSpec r = Spec();
        r.canvas_rows = 260, r.canvas_cols = 520, r.offset_col = 130, r.rotation_deg = 12;
        left = test::RenderSymbol(EncodeText("LEFT SYMBOL 01", 18, 18), l);
        right = test::RenderSymbol(EncodeText("RIGHT SYMBOL 2", 18, 18), r);
        both = left;
        for (size_t k = 0; k < both.pixels.size(); ++k) both.pixels[k] = std::min(left.pixels[k], right.pixels[k]);
    }
};

Opts TwoWanted() {
    Opts two = DefaultOpts();
    two[0] = 2;
    return two;
}

// Two symbols in one image grade as each grades alone.
TEST(FullGrading, TwoSymbolsGradeAsAlone) {
    const TwoSymbols images;
    const test::RenderedImage &only_a = images.left, &only_b = images.right;
    const Graded g = GradeFull(images.both, TwoWanted());
    ASSERT_EQ(g.records.size(), 2u);
    EXPECT_TRUE(g.rows_unchanged);
    const Graded ga = GradeFull(only_a), gb = GradeFull(only_b);
    ASSERT_EQ(ga.records.size(), 1u);
    ASSERT_EQ(gb.records.size(), 1u);
    for (size_t k = 0; k < 2; ++k) {
        const DM_Info &alone = g.texts[k] == "LEFT SYMBOL 01" ? ga.records[0] : gb.records[0];
        EXPECT_EQ(Fields(g.records[k]), Fields(alone)) << g.texts[k];
    }
}

// A dot-peen symbol read on the half-size image at effort 3, where the dot-peen image is kept in
// a plane of the decoder and its corners are refined there: every grade the full mask asks for is
// measured, and the caller's rows (the dot pass never writes them) come back unchanged.
TEST(FullGrading, DotPeenSymbolsGetEveryGradeAndRowsComeBackUnchanged) {
    struct Case {
        int rows, cols;
        double module, deg;
        bool light_dots;
    } cases[] = {{12, 12, 8, 7, false}, {16, 16, 9, 30, false}, {20, 20, 8, 0, true}};
    for (const Case &c : cases) {
        RenderSpec spec;
        spec.module_size = c.module;
        spec.rotation_deg = c.deg;
        spec.dot_diameter = 0.7;
        spec.invert = c.light_dots;
        spec.blur_sigma = 0.8;
        spec.noise_sigma = 4;
        spec.quiet_zone = 3;
        spec.seed = static_cast<uint32_t>(c.rows * 131 + c.cols);
        const std::string text = "DOT" + std::to_string(c.rows);
        test::RenderedImage img = test::RenderSymbol(EncodeText(text, c.rows, c.cols), spec);
        Opts opts = DefaultOpts();
        opts[3] = 3;  // effort
        opts[5] = 1;  // dot-peen search only
        const Graded g = GradeFull(img, opts);
        EXPECT_TRUE(g.rows_unchanged) << text;
        ASSERT_EQ(g.records.size(), 1u) << text;
        EXPECT_EQ(g.texts[0], text);
        const DM_Info &r = g.records[0];
        EXPECT_EQ(r.half_resolution, 1) << text;
        const QualityGrades &q = r.quality;
        for (float grade : {q.symbol_contrast_grade, q.modulation_grade, q.fixed_patt_damage_grade, q.decode_grade, q.unused_error_corr_grade,
                            q.axial_nonuniformity_grade, q.grid_nonuniformity_grade, q.overall_grade})
            EXPECT_GE(grade, 0.0f) << text << ": " << Describe(r);
    }
}

// Clean dot-peen symbols whose corners, refined on the dot-peen image, would sit on the outer
// edge of the gradient rings (a pixel or two outside the module area): with the rings allowed
// for, the grid lands on the dots and the finder, clock and quiet-zone segments grade 4.
TEST(FullGrading, CleanDotPeenSymbolsGradeFourForDamageAndModulation) {
    struct Case {
        int size;
        double module, deg, dot;
    } cases[] = {{24, 8, 30, 0.8}, {24, 8, 30, 0.6}, {20, 10, 30, 0.8}, {20, 8, 7, 0.8}, {16, 6, 30, 0.8}};
    for (const Case &c : cases) {
        RenderSpec spec;
        spec.module_size = c.module;
        spec.rotation_deg = c.deg;
        spec.dot_diameter = c.dot;
        spec.quiet_zone = 3;
        const std::string text = "DOT" + std::to_string(c.size);
        Opts opts = DefaultOpts();
        opts[3] = 3;  // effort: the dot-peen image is kept for the retry
        opts[5] = 1;  // dot-peen search only
        const Graded g = GradeFull(test::RenderSymbol(EncodeText(text, c.size, c.size), spec), opts);
        ASSERT_EQ(g.records.size(), 1u) << text;
        ASSERT_EQ(g.records[0].half_resolution, 1) << text;
        const QualityGrades &q = g.records[0].quality;
        EXPECT_EQ(q.fixed_patt_damage_grade, 4.0f) << c.size << " " << c.module << " " << c.deg << ": " << Describe(g.records[0]);
        EXPECT_EQ(q.modulation_grade, 4.0f) << c.size << " " << c.module << " " << c.deg << ": " << Describe(g.records[0]);
        EXPECT_TRUE(g.rows_unchanged);
    }
}

// The dot-peen image an earlier call kept in the decoder is not this call's: a call at effort 2
// (which keeps none) grades its dot-peen symbol at the record's corners, as a fresh decoder
// does, and never refines them on the earlier image.
TEST(FullGrading, DotPeenGradingNeverReadsAnEarlierCallsImage) {
    RenderSpec first;
    first.module_size = 10;
    first.dot_diameter = 0.8;
    first.quiet_zone = 3;
    first.canvas_rows = 320, first.canvas_cols = 320;
    RenderSpec second = first;
    first.module_size = 11, first.offset_row = 5, first.offset_col = -4;  // nearly where the later one is
    test::RenderedImage a = test::RenderSymbol(EncodeText("DOT EARLIER", 20, 20), first);
    test::RenderedImage b = test::RenderSymbol(EncodeText("DOT LATER", 20, 20), second);
    Opts opts = DefaultOpts();
    opts[4] = kFullMask;
    opts[5] = 1;  // dot-peen search only
    auto decode = [&](DM_Decoder *dec, test::RenderedImage &img, int effort) {
        opts[3] = effort;
        DM_Options *opt = Create_DM_Options(dec, opts.data());
        std::vector<uint8_t *> rows = img.RowPointers();
        EXPECT_EQ(DecodeDM_Bits(opt, img.rows, img.cols, rows.data()), 1) << effort;
        const DM_Info r = *GetDM_Info(opt, 0);
        Delete_DM_Options(&opt);
        return r;
    };
    DM_Decoder *used = Connect_DM_Decoder(320, 320);
    EXPECT_EQ(decode(used, a, 3).half_resolution, 1);
    const DM_Info after = decode(used, b, 2);
    DM_Decoder *fresh = Connect_DM_Decoder(320, 320);
    const DM_Info alone = decode(fresh, b, 2);
    EXPECT_EQ(after.half_resolution, 1);
    EXPECT_EQ(Fields(after), Fields(alone));
    Disconnect_DM_Decoder(&used);
    Disconnect_DM_Decoder(&fresh);
}

// Full grading only reads the caller's rows: on rows the process cannot write, the cases that
// work on changed pixels (a light-on-dark symbol's inverted box, option 1002's upright copy of a
// tilted symbol, a dot-peen symbol's set-up at effort 3, a second symbol after the first) decode
// and grade exactly as on writable rows.
TEST(FullGrading, ReadOnlyCallerRowsGradeLikeWritableRows) {
    const test::ModuleMatrix m = EncodeText("FULL GRADING 0123", 18, 18);
    RenderSpec light = Spec();
    light.invert = true;
    RenderSpec tilted = DamagedSpec();
    tilted.rotation_deg = 12;
    RenderSpec light_tilted = light;
    light_tilted.rotation_deg = 20;
    light_tilted.quiet_zone = 1.2;
    RenderSpec dots;
    dots.module_size = 9, dots.rotation_deg = 30, dots.dot_diameter = 0.7, dots.blur_sigma = 0.8, dots.quiet_zone = 3;
    RenderSpec light_dots = dots;
    light_dots.invert = true, light_dots.rotation_deg = 7;
    Opts dot_peen = DefaultOpts();
    dot_peen[3] = 3;  // effort: the dot-peen image is kept, and the grading refines corners on it
    dot_peen[5] = 1;  // dot-peen search only
    struct Case {
        const char *what;
        test::RenderedImage img;
        Opts opts;
        bool refined;
    } cases[] = {
        {"light on dark", test::RenderSymbol(m, light), DefaultOpts(), false},
        {"1002 tilted", test::RenderSymbol(m, tilted), DefaultOpts(), true},
        {"1002 light on dark tilted at the border", test::RenderSymbol(m, light_tilted), DefaultOpts(), true},
        {"dot peen", test::RenderSymbol(EncodeText("DOT16", 16, 16), dots), dot_peen, false},
        {"light dot peen", test::RenderSymbol(EncodeText("DOT16", 16, 16), light_dots), dot_peen, false},
        {"two symbols", TwoSymbols().both, TwoWanted(), false},
    };
    for (const Case &c : cases) {
        const Graded writable = GradeFull(c.img, c.opts, 0, c.refined);
        ASSERT_FALSE(writable.records.empty()) << c.what;
        EXPECT_TRUE(writable.rows_unchanged) << c.what;
        ReadOnlyRows rows(c.img);
        ASSERT_EQ(rows.rows.size(), static_cast<size_t>(c.img.rows)) << c.what;
        const Graded read_only = DecodeFull(c.img, rows.rows.data(), c.opts, 0, c.refined);
        EXPECT_EQ(read_only.ret, writable.ret) << c.what;
        EXPECT_EQ(read_only.texts, writable.texts) << c.what;
        ASSERT_EQ(read_only.records.size(), writable.records.size()) << c.what;
        for (size_t k = 0; k < writable.records.size(); ++k) {
            EXPECT_EQ(Fields(read_only.records[k]), Fields(writable.records[k])) << c.what << " " << k;
            EXPECT_EQ(std::memcmp(read_only.records[k].corners, writable.records[k].corners,
                                  sizeof writable.records[k].corners),
                      0)
                << c.what << " " << k;
        }
    }
}

}  // namespace
}  // namespace varnix
