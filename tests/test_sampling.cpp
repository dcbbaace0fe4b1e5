// Module grid sampling: rendered symbols through the grid fit and the sampler, compared with
// the encoder's module matrix; boundaries of the sampler on drawn grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/numeric.h"
#include "locate/grid_fit.h"
#include "locate/module_sampling.h"
#include "locate/projective_map.h"
#include "support/locate_fixtures.h"
#include "support/renderer.h"
#include "support/test_fixtures.h"

namespace varnix {
namespace {

using test::EncodeText;
using test::ModuleMatrix;
using test::OrientedCandidate;
using test::RenderedImage;
using test::RenderSpec;
using test::RenderSymbol;
using test::SampledGrid;

// Number of inner modules whose sampled bit differs from the expected matrix (transposed for
// a mirrored image, whose sampled row 0 runs along the symbol's solid column).
int InnerMismatches(const SymbolMatrix &matrix, const ModuleMatrix &m, bool mirrored) {
    int bad = 0;
    for (int i = 1; i < matrix.module_rows - 1; ++i)
        for (int j = 1; j < matrix.module_cols - 1; ++j) {
            const uint8_t want = mirrored ? m.at(j, i) : m.at(i, j);
            if (matrix.module_bits[kModuleStride * i + j] != want) ++bad;
        }
    return bad;
}

TEST(Sampling, ScaleIsAMultipleOfTheModuleCounts) {
    struct Case {
        int rows, cols, s;
    };
    const Case cases[] = {{10, 10, 16300}, {12, 26, 16224}, {96, 96, 9216}, {132, 132, 16368},
                          {144, 144, 16272}, {8, 18, 16272}, {48, 16, 16128}, {26, 12, 16224}};
    for (const Case &c : cases) EXPECT_EQ(SamplingScale(c.rows, c.cols), c.s) << c.rows << "x" << c.cols;
    for (int i = 0; i < kCandidateSizeCount; ++i) {
        const CandidateSize s = CandidateSizeList[i];
        const int32_t scale = SamplingScale(s.rows, s.cols);
        EXPECT_EQ(scale % s.rows, 0) << s.rows << "x" << s.cols;
        EXPECT_EQ(scale % s.cols, 0) << s.rows << "x" << s.cols;
    }
}

struct Outcome {
    int rows = -1, cols = -1;
    bool sampled = false;
    int mismatches = -1;
};

// `two_level`: threshold the rendered image at mid-grey first, as the block contrast maps
// leave the working image of a first pass.
Outcome FitAndSample(const ModuleMatrix &m, const RenderSpec &spec, int variant, bool two_level = false) {
    RenderedImage img = RenderSymbol(m, spec);
    Outcome o;
    if (img.rows <= 0) return o;
    if (two_level) {
        const int mid = (spec.dark + spec.light) / 2;
        for (uint8_t &px : img.pixels) px = px < mid ? 0 : 255;
    }
    CandidateGeometry candidate = OrientedCandidate(spec.invert ? 255 : 0);
    test::SetOutline(&candidate, img.corners);
    test::FitGrid(test::ViewOf(img), test::FirstPassOptions(variant == 0 ? 0 : 5), &candidate);
    o.rows = candidate.fitted_rows;
    o.cols = candidate.fitted_cols;
    SampledGrid grid;
    const SymbolMatrix &matrix = *grid.matrix;
    o.sampled = grid.Sample(test::ViewOf(img), variant, &candidate);
    if (matrix.module_rows == (img.mirrored ? m.cols : m.rows) && matrix.module_cols == (img.mirrored ? m.rows : m.cols)) {
        o.mismatches = InnerMismatches(matrix, m, img.mirrored);
    }
    if (o.sampled) {
        // The centre of module (0, 0) lies within a module of the true L corner.
        const PointF c = matrix.module_centres[0][0];
        const double pitch = spec.module_size * 1.5;
        EXPECT_LT(std::hypot(c.row - img.corners[1].row, c.col - img.corners[1].col), pitch);
    }
    return o;
}

// All 30 sizes (the six tall rectangles as mirror images of the wide ones), pitches 3 to 8,
// five rotations, mild perspective, both polarities: variant 0 gives the exact matrix.
// The sampler derives the quotients of its offset samples from remainders; they must equal the
// divisions, also where the difference is negative (truncation toward zero) or an exact multiple.
TEST(Sampling, OffsetQuotientsEqualTheDivisions) {
    const int64_t divisors[] = {1, 2, 3, 7, 16, 255, 16384, 40000};
    const int64_t values[] = {0, 1, 2, 5, 6, 14, 15, 16, 17, 100, 16383, 16384, 16385, 99999, 2147483647};
    for (int64_t l : divisors)
        for (int64_t v : values)
            for (int64_t d : values) {
                const Quotient qv = Divide(v, l), qd = Divide(d, l);
                ASSERT_EQ(QuotientOfSum(qv, qd, l), (v + d) / l) << v << " + " << d << " over " << l;
                ASSERT_EQ(QuotientOfDifference(qv, qd), (v - d) / l) << v << " - " << d << " over " << l;
            }
}

// The double-precision division must give the integer quotient wherever it is used (below
// 2^53) and hand larger operands to the integer division: near multiples, both signs, the
// edges of the exact range, and random 32-bit to 53-bit operands.
TEST(Sampling, DivisionThroughDoublesEqualsTheIntegerDivision) {
    const int64_t limit = int64_t{1} << 53;
    std::vector<int64_t> values = {0, 1, 7, 16383, 16384, 16385, 2147483647, limit - 1, limit, limit + 1,
                                   (int64_t{1} << 58) + 12345, INT64_MAX / 2};
    std::vector<int64_t> divisors = {1, 2, 3, 9, 144, 16272, 40000, 2147483647, limit - 1, limit + 3};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 300; ++i) {
        values.push_back(static_cast<int64_t>(rng() >> (11 + i % 32)));
        divisors.push_back(static_cast<int64_t>(rng() >> (33 + i % 30)) + 1);
    }
    // Quotients just below and at whole numbers, where a rounding double would err.
    for (int64_t d : {int64_t{3}, int64_t{16383}, int64_t{2147483647}, int64_t{4503599627370497}}) {
        for (int64_t q : {int64_t{1}, int64_t{1000}, (limit - 1) / d}) {
            values.push_back(q * d - 1);
            values.push_back(q * d);
        }
    }
    for (int64_t v : values)
        for (int64_t d : divisors)
            for (int64_t sv : {v, -v})
                for (int64_t sd : {d, -d}) ASSERT_EQ(DivideTruncating(sv, sd), sv / sd) << sv << " / " << sd;
}

TEST(Sampling, RenderedSymbolsReproduceTheModuleMatrix) {
    const double rotations[] = {0, 17, 90, 180, 270};
    const double pitches[] = {3, 4, 5, 6, 8, 3.5};
    int n = 0;
    for (int i = 0; i < kCandidateSizeCount; ++i) {
        const CandidateSize s = CandidateSizeList[i];
        const bool mirrored = i >= 30;
        const char *data = s.rows * s.cols <= 144 ? "12" : (s.rows * s.cols <= 400 ? "12345678" : "Sampling test 0123");
        const ModuleMatrix m = mirrored ? EncodeText(data, s.cols, s.rows) : EncodeText(data, s.rows, s.cols);
        ASSERT_TRUE(m.ok()) << s.rows << "x" << s.cols << " " << m.error;
        for (int v = 0; v < 3; ++v, ++n) {
            RenderSpec spec;
            spec.dark = 0;
            spec.light = 255;
            spec.module_size = s.rows >= 104 ? 3 : pitches[n % 6];
            spec.rotation_deg = rotations[(i + v) % 5];
            spec.invert = ((i + v) % 2) == 1;
            spec.mirror = mirrored || (i < 30 && i >= 6 && v == 2 && (i % 4) == 0);
            spec.perspective_x = v == 1 ? 0.06 : 0.0;
            spec.perspective_y = v == 1 ? -0.04 : 0.0;
            const Outcome o = FitAndSample(m, spec, 0);
            // A mirrored image reads as the transposed matrix.
            const int want_rows = spec.mirror ? m.cols : m.rows;
            const int want_cols = spec.mirror ? m.rows : m.cols;
            EXPECT_EQ(o.rows, want_rows) << s.rows << "x" << s.cols << " pitch " << spec.module_size << " rot "
                                         << spec.rotation_deg;
            EXPECT_EQ(o.cols, want_cols) << s.rows << "x" << s.cols;
            EXPECT_TRUE(o.sampled) << s.rows << "x" << s.cols << " pitch " << spec.module_size << " rot "
                                   << spec.rotation_deg << " inv " << spec.invert;
            EXPECT_EQ(o.mismatches, 0) << s.rows << "x" << s.cols << " pitch " << spec.module_size << " rot "
                                       << spec.rotation_deg << " inv " << spec.invert << " mirror " << spec.mirror
                                       << " persp " << spec.perspective_x;
        }
    }
}

// Variants 1 and 2 (no clock offsets or bows yet) and blurred symbols, on the two-level image
// the first pass works on. (On a blurred grey image the clock-track shares skew the level.)
TEST(Sampling, VariantsOneAndTwoAndBlur) {
    struct Case {
        int rows, cols;
        double pitch, rotation, blur;
        int variant;
    };
    const Case cases[] = {
        {24, 24, 5, 17, 0, 1},   {24, 24, 5, 17, 0, 2},   {16, 48, 6, 90, 0, 1}, {44, 44, 4, 180, 0, 2},
        {20, 20, 6, 30, 1.0, 0}, {32, 32, 5, 270, 1.0, 1}, {12, 36, 6, 0, 1.2, 2}, {64, 64, 4, 10, 0.8, 0},
        {144, 144, 4, 0, 0.8, 0},
    };
    for (const Case &c : cases) {
        const ModuleMatrix m = EncodeText("Variants and blur", c.rows, c.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec spec;
        spec.dark = 20;
        spec.light = 235;
        spec.module_size = c.pitch;
        spec.rotation_deg = c.rotation;
        spec.blur_sigma = c.blur;
        const Outcome o = FitAndSample(m, spec, c.variant, true);
        EXPECT_EQ(o.rows, c.rows);
        EXPECT_EQ(o.cols, c.cols);
        EXPECT_TRUE(o.sampled) << c.rows << " variant " << c.variant;
        EXPECT_EQ(o.mismatches, 0) << c.rows << "x" << c.cols << " variant " << c.variant << " blur " << c.blur;
    }
}

// A grid drawn with square modules of `pitch` pixels, module (i, j) at rows
// r0 + (R-1-i) pitch .., columns c0 + j pitch ..; outline exactly on the module area.
struct DrawnGrid {
    test::OwnedImage image;
    DrawnGrid(int n_rows, int n_cols) : image(n_rows, n_cols, 255) {}
    void Module(int R, int i, int j, int r0, int c0, int pitch, uint8_t grey) {
        for (int r = 0; r < pitch; ++r)
            for (int c = 0; c < pitch; ++c) {
                const int y = r0 + (R - 1 - i) * pitch + r, x = c0 + j * pitch + c;
                if (y >= 0 && y < image.rows() && x >= 0 && x < image.cols()) image.At(y, x) = grey;
            }
    }
    GreyView View() const { return image.View(); }
};

// A dark-module candidate fitted to the R x K grid drawn from (r0, c0) with the given pitch,
// even clock-track shares.
void GridState(CandidateGeometry *c, int R, int K, float r0, float c0, float pitch) {
    *c = OrientedCandidate(0);
    c->outline[0] = {r0, c0};
    c->outline[1] = {r0 + R * pitch, c0};
    c->outline[2] = {r0 + R * pitch, c0 + K * pitch};
    c->outline[3] = {r0, c0 + K * pitch};
    std::memcpy(c->finder_corners, c->outline, sizeof c->outline);
    ASSERT_TRUE(FitProjectiveMapping(c));
    c->fitted_rows = R;
    c->fitted_cols = K;
    c->row_pitch = c->col_pitch = pitch;
    c->clock_dark_tenths[0] = c->clock_dark_tenths[1] = 5;
    c->clock_light_tenths[0] = c->clock_light_tenths[1] = 5;
}

TEST(Sampling, InkShareBoundsOnATenByTenGrid) {
    // 64 inner modules: 13 to 51 ink modules are plausible, 12 and 52 are not.
    struct Case {
        int ink;
        bool ok;
    };
    const Case cases[] = {{12, false}, {13, true}, {51, true}, {52, false}, {0, false}, {64, false}};
    for (const Case &c : cases) {
        DrawnGrid g(120, 120);
        int placed = 0;
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j)
                if (placed < c.ink) {
                    g.Module(10, i, j, 10, 10, 10, 0);
                    ++placed;
                }
        CandidateGeometry candidate;
        GridState(&candidate, 10, 10, 10, 10, 10);
        SampledGrid grid;
        EXPECT_EQ(grid.Sample(g.View(), 0, &candidate), c.ok) << c.ink;
        int count = 0;
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j) count += grid.matrix->module_bits[kModuleStride * i + j];
        EXPECT_EQ(count, c.ink);
        EXPECT_EQ(grid.matrix->module_rows, 10);
    }
}

TEST(Sampling, RefusedSizesWriteOnlyTheModuleCounts) {
    DrawnGrid g(60, 60);
    CandidateGeometry candidate = OrientedCandidate(0);
    SampledGrid grid;
    std::memset(grid.matrix->module_grey, 77, sizeof grid.matrix->module_grey);
    for (int size : {-1, 7, 145, 1000}) {
        candidate.fitted_rows = size;
        candidate.fitted_cols = 10;
        EXPECT_FALSE(grid.Sample(g.View(), 0, &candidate)) << size;
        EXPECT_EQ(grid.matrix->module_rows, size);
        EXPECT_EQ(grid.matrix->module_cols, 10);
    }
    EXPECT_EQ(grid.matrix->module_grey[0], 77);
}

TEST(Sampling, CornersNearTheBorderRefuseVariantsOneAndTwo) {
    // Pitch 6: m = 60/20 + 1 = 4; the corner row 2 lies inside the margin.
    const ModuleMatrix m = EncodeText("12", 10, 10);
    DrawnGrid g(80, 80);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) g.Module(10, i, j, 2, 10, 6, m.at(i, j) ? 0 : 255);
    for (int variant = 0; variant <= 2; ++variant) {
        CandidateGeometry candidate;
        GridState(&candidate, 10, 10, 2, 10, 6);
        SampledGrid grid;
        // Clock offsets left by an earlier sampling must not be applied.
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 144; ++k) grid.tables->clock_offsets[t][k] = 0.4f;
        const bool ok = grid.Sample(g.View(), variant, &candidate);
        EXPECT_EQ(ok, variant == 0) << variant;
        if (variant == 0) {
            EXPECT_EQ(InnerMismatches(*grid.matrix, m, false), 0);
        }
    }
    // With the corner 4 px inside, all three variants sample.
    DrawnGrid g2(80, 80);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) g2.Module(10, i, j, 4, 10, 6, m.at(i, j) ? 0 : 255);
    for (int variant = 0; variant <= 2; ++variant) {
        CandidateGeometry candidate;
        GridState(&candidate, 10, 10, 4, 10, 6);
        SampledGrid grid;
        EXPECT_TRUE(grid.Sample(g2.View(), variant, &candidate)) << variant;
        EXPECT_EQ(InnerMismatches(*grid.matrix, m, false), 0) << variant;
    }
}

TEST(Sampling, GridAboveTheImageTopStopsAtTheFirstOutsideModule) {
    const ModuleMatrix m = EncodeText("12", 10, 10);
    DrawnGrid g(80, 80);
    CandidateGeometry candidate;
    // Rows of the grid from -20 to 40: module rows 6..9 lie above row 0.
    GridState(&candidate, 10, 10, -20, 10, 6);
    SampledGrid grid;
    std::memset(grid.matrix->module_grey, 77, sizeof grid.matrix->module_grey);
    EXPECT_FALSE(grid.Sample(g.View(), 0, &candidate));
    EXPECT_EQ(grid.matrix->module_grey[0], 255);           // module (0, 0) was sampled
    EXPECT_EQ(grid.matrix->module_grey[5 * 10 + 9], 255);  // the whole of module row 5 too
    EXPECT_EQ(grid.matrix->module_grey[9 * 10 + 9], 77);   // the last module was never reached
    // Non-finite maps are refused, not converted.
    GridState(&candidate, 10, 10, 10, 10, 6);
    candidate.projective_map.m[6] = NAN;
    EXPECT_FALSE(grid.Sample(g.View(), 0, &candidate));
    candidate.projective_map.m[6] = INFINITY;
    EXPECT_FALSE(grid.Sample(g.View(), 2, &candidate));
}

TEST(Sampling, BinarisationMarginsAndLevel) {
    // Dark ink, mean pitch 10 (margins 64), light shares far above dark ones (level w = 254):
    // a module of grey 230 whose four neighbours average 150 is forced light whatever the
    // level; its neighbour of grey 150 between light modules is dark under that level.
    DrawnGrid g(140, 140);
    const int R = 10;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R; ++j) g.Module(R, i, j, 10, 10, 10, ((i + j) % 2) ? 0 : 255);
    g.Module(R, 4, 4, 10, 10, 10, 230);
    g.Module(R, 3, 4, 10, 10, 10, 150);
    g.Module(R, 5, 4, 10, 10, 10, 150);
    g.Module(R, 4, 3, 10, 10, 10, 150);
    g.Module(R, 4, 5, 10, 10, 10, 150);
    CandidateGeometry candidate;
    GridState(&candidate, R, R, 10, 10, 10);
    candidate.clock_light_tenths[0] = candidate.clock_light_tenths[1] = 11;  // 22 light tenths: w high
    candidate.clock_dark_tenths[0] = candidate.clock_dark_tenths[1] = 0;
    SampledGrid grid;
    grid.Sample(g.View(), 0, &candidate);
    EXPECT_EQ(grid.matrix->module_grey[4 * R + 4], 230);
    EXPECT_EQ(grid.matrix->module_bits[kModuleStride * 4 + 4], 0);  // forced light despite w = 254
    EXPECT_EQ(grid.matrix->module_bits[kModuleStride * 3 + 4], 1);  // 150 <= (5*254 + 3*Lm)/8
}

TEST(Sampling, LargeImageWithASymbolInTheFarCorner) {
    const ModuleMatrix m = EncodeText(std::string(400, 'x'), 144, 144);
    ASSERT_TRUE(m.ok()) << m.error;
    RenderSpec spec;
    spec.dark = 0;
    spec.light = 255;
    spec.module_size = 3;
    spec.rotation_deg = 3;
    const RenderedImage sym = RenderSymbol(m, spec);
    ASSERT_GT(sym.rows, 0);
    const int big = 9000;
    test::OwnedImage image(big, big, 255);
    const int r0 = big - sym.rows - 3, c0 = big - sym.cols - 3;
    for (int r = 0; r < sym.rows; ++r) std::memcpy(&image.At(r0 + r, c0), &sym.pixels[static_cast<size_t>(r) * sym.cols], sym.cols);
    CandidateGeometry candidate = OrientedCandidate(0);
    test::SetOutline(&candidate, sym.corners, r0, c0);
    test::FitGrid(image.View(), test::FirstPassOptions(5), &candidate);
    ASSERT_EQ(candidate.fitted_rows, 144);
    ASSERT_EQ(candidate.fitted_cols, 144);
    SampledGrid grid;
    for (int variant = 0; variant <= 2; ++variant) {
        EXPECT_TRUE(grid.Sample(image.View(), variant, &candidate)) << variant;
        EXPECT_EQ(InnerMismatches(*grid.matrix, m, false), 0) << variant;
    }
}

}  // namespace
}  // namespace varnix
