// Harder images end to end through the public interface: blurred symbols through the sharpening
// prefilters (with the reported corners checked against the truth), speckled symbols through
// the despeckling search mode, and bent symbols through the clock alignment and the
// edge-profile correction of sampling variants 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

const char kData[] = "HARDER IMAGES 2026";

Opts With(int effort, int prefilter, int search_mode = 0) {
    Opts o = DefaultOpts();
    o[3] = effort;
    o[5] = search_mode;
    o[7] = prefilter;
    return o;
}

// A symbol of `module` pixels per module under a Gaussian blur whose standard deviation is
// `sigma_modules` modules (the renderer's blur_sigma is that deviation in pixels).
RenderSpec Blurred(double module, double sigma_modules, double rotation) {
    RenderSpec spec;
    spec.module_size = module;
    spec.rotation_deg = rotation;
    spec.quiet_zone = 3.0;
    spec.blur_sigma = sigma_modules * module;
    spec.noise_sigma = 2.0;
    return spec;
}

// Standard deviation of a Gaussian whose full width at half maximum is `width`.
double SigmaOfFullWidth(double width) { return width / (2.0 * std::sqrt(2.0 * std::log(2.0))); }

// Every prefilter reports the corners of the symbol where the caller sees them: the shift of an
// in-place kernel that ran is added back, and nothing is added when no filter moved the image.
// Sharp and mildly blurred symbols, where the outline itself lies on the symbol's edge, at
// several module sizes and rotations.
TEST(HarderImages, EveryPrefilterReportsTrueCorners) {
    struct Case {
        double module, sigma, rotation;
    };
    const Case cases[] = {{6.0, 0.2, 7.0}, {4.0, 0.0, 0.0}, {4.0, 0.0, 33.0}, {10.0, 0.0, 0.0}, {10.0, 0.0, 33.0}};
    for (const Case &k : cases) {
        RenderedImage img = RenderSymbol(EncodeText(kData, 20, 20), Blurred(k.module, k.sigma, k.rotation));
        for (int prefilter = 0; prefilter <= 6; ++prefilter) {
            const Outcome out = DecodeRendered(img, With(0, prefilter));
            ASSERT_TRUE(ReadsText(out, kData)) << "module " << k.module << " rotation " << k.rotation << " prefilter "
                                             << prefilter;
            EXPECT_LT(MaxCornerError(out.records[0].info, img), 1.5)
                << "module " << k.module << " rotation " << k.rotation << " prefilter " << prefilter;
        }
    }
}

// Strongly blurred symbols through the sharpening prefilters 3, 4 and 6, the blur given as a
// Gaussian's full width at half maximum of half a module to one module (deviation 0.21 to 0.42
// module) at 4 to 10 pixels per module, and as a deviation of half a module at 6 pixels per
// module, where the unfiltered image no longer reads. At a deviation of 0.6 module only the 5 x 5
// sharpenings of prefilters 3 and 4 still read it; beyond that even a perfectly placed grid
// samples too many modules wrong for the error correction.
// (Corners of such symbols lie a few pixels inside the true ones whatever the prefilter: the
// outline follows the thresholded image, in which the blurred clock tracks end short of the
// symbol's edge.)
TEST(HarderImages, SharpeningPrefiltersReadBlurredSymbols) {
    struct Case {
        double module, sigma;
        std::vector<int> prefilters;
    };
    std::vector<Case> cases = {{6.0, 0.5, {3, 4, 6}}, {6.0, 0.6, {3, 4}}};
    for (double module : {4.0, 6.0, 10.0})
        for (double width : {0.5, 0.75, 1.0}) cases.push_back({module, SigmaOfFullWidth(width), {3, 4, 6}});
    for (const Case &k : cases) {
        RenderedImage img = RenderSymbol(EncodeText(kData, 20, 20), Blurred(k.module, k.sigma, 12.0));
        for (int prefilter : k.prefilters) {
            EXPECT_TRUE(ReadsText(DecodeRendered(img, With(0, prefilter)), kData))
                << "module " << k.module << " blur deviation " << k.sigma << " module, prefilter " << prefilter;
        }
    }
}

TEST(HarderImages, AutomaticChoiceFollowsSharpness) {
    RenderedImage sharp = RenderSymbol(EncodeText(kData, 20, 20), Blurred(6.0, 0.0, 0.0));
    Outcome out = DecodeRendered(sharp, With(0, 4));
    EXPECT_EQ(out.summary.prefilter_choice, 0);
    RenderedImage soft = RenderSymbol(EncodeText(kData, 20, 20), Blurred(6.0, 0.5, 0.0));
    out = DecodeRendered(soft, With(0, 4));
    EXPECT_TRUE(out.summary.prefilter_choice == 1 || out.summary.prefilter_choice == 2) << out.summary.prefilter_choice;
}

// The automatic prefilter judges contrast from the central half of the image only: a symbol in
// a corner of an otherwise blank frame is refused with 0 before any search, while the same
// frame without a prefilter reads.
TEST(HarderImages, AutomaticPrefilterRefusesAFrameWithABlankCentre) {
    RenderSpec spec;
    spec.module_size = 4.0;
    const RenderedImage symbol = RenderSymbol(EncodeText(kData, 20, 20), spec);
    const int size = 480;
    ASSERT_LT(8 + symbol.rows, size / 4 - 5);  // clear of the central half and its 5-pixel reach
    std::vector<uint8_t> frame(static_cast<size_t>(size) * size, static_cast<uint8_t>(spec.light));
    Paste(frame, size, symbol, 8, 8);
    const Outcome plain = DecodePixels(frame, size, size, With(0, 0));
    EXPECT_TRUE(ReadsText(plain, kData));
    const Outcome automatic = DecodePixels(frame, size, size, With(0, 4));
    EXPECT_EQ(automatic.ret, 0);
    EXPECT_EQ(automatic.summary.symbol_count, 0);
    EXPECT_EQ(automatic.summary.prefilter_choice, 0);
    // Moved into the centre, the same symbol reads under the automatic prefilter.
    std::vector<uint8_t> centred(static_cast<size_t>(size) * size, static_cast<uint8_t>(spec.light));
    Paste(centred, size, symbol, (size - symbol.rows) / 2, (size - symbol.cols) / 2);
    EXPECT_TRUE(ReadsText(DecodePixels(centred, size, size, With(0, 4)), kData));
}

// Salt and pepper of one and two pixels over a few percent of the image (at 8 % the plain search
// no longer reads the symbol).
TEST(HarderImages, SpeckledSymbolsReadWithDespeckling) {
    for (double share : {0.02, 0.05, 0.08}) {
        RenderSpec spec;
        spec.module_size = 6.0;
        spec.rotation_deg = 9.0;
        spec.quiet_zone = 3.0;
        RenderedImage img = RenderSymbol(EncodeText(kData, 20, 20), spec);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int r = 0; r + 1 < img.rows; ++r)
            for (int c = 0; c + 1 < img.cols; ++c) {
                const double x = u(rng);
                if (x >= share) continue;
                const uint8_t v = x < share / 2 ? 0 : 255;
                img.pixels[static_cast<size_t>(r) * img.cols + c] = v;
                if (x < share / 4 || x > 3 * share / 4) {  // half of the specks are 2 x 2
                    img.pixels[static_cast<size_t>(r) * img.cols + c + 1] = v;
                    img.pixels[static_cast<size_t>(r + 1) * img.cols + c] = v;
                    img.pixels[static_cast<size_t>(r + 1) * img.cols + c + 1] = v;
                }
            }
        const bool plain = ReadsText(DecodeRendered(img, With(0, 0, 0)), kData);
        const bool despeckled = ReadsText(DecodeRendered(img, With(0, 0, 2)), kData);
        std::printf("specks %.1f %%: search mode 0 %s, search mode 2 %s\n", share * 100, plain ? "read" : "-",
                    despeckled ? "read" : "-");
        EXPECT_TRUE(despeckled) << share;
    }
}

// Bent symbols: a clock track wandering by a quarter module, or the clock column side bowed
// by 0.4 module. Variant 1 (efforts 2 and 4) and variant 2 (5 and 6) read them; efforts 0 and
// 3 run neither and are only reported. These blurred renders also read at efforts 0 and 3; the
// wave of 0.35 module does not (the straight grid samples too many modules of the wrong
// colour), so its reads at efforts 2 and 4 come from the clock alignment.
TEST(HarderImages, BentSymbolsReadWithTheAlignedVariants) {
    struct Bend {
        const char *name;
        double wave, period, bow;
    };
    const Bend bends[] = {{"wave 0.25 period 8", 0.25, 8, 0}, {"wave 0.25 period 12", 0.25, 12, 0}, {"wave 0.2 period 6", 0.2, 6, 0}, {"bow 0.4", 0, 0, 0.4}, {"wave 0.35 period 8", 0.35, 8, 0}};
    for (const Bend &b : bends) {
        RenderSpec spec;
        spec.module_size = 4.0;
        spec.quiet_zone = 3.0;
        spec.rotation_deg = 5.0;
        spec.blur_sigma = 1.4;
        spec.noise_sigma = 10.0;
        spec.wave_amplitude = b.wave;
        spec.wave_period = b.period;
        spec.bow = b.bow;
        RenderedImage img = RenderSymbol(EncodeText(kData, 48, 48), spec);
        std::printf("%s:", b.name);
        for (int effort = 0; effort <= 6; ++effort) {
            const bool read = ReadsText(DecodeRendered(img, With(effort, 0)), kData);
            std::printf(" e%d %s", effort, read ? "read" : "-");
            if (effort == 2 || effort >= 4) {
                EXPECT_TRUE(read) << b.name << " effort " << effort;
            }
        }
        std::printf("\n");
    }
}

}  // namespace
}  // namespace varnix::test
