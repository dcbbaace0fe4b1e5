// Full grading of clean symbols: renders of 2-4 px modules at three rotations, in three sizes,
// dark on light, light on dark and mirrored, graded in full and quickly; and full grading at
// effort 1, which searches a halved image while the grading reads the caller's whole image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::DecodeRendered;
using test::DefaultOpts;
using test::EncodeText;
using test::GradesLine;
using test::kFullGradingFlags;
using test::kQuickGradingFlags;
using test::Opts;
using test::Outcome;
using test::RenderSpec;

// The lowest overall grade the full grading may give where quick grading gives `quick`:
// - upright symbols: as quick grading grades them, or better, at every size from 2 px;
// - turned by 10 or 45 degrees, from 3 px: at most one grade lower. The full grid
//   nonuniformity of a perfect symbol grows with rotation (about 0.4 of a module, grade 3, for
//   modules of 3.5-4 px at 45 degrees), and at 3 px and 10 degrees a single finder or
//   quiet-zone module can read low in the nine-point sample;
// - turned, at 2 and 2.5 px (graded on the enlarged region): never 0 where quick grading gives
//   3 or 4. At 45 degrees quick grading gives 1 or 2 there, and so may full grading.
float FullFloor(float quick, double module, double deg) {
    const float no_collapse = quick >= 3.0f ? 1.0f : 0.0f;
    if (deg == 0.0) return quick;
    if (module < 3.0) return no_collapse;
    return quick - 1.0f > no_collapse ? quick - 1.0f : no_collapse;
}

TEST(FullGradingSmallModules, CleanRendersKeepTheirQuickGrade) {
    struct Size {
        int rows, cols;
        const char *text;
    } sizes[] = {{10, 10, "A1"}, {8, 32, "SMALL8X32"}, {36, 36, "SMALL MODULES 36X36 0123456789 ABCDEFGHIJKLMNOP"}};
    const double modules[] = {2.0, 2.5, 3.0, 3.5, 4.0};
    const double angles[] = {0.0, 10.0, 45.0};
    const char *variants[] = {"dark on light", "light on dark", "mirrored"};
    int graded = 0;
    for (const Size &size : sizes) {
        const test::ModuleMatrix matrix = EncodeText(size.text, size.rows, size.cols);
        ASSERT_TRUE(matrix.ok()) << size.text;
        for (double module : modules)
            for (double deg : angles)
                for (int variant = 0; variant < 3; ++variant) {
                    test::RenderedImage img = test::RenderSymbol(matrix, test::CleanSpec(module, deg, variant));
                    Opts opts = DefaultOpts();
                    opts[4] = kQuickGradingFlags;
                    const Outcome quick = DecodeRendered(img, opts);
                    opts[4] = kFullGradingFlags;
                    const Outcome full = DecodeRendered(img, opts);
                    char what[96];
                    std::snprintf(what, sizeof what, "%dx%d, %.1f px, %.0f deg, %s", size.rows, size.cols, module, deg,
                                  variants[variant]);
                    // The grading does not change what is read; 2-2.5 px renders of the
                    // smaller symbols are partly beyond the reader.
                    const bool read = test::ReadsText(quick, size.text);
                    ASSERT_EQ(test::ReadsText(full, size.text), read) << what;
                    if (!read) {
                        EXPECT_LT(module, 3.0) << what;
                        continue;
                    }
                    const QualityGrades &q = quick.records[0].info.quality;
                    const QualityGrades &f = full.records[0].info.quality;
                    EXPECT_GE(f.overall_grade, FullFloor(q.overall_grade, module, deg))
                        << what << "\n quick " << GradesLine(q) << "\n full  " << GradesLine(f);
                    ++graded;
                }
    }
    EXPECT_GE(graded, 120);
}

// Effort 1 halves the working image; the record's corners come back at full resolution and the
// grading reads the caller's image in full, so every grade lies within one of effort 0's.
TEST(FullGradingSmallModules, EffortOneGradesWithinOneGradeOfEffortZero) {
    struct Case {
        int rows, cols;
        double module, deg;
        bool invert, mirror;
        double blur;
    } cases[] = {{18, 18, 6, 0, false, false, 0},   {18, 18, 6, 10, true, false, 0},  {12, 36, 5, 30, false, true, 0},
                 {24, 24, 8, 45, false, false, 0.8}, {10, 10, 7, 20, true, true, 0.5}, {16, 48, 6, 90, false, false, 0}};
    for (const Case &c : cases) {
        RenderSpec spec;
        spec.module_size = c.module;
        spec.rotation_deg = c.deg;
        spec.invert = c.invert;
        spec.mirror = c.mirror;
        spec.blur_sigma = c.blur;
        spec.quiet_zone = 3.0;
        const std::string text = c.rows == 10 ? "E1" : "EFFORT " + std::to_string(c.rows) + "X" + std::to_string(c.cols);
        test::RenderedImage img = test::RenderSymbol(EncodeText(text, c.rows, c.cols), spec);
        Opts opts = DefaultOpts();
        opts[4] = kFullGradingFlags;
        const Outcome zero = DecodeRendered(img, opts);
        opts[3] = 1;
        const Outcome one = DecodeRendered(img, opts);
        ASSERT_TRUE(test::ReadsText(zero, text)) << text;
        ASSERT_TRUE(test::ReadsText(one, text)) << text;
        ASSERT_EQ(one.records[0].info.half_resolution, 0) << text;
        const QualityGrades &a = zero.records[0].info.quality, &b = one.records[0].info.quality;
        const std::string both = text + "\n effort 0 " + GradesLine(a) + "\n effort 1 " + GradesLine(b);
        EXPECT_NEAR(b.symbol_contrast_grade, a.symbol_contrast_grade, 1.0f) << both;
        EXPECT_NEAR(b.modulation_grade, a.modulation_grade, 1.0f) << both;
        EXPECT_NEAR(b.grid_nonuniformity_grade, a.grid_nonuniformity_grade, 1.0f) << both;
        EXPECT_NEAR(b.fixed_patt_damage_grade, a.fixed_patt_damage_grade, 1.0f) << both;
        EXPECT_NEAR(b.overall_grade, a.overall_grade, 1.0f) << both;
        EXPECT_GE(b.overall_grade, 3.0f) << both;  // clean symbols
    }
}

}  // namespace
}  // namespace varnix
