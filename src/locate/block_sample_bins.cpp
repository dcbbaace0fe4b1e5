#include "locate/block_sample_bins.h"

#include <algorithm>

#if VARNIX_SIMD
#include <immintrin.h>
#endif

namespace varnix {

namespace {

int64_t TileArea(const SampleTile &t) { return (t.y0 < t.y1 && t.x0 < t.x1) ? (t.y1 - t.y0) * (t.x1 - t.x0) : 0; }

}  // namespace

int64_t SampleBinsScalar(const SampleTile &t, uint8_t *bins, BinRange *range) {
    const int64_t area = TileArea(t);
    if (area == 0) return 0;
    uint8_t low = range->low, high = range->high;
    for (int64_t y = t.y0; y < t.y1; ++y) {
        const uint8_t *a = t.rows[y];
        const uint8_t *b = t.rows[y + 1];
        for (int64_t x = t.x0; x < t.x1; ++x) {
            const uint8_t bin = static_cast<uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1]) / 16);
            *bins++ = bin;
            low = std::min(low, bin);
            high = std::max(high, bin);
        }
    }
    *range = BinRange{low, high};
    return area;
}

#if VARNIX_SIMD

namespace {

// Sums of the horizontal pixel pairs p[i] + p[i + 1] for i = 0..15 (reads p[0..16]), as 16-bit
// lanes: i = 0..7 in `low`, 8..15 in `high`.
inline void PairSums16(const uint8_t *p, __m128i *low, __m128i *high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
    *low = _mm_add_epi16(_mm_unpacklo_epi8(p0, zero), _mm_unpacklo_epi8(p1, zero));
    *high = _mm_add_epi16(_mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(p1, zero));
}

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
    *range = BinRange{std::min(range->low, lo), std::max(range->high, hi)};
}

}  // namespace

// The tile in columns of 16 samples, each walked from the top so that every row's pair sums
// serve two sample rows; the last column of vectors ends at the row's last sample and overlaps
// the one before, writing the same bins again. Tiles narrower than a vector take the scalar
// version.
int64_t SampleBinsSse2(const SampleTile &t, uint8_t *bins, BinRange *range) {
    const int64_t width = t.x1 - t.x0;
    if (width < 16) return SampleBinsScalar(t, bins, range);
    const int64_t area = TileArea(t);
    if (area == 0) return 0;
    __m128i low = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i high = _mm_setzero_si128();
    for (int64_t x = 0;; x += 16) {
        if (x > width - 16) x = width - 16;
        __m128i upper_low, upper_high;
        PairSums16(t.rows[t.y0] + t.x0 + x, &upper_low, &upper_high);
        uint8_t *out = bins + x;
        for (int64_t y = t.y0; y < t.y1; ++y, out += width) {
            __m128i lower_low, lower_high;
            PairSums16(t.rows[y + 1] + t.x0 + x, &lower_low, &lower_high);
            // Sums are at most 1020, so the bins (at most 63) pack without saturating.
            const __m128i v = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(upper_low, lower_low), 4),
                                               _mm_srli_epi16(_mm_add_epi16(upper_high, lower_high), 4));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
            low = _mm_min_epu8(low, v);
            high = _mm_max_epu8(high, v);
            upper_low = lower_low;
            upper_high = lower_high;
        }
        if (x == width - 16) break;
    }
    FoldRange16(low, high, range);
    return area;
}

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
    PairSums32(t.rows[t.y0] + t.x0, &upper_low, &upper_high);
    for (int64_t y = t.y0; y < t.y1; ++y, bins += width) {
        __m256i lower_low, lower_high;
        PairSums32(t.rows[y + 1] + t.x0, &lower_low, &lower_high);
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

VARNIX_TARGET_AVX2 void CountNarrowBinsAvx2(const uint8_t *bins, int64_t n, int32_t first, int32_t last,
                                             int32_t *count) {
    const int64_t whole = n & ~int64_t{31};
    for (int32_t b = first; b <= last; ++b) {
        const __m256i reference = _mm256_set1_epi8(static_cast<char>(b));
        int64_t total = 0;
        for (int64_t i = 0; i < whole;) {
            // Byte counters (each compare gives 0xFF per match, subtracted), summed into 64-bit
            // lanes at least every 255 vectors.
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

#endif  // VARNIX_SIMD

int64_t SampleBins(const SampleTile &tile, uint8_t *bins, BinRange *range) {
#if VARNIX_SIMD
    if (SimdLevelInUse() >= SimdLevel::kAvx2) return SampleBinsAvx2(tile, bins, range);
    return SampleBinsSse2(tile, bins, range);
#else
    return SampleBinsScalar(tile, bins, range);
#endif
}

}  // namespace varnix
