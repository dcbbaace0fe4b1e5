// Histogram bins of the 2 x 2 grey sums that the block thresholding counts: for a pair of
// image rows a (upper) and b (lower), sample x falls into bin
// (a[x] + a[x+1] + b[x] + b[x+1]) / 16, one of 64 bins of four grey values of the 2 x 2 mean.
//
// The scalar versions are the reference; the SSE2 versions (block_sample_bins_sse2.cpp) and
// the AVX2 versions (block_sample_bins_avx2.cpp) give identical bins and counts. A decoder
// reaches them through its kernel table (locate/kernels.h).
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/grey_view.h"

#if VARNIX_SIMD
#include <emmintrin.h>
#endif

namespace varnix {

// Bins of a block histogram.
constexpr int32_t kBins = 64;

// The lowest and highest bin seen so far; start with {255, 0}.
struct BinRange {
    uint8_t low;
    uint8_t high;
};

// A tile of samples: rows y0..y1-1 and columns x0..x1-1 of the image; sample (y, x) reads
// rows y and y + 1 and columns x and x + 1, all of which must lie inside the image.
struct SampleTile {
    GreyView image;
    int64_t y0, y1, x0, x1;
    // Columns below this one may be read beyond the tile (the image's row length); 0 when
    // nothing beyond column x1 may be read.
    int64_t readable_end = 0;
};

inline int64_t TileArea(const SampleTile &t) {
    return (t.y0 < t.y1 && t.x0 < t.x1) ? (t.y1 - t.y0) * (t.x1 - t.x0) : 0;
}

// Bytes past the area that a version may use as scratch in `bins`.
constexpr int64_t kBinScratchBytes = 32;

// Writes the bins of the tile's samples row after row to bins[0 .. area-1] and widens `range`
// by them; bins[area .. area + kBinScratchBytes - 1] may be overwritten. Returns the area (0 for
// an empty tile).
int64_t SampleBinsScalar(const SampleTile &tile, uint8_t *bins, BinRange *range);

// Eight partial histograms, summed afterwards: in an even area consecutive samples fall into
// the same bin, and rotating the counters keeps each increment from waiting on the one before
// (a store and the load of the same counter right after it take several cycles).
constexpr int kPartials = 8;
struct PartialHistograms {
    int32_t part[kPartials][kBins];
};
// Adds the n bins to the partial histograms.
void CountBins(const uint8_t *bins, int64_t n, PartialHistograms *h);
// Sets bin[0 .. kBins-1] to the sums of the partial histograms.
void SumPartials(const PartialHistograms &h, int32_t *bin);

// Sets count[0 .. kBins-1] to the number of each bin among the n bins, all of which lie in
// first..last.
void CountBinsScalar(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count);

#if VARNIX_SIMD
int64_t SampleBinsSse2(const SampleTile &tile, uint8_t *bins, BinRange *range);
// Needs a CPU with AVX2. A tile up to 32 samples wide whose rows may be read 33 pixels from x0
// goes one vector per row; other tiles take the SSE2 version.
int64_t SampleBinsAvx2(const SampleTile &tile, uint8_t *bins, BinRange *range);
// Needs a CPU with AVX2. At most 16 bins from first to last (a block of a narrow grey range:
// shading, noise, low contrast) are counted bin by bin with vector compares, several times
// quicker than sample by sample; wider ranges take the scalar version.
void CountBinsAvx2(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count);

// Lowest byte of `low` and highest of `high`, folded into `range`.
inline void FoldRange16(__m128i low, __m128i high, BinRange *range) {
    low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
    const uint8_t lo = static_cast<uint8_t>(_mm_cvtsi128_si32(low));
    const uint8_t hi = static_cast<uint8_t>(_mm_cvtsi128_si32(high));
    *range = BinRange{lo < range->low ? lo : range->low, hi > range->high ? hi : range->high};
}
#endif

}  // namespace varnix
