#include "common/pages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace bench {
namespace {

using varnix::test::RenderedImage;
using varnix::test::RenderSpec;

constexpr int32_t kBusyRows = 2000, kBusyCols = 3000;
constexpr uint8_t kPaper = 232;
constexpr uint8_t kInk = 40;
constexpr int kTableRows = 360, kTableCols = 660;
// The symbols sit in slots of a row of five across the page, each at its own height.
constexpr int kSymbolSlots = 5, kSlotWidth = 600, kLargestSymbol = 560;

constexpr int32_t kNoiseSide = 3000;
constexpr int kNoiseBlock = 3;
constexpr uint8_t kNoiseDark = 40, kNoiseLight = 210;

struct Box {
    int top = 0, left = 0, rows = 0, cols = 0;
};

void Fill(Page &s, const Box &b, uint8_t level) {
    for (int r = std::max(0, b.top); r < std::min(s.rows, b.top + b.rows); ++r)
        for (int c = std::max(0, b.left); c < std::min(s.cols, b.left + b.cols); ++c)
            s.pixels[static_cast<size_t>(r) * s.cols + c] = level;
}

// Text: lines of strokes 2-3 px wide, 12-20 px high. Each stroke draws its size before its
// place: the pages of a seed depend on the order of the draws.
void DrawText(Random &rng, Page &s) {
    for (int line = 40; line < s.rows - 40; line += rng.Int(26, 40)) {
        int c = rng.Int(30, 200);
        const int end = s.cols - rng.Int(30, 600);
        const int h = rng.Int(12, 20);
        while (c < end) {
            const int glyph = rng.Int(6, 14);
            for (int k = 0; k < 3; ++k) {
                if (rng.Coin()) {  // an upright stroke
                    const int w = rng.Int(2, 3), stroke = rng.Int(2, h);
                    const int dc = rng.Int(0, glyph - 3), dr = rng.Int(0, h / 2);
                    Fill(s, {line + dr, c + dc, stroke, w}, kInk);
                } else {  // a level stroke across the glyph
                    const int stroke = rng.Int(2, 3), dr = rng.Int(0, h - 3);
                    Fill(s, {line + dr, c, stroke, glyph}, kInk);
                }
            }
            const int gap = rng.Int(2, 4);
            const bool word_end = rng.Int(0, 5) == 0;
            c += glyph + gap + (word_end ? 10 : 0);
        }
    }
}

// Three ruled tables over the text; gives where they lie.
std::vector<Box> DrawTables(Random &rng, Page &s) {
    std::vector<Box> tables;
    for (int t = 0; t < 3; ++t) {
        const int top = rng.Int(0, s.rows - 400), left = rng.Int(0, s.cols - 700);
        Fill(s, {top, left, kTableRows, kTableCols}, 240);
        for (int r = 0; r <= kTableRows; r += 30) Fill(s, {top + r, left, 2, kTableCols}, 30);
        for (int c = 0; c <= kTableCols; c += 110) Fill(s, {top, left + c, kTableRows, 2}, 30);
        tables.push_back({top, left, kTableRows, kTableCols});
    }
    return tables;
}

// Two grey photographs of noise, 400 x 300 px, over the text.
void DrawPhotos(Random &rng, Page &s) {
    for (int ph = 0; ph < 2; ++ph) {
        const int top = rng.Int(0, s.rows - 300), left = rng.Int(0, s.cols - 400);
        for (int r = top; r < top + 300; ++r)
            for (int c = left; c < left + 400; ++c)
                s.pixels[static_cast<size_t>(r) * s.cols + c] =
                    static_cast<uint8_t>(60 + (r - top) / 3 + (c - left) / 5 + static_cast<int>(rng.Next() % 40));
    }
}

// The symbols: 2.5-4 px modules, each on the clear patch of its quiet zone, symbol k in slot
// slots[k] at a random height.
void PlaceSymbols(Random &rng, const std::vector<int> &slots, Page &s) {
    for (const int slot : slots) {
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
        if (img.rows == 0 || img.rows > kLargestSymbol || img.cols > kLargestSymbol) continue;
        const int left = slot * kSlotWidth + rng.Int(0, kSlotWidth - img.cols);
        const int top = rng.Int(0, s.rows - img.rows);
        Paste(s, img, top, left);
        s.expected.push_back(data);
    }
}

// Text, tables and photographs on a blank busy page; gives where the tables lie.
std::vector<Box> DrawBusyBackground(Random &rng, Page &page) {
    DrawText(rng, page);
    std::vector<Box> tables = DrawTables(rng, page);
    DrawPhotos(rng, page);
    return tables;
}

// ---- Uneven light.

constexpr double kRampLow = 0.70, kRampHigh = 0.85;  // the ramp's far side, of the grey
constexpr double kShadowLow = 0.30, kShadowHigh = 0.60;
constexpr double kShadowRadiusLow = 150.0, kShadowRadiusHigh = 400.0;
constexpr double kShadowSoftLow = 20.0, kShadowSoftHigh = 60.0;  // width of the soft edge, px

// A soft-edged elliptical shadow.
struct Shadow {
    double centre_row = 0.0, centre_col = 0.0;
    double radius_u = 0.0, radius_v = 0.0;  // semi-axes along the turned axes u and v
    double cos_turn = 1.0, sin_turn = 0.0;
    double depth = 1.0;  // the gain deep inside
    double soft = 1.0;   // width of the edge over which the gain rises to 1

    // The light's gain at (r, c): depth inside, 1 outside, rising across the edge.
    double Gain(double r, double c) const {
        const double dr = r - centre_row, dc = c - centre_col;
        const double u = (dc * cos_turn + dr * sin_turn) / radius_u;
        const double v = (dr * cos_turn - dc * sin_turn) / radius_v;
        const double q = u * u + v * v;
        // Distance to the ellipse, to first order: (q - 1) over the length of q's gradient.
        const double gradient = 2.0 * std::hypot(u / radius_u, v / radius_v);
        const double distance = gradient > 0.0 ? (q - 1.0) / gradient : -soft;
        const double t = std::clamp(distance / soft + 0.5, 0.0, 1.0);
        return depth + (1.0 - depth) * t;
    }
};

Shadow DrawShadow(Random &rng, double centre_row, double centre_col) {
    Shadow s;
    s.centre_row = centre_row;
    s.centre_col = centre_col;
    s.radius_u = rng.Uniform(kShadowRadiusLow, kShadowRadiusHigh);
    s.radius_v = rng.Uniform(kShadowRadiusLow, kShadowRadiusHigh);
    const double turn = rng.Uniform(0.0, M_PI);
    s.cos_turn = std::cos(turn);
    s.sin_turn = std::sin(turn);
    s.depth = rng.Uniform(kShadowLow, kShadowHigh);
    s.soft = rng.Uniform(kShadowSoftLow, kShadowSoftHigh);
    return s;
}

// Darkens the page by a gentle ramp across it and two to four shadows, the first centred on one
// of the tables, the others anywhere.
void ShadeLight(Random &rng, const std::vector<Box> &tables, Page &page) {
    const double ramp_turn = rng.Uniform(0.0, 2.0 * M_PI);
    const double ramp_low = rng.Uniform(kRampLow, kRampHigh);
    const double nr = std::sin(ramp_turn), nc = std::cos(ramp_turn);
    // The ramp runs from the page's corner nearest the light to the farthest one.
    double from = 1e300, to = -1e300;
    for (const double r : {0.0, static_cast<double>(page.rows)})
        for (const double c : {0.0, static_cast<double>(page.cols)}) {
            from = std::min(from, r * nr + c * nc);
            to = std::max(to, r * nr + c * nc);
        }
    std::vector<Shadow> shadows;
    const int count = rng.Int(2, 4);
    for (int k = 0; k < count; ++k) {
        if (k == 0 && !tables.empty()) {
            const Box &t = tables[static_cast<size_t>(rng.Int(0, static_cast<int>(tables.size()) - 1))];
            const double r = t.top + rng.Uniform(0.0, t.rows), c = t.left + rng.Uniform(0.0, t.cols);
            shadows.push_back(DrawShadow(rng, r, c));
        } else {
            const double r = rng.Uniform(0.0, page.rows), c = rng.Uniform(0.0, page.cols);
            shadows.push_back(DrawShadow(rng, r, c));
        }
    }
    for (int32_t r = 0; r < page.rows; ++r)
        for (int32_t c = 0; c < page.cols; ++c) {
            const double pr = r + 0.5, pc = c + 0.5;
            double gain = 1.0 - (1.0 - ramp_low) * (pr * nr + pc * nc - from) / (to - from);
            double shade = 1.0;
            for (const Shadow &s : shadows) shade = std::min(shade, s.Gain(pr, pc));
            gain *= shade;
            uint8_t &v = page.pixels[static_cast<size_t>(r) * page.cols + c];
            v = static_cast<uint8_t>(std::lround(v * gain));
        }
}

}  // namespace

Page BlankPage(int32_t rows, int32_t cols, uint8_t grey) {
    Page page;
    page.rows = rows;
    page.cols = cols;
    page.pixels.assign(static_cast<size_t>(rows) * cols, grey);
    return page;
}

void Paste(Page &page, const RenderedImage &img, int top, int left) {
    for (int r = 0; r < img.rows && top + r < page.rows; ++r)
        for (int c = 0; c < img.cols && left + c < page.cols; ++c)
            page.pixels[static_cast<size_t>(top + r) * page.cols + left + c] = img.at(r, c);
}

Page BusyPage(Random &rng) {
    Page page = BlankPage(kBusyRows, kBusyCols, kPaper);
    DrawBusyBackground(rng, page);
    std::vector<int> slots(static_cast<size_t>(rng.Int(3, 5)));
    for (size_t k = 0; k < slots.size(); ++k) slots[k] = static_cast<int>(k);
    PlaceSymbols(rng, slots, page);
    return page;
}

Page BusyShadedPage(Random &rng) {
    Page page = BlankPage(kBusyRows, kBusyCols, kPaper);
    const std::vector<Box> tables = DrawBusyBackground(rng, page);
    // One to three symbols in slots drawn from the five.
    std::vector<int> slots(kSymbolSlots);
    for (int k = 0; k < kSymbolSlots; ++k) slots[static_cast<size_t>(k)] = k;
    for (int k = kSymbolSlots - 1; k > 0; --k)
        std::swap(slots[static_cast<size_t>(k)], slots[static_cast<size_t>(rng.Int(0, k))]);
    slots.resize(static_cast<size_t>(rng.Int(1, 3)));
    PlaceSymbols(rng, slots, page);
    ShadeLight(rng, tables, page);
    return page;
}

Page NoisePage(Random &rng) {
    Page page = BlankPage(kNoiseSide, kNoiseSide, kNoiseLight);
    for (int32_t top = 0; top < page.rows; top += kNoiseBlock)
        for (int32_t left = 0; left < page.cols; left += kNoiseBlock) {
            const uint8_t grey = rng.Coin() ? kNoiseDark : kNoiseLight;
            for (int32_t r = top; r < std::min(page.rows, top + kNoiseBlock); ++r)
                for (int32_t c = left; c < std::min(page.cols, left + kNoiseBlock); ++c)
                    page.pixels[static_cast<size_t>(r) * page.cols + c] = grey;
        }
    return page;
}

}  // namespace bench
