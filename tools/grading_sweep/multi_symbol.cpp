/*
 * Builds one test sheet from a random stream keyed by seed and sheet index. It draws a symbol
 * count, a paper tone, and a case per symbol with its own size, pitch, turn, offset, ink, quiet
 * zone and unique data. Each case is rendered alone, then a square page is sized from the renders'
 * total area. Each render is copied into a random free box, and a symbol that finds no free box
 * within the tries is counted as dropped rather than placed.
 */
#include "multi_symbol.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace sweep {
namespace {

// Streams of the sheets, apart from the random plan's and the data sets'.
constexpr uint64_t kSheetStreams = 1ull << 50;
constexpr int kMinSymbols = 4, kMaxSymbols = 40;
constexpr double kMinPx = 3.0, kMaxPx = 5.0;
// Page area over the symbols' canvases, and tries at a free place per symbol.
constexpr double kPageSpace = 2.5;
constexpr int kPlaceTries = 2000;

// Half-open boxes: one ending at row 10 and another starting at row 10 only touch, so they do not
// overlap.
struct Box {
    int top, left, rows, cols;
    bool Overlaps(const Box &o) const {
        return top < o.top + o.rows && o.top < top + rows && left < o.left + o.cols && o.left < left + cols;
    }
};

}  // namespace

Sheet ComposeSheet(uint64_t seed, long index, int supersample) {
    // Each sheet gets its own stream, so sheet K comes out the same whether it is composed alone
    // or among others.
    Draw draw(seed, kSheetStreams + static_cast<uint64_t>(index));
    const int count = draw.Int(kMinSymbols, kMaxSymbols);
    const int paper = draw.Int(180, 240);
    // All sizes but the largest square, which at 5 px would crowd the page.
    std::vector<SizeText> sizes;
    for (const SizeText &s : UserSizes())
        if (s.rows < 52) sizes.push_back(s);

    std::vector<Case> symbols;
    std::vector<varnix::test::RenderedImage> renders;
    std::set<std::string> used;
    double area = 0.0;
    for (int k = 0; k < count; ++k) {
        Case c;
        const SizeText &size = sizes[draw.Int(0, static_cast<int>(sizes.size()) - 1)];
        c.rows = size.rows;
        c.cols = size.cols;
        c.px = draw.Milli(kMinPx, kMaxPx);
        // Turns in tenths of a degree, 0 to 359.9.
        c.deg = draw.Int(0, 3599) / 10.0;
        // Dark on light only: a light-on-dark symbol would bring its canvas's dark box onto the page.
        c.variant = draw.Int(0, 1) == 0 ? 0 : VariantIndex("mirror");
        c.placed = true;
        c.off_row = draw.Milli(0.0, 0.999);
        c.off_col = draw.Milli(0.0, 0.999);
        c.dark = draw.Int(20, 60);
        c.light = paper;
        // Quiet zone of 1 to 4 modules in steps of half a module.
        c.quiet = 0.5 * draw.Int(2, 8);
        c.supersample = supersample;
        // Data is redrawn until unused on this sheet, so a decoded text identifies exactly one
        // symbol.
        do c.data = RandomData(draw, c.rows, c.cols);
        while (!used.insert(c.data).second);
        varnix::test::RenderedImage img = varnix::test::RenderSymbol(MatrixOf(c), SpecOf(c));
        // A failed render is skipped, so the sheet can hold fewer symbols than count.
        if (img.rows == 0) continue;
        area += static_cast<double>(img.rows) * img.cols;
        symbols.push_back(c);
        renders.push_back(std::move(img));
    }

    Sheet sheet;
    // The side is at least one more than any render's rows or columns, so each render fits the
    // placement range below. For example, a total area of 10000 gives ceil(sqrt(25000)) = 159.
    int side = static_cast<int>(std::ceil(std::sqrt(area * kPageSpace)));
    for (const varnix::test::RenderedImage &img : renders) side = std::max({side, img.rows + 1, img.cols + 1});
    sheet.rows = sheet.cols = side;
    sheet.pixels.assign(static_cast<size_t>(side) * side, static_cast<uint8_t>(paper));
    std::vector<Box> taken;
    for (size_t k = 0; k < symbols.size(); ++k) {
        const varnix::test::RenderedImage &img = renders[k];
        bool placed = false;
        // Every try draws from the same stream, so later symbols' positions depend on how many
        // tries earlier ones needed.
        for (int t = 0; t < kPlaceTries && !placed; ++t) {
            const Box box{draw.Int(0, side - img.rows), draw.Int(0, side - img.cols), img.rows, img.cols};
            if (std::any_of(taken.begin(), taken.end(), [&](const Box &o) { return o.Overlaps(box); })) continue;
            taken.push_back(box);
            for (int r = 0; r < img.rows; ++r)
                std::copy_n(&img.pixels[static_cast<size_t>(r) * img.cols], img.cols,
                            &sheet.pixels[static_cast<size_t>(box.top + r) * side + box.left]);
            sheet.symbols.push_back(PlacedSymbol{symbols[k], box.top, box.left});
            placed = true;
        }
        sheet.dropped += !placed;
    }
    return sheet;
}

}  // namespace sweep
