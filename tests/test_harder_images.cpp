// Harder images end to end through the public interface: blurred symbols through the sharpening
// prefilters (with the reported corners checked against the truth), speckled symbols through
// the despeckling search mode, and bent symbols through the clock alignment and the
// edge-profile correction of sampling variants 1 and 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

const char kData[] = "HARDER IMAGES 2026";

bool Decodes(const Outcome &out, const std::string &want) {
    for (const Record &r : out.records)
        if (r.info.rs_errors >= 0 && r.text == want) return true;
    return false;
}

Opts With(int effort, int prefilter, int search_mode = 0) {
    Opts o = DefaultOpts();
    o[3] = effort;
    o[5] = search_mode;
    o[7] = prefilter;
    return o;
}

RenderSpec Blurred(double module, double blur_modules, double rotation) {
    RenderSpec spec;
    spec.module_size = module;
    spec.rotation_deg = rotation;
    spec.quiet_zone = 3.0;
    spec.blur_sigma = blur_modules * module;
    spec.noise_sigma = 2.0;
    return spec;
}

// Every prefilter reports the corners of the symbol where the caller sees them: the shift of an
// in-place kernel that ran is added back, and nothing is added when no filter moved the image.
TEST(HarderImages, EveryPrefilterReportsTrueCorners) {
    RenderedImage img = RenderSymbol(EncodeText(kData, 20, 20), Blurred(6.0, 0.2, 7.0));
    for (int prefilter = 0; prefilter <= 6; ++prefilter) {
        const Outcome out = DecodeRendered(img, With(0, prefilter));
        ASSERT_TRUE(Decodes(out, kData)) << "prefilter " << prefilter;
        EXPECT_LT(MaxCornerError(out.records[0].info, img), 1.5) << "prefilter " << prefilter;
    }
}

// Strongly blurred symbols (sigma half a module): the sharpening prefilters 3, 4 and 6 read them,
// where the unfiltered image does not. (Corners of such symbols are off by a few pixels whatever
// the prefilter: the edge of a blurred symbol is found where its grey crosses the threshold.)
TEST(HarderImages, SharpeningPrefiltersReadBlurredSymbols) {
    for (double blur : {0.5}) {
        RenderedImage img = RenderSymbol(EncodeText(kData, 20, 20), Blurred(6.0, blur, 12.0));
        std::printf("blur %.2f module:", blur);
        for (int prefilter = 0; prefilter <= 6; ++prefilter) {
            const Outcome out = DecodeRendered(img, With(0, prefilter));
            std::printf(" p%d %s", prefilter, Decodes(out, kData) ? "read" : "-");
            if (prefilter == 3 || prefilter == 4 || prefilter == 6) {
                EXPECT_TRUE(Decodes(out, kData)) << "blur " << blur << " prefilter " << prefilter;
            }
        }
        std::printf("\n");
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
        const bool plain = Decodes(DecodeRendered(img, With(0, 0, 0)), kData);
        const bool despeckled = Decodes(DecodeRendered(img, With(0, 0, 2)), kData);
        std::printf("specks %.1f %%: search mode 0 %s, search mode 2 %s\n", share * 100, plain ? "read" : "-",
                    despeckled ? "read" : "-");
        EXPECT_TRUE(despeckled) << share;
    }
}

// Bent symbols: a clock track wandering by a quarter module, or the clock column side bowed
// by 0.4 module. Variant 1 (efforts 2 and 4) and variant 2 (5 and 6) read them; efforts 0 and
// 3 run neither and are only reported.
TEST(HarderImages, BentSymbolsReadWithTheAlignedVariants) {
    struct Bend {
        const char *name;
        double wave, period, bow;
    };
    const Bend bends[] = {{"wave 0.25 period 8", 0.25, 8, 0}, {"wave 0.25 period 12", 0.25, 12, 0}, {"wave 0.2 period 6", 0.2, 6, 0}, {"bow 0.4", 0, 0, 0.4}};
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
            const bool read = Decodes(DecodeRendered(img, With(effort, 0)), kData);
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
