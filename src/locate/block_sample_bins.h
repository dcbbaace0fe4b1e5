// Histogram bins of the 2 x 2 grey sums that the block thresholding counts: for a pair of
// image rows a (upper) and b (lower), sample x falls into bin
// (a[x] + a[x+1] + b[x] + b[x+1]) / 16, one of 64 bins of four grey values of the 2 x 2 mean.
//
// The scalar version is the reference; the SSE2 and AVX2 versions give identical bins (chosen
// at run time, core/cpu_features.h).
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
    // Columns below this one may be read beyond the tile (the image's row length); 0 when
    // nothing beyond column x1 may be read.
    int64_t readable_end = 0;
};

// Bytes past the area that a version may use as scratch in `bins`.
constexpr int64_t kBinScratchBytes = 32;

// Writes the bins of the tile's samples row after row to bins[0 .. area-1] and widens `range`
// by them; bins[area .. area + kBinScratchBytes - 1] may be overwritten. Returns the area (0 for
// an empty tile).
int64_t SampleBinsScalar(const SampleTile &tile, uint8_t *bins, BinRange *range);
#if VARNIX_SIMD
int64_t SampleBinsSse2(const SampleTile &tile, uint8_t *bins, BinRange *range);
// Needs a CPU with AVX2. A tile up to 32 samples wide whose rows may be read 33 pixels from x0
// goes one vector per row; other tiles take the SSE2 version.
int64_t SampleBinsAvx2(const SampleTile &tile, uint8_t *bins, BinRange *range);
#endif

// The widest version that this build and CPU run.
int64_t SampleBins(const SampleTile &tile, uint8_t *bins, BinRange *range);

#if VARNIX_SIMD
// Needs a CPU with AVX2. Counts the n bins, all of which lie in first..last (at most 16 bins),
// into count[first..last], bin by bin with vector compares: for a block of a narrow grey range
// (shading, noise, low contrast) this is several times quicker than counting sample by sample.
void CountNarrowBinsAvx2(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count);
#endif

}  // namespace varnix
