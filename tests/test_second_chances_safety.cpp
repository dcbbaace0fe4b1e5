// The retry, the background-normalised pass and the dot-peen passes on the images that stress
// their buffers: narrow images (no cell column), a large flat image with one symbol (long seed
// lists), a decoder whose maxima give the smallest tile planes, and every search mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

TEST(SecondChancesSafety, NarrowImagesAtEffortFive) {
    struct Size {
        int rows, cols;
    };
    for (Size sz : {Size{100, 10}, Size{300, 11}, Size{10, 300}, Size{1000, 10}}) {
        std::vector<uint8_t> px(static_cast<size_t>(sz.rows) * sz.cols);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        for (int mode = 0; mode <= 3; ++mode) {
            Opts o = DefaultOpts();
            o[3] = 5;
            o[5] = mode;
            const std::vector<uint8_t> before = px;
            const Outcome out = DecodePixels(px, sz.rows, sz.cols, o);
            EXPECT_EQ(px, before);
            EXPECT_LE(out.ret, 1);
        }
    }
}

TEST(SecondChancesSafety, LargeFlatImageWithOneSymbolAtEffortFive) {
    // Almost all of a 4000 x 4000 image is flat background: the seed lists of the normalisation
    // would outgrow the work list if they were not bounded by it.
    const int n = 4000;
    std::vector<uint8_t> px(static_cast<size_t>(n) * n, 200);
    RenderSpec s;
    s.module_size = 6;
    RenderedImage sym = RenderSymbol(EncodeText("flat page"), s);
    ASSERT_GT(sym.rows, 0);
    Paste(px, n, sym, 1800, 2100);
    Opts o = DefaultOpts();
    o[3] = 5;
    const Outcome out = DecodePixels(px, n, n, o);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].text, "flat page");
    // A damaged copy: nothing decodes at first, so the second pass runs over the whole page.
    for (int r = 0; r < sym.rows / 2; ++r)
        for (int c = 0; c < sym.cols; ++c) px[static_cast<size_t>(1800 + r) * n + 2100 + c] = 200;
    const Outcome none = DecodePixels(px, n, n, o);
    EXPECT_LE(none.summary.symbol_count, 1);
}

TEST(SecondChancesSafety, SmallMaximaAtEffortSix) {
    // Maxima of 100 x 100 give the smallest tile planes; failing candidates are retried with
    // tiles of every strategy, in every search mode.
    RenderSpec s;
    s.module_size = 4;
    s.rotation_deg = 9;
    s.canvas_rows = 100;
    s.canvas_cols = 100;
    s.illumination = 1.6;
    s.flips = {{2, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 2}, {7, 7}, {1, 8}, {8, 1}, {5, 9}, {9, 4}, {3, 6}, {6, 6}};
    RenderedImage img = RenderSymbol(EncodeText("maxima", 16, 16), s);
    ASSERT_GT(img.rows, 0);
    DM_Decoder *decoder = Connect_DM_Decoder(100, 100);
    for (int mode = 0; mode <= 3; ++mode) {
        for (int polarity = 1; polarity <= 3; ++polarity) {
            Opts o = DefaultOpts();
            o[1] = polarity;
            o[3] = 6;
            o[5] = mode;
            const std::vector<uint8_t> before = img.pixels;
            DecodeRendered(img, o, decoder);
            EXPECT_EQ(img.pixels, before);
        }
    }
    Disconnect_DM_Decoder(&decoder);
}

}  // namespace
}  // namespace varnix::test
