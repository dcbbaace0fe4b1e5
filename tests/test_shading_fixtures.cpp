// Symbols under strong shading that only the second chances read: the background-normalised
// second pass (effort 5 and above) and the retry of remembered candidates with tile-stretched
// local thresholds (effort 6). Each fixture is chosen so that the lower effort fails, so a
// regression in the feature that reads it shows.
#include <gtest/gtest.h>

#include <string>

#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

struct ShadingCase {
    const char *what;
    int index;  // names the data and seeds the noise
    bool light_modules;
    double illumination;  // gain from 1 - a/2 to 1 + a/2 across the image
    int contrast;         // grey levels between dark and light modules around 120
    double blur;
    bool glare;           // a white patch beside the finder
    int fails_at;         // the highest effort that does not read it
    int reads_at;         // the lowest effort that does
};

const ShadingCase kCases[] = {
    {"ramp, dark on light", 33, false, 1.4, 50, 0.5, false, 4, 5},
    {"ramp, light on dark", 129, true, 1.4, 50, 0.5, false, 4, 5},
    {"ramp and glare", 36, false, 1.4, 50, 0.9, true, 5, 6},
    {"steep ramp, light on dark", 161, true, 1.6, 70, 0.5, false, 5, 6},
    {"steep ramp, blur", 91, false, 1.8, 70, 0.9, false, 5, 6},
};

RenderedImage Render(const ShadingCase &c) {
    RenderSpec s;
    s.module_size = 3.0;
    s.rotation_deg = 13;
    s.illumination = c.illumination;
    s.dark = 120 - c.contrast / 2;
    s.light = 120 + c.contrast / 2;
    s.invert = c.light_modules;
    s.blur_sigma = c.blur;
    s.noise_sigma = 2;
    s.quiet_zone = 6;
    s.seed = static_cast<uint32_t>(c.index);
    if (c.glare) {
        Occlusion g;
        g.top = -3;
        g.left = -4;
        g.bottom = 8;
        g.right = -1;
        g.level = 255;
        g.in_modules = true;
        s.occlusions.push_back(g);
    }
    return RenderSymbol(EncodeText("ramp" + std::to_string(c.index)), s);
}

bool Reads(const Outcome &out, const std::string &text) {
    return !out.records.empty() && out.records[0].info.rs_errors >= 0 && out.records[0].text == text;
}

TEST(ShadingFixtures, EachNeedsItsSecondChance) {
    for (const ShadingCase &c : kCases) {
        RenderedImage img = Render(c);
        ASSERT_GT(img.rows, 0) << c.what;
        const std::string text = "ramp" + std::to_string(c.index);
        Opts o = DefaultOpts();
        o[3] = c.fails_at;
        EXPECT_FALSE(Reads(DecodeRendered(img, o), text)) << c.what << " at effort " << c.fails_at;
        o[3] = c.reads_at;
        const Outcome out = DecodeRendered(img, o);
        ASSERT_TRUE(Reads(out, text)) << c.what << " at effort " << c.reads_at;
        // The corners lie on the symbol: within a module (3 px) of the truth.
        EXPECT_LE(MaxCornerError(out.records[0].info, img), 3.0) << c.what;
        EXPECT_EQ(out.summary.image_status, 0);
    }
}

}  // namespace
}  // namespace varnix::test
