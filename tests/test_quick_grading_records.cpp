// Quick print-quality grading through the public interface: the grading masks and the records
// they give for decoded and undecoded symbols.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

using test::DecodeRendered;
using test::DefaultOpts;
using test::EncodeText;
using test::Opts;
using test::RenderSpec;

// Value the quality record holds in a field that was not measured; the tests compare against it
// exactly.
constexpr float kNone = -1.0f;

std::array<float, 15> Fields(const DM_Info &r) { return test::QualityFields(r.quality); }

// Renders the symbol, decodes it with option slot 4 set to the grading mask, and expects exactly
// one record. With no record it returns a default DM_Info, so the caller's checks fail instead of
// reading past an empty vector.
DM_Info GradeRendered(const test::ModuleMatrix &m, const RenderSpec &spec, int32_t mask) {
    test::RenderedImage img = test::RenderSymbol(m, spec);
    Opts o = DefaultOpts();
    o[4] = mask;
    test::Outcome out = DecodeRendered(img, o);
    EXPECT_EQ(out.records.size(), 1u) << mask;
    return out.records.empty() ? DM_Info{} : out.records[0].info;
}

// Every case here uses 6 px modules and a quiet zone of 3.0. Only the polarity and the mirroring
// vary.
RenderSpec Spec(bool invert = false, bool mirror = false) {
    RenderSpec spec;
    spec.module_size = 6.0;
    spec.quiet_zone = 3.0;
    spec.invert = invert;
    spec.mirror = mirror;
    return spec;
}

// With no grading bit set, all 15 flattened quality fields stay at kNone.
TEST(QuickGradingRecords, MaskZeroLeavesEveryFieldUnmeasured) {
    const DM_Info r = GradeRendered(EncodeText("MASK ZERO", 16, 16), Spec(), 0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(Fields(r)[i], kNone) << i;
}

// Mask 7 sets bits 0, 1 and 2 and leaves bit 3 clear.
TEST(QuickGradingRecords, MaskSevenMeasuresAllButBitThree) {
    const DM_Info r = GradeRendered(EncodeText("MASK SEVEN", 16, 16), Spec(), 7);
    const QualityGrades &q = r.quality;
    EXPECT_GE(q.symbol_contrast, 70.0f);
    EXPECT_EQ(q.symbol_contrast_grade, 4.0f);
    EXPECT_EQ(q.axial_nonuniformity_grade, 4.0f);
    EXPECT_EQ(q.unused_error_corr, 1.0f);
    EXPECT_NE(q.print_growth_vert, kNone);
    EXPECT_NE(q.print_growth_horiz, kNone);
    // Bit 3 off: grid nonuniformity unmeasured with grade 0, modulation and fixed pattern
    // damage unmeasured; the overall grade takes the 0.
    EXPECT_EQ(q.grid_nonuniformity, kNone);
    EXPECT_EQ(q.grid_nonuniformity_grade, 0.0f);
    EXPECT_EQ(q.fixed_patt_damage, kNone);
    EXPECT_EQ(q.fixed_patt_damage_grade, kNone);
    EXPECT_EQ(q.modulation_grade, kNone);
    EXPECT_EQ(q.decode_grade, 4.0f);
    EXPECT_EQ(q.overall_grade, 0.0f);
}

TEST(QuickGradingRecords, CleanSymbolsGradeFourUnderTheQuickAndTheFullMask) {
    struct Case {
        int rows, cols;
        bool invert, mirror;
    };
    // The cases cover both polarities, a mirrored square and a mirrored rectangle, and a larger 40
    // x 40 symbol.
    const Case cases[] = {{16, 16, false, false}, {16, 16, true, false}, {12, 36, false, true}, {40, 40, true, true}};
    for (const Case &c : cases) {
        const test::ModuleMatrix m = EncodeText("CLEAN SYMBOL", c.rows, c.cols);
        const DM_Info quick = GradeRendered(m, Spec(c.invert, c.mirror), 0xF);
        const QualityGrades &q = quick.quality;
        // The record reports mirroring as 1 and its absence as 0.
        EXPECT_EQ(quick.mirrored, c.mirror ? 1 : 0);
        EXPECT_NEAR(q.print_growth_vert, 0.0f, 0.2f);
        EXPECT_NEAR(q.print_growth_horiz, 0.0f, 0.2f);
        EXPECT_LT(q.grid_nonuniformity, 0.2f);
        EXPECT_EQ(q.fixed_patt_damage, 4.0f);
        for (float grade : {q.symbol_contrast_grade, q.axial_nonuniformity_grade, q.grid_nonuniformity_grade,
                            q.fixed_patt_damage_grade, q.unused_error_corr_grade, q.modulation_grade, q.decode_grade,
                            q.overall_grade}) {
            EXPECT_EQ(grade, 4.0f) << c.rows << "x" << c.cols << " invert " << c.invert << " mirror " << c.mirror;
        }
        // The full mask grades in full, from the caller's image: the same grades, its own values.
        const DM_Info full = GradeRendered(m, Spec(c.invert, c.mirror), 0xFFFF);
        // Only the flattened fields from index 7 on must match the quick record. Fields 0 to 6 are
        // free to differ.
        for (int i = 7; i < 15; ++i) EXPECT_EQ(Fields(full)[i], Fields(quick)[i]) << i;
    }
}

TEST(QuickGradingRecords, UndecodedSymbolGetsDecodeGradeZeroAndOverallZero) {
    // About 40 % of the data modules flipped: Reed-Solomon fails, the best attempt is reported.
    test::ModuleMatrix m = EncodeText("DAMAGED SYMBOL DATA 1234567890", 22, 22);
    RenderSpec spec = Spec();
    // A fixed seed with the classic linear congruential step chooses the same modules on every
    // run. Taking (state >> 16) % 100 < 40 flips about 40 % of them.
    uint32_t state = 12345;
    // Only interior modules are flipped, so the outermost ring of the symbol stays as encoded.
    for (int r = 1; r < m.rows - 1; ++r) {
        for (int c = 1; c < m.cols - 1; ++c) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16) % 100 < 40) spec.flips.push_back({r, c});
        }
    }
    // The failed decode is checked under both the quick mask and the full mask.
    for (int32_t mask : {0xF, 0xFFFF}) {
        const DM_Info r = GradeRendered(m, spec, mask);
        // A negative rs_errors marks a failed Reed-Solomon correction.
        EXPECT_LT(r.rs_errors, 0);
        EXPECT_EQ(r.quality.decode_grade, 0.0f) << mask;
        EXPECT_EQ(r.quality.overall_grade, 0.0f) << mask;
        // Symbol contrast is still graded when decoding fails.
        EXPECT_GE(r.quality.symbol_contrast_grade, 0.0f) << mask;
    }
}

}  // namespace
}  // namespace varnix
