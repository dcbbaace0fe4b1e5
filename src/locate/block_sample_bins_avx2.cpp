// The AVX2 versions of the block sample bins and their counts (locate/block_sample_bins.h).
// Every function here is compiled for AVX2 and reached only through the AVX2 kernel table.
#include "locate/block_sample_bins.h"

#if VARNIX_SIMD

#include <immintrin.h>

#include <algorithm>

namespace varnix {

namespace {

// Sixteen greys from q in 16-bit lanes.
VARNIX_TARGET_AVX2 inline __m256i Widen16(const uint8_t *q) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)));
}

// Pair sums p[i] + p[i + 1] of 32 samples (reads p[0..32]) in two vectors of sixteen 16-bit lanes.
VARNIX_TARGET_AVX2 inline void PairSums32(const uint8_t *p, __m256i *low, __m256i *high) {
    *low = _mm256_add_epi16(Widen16(p), Widen16(p + 1));
    *high = _mm256_add_epi16(Widen16(p + 16), Widen16(p + 17));
}

// Counts the n bins, all of which lie in first..last, into count[first..last], bin by bin:
// byte counters (each compare gives 0xFF per match, subtracted), summed into 64-bit lanes at
// least every 255 vectors.
VARNIX_TARGET_AVX2 void CountNarrowBins(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count) {
    const int64_t whole = n & ~int64_t{31};
    for (int32_t b = first; b <= last; ++b) {
        const __m256i reference = _mm256_set1_epi8(static_cast<char>(b));
        int64_t total = 0;
        for (int64_t i = 0; i < whole;) {
            __m256i counters = _mm256_setzero_si256();
            const int64_t stop = std::min(whole, i + 255 * 32);
            for (; i < stop; i += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bins + i));
                counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(v, reference));
            }
            const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
            const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            total += _mm_cvtsi128_si64(pair) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair));
        }
        count[b] += static_cast<int32_t>(total);
    }
    for (int64_t i = whole; i < n; ++i) count[bins[i]] += 1;
}

}  // namespace

// One vector of 32 samples per row, walked from the top so that each row's pair sums serve two
// sample rows. Lanes beyond the tile's width hold bins of pixels beside it: they are kept out
// of the range and land in the scratch after the row, which the next row overwrites.
VARNIX_TARGET_AVX2 int64_t SampleBinsAvx2(const SampleTile &t, uint8_t *bins, BinRange *range) {
    const int64_t width = t.x1 - t.x0;
    if (width > 32 || t.x0 + 33 > t.readable_end) return SampleBinsSse2(t, bins, range);
    const int64_t area = TileArea(t);
    if (area == 0) return 0;
    alignas(32) uint8_t lane_index[32];
    for (int i = 0; i < 32; ++i) lane_index[i] = static_cast<uint8_t>(i);
    // All ones in the lanes beyond the width.
    const __m256i outside = _mm256_cmpgt_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(lane_index)),
                                              _mm256_set1_epi8(static_cast<char>(width - 1)));
    __m256i low = _mm256_set1_epi8(static_cast<char>(0xFF));
    __m256i high = _mm256_setzero_si256();
    __m256i upper_low, upper_high;
    // The tile's rows, stepped by the stride held in a local (the stores of the bins could
    // otherwise alias the tile's fields).
    const int64_t stride = t.image.stride;
    const uint8_t *row = t.image.Row(t.y0) + t.x0;
    PairSums32(row, &upper_low, &upper_high);
    for (int64_t y = t.y0; y < t.y1; ++y, bins += width) {
        __m256i lower_low, lower_high;
        row += stride;
        PairSums32(row, &lower_low, &lower_high);
        const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(upper_low, lower_low), 4),
                                                   _mm256_srli_epi16(_mm256_add_epi16(upper_high, lower_high), 4));
        // The pack interleaves the 128-bit halves of its inputs; the permute puts them in order.
        const __m256i v = _mm256_permute4x64_epi64(packed, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bins), v);
        low = _mm256_min_epu8(low, _mm256_or_si256(v, outside));
        high = _mm256_max_epu8(high, _mm256_andnot_si256(outside, v));
        upper_low = lower_low;
        upper_high = lower_high;
    }
    FoldRange16(_mm_min_epu8(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1)),
                _mm_max_epu8(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)), range);
    return area;
}

VARNIX_TARGET_AVX2 void CountBinsAvx2(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count) {
    if (last - first >= 16) {
        CountBinsScalar(bins, n, first, last, count);
        return;
    }
    std::fill(count, count + kBins, 0);
    CountNarrowBins(bins, n, first, last, count);
}

}  // namespace varnix

#endif  // VARNIX_SIMD
