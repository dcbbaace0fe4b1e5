/*
 * Builds the rendered corpus: categories of images drawn by the test renderer from random symbols,
 * each with its expected data and, for single-symbol images, the symbol's bounding box.
 * SingleSymbolCategory holds the common loop. It picks a size and a module pitch, lets the
 * category's lambda change the size and the render settings, then sizes the canvas, encodes random
 * data and renders. Each category seeds its own stream from the run seed and a fixed salt, so the
 * images repeat for a given seed and one category's draws never shift another's. RenderedCorpus
 * lists the categories in order, adds the page categories and, with st.hard, two harder ones.
 */
#include "rendered_corpus.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/random_symbols.h"
#include "rendered_pages.h"
#include "support/renderer.h"

namespace read_rate {
namespace {

using bench::CategorySeed;
using bench::kSizes;
using bench::kSmallSizes;
using bench::Random;
using bench::SymbolSize;
using varnix::test::RenderedImage;
using varnix::test::RenderSpec;

// A square canvas of 200-600 px that holds the symbol turned any way with its quiet zone.
int CanvasSide(Random &rng, const SymbolSize &size, double module) {
    // The symbol's diagonal with four modules added to each side count, in pixels, so the symbol
    // turned to any angle fits in a square of this side: a 10 x 10 symbol at 5 px per module gives
    // hypot(14, 14) * 5 ≈ 99 px.
    const double extent = std::hypot(size.rows + 4.0, size.cols + 4.0) * module;
    // A random margin of 10-50 % is added, then the side is held within 200-600 px: 99 px times
    // 1.3 is 128, raised to 200.
    return std::clamp(static_cast<int>(extent * rng.Uniform(1.1, 1.5)), 200, 600);
}

Sample FromRender(const RenderedImage &img, std::string name, std::string data) {
    Sample s;
    s.name = std::move(name);
    s.rows = img.rows;
    s.cols = img.cols;
    s.pixels = img.pixels;
    s.expected.push_back(std::move(data));
    // The box is the smallest axis-aligned rectangle holding every rendered corner, grown from the
    // first corner; the crop to the symbol works from it.
    s.has_box = true;
    s.box_top = s.box_bottom = img.corners[0].row;
    s.box_left = s.box_right = img.corners[0].col;
    for (const varnix::test::PixelPoint &p : img.corners) {
        s.box_top = std::min(s.box_top, p.row);
        s.box_bottom = std::max(s.box_bottom, p.row);
        s.box_left = std::min(s.box_left, p.col);
        s.box_right = std::max(s.box_right, p.col);
    }
    return s;
}

// One symbol per image: `shape` sets size and module pitch (in `size`, `spec.module_size`) and
// the degradations; the canvas and the seed are set here.
Category SingleSymbolCategory(const std::string &name, const Settings &st, uint32_t salt,
                              const std::function<void(Random &, int, SymbolSize &, RenderSpec &)> &shape) {
    Category cat;
    cat.name = name;
    // Seeding from the run seed and the category's own salt keeps each category's images unchanged
    // when another category is added or altered.
    Random rng(CategorySeed(st.seed, salt));
    for (int i = 0; i < st.images; ++i) {
        // The default size comes from the first kSmallSizes entries of kSizes; a shape lambda may
        // replace it.
        SymbolSize size = kSizes[rng.Int(0, kSmallSizes - 1)];
        RenderSpec spec;
        spec.module_size = rng.Uniform(4.0, 7.0);
        spec.blur_sigma = 0.5;
        spec.noise_sigma = 2.0;
        // The lambda runs before the canvas is sized, so its changes to the size or the module
        // pitch are taken into account by CanvasSide.
        shape(rng, i, size, spec);
        const int side = CanvasSide(rng, size, spec.module_size);
        spec.canvas_rows = spec.canvas_cols = side;
        // The offsets are up to 5 % of the side in each direction: up to 10 px either way on a 200
        // px canvas.
        spec.offset_row = rng.Uniform(-0.05, 0.05) * side;
        spec.offset_col = rng.Uniform(-0.05, 0.05) * side;
        // The renderer takes its own seed from the stream, so its noise repeats for the run seed
        // too.
        spec.seed = rng.Next();
        std::string data;
        varnix::test::ModuleMatrix m = bench::EncodeRandom(rng, size, &data);
        RenderedImage img = varnix::test::RenderSymbol(m, spec);
        // A failed render is skipped but i still advances, so names can have gaps and the category
        // can hold fewer than st.images samples.
        if (img.rows == 0) continue;
        cat.samples.push_back(FromRender(img, name + "/" + std::to_string(i), data));
    }
    return cat;
}

// Light falling to 10-30 % across the symbol, and a deep shadow: beyond a line through the
// symbol at any angle the image darkens to 25-45 % of its grey, over a soft edge of 3-10 px.
Category HardShading(const Settings &st) {
    Category cat = SingleSymbolCategory("hard shading", st, 13, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        const double low = rng.Uniform(0.1, 0.3);  // darkest gain over the brightest
        // Taken as the full swing of the gain about 1, this value gives a darkest-to-brightest
        // ratio of low: with low = 0.2 it is 1.6 / 1.2 ≈ 1.33, and 1 ± 0.67 gives 0.33 / 1.67 ≈
        // 0.2.
        s.illumination = 2.0 * (1.0 - low) / (1.0 + low);
        s.illumination_deg = rng.Uniform(0.0, 360.0);
    });
    // The shadows draw from a second stream with their own salt, after every image is rendered, so
    // they don't shift the draws of the images themselves.
    Random rng(CategorySeed(st.seed, 113u));
    for (Sample &sm : cat.samples) {
        const double angle = rng.Uniform(0.0, 2.0 * M_PI);
        // The shadow line passes through a point in the middle 30 % of the image in each
        // direction.
        const double cr = sm.rows * rng.Uniform(0.35, 0.65), cc = sm.cols * rng.Uniform(0.35, 0.65);
        const double depth = rng.Uniform(0.25, 0.45);
        const double soft = rng.Uniform(3.0, 10.0);
        varnix::test::ApplyShadowEdge(sm.pixels, sm.rows, sm.cols, cr, cc, angle, depth, soft);
    }
    return cat;
}

}  // namespace

std::vector<Category> RenderedCorpus(const Settings &st) {
    std::vector<Category> cats;
    // The clean category keeps every default: a small size, a 4-7 px pitch, light blur and noise,
    // no rotation set.
    cats.push_back(SingleSymbolCategory("clean", st, 1, [](Random &, int, SymbolSize &, RenderSpec &) {}));
    cats.push_back(SingleSymbolCategory("all 30 sizes", st, 2, [](Random &rng, int i, SymbolSize &size, RenderSpec &s) {
        // i % 30 walks through the first 30 sizes in turn, so each appears once in every 30
        // images.
        size = kSizes[i % 30];
        const int longest = std::max(size.rows, size.cols);
        // The pitch is capped so that the longest side with four quiet-zone modules stays within
        // 520 px: a longest side of 100 modules gives 520 / 104 = 5 px.
        s.module_size = std::min(rng.Uniform(3.0, 6.0), 520.0 / (longest + 4));
        s.rotation_deg = rng.Uniform(-5.0, 5.0);
    }));
    cats.push_back(SingleSymbolCategory("rotated", st, 3, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
    }));
    cats.push_back(SingleSymbolCategory("perspective", st, 4, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.perspective_x = rng.Uniform(0.05, 0.25) * (rng.Coin() ? 1 : -1);
        s.perspective_y = rng.Uniform(0.0, 0.2) * (rng.Coin() ? 1 : -1);
    }));
    cats.push_back(SingleSymbolCategory("blur and noise", st, 5, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.blur_sigma = rng.Uniform(0.8, 1.8);
        s.noise_sigma = rng.Uniform(6.0, 14.0);
    }));
    cats.push_back(SingleSymbolCategory("low contrast", st, 6, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        // Dark 100 against light 125-150 leaves a contrast of 25 to 50 grey levels.
        s.dark = 100;
        s.light = rng.Int(125, 150);
    }));
    cats.push_back(SingleSymbolCategory("shading", st, 7, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.illumination = rng.Uniform(0.6, 1.2);
        s.illumination_deg = rng.Uniform(0.0, 360.0);
    }));
    cats.push_back(SingleSymbolCategory("light on dark", st, 8, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.invert = true;
    }));
    cats.push_back(SingleSymbolCategory("mirrored", st, 9, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.mirror = true;
    }));
    cats.push_back(SingleSymbolCategory("print growth", st, 10, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        s.print_growth = rng.Uniform(0.15, 0.3) * (rng.Coin() ? 1 : -1);
    }));
    cats.push_back(SingleSymbolCategory("damaged", st, 11, [](Random &rng, int, SymbolSize &size, RenderSpec &s) {
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        // Flipped modules (about one codeword in ten) and one blot of about two modules a side:
        // within what the error correction of every size repairs, for a reader that samples well.
        const int flips = std::max(1, (size.rows - 2) * (size.cols - 2) / 80);
        // Rows and columns 1 to size - 2 keep the flips off the outer ring of modules; the same
        // module can be drawn twice.
        for (int k = 0; k < flips; ++k) s.flips.emplace_back(rng.Int(1, size.rows - 2), rng.Int(1, size.cols - 2));
        varnix::test::Occlusion blot;
        blot.in_modules = true;
        // In module units, since in_modules is set: the blot starts at least two modules in and is
        // 1.5-2 modules a side.
        blot.top = rng.Uniform(2.0, size.rows - 4.0);
        blot.left = rng.Uniform(2.0, size.cols - 4.0);
        blot.bottom = blot.top + rng.Uniform(1.5, 2.0);
        blot.right = blot.left + rng.Uniform(1.5, 2.0);
        // The blot is either near black or near white, at random.
        blot.level = rng.Coin() ? 30 : 220;
        s.occlusions.push_back(blot);
    }));
    const double dot_size = st.dot_size;
    Category dots = SingleSymbolCategory("dot-peen dots", st, 12, [dot_size](Random &rng, int, SymbolSize &,
                                                                             RenderSpec &s) {
        s.module_size = rng.Uniform(6.0, 9.0);
        s.rotation_deg = rng.Uniform(0.0, 360.0);
        const double diameter = rng.Uniform(0.7, 0.9);  // drawn always: the other draws stay
        // A positive dot_size from the settings fixes the diameter of every dot; otherwise the
        // drawn value is used.
        s.dot_diameter = dot_size > 0.0 ? dot_size : diameter;
        s.dot_jitter = rng.Uniform(0.0, 0.08);
        s.dark = 70;
        s.light = 180;
        s.blur_sigma = 1.0;
        s.noise_sigma = 5.0;
    });
    dots.search_mode = 3;  // normal search, then the dot-peen search
    cats.push_back(std::move(dots));
    cats.push_back(ManySymbols(st));
    cats.push_back(BusyPages(st));
    cats.push_back(BusyShadedPages(st));
    cats.push_back(NoisePages(st));
    // The hard categories come last and only with st.hard; with their own salts they leave the
    // other categories' images and order as they are.
    if (st.hard) {
        cats.push_back(HardShading(st));
        cats.push_back(SingleSymbolCategory("hard light on dark", st, 14, [](Random &rng, int, SymbolSize &, RenderSpec &s) {
            s.module_size = rng.Uniform(1.5, 3.5);
            s.rotation_deg = rng.Uniform(0.0, 360.0);
            // The blur grows with the pitch, 0.25-0.4 of a module: 0.3 of 2.5 px is 0.75 px.
            s.blur_sigma = rng.Uniform(0.25, 0.4) * s.module_size;
            s.invert = true;
        }));
    }
    return cats;
}

}  // namespace read_rate
