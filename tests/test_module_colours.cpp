// The decoded colours of a symbol's modules, in the order of the sampled module centres: on
// decoded renders they are the colours printed at the centres, except where a printed module was
// flipped and the error correction put it right; and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "grading/full_grading.h"
#include "grading/module_colours.h"
#include "pipeline/decoder_record.h"
#include "pipeline/grading_driver.h"
#include "support/grading_fixtures.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace varnix {
namespace {

struct Case {
    const char *what;
    const char *text;
    int rows, cols;
    bool mirror;
    double degrees;
    std::vector<std::pair<int, int>> flips;  // printed modules flipped (decoder orientation)
};

TEST(ModuleColours, DecodedColoursFollowTheCorrectedCodewords) {
    // Each symbol is decoded (no grading), and its colours are compared with the render at the
    // module centres the sampling took: ink where the print is dark. Flipped modules (inside the
    // data regions, few enough to be corrected) are read as printed by the sampling, and the
    // corrected codewords give their true colour: the colours differ from the print at exactly
    // those modules. Mirrored symbols are decoded transposed.
    const Case cases[] = {{"10x10", "A1", 10, 10, false, 0.0, {}},
                          {"18x18 turned, two modules flipped", "COLOURS 0123", 18, 18, false, 20.0, {{5, 6}, {11, 9}}},
                          {"12x26 mirrored, one flipped", "COLOURS 12X26", 12, 26, true, 0.0, {{6, 13}}},
                          {"8x18 mirrored and turned", "ZU7L", 8, 18, true, 135.0, {}},
                          {"36x36, four regions, three flipped", "COLOURS OF FOUR REGIONS 0123456789", 36, 36, false,
                           0.0, {{4, 4}, {20, 25}, {30, 8}}}};
    for (const Case &c : cases) {
        const test::ModuleMatrix m = test::EncodeText(c.text, c.rows, c.cols);
        ASSERT_TRUE(m.ok()) << c.what;
        test::RenderSpec spec;
        spec.module_size = 8.0;
        spec.mirror = c.mirror;
        spec.rotation_deg = c.degrees;
        spec.flips = c.flips;
        test::RenderedImage img = test::RenderSymbol(m, spec);
        std::vector<uint8_t *> rows = img.RowPointers();
        DM_Decoder *dec = Connect_DM_Decoder(img.rows, img.cols);
        DM_Options *opt = Create_DM_Options(dec, test::DefaultOpts().data());
        ASSERT_EQ(DecodeDM_Bits(opt, img.rows, img.cols, rows.data()), 1) << c.what;
        const DM_Info *record = GetDM_Info(opt, 0);
        EXPECT_EQ(record->rs_errors, static_cast<int32_t>(c.flips.size())) << c.what;
        const FullGradingInput in = FullGradingInputOf(dec, record);
        PointXY quad[4];
        for (int k = 0; k < 4; ++k) quad[k] = PointXY{in.corners[k].col, in.corners[k].row};
        const SideCounts counts = AssignSideCounts(quad, in.count_a, in.count_b);
        test::TestArena arena(1 << 16);
        const ModuleInk ink = DecodedModuleInk(in.codewords, DecodedModules{in.module_bits, in.codeword_values, in.transposed},
                                               counts, &arena.arena);
        ASSERT_TRUE(ink.Known()) << c.what;
        EXPECT_EQ(ink.rows, counts.n01);
        EXPECT_EQ(ink.cols, counts.n12);
        int differing = 0;
        for (int i = 0; i < counts.n01; ++i)
            for (int j = 0; j < counts.n12; ++j) {
                const PointF centre = in.refined_centres[i][j];
                const bool printed_ink = img.at(static_cast<int>(centre.row), static_cast<int>(centre.col)) < 128;
                differing += ink.At(i, j) != printed_ink;
            }
        EXPECT_EQ(differing, static_cast<int>(c.flips.size())) << c.what;
        Delete_DM_Options(&opt);
        Disconnect_DM_Decoder(&dec);
    }
}

TEST(ModuleColours, FramePatternAndRefusals) {
    // A 10 x 10 layout without codewords and with no sampled ink: the finder and clock pattern
    // alone. Sampled counts other than the layout's, missing bits or no arena room: unknown.
    std::vector<uint8_t> bits(kModuleStride * kModuleStride, 0);
    CodewordModules layout{10, 10, 0, nullptr, 0, nullptr, 0, 0};
    test::TestArena arena(1 << 12);
    const ModuleInk ink = DecodedModuleInk(layout, DecodedModules{bits.data(), nullptr, false}, SideCounts{10, 10},
                                           &arena.arena);
    ASSERT_TRUE(ink.Known());
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const bool frame_ink = i == 0 || j == 0 || (i == 9 && j % 2 == 0) || (j == 9 && i % 2 == 0);
            EXPECT_EQ(ink.At(i, j), frame_ink) << i << " " << j;
        }
    CodewordModules rectangle{8, 18, 0, nullptr, 0, nullptr, 0, 0};
    EXPECT_TRUE(DecodedModuleInk(rectangle, DecodedModules{bits.data(), nullptr, false}, SideCounts{8, 18}, &arena.arena)
                    .Known());
    EXPECT_TRUE(DecodedModuleInk(rectangle, DecodedModules{bits.data(), nullptr, true}, SideCounts{18, 8}, &arena.arena)
                    .Known());
    EXPECT_FALSE(DecodedModuleInk(rectangle, DecodedModules{bits.data(), nullptr, false}, SideCounts{18, 8}, &arena.arena)
                     .Known());
    EXPECT_FALSE(DecodedModuleInk(layout, DecodedModules{nullptr, nullptr, false}, SideCounts{10, 10}, &arena.arena).Known());
    test::TestArena tiny(64);
    EXPECT_FALSE(DecodedModuleInk(layout, DecodedModules{bits.data(), nullptr, false}, SideCounts{10, 10}, &tiny.arena).Known());
}

}  // namespace
}  // namespace varnix
