/*
 * Builds the page categories: images holding several symbols, or none, each a Sample with its list
 * of expected data and no bounding box. ManySymbols lays rendered symbols on a grid itself. The
 * other three pass a bench page maker to PageCategory, which runs it count times on one stream
 * seeded from the run seed and a salt. All four mark the category as not single.
 */
#include "rendered_pages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "common/pages.h"
#include "common/random_symbols.h"
#include "support/renderer.h"

namespace read_rate {
namespace {

using bench::CategorySeed;
using bench::kSizes;
using bench::Page;
using bench::Random;
using bench::SymbolSize;
using varnix::test::RenderedImage;
using varnix::test::RenderSpec;

Sample FromPage(Page page, std::string name) {
    Sample s;
    s.name = std::move(name);
    s.rows = page.rows;
    s.cols = page.cols;
    s.pixels = std::move(page.pixels);
    s.expected = std::move(page.expected);
    return s;
}

// `count` pages made by `make`, each drawing from the category's one stream of random numbers.
Category PageCategory(const std::string &name, uint32_t seed, int count, const std::function<Page(Random &)> &make) {
    Category cat;
    cat.name = name;
    cat.single = false;
    Random rng(seed);
    for (int p = 0; p < count; ++p) cat.samples.push_back(FromPage(make(rng), name + "/" + std::to_string(p)));
    return cat;
}

}  // namespace

Category ManySymbols(const Settings &st) {
    Category cat;
    cat.name = "4-40 symbols";
    cat.single = false;
    Random rng(CategorySeed(st.seed, 101u));
    const int cell = 130;
    for (int i = 0; i < st.many_images; ++i) {
        // The first two images fix the extremes, 4 and 40 symbols, so both appear whenever
        // many_images is 2 or more; the rest draw a count.
        const int count = i == 0 ? 4 : i == 1 ? 40 : rng.Int(4, 40);
        // A near-square grid: 40 symbols give 7 columns and 6 rows, a page of 780 x 910 px.
        const int grid_cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        const int grid_rows = (count + grid_cols - 1) / grid_cols;
        Page page = bench::BlankPage(grid_rows * cell, grid_cols * cell, 225);
        for (int k = 0; k < count; ++k) {
            // Only the first nine sizes are drawn.
            const SymbolSize &size = kSizes[rng.Int(0, 8)];
            RenderSpec spec;
            const double diagonal = std::hypot(size.rows + 4.0, size.cols + 4.0);
            // The pitch is capped so that the turned symbol with its quiet zone fits in cell - 12
            // = 118 px: for a 10 x 10 symbol, 118 / hypot(14, 14) ≈ 6.0, so any draw of 3-5 px is
            // kept.
            spec.module_size = std::min(rng.Uniform(3.0, 5.0), (cell - 12) / diagonal);
            spec.rotation_deg = rng.Uniform(0.0, 360.0);
            spec.noise_sigma = 3.0;
            spec.blur_sigma = 0.5;
            // The 124 px canvas sits 3 px into its cell with the page's grey around it, leaving 6
            // px between neighbours.
            spec.canvas_rows = spec.canvas_cols = cell - 6;
            spec.surround = 225;
            spec.seed = rng.Next();
            std::string data;
            varnix::test::ModuleMatrix m = bench::EncodeRandom(rng, size, &data);
            RenderedImage img = varnix::test::RenderSymbol(m, spec);
            // A failed render leaves its cell blank and adds no expected data.
            if (img.rows == 0) continue;
            // Cells fill row by row: k / grid_cols is the grid row and k % grid_cols the column.
            bench::Paste(page, img, (k / grid_cols) * cell + 3, (k % grid_cols) * cell + 3);
            page.expected.push_back(data);
        }
        cat.samples.push_back(FromPage(std::move(page), cat.name + "/" + std::to_string(i)));
    }
    return cat;
}

Category BusyPages(const Settings &st) {
    return PageCategory("busy page", CategorySeed(st.seed, 202u), st.pages, bench::BusyPage);
}

Category BusyShadedPages(const Settings &st) {
    return PageCategory("busy shaded page", CategorySeed(st.seed, bench::kBusyShadedSalt), st.shaded_pages,
                        bench::BusyShadedPage);
}

Category NoisePages(const Settings &st) {
    return PageCategory("noise page", CategorySeed(st.seed, bench::kNoiseSalt), st.noise_pages, bench::NoisePage);
}

}  // namespace read_rate
