#include "rendered_pages.h"

#include <algorithm>
#include <cmath>

#include "random_symbols.h"
#include "support/renderer.h"

namespace read_rate {
namespace {

using varnix::test::RenderedImage;
using varnix::test::RenderSpec;

// Copies `img` into `canvas` at (top, left), clipped to the canvas.
void Paste(Sample &canvas, const RenderedImage &img, int top, int left) {
    for (int r = 0; r < img.rows && top + r < canvas.rows; ++r)
        for (int c = 0; c < img.cols && left + c < canvas.cols; ++c)
            canvas.pixels[static_cast<size_t>(top + r) * canvas.cols + left + c] = img.at(r, c);
}

}  // namespace

Category ManySymbols(const Settings &st) {
    Category cat;
    cat.name = "4-40 symbols";
    cat.single = false;
    Random rng(st.seed * 7919u + 101u);
    const int cell = 130;
    for (int i = 0; i < st.many_images; ++i) {
        const int count = i == 0 ? 4 : i == 1 ? 40 : rng.Int(4, 40);
        const int grid_cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        const int grid_rows = (count + grid_cols - 1) / grid_cols;
        Sample s;
        s.name = cat.name + "/" + std::to_string(i);
        s.rows = grid_rows * cell;
        s.cols = grid_cols * cell;
        s.pixels.assign(static_cast<size_t>(s.rows) * s.cols, 225);
        for (int k = 0; k < count; ++k) {
            const SymbolSize &size = kSizes[rng.Int(0, 8)];
            RenderSpec spec;
            const double diagonal = std::hypot(size.rows + 4.0, size.cols + 4.0);
            spec.module_size = std::min(rng.Uniform(3.0, 5.0), (cell - 12) / diagonal);
            spec.rotation_deg = rng.Uniform(0.0, 360.0);
            spec.noise_sigma = 3.0;
            spec.blur_sigma = 0.5;
            spec.canvas_rows = spec.canvas_cols = cell - 6;
            spec.surround = 225;
            spec.seed = rng.Next();
            std::string data;
            varnix::test::ModuleMatrix m = EncodeRandom(rng, size, &data);
            RenderedImage img = varnix::test::RenderSymbol(m, spec);
            if (img.rows == 0) continue;
            Paste(s, img, (k / grid_cols) * cell + 3, (k % grid_cols) * cell + 3);
            s.expected.push_back(data);
        }
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

Category BusyPages(const Settings &st) {
    Category cat;
    cat.name = "busy page";
    cat.single = false;
    Random rng(st.seed * 7919u + 202u);
    for (int p = 0; p < st.pages; ++p) {
        Sample s;
        s.name = cat.name + "/" + std::to_string(p);
        s.rows = 2000;
        s.cols = 3000;
        s.pixels.assign(static_cast<size_t>(s.rows) * s.cols, 232);
        auto fill = [&](int top, int left, int h, int w, int level) {
            for (int r = std::max(0, top); r < std::min(s.rows, top + h); ++r)
                for (int c = std::max(0, left); c < std::min(s.cols, left + w); ++c)
                    s.pixels[static_cast<size_t>(r) * s.cols + c] = static_cast<uint8_t>(level);
        };
        // Text: lines of strokes 2-3 px wide, 12-20 px high.
        for (int line = 40; line < s.rows - 40; line += rng.Int(26, 40)) {
            int c = rng.Int(30, 200);
            const int end = s.cols - rng.Int(30, 600);
            const int h = rng.Int(12, 20);
            while (c < end) {
                const int glyph = rng.Int(6, 14);
                for (int k = 0; k < 3; ++k) {
                    if (rng.Coin()) fill(line + rng.Int(0, h / 2), c + rng.Int(0, glyph - 3), rng.Int(2, h), rng.Int(2, 3), 40);
                    else fill(line + rng.Int(0, h - 3), c, rng.Int(2, 3), glyph, 40);
                }
                c += glyph + rng.Int(2, 4) + (rng.Int(0, 5) == 0 ? 10 : 0);
            }
        }
        // Ruled tables and noise photographs over the text.
        for (int t = 0; t < 3; ++t) {
            const int top = rng.Int(0, s.rows - 400), left = rng.Int(0, s.cols - 700);
            fill(top, left, 360, 660, 240);
            for (int r = 0; r <= 360; r += 30) fill(top + r, left, 2, 660, 30);
            for (int c = 0; c <= 660; c += 110) fill(top, left + c, 360, 2, 30);
        }
        for (int ph = 0; ph < 2; ++ph) {
            const int top = rng.Int(0, s.rows - 300), left = rng.Int(0, s.cols - 400);
            for (int r = top; r < top + 300; ++r)
                for (int c = left; c < left + 400; ++c)
                    s.pixels[static_cast<size_t>(r) * s.cols + c] =
                        static_cast<uint8_t>(60 + (r - top) / 3 + (c - left) / 5 + static_cast<int>(rng.Next() % 40));
        }
        // The symbols: 3 to 5, 2.5-4 px modules, each on a clear patch of its own.
        const int count = rng.Int(3, 5);
        for (int k = 0; k < count; ++k) {
            const SymbolSize &size = kSizes[rng.Int(0, 9)];
            RenderSpec spec;
            spec.module_size = rng.Uniform(2.5, 4.0);
            spec.rotation_deg = rng.Uniform(0.0, 360.0);
            spec.noise_sigma = 3.0;
            spec.blur_sigma = 0.5;
            spec.seed = rng.Next();
            std::string data;
            varnix::test::ModuleMatrix m = EncodeRandom(rng, size, &data);
            RenderedImage img = varnix::test::RenderSymbol(m, spec);
            if (img.rows == 0 || img.rows > 560 || img.cols > 560) continue;
            // Slot k of a row of five across the page, at a random height.
            const int left = k * 600 + rng.Int(0, 600 - img.cols);
            const int top = rng.Int(0, s.rows - img.rows);
            Paste(s, img, top, left);
            s.expected.push_back(data);
        }
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

}  // namespace read_rate
