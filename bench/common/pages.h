// Whole pages for the benchmarks, deterministic for the random numbers they draw: a busy page of
// text, tables and photographs with a few small symbols, the same under uneven light, and a page
// of noise blocks with no symbol at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/random_symbols.h"
#include "support/renderer.h"

namespace bench {

// The salts of the page categories of read_rate (CategorySeed), so that bench_decode can time
// the first page of a category as read_rate renders it for the same seed.
constexpr uint32_t kNoiseSalt = 303, kBusyShadedSalt = 404;

struct Page {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> pixels;        // rows * cols, contiguous
    std::vector<std::string> expected;  // the data of every symbol on the page
};

// A page of `rows` x `cols` pixels of one grey.
Page BlankPage(int32_t rows, int32_t cols, uint8_t grey);

// Copies `img` onto the page at (top, left), clipped to the page.
void Paste(Page &page, const varnix::test::RenderedImage &img, int top, int left);

// A busy 3000 x 2000 page: lines of glyph-like strokes, ruled tables, grey photographs of noise,
// and three to five small symbols of 2.5-4 px modules, each on the clear patch of its quiet zone.
Page BusyPage(Random &rng);

// A busy page like BusyPage's with one to three small symbols, under uneven light: a gentle ramp
// across the page (to 70-85 % of the grey at its far side) and two to four soft-edged shadows of
// 300-800 px that darken it to 30-60 % of its grey; the first shadow falls on a ruled table, the
// others anywhere on the page (mostly over text).
Page BusyShadedPage(Random &rng);

// A 3000 x 3000 page of 3 x 3-pixel blocks, each grey 40 or 210 at random: shapes of every kind,
// none of them a symbol.
Page NoisePage(Random &rng);

}  // namespace bench
