// The SSE2 version of the block sample bins (locate/block_sample_bins.h).
#include "locate/block_sample_bins.h"

#if VARNIX_SIMD

namespace varnix {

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
    // The tile's rows, stepped by the stride held in a local (the stores of the bins could
    // otherwise alias the tile's fields).
    const int64_t stride = t.image.stride;
    for (int64_t x = 0;; x += 16) {
        if (x > width - 16) x = width - 16;
        __m128i upper_low, upper_high;
        const uint8_t *row = t.image.Row(t.y0) + t.x0 + x;
        PairSums16(row, &upper_low, &upper_high);
        uint8_t *out = bins + x;
        for (int64_t y = t.y0; y < t.y1; ++y, out += width) {
            __m128i lower_low, lower_high;
            row += stride;
            PairSums16(row, &lower_low, &lower_high);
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

}  // namespace varnix

#endif  // VARNIX_SIMD
