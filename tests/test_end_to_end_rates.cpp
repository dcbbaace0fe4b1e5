// Read rates of rendered symbols by category at effort 0 and 6 (printed as a table). Each
// category holds 12 symbols of varied size, data and placement; the bound asserted is loose and
// only catches a collapse of the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

enum Category { kClean, kRotated, kPerspective, kBlurNoise, kLowContrast, kInverted, kMirrored, kCategories };
const char *kNames[kCategories] = {"clean", "rotated", "perspective", "blur and noise", "low contrast", "inverted", "mirrored"};

RenderSpec SpecFor(Category c, int i) {
    RenderSpec s;
    s.module_size = 4.0 + (i % 4) * 1.3;
    s.quiet_zone = 3.0;
    s.seed = 100 + i;
    s.rotation_deg = c == kClean ? 0.0 : 3.0 + 29.0 * i;
    if (c == kPerspective) {
        s.perspective_x = 0.05 + 0.02 * (i % 4);
        s.perspective_y = -0.04 + 0.03 * (i % 3);
    }
    if (c == kBlurNoise) {
        s.blur_sigma = 0.6 + 0.15 * (i % 5);
        s.noise_sigma = 4.0 + 2.0 * (i % 4);
    }
    if (c == kLowContrast) {
        s.dark = 100;
        s.light = 150 - (i % 3) * 10;
        s.noise_sigma = 2.0;
    }
    if (c == kInverted) s.invert = true;
    if (c == kMirrored) s.mirror = true;
    return s;
}

TEST(EndToEndRates, RenderedCategoriesAtEffortZeroAndSix) {
    const int per = 12;
    int total_read = 0, total = 0;
    std::printf("%-16s %10s %10s\n", "category", "effort 0", "effort 6");
    for (int c = 0; c < kCategories; ++c) {
        int read[2] = {0, 0};
        for (int i = 0; i < per; ++i) {
            std::string text = "CAT" + std::to_string(c) + "-" + std::to_string(i * 7919);
            if (i % 3 == 1) text += " with some more data 0123456789";
            ModuleMatrix m = EncodeText(text, 0, 0);
            RenderSpec spec = SpecFor(static_cast<Category>(c), i);
            RenderedImage img = RenderSymbol(m, spec);
            for (int e = 0; e < 2; ++e) {
                Opts o = DefaultOpts();
                o[3] = e == 0 ? 0 : 6;
                Outcome out = DecodeRendered(img, o);
                if (!out.records.empty() && out.records[0].info.rs_errors >= 0 && out.records[0].text == text) ++read[e];
            }
        }
        std::printf("%-16s %7d/%d %7d/%d\n", kNames[c], read[0], per, read[1], per);
        total_read += read[0] + read[1];
        total += 2 * per;
    }
    EXPECT_GE(total_read * 10, total * 8);
}

}  // namespace
}  // namespace varnix::test
