// Polarity twins: a rendered symbol and its inverse, with identical geometry, decoded with both
// polarities admitted. The side refinement treats light and dark modules differently at the
// fourth corner; these tests show whether light symbols lose decodes their dark twins get.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "locate/blob_trace.h"
#include "pipeline/candidate_decoder.h"
#include "locate/cell_map.h"
#include "locate/edge_probes.h"
#include "locate/orientation.h"
#include "support/renderer.h"
#include "support/locate_fixtures.h"
#include "varnix.h"

namespace varnix {
namespace {

struct Outcome {
    bool decoded = false;
    std::string text;
    DM_Point corners[4] = {};
};

Outcome Decode(test::RenderedImage &img, int small_module) {
    Outcome out;
    DM_Decoder *d = Connect_DM_Decoder(img.rows, img.cols);
    DM_Options *o = Create_DM_OptionsP(d, 1, 3, 3, 2, 0, 0, 0, 0, small_module);
    std::vector<uint8_t *> rows = img.RowPointers();
    const int32_t n = DecodeDM_Bits(o, img.rows, img.cols, rows.data());
    DM_Info *info = n > 0 ? GetDM_Info(o, 0) : nullptr;
    if (info != nullptr && info->rs_errors >= 0) {
        out.decoded = true;
        out.text.assign(info->text, static_cast<size_t>(info->text_length));
        for (int k = 0; k < 4; ++k) out.corners[k] = info->corners[k];
    }
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
    return out;
}

TEST(PolarityTwins, LightSymbolsDecodeLikeTheirDarkTwins) {
    struct Case {
        int rows, cols;
        double pitch, rotation, persp_x, persp_y;
        int small_module;
    };
    const Case cases[] = {
        {16, 16, 5.0, 0.0, 0.15, 0.0, 0},   {20, 20, 4.0, 12.0, 0.12, 0.08, 0}, {24, 24, 4.0, 33.0, 0.0, 0.15, 1},
        {18, 18, 6.0, 75.0, 0.1, 0.1, 1},   {12, 26, 6.0, -20.0, 0.15, 0.0, 0}, {32, 32, 3.0, 5.0, 0.1, 0.05, 1},
        {22, 22, 5.0, 160.0, 0.2, 0.0, 0},  {14, 14, 7.0, 250.0, 0.05, 0.2, 1}, {26, 26, 4.0, 300.0, 0.2, 0.2, 0},
        {40, 40, 3.0, 200.0, 0.1, 0.1, 1},
    };
    int dark_ok = 0, light_ok = 0, light_lost = 0, light_gained = 0;
    for (const Case &cs : cases) {
        const std::string data = "Twin" + std::to_string(cs.rows) + "x" + std::to_string(cs.cols);
        test::ModuleMatrix m = test::EncodeText(data, cs.rows, cs.cols);
        ASSERT_TRUE(m.ok()) << m.error;
        test::RenderSpec spec;
        spec.module_size = cs.pitch;
        spec.rotation_deg = cs.rotation;
        spec.perspective_x = cs.persp_x;
        spec.perspective_y = cs.persp_y;
        spec.quiet_zone = 3.0;
        spec.blur_sigma = 0.6;
        spec.noise_sigma = 3.0;
        test::RenderedImage dark = test::RenderSymbol(m, spec);
        test::RenderedImage light = dark;
        for (uint8_t &v : light.pixels) v = static_cast<uint8_t>(255 - v);

        const Outcome a = Decode(dark, cs.small_module);
        const Outcome b = Decode(light, cs.small_module);
        dark_ok += a.decoded;
        light_ok += b.decoded;
        light_lost += a.decoded && !b.decoded;
        light_gained += !a.decoded && b.decoded;
        SCOPED_TRACE(testing::Message() << cs.rows << "x" << cs.cols << " rot " << cs.rotation);
        if (a.decoded) {
            EXPECT_EQ(a.text, data);
        }
        if (b.decoded) {
            EXPECT_EQ(b.text, data);
        }
        if (a.decoded && b.decoded) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(a.corners[k].row, b.corners[k].row, 1.5) << k;
                EXPECT_NEAR(a.corners[k].col, b.corners[k].col, 1.5) << k;
            }
        }
    }
    std::printf("polarity twins: dark %d, light %d of %zu; light lost %d, gained %d\n", dark_ok, light_ok,
                sizeof(cases) / sizeof(cases[0]), light_lost, light_gained);
    EXPECT_EQ(light_lost, 0);
}

// Harder twins: strong perspective, blur, noise and a damaged clock track, so that first
// attempts fail and the outline refits (with the fourth-corner refinement) run. Light twins
// lose some decodes their dark twins get (14 of 120 today, gaining 4). The gap comes from the
// block thresholding: its bright-peak walk lowers its peak-height limits only near the darkest
// occupied bin, while the dark-peak walk lowers them a few bins after its start, so a block
// with a little ink gets different levels in the two polarities, and the contrast-mapped image
// of a light symbol is not the complement of its dark twin's. Running the thresholding and
// contrast maps on the inverted image swaps the counts exactly, so everything after them treats
// both polarities alike; the next test checks that for the candidate geometry. Here every read
// gives the right data, and neither polarity reads fewer than today (dark 74, light 64 of 120;
// without the refits 72 and 63) nor do the light twins lose more: a change that reads more
// raises these floors.
TEST(PolarityTwins, HardTwinsThroughTheRefits) {
    const int sizes[][2] = {{16, 16}, {18, 18}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {12, 26}, {16, 36}};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    int dark_ok = 0, light_ok = 0, light_lost = 0, light_gained = 0, total = 0;
    for (int t = 0; t < 120; ++t) {
        const auto &size = sizes[t % 8];
        std::string data = "H";
        data += std::to_string(t);
        test::ModuleMatrix m = test::EncodeText(data, size[0], size[1]);
        ASSERT_TRUE(m.ok()) << m.error;
        test::RenderSpec spec;
        spec.module_size = 3.0 + 3.0 * uni(rng);
        spec.rotation_deg = 360.0 * uni(rng);
        spec.perspective_x = 0.2 + 0.3 * uni(rng);
        spec.perspective_y = 0.1 + 0.3 * uni(rng);
        spec.quiet_zone = 3.0;
        spec.blur_sigma = 0.6 + 0.6 * uni(rng);
        spec.noise_sigma = 6.0;
        spec.seed = static_cast<uint32_t>(t + 1);
        // A stain over part of the clock-track corner.
        test::Occlusion stain;
        stain.in_modules = true;
        stain.top = size[0] - 3.0;
        stain.bottom = size[0] + 0.5;
        stain.left = size[1] - 4.0 * uni(rng) - 1.0;
        stain.right = size[1] - 0.5;
        stain.level = 128;
        if (t % 2 == 1) spec.occlusions.push_back(stain);
        test::RenderedImage dark = test::RenderSymbol(m, spec);
        test::RenderedImage light = dark;
        for (uint8_t &v : light.pixels) v = static_cast<uint8_t>(255 - v);
        const int small = t % 3 == 0 ? 1 : 0;
        const Outcome a = Decode(dark, small);
        const Outcome b = Decode(light, small);
        ++total;
        dark_ok += a.decoded;
        light_ok += b.decoded;
        light_lost += a.decoded && !b.decoded;
        light_gained += !a.decoded && b.decoded;
        if (a.decoded) {
            EXPECT_EQ(a.text, data);
        }
        if (b.decoded) {
            EXPECT_EQ(b.text, data);
        }
    }
    std::printf("hard polarity twins: dark %d, light %d of %d; light lost %d, gained %d\n", dark_ok, light_ok, total,
                light_lost, light_gained);
    EXPECT_GE(dark_ok, 74);
    EXPECT_GE(light_ok, 64);
    EXPECT_LE(light_lost, 14);
}

// Candidate geometry on exactly complementary two-level images: the cell map, the blob trace,
// the candidate completion, the ink-border test, the five side-refinement stages and the
// orientation (with the straight-side fallback for small modules) give bit-identical corners
// for a symbol and its inverse.
TEST(PolarityTwins, CandidateGeometryIsTheSameForComplementaryImages) {
    const int sizes[][2] = {{16, 16}, {18, 18}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {12, 26}, {16, 36}};
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    int compared = 0;
    for (int t = 0; t < 40; ++t) {
        const auto &size = sizes[t % 8];
        std::string data = "G";
        data += std::to_string(t);
        test::ModuleMatrix m = test::EncodeText(data, size[0], size[1]);
        ASSERT_TRUE(m.ok()) << m.error;
        test::RenderSpec spec;
        spec.module_size = 3.0 + 4.0 * uni(rng);
        spec.rotation_deg = 360.0 * uni(rng);
        spec.perspective_x = 0.3 * uni(rng);
        spec.perspective_y = 0.3 * uni(rng);
        spec.quiet_zone = 3.0;
        spec.blur_sigma = 0.6 + 0.6 * uni(rng);
        spec.noise_sigma = 6.0;
        spec.seed = static_cast<uint32_t>(t + 1);
        const test::RenderedImage img = test::RenderSymbol(m, spec);
        SCOPED_TRACE(testing::Message() << "case " << t);

        test::GeometryScene a(img.rows, img.cols), b(img.rows, img.cols);
        a.CopyThresholded(img);
        b.CopyThresholded(img, true);
        const test::PixelPoint l = img.ModuleToPixel(0.5, 0.5);
        const int sr = static_cast<int>(l.row / 3), sc = static_cast<int>(l.col / 3);
        test::GeometryScene *twins[2] = {&a, &b};
        for (int k = 0; k < 2; ++k) {
            test::GeometryScene &g = *twins[k];
            ClassifyCells(g.View(), test::WidestKernels(), g.options.small_module, &g.cells);
            g.SeedClass(k == 0 ? 1 : 2);
            g.options.tolerance_fraction = 0.13f;
            g.options.small_module = t % 3 == 0;
        }
        ASSERT_EQ(a.cell(sr, sc) & 1, (b.cell(sr, sc) >> 1) & 1);
        if ((a.cell(sr, sc) & 1) == 0) continue;

        int32_t steps[2][8];
        for (int k = 0; k < 2; ++k) {
            test::GeometryScene &g = *twins[k];
            const uint8_t seed = k == 0 ? 1 : 2;
            int32_t *out = steps[k];
            for (int i = 0; i < 8; ++i) out[i] = -100;
            TraceBlobCorners(BlobSeed{sr, sc, seed}, &g.cells, &g.flood, &g.candidate);
            out[0] = g.candidate.corner_count;
            if (g.candidate.corner_count < 3) continue;
            out[1] = FinaliseCandidateCorners(g.Probe(), g.cells, seed, &g.candidate) ? 1 : 0;
            if (out[1] == 0) continue;
            out[2] = HasFinderColourBorder(g.View(), &g.candidate) ? 1 : 0;
            if (out[2] == 0) continue;
            RefineStage stages[5];
            CandidateStages(CandidateLegExtent(g.candidate.finder_corners), g.options.tolerance_fraction, stages);
            for (int i = 0; i < 5; ++i) {
                out[3 + i] = RefinePolygonSides(g.Side(), RefineStage{stages[i].step, stages[i].band, stages[i].tolerance}, 0, g.candidate.finder_corners, g.candidate.corner_count);
                if (i < 4 && out[3 + i] < 1) break;
            }
            if (out[3 + 4] == -100) continue;
            out[3 + 4] = OrientFinderPattern(g.Probe(), g.options, &g.candidate) ? 1 : 0;
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(steps[0][i], steps[1][i]) << "step " << i;
        EXPECT_EQ(a.candidate.ink, 0);
        EXPECT_EQ(b.candidate.ink, steps[1][1] == 1 ? 255 : b.candidate.ink);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(a.candidate.finder_corners[i].row, b.candidate.finder_corners[i].row) << i;
            EXPECT_EQ(a.candidate.finder_corners[i].col, b.candidate.finder_corners[i].col) << i;
            EXPECT_EQ(a.candidate.outline[i].row, b.candidate.outline[i].row) << i;
            EXPECT_EQ(a.candidate.outline[i].col, b.candidate.outline[i].col) << i;
        }
        compared += steps[0][7] == 1 ? 1 : 0;
    }
    // Most candidates go all the way to an oriented outline.
    EXPECT_GE(compared, 30);
}

}  // namespace
}  // namespace varnix
