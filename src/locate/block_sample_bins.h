// Histogram bins of the 2 x 2 grey sums that the block thresholding counts: for a pair of
// image rows a (upper) and b (lower), sample x falls into bin
// (a[x] + a[x+1] + b[x] + b[x+1]) / 16, one of 64 bins of four grey values of the 2 x 2 mean.
//
// The scalar version is the reference; the SSE2 version gives identical bins and runs on every
// x86-64 CPU (core/cpu_features.h). (An AVX2 version, two sample rows per vector, was slower on
// 25-pixel blocks: the switches between the 256-bit and the surrounding code cost more than the
// wider vectors saved.)
#pragma once

#include <cstdint>

#include "core/cpu_features.h"

namespace varnix {

// The lowest and highest bin seen so far; start with {255, 0}.
struct BinRange {
    uint8_t low;
    uint8_t high;
};

// A tile of samples: rows y0..y1-1 and columns x0..x1-1 of the image `rows`; sample (y, x)
// reads rows y and y + 1 and columns x and x + 1, all of which must lie inside the image.
struct SampleTile {
    uint8_t *const *rows;
    int64_t y0, y1, x0, x1;
};

// Writes the bins of the tile's samples row after row to bins[0 .. area-1] and widens `range`
// by them. Returns the area (0 for an empty tile).
int64_t SampleBinsScalar(const SampleTile &tile, uint8_t *bins, BinRange *range);
#if VARNIX_SIMD
int64_t SampleBinsSse2(const SampleTile &tile, uint8_t *bins, BinRange *range);
#endif

// The widest version that this build and CPU run.
int64_t SampleBins(const SampleTile &tile, uint8_t *bins, BinRange *range);

}  // namespace varnix
