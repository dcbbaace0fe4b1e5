// The dot-peen passes end to end: symbols marked with separated dots are read on the half-size
// gradient image in search modes 1 and 3, reported at half resolution with corners where the
// symbol is, and the caller's image is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/decoder_record.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

struct DotCase {
    int rows, cols;
    double module;    // pixels per module
    double rotation;  // degrees
    bool light_dots;  // light dots on a dark ground
    double blur, noise, illumination;
    int dark, light;
};

// Dotty renders of every kind the issue names; each is read by the dot-peen pass.
const DotCase kDotCases[] = {
    {10, 10, 8, 0, false, 0.8, 4, 0, 20, 230},      {12, 12, 7, 7, false, 1.0, 6, 0, 20, 230},
    {16, 16, 9, 30, false, 0.8, 4, 0, 20, 230},     {20, 20, 8, 0, true, 0.8, 4, 0, 20, 230},
    {24, 24, 10, 7, true, 1.2, 8, 0, 20, 230},      {32, 32, 7, 30, false, 0.8, 4, 0.6, 20, 230},
    {44, 44, 12, 7, false, 0.8, 4, 0, 90, 140},      {52, 52, 9, 7, false, 0.8, 4, 0, 20, 230},
    {8, 18, 8, 7, false, 0.8, 4, 0, 20, 230},       {12, 26, 8, 30, true, 0.8, 4, 0, 20, 230},
    {16, 48, 8, 7, false, 0.8, 4, 0.5, 20, 230},    {18, 18, 20, 0, false, 1.6, 4, 0, 20, 230},
    {14, 14, 30, 7, false, 2.4, 4, 0, 20, 230},     {22, 22, 24, 7, true, 2.0, 4, 0, 20, 230},
};

RenderedImage RenderDots(const DotCase &c, const std::string &text) {
    ModuleMatrix m = EncodeText(text, c.rows, c.cols);
    RenderSpec s;
    s.module_size = c.module;
    s.rotation_deg = c.rotation;
    s.dot_diameter = 0.7;
    s.invert = c.light_dots;
    s.blur_sigma = c.blur;
    s.noise_sigma = c.noise;
    s.illumination = c.illumination;
    s.dark = c.dark;
    s.light = c.light;
    s.quiet_zone = 3;
    s.seed = static_cast<uint32_t>(c.rows * 131 + c.cols);
    return RenderSymbol(m, s);
}

// Six digits naming the size: fits even the 10 x 10 symbol.
std::string TextFor(const DotCase &c) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%03d%03d", c.rows, c.cols);
    return buf;
}

TEST(DotPeenPass, DottySymbolsDecodeAtHalfResolutionWithCornersOnTheSymbol) {
    for (const DotCase &c : kDotCases) {
        RenderedImage img = RenderDots(c, TextFor(c));
        ASSERT_GT(img.rows, 0) << TextFor(c);
        for (int mode : {1, 3}) {
            for (int effort : {0, 3, 6}) {
                Opts o = DefaultOpts();
                o[3] = effort;
                o[5] = mode;
                const std::vector<uint8_t> before = img.pixels;
                const Outcome out = DecodeRendered(img, o);
                const std::string what = TextFor(c) + " mode " + std::to_string(mode) + " effort " + std::to_string(effort);
                EXPECT_EQ(img.pixels, before) << what << ": the caller's image changed";
                if (out.records.size() != 1u || out.records[0].info.rs_errors < 0) {
                    ADD_FAILURE() << what << ": not read (" << out.ret << ")";
                    continue;
                }
                const DM_Info &r = out.records[0].info;
                EXPECT_EQ(out.records[0].text, TextFor(c)) << what;
                EXPECT_EQ(r.symbol_rows, c.rows) << what;
                EXPECT_EQ(r.symbol_cols, c.cols) << what;
                // In mode 3 the normal pass may read a symbol first; mode 1 reads only dots.
                if (mode == 1) {
                    EXPECT_EQ(r.half_resolution, 1) << what;
                }
                EXPECT_LE(MaxCornerError(r, img), c.module) << what;
            }
        }
    }
}

// The image scaled up `k` times by repeating each pixel: the symbol close to the camera.
RenderedImage ScaledUp(const RenderedImage &img, int k) {
    RenderedImage out = img;
    out.rows = img.rows * k;
    out.cols = img.cols * k;
    out.pixels.assign(static_cast<size_t>(out.rows) * out.cols, 0);
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.cols; ++c) out.pixels[static_cast<size_t>(r) * out.cols + c] = img.at(r / k, c / k);
    for (int i = 0; i < 4; ++i) out.corners[i] = PixelPoint{img.corners[i].row * k, img.corners[i].col * k};
    return out;
}

TEST(DotPeenPass, EdgeProfileCorrectionKeepsCornersOnTheSymbolAtEffortSix) {
    // At effort 6 a candidate is sampled in two variants, each followed by the edge-profile
    // correction of the outline when it fails. Each correction starts from the fitted outline:
    // started from the corners the first one had moved, the second moved them a step further,
    // and these symbols were reported more than a module off.
    struct Case {
        int size;
        double module, rotation, dot, jitter, blur, noise;
        uint32_t seed;
        int scale;
        const char *text;
    };
    const Case cases[] = {
        {26, 8.50156, 136.56426, 0.85255, 0.04195, 0.67677, 5.42473, 940383290u, 1, "DP09"},
        {12, 6.58758, 70.58943, 0.78311, 0.05613, 1.15577, 5.80867, 1047873480u, 4, "DP54"},
    };
    for (const Case &c : cases) {
        RenderSpec s;
        s.module_size = c.module;
        s.rotation_deg = c.rotation;
        s.dot_diameter = c.dot;
        s.dot_jitter = c.jitter;
        s.dark = 60;
        s.light = 190;
        s.blur_sigma = c.blur;
        s.noise_sigma = c.noise;
        s.quiet_zone = 3;
        s.seed = c.seed;
        RenderedImage img = ScaledUp(RenderSymbol(EncodeText(c.text, c.size, c.size), s), c.scale);
        ASSERT_GT(img.rows, 0) << c.text;
        Opts o = DefaultOpts();
        o[3] = 6;
        o[5] = 1;
        const Outcome out = DecodeRendered(img, o);
        ASSERT_EQ(out.records.size(), 1u) << c.text;
        EXPECT_EQ(out.records[0].text, c.text);
        EXPECT_EQ(out.records[0].info.half_resolution, 1) << c.text;
        EXPECT_LE(MaxCornerError(out.records[0].info, img), c.module * c.scale) << c.text;
    }
}

TEST(DotPeenPass, CallerImageUnchangedAndRepeatedCallsAgree) {
    // A dotty symbol and a printed one, every search mode and effort: the buffer stays as passed
    // and a second call on the same buffer gives the same records.
    const DotCase dotty = kDotCases[1];
    RenderedImage dots = RenderDots(dotty, TextFor(dotty));
    RenderSpec printed_spec;
    printed_spec.module_size = 5;
    printed_spec.rotation_deg = 12;
    printed_spec.illumination = 0.8;
    RenderedImage printed = RenderSymbol(EncodeText("printed"), printed_spec);
    for (RenderedImage *img : {&dots, &printed}) {
        ASSERT_GT(img->rows, 0);
        DM_Decoder *decoder = Connect_DM_Decoder(img->rows, img->cols);
        for (int mode = 0; mode <= 3; ++mode) {
            for (int effort = 0; effort <= 6; ++effort) {
                Opts o = DefaultOpts();
                o[3] = effort;
                o[5] = mode;
                const std::vector<uint8_t> before = img->pixels;
                const Outcome first = DecodeRendered(*img, o, decoder);
                ASSERT_EQ(img->pixels, before) << "mode " << mode << " effort " << effort;
                const Outcome second = DecodeRendered(*img, o, decoder);
                ASSERT_EQ(first.ret, second.ret) << "mode " << mode << " effort " << effort;
                ASSERT_EQ(first.records.size(), second.records.size());
                for (size_t i = 0; i < first.records.size(); ++i) {
                    EXPECT_TRUE(SameRecord(first.records[i], second.records[i])) << "mode " << mode << " effort " << effort;
                }
            }
        }
        Disconnect_DM_Decoder(&decoder);
    }
}

TEST(DotPeenPass, SeveralSymbolsAreEachStoredOnce) {
    // Three dotty symbols in mode 1, and in mode 3 a printed and a dotty one: every symbol is
    // stored once, whichever pass reads it first (the normal pass may read dots too; the
    // dot-peen pass then finds that symbol again and must drop it).
    struct Scene {
        int mode;
        std::vector<bool> dotty;
    };
    for (const Scene &sc : {Scene{1, {true, true, true}}, Scene{3, {false, true}}, Scene{3, {true, false, true}}}) {
        const int n = static_cast<int>(sc.dotty.size());
        const int rows = 260, cols = 250 * n;
        std::vector<uint8_t> px(static_cast<size_t>(rows) * cols, 230);
        std::vector<std::string> texts;
        for (int i = 0; i < n; ++i) {
            texts.push_back("SYMBOL " + std::to_string(i));
            RenderSpec s;
            s.module_size = 8;
            s.rotation_deg = 7 + 11 * i;
            s.dot_diameter = sc.dotty[i] ? 0.75 : 0.0;
            s.blur_sigma = 0.8;
            s.noise_sigma = 4;
            s.seed = 5 + i;
            RenderedImage img = RenderSymbol(EncodeText(texts.back(), 16, 16), s);
            ASSERT_GT(img.rows, 0);
            Paste(px, cols, img, 20, 250 * i + 20);
        }
        Opts o = DefaultOpts();
        o[0] = n + 1;
        o[3] = 3;
        o[5] = sc.mode;
        const Outcome out = DecodePixels(px, rows, cols, o);
        std::vector<std::string> got;
        for (const Record &r : out.records) {
            if (r.info.rs_errors >= 0) got.push_back(r.text);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, texts) << "mode " << sc.mode << ", " << n << " symbols";
    }
}

TEST(DotPeenPass, NormalModesNeverRunIt) {
    // Search modes 0 and 2 have no half-size image: no half-resolution record, whatever the effort.
    const DotCase c = kDotCases[0];
    RenderedImage img = RenderDots(c, TextFor(c));
    for (int mode : {0, 2}) {
        for (int effort : {0, 6}) {
            Opts o = DefaultOpts();
            o[3] = effort;
            o[5] = mode;
            const Outcome out = DecodeRendered(img, o);
            for (const Record &r : out.records) EXPECT_EQ(r.info.half_resolution, 0);
        }
    }
}

TEST(DotPeenPass, PolarityOneStillSearchesLightDotsAndIsRestored) {
    const DotCase c = kDotCases[2];
    RenderedImage img = RenderDots(c, TextFor(c));
    DM_Decoder *decoder = Connect_DM_Decoder(img.rows, img.cols);
    Opts o = DefaultOpts();
    o[1] = 1;  // dark modules only
    o[5] = 1;
    const Outcome out = DecodeRendered(img, o, decoder);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].text, TextFor(c));
    EXPECT_EQ(decoder->call.active_opt_mode.polarity, 1);
    Disconnect_DM_Decoder(&decoder);
}

TEST(DotPeenPass, SmallHalfSizeImageEndsTheCallWithMinusOne) {
    // Mode 3, five wanted: the normal pass stores the printed symbol of a 60-row image, the
    // dot-peen pass on its 29-row half-size image returns -1; the count stays 1.
    RenderSpec s;
    s.module_size = 3;
    s.canvas_rows = 60;
    s.canvas_cols = 300;
    RenderedImage img = RenderSymbol(EncodeText("600300", 10, 10), s);
    Opts o = DefaultOpts();
    o[0] = 5;
    o[5] = 3;
    const Outcome out = DecodeRendered(img, o);
    EXPECT_EQ(out.ret, -1);
    EXPECT_EQ(out.summary.symbol_count, 1);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].text, "600300");
}

TEST(DotPeenPass, DegenerateSizesAreSafe) {
    // Images with no or almost no half-size image, in both dot-peen modes.
    struct Size {
        int rows, cols;
    };
    for (Size sz : {Size{0, 0}, Size{0, 100}, Size{100, 0}, Size{1, 1}, Size{2, 3}, Size{3, 3}, Size{2, 100},
                    Size{100, 2}, Size{3, 100}, Size{100, 1}, Size{1, 100}, Size{100, 3}, Size{75, 75}}) {
        std::vector<uint8_t> px(static_cast<size_t>(sz.rows) * sz.cols + 1, 128);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 37) & 0xFF);
        for (int mode : {1, 3}) {
            for (int effort : {3, 6}) {
                Opts o = DefaultOpts();
                o[3] = effort;
                o[5] = mode;
                const std::vector<uint8_t> before = px;
                const Outcome out = DecodePixels(px, sz.rows, sz.cols, o);
                EXPECT_EQ(px, before);
                EXPECT_LE(out.summary.symbol_count, 1);
            }
        }
    }
}

}  // namespace
}  // namespace varnix::test
