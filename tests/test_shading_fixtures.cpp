// Symbols under strong shading that only the second chances read: the retry of remembered
// candidates with local thresholds (effort 3 and above, tile-stretched at effort 6) and the
// background-normalised second pass (effort 5 and above). Each fixture is chosen so that the
// lower effort fails, so a regression in the feature that reads it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The image is not read at effort `fails_at` and is read at `reads_at`, with the corners within
// `module` pixels of the truth.
void ExpectReadFromEffort(RenderedImage &img, const std::string &text, int fails_at, int reads_at, double module,
                          const char *what) {
    ASSERT_GT(img.rows, 0) << what;
    Opts o = DefaultOpts();
    o[3] = fails_at;
    EXPECT_FALSE(ReadsText(DecodeRendered(img, o), text)) << what << " at effort " << fails_at;
    o[3] = reads_at;
    const Outcome out = DecodeRendered(img, o);
    ASSERT_TRUE(ReadsText(out, text)) << what << " at effort " << reads_at;
    EXPECT_LE(MaxCornerError(out.records[0].info, img), module) << what;
    EXPECT_EQ(out.summary.image_status, 0) << what;
}

TEST(ShadingFixtures, EachNeedsItsSecondChance) {
    for (const ShadingCase &c : kCases) {
        RenderedImage img = Render(c);
        ExpectReadFromEffort(img, "ramp" + std::to_string(c.index), c.fails_at, c.reads_at, 3.0, c.what);
    }
}

// A shadow across the symbol: beyond a straight edge through the image centre the image darkens
// to 30 % of its grey over 5 px. The block thresholds cannot serve both sides of the edge, so the
// shadowed part merges with the symbol in the first sweep; each fixture is read by one second
// chance and not by the effort below it.
struct ShadowCase {
    const char *what;
    int index;          // names the data, turns the symbol and seeds the noise
    int edge_deg;       // direction of the shadow's edge normal (0: the right side is shadowed)
    bool light_modules;
    int fails_at;
    int reads_at;
};

const ShadowCase kShadowCases[] = {
    {"retry after the first pass", 2, 225, false, 2, 3},
    {"retry after the first pass, light on dark", 4, 180, true, 2, 3},
    {"background-normalised pass", 9, 315, false, 4, 5},
    {"tile-stretched retry after the first pass, light on dark", 4, 0, true, 5, 6},
    {"tile-stretched retry after the normalised pass", 17, 225, false, 5, 6},
    {"tile-stretched retry after the normalised pass, light on dark", 1, 90, true, 5, 6},
};

constexpr double kShadowModule = 4.0;

RenderedImage RenderShadowed(const ShadowCase &c) {
    RenderSpec s;
    s.module_size = kShadowModule;
    s.rotation_deg = 13 + c.index;
    s.illumination = 0.6;  // a mild ramp along the shadow's edge
    s.illumination_deg = c.edge_deg + 90;
    s.dark = 20;
    s.light = 220;
    s.invert = c.light_modules;
    s.blur_sigma = 0.5;
    s.noise_sigma = 2;
    s.quiet_zone = 6;
    s.seed = static_cast<uint32_t>(c.index);
    RenderedImage img = RenderSymbol(EncodeText("shadow" + std::to_string(c.index)), s);
    constexpr double kDepth = 0.3;  // grey kept in the shadow
    constexpr double kSoftEdge = 5.0;
    ApplyShadowEdge(img.pixels, img.rows, img.cols, img.rows / 2.0, img.cols / 2.0, c.edge_deg * M_PI / 180.0, kDepth,
                    kSoftEdge);
    return img;
}

TEST(ShadingFixtures, ShadowEdgeAcrossTheSymbol) {
    for (const ShadowCase &c : kShadowCases) {
        RenderedImage img = RenderShadowed(c);
        ExpectReadFromEffort(img, "shadow" + std::to_string(c.index), c.fails_at, c.reads_at, kShadowModule, c.what);
    }
}

}  // namespace
}  // namespace varnix::test
