// The AVX2 forms of the cell classification (locate/cell_map_kernels.h), chunks of 32 pixels
// as the SSE2 forms take 16 (cell_map_sse2.cpp tells how). Every function here is compiled for
// AVX2 and reached only through the AVX2 kernel table.
#include "locate/cell_map_kernels.h"

#if VARNIX_SIMD

#include <immintrin.h>

#include <algorithm>

#include "locate/cell_map.h"

namespace varnix {

namespace {

// Light and dark masks of 32 pixels (all-ones lanes) by the rule's grey classes.
template <bool kExactGreys>
VARNIX_TARGET_AVX2 inline void GreyMasksAvx2(const CellRule &rule, const uint8_t *p, __m256i *is_light,
                                             __m256i *is_dark) {
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if (kExactGreys) {
        *is_light = _mm256_cmpeq_epi8(g, _mm256_set1_epi8(-1));
        *is_dark = _mm256_cmpeq_epi8(g, _mm256_setzero_si256());
    } else {
        *is_light = _mm256_cmpeq_epi8(_mm256_max_epu8(g, _mm256_set1_epi8(static_cast<char>(rule.greys.light_min))), g);
        *is_dark = _mm256_cmpeq_epi8(_mm256_min_epu8(g, _mm256_set1_epi8(static_cast<char>(rule.greys.dark_max))), g);
    }
}

// Writes cells first_cell..min(k + 10, last) (first_cell >= k) from the light and dark counts
// of the chunk at cell k's centre (every third lane a cell).
VARNIX_TARGET_AVX2 inline void StoreChunkCellsAvx2(const CellRule &rule, __m256i light, __m256i dark, int32_t k,
                                                   int32_t first_cell, int32_t last, uint8_t *cells) {
    constexpr int32_t kLanes = 32;
    constexpr int32_t kCells = (kLanes + 2) / 3;
    const ClassComparisons &cmp = rule.comparisons;
    if (cmp.exact && first_cell == k && k + 13 <= last) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i light_below = _mm256_set1_epi8(static_cast<char>(cmp.light_from - 1));
        const __m256i dark_below = _mm256_set1_epi8(static_cast<char>(cmp.dark_from - 1));
        const __m256i sum_below = _mm256_set1_epi8(static_cast<char>(cmp.mixed_sum_from - 1));
        const __m256i few_above = _mm256_set1_epi8(static_cast<char>(cmp.few_up_to + 1));
        const __m256i light_bit = _mm256_set1_epi8(static_cast<char>(kCellLight));
        const __m256i dark_bit = _mm256_set1_epi8(static_cast<char>(kCellDark));
        const __m256i mixed_bit = _mm256_set1_epi8(static_cast<char>(kCellMixed));
        const __m256i base = _mm256_set1_epi8(static_cast<char>(kCellBase));
        const __m256i every_third = _mm256_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                                     2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        // The class bytes in the lanes, every third packed to the front of each 16-byte half
        // (cells k..k+5 and k+6..k+10) and stored with eight-byte writes; the bytes written
        // past cell k+10 belong to later cells of the row, rewritten next.
        const __m256i bits = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(light, light_below), light_bit),
                            _mm256_and_si256(_mm256_cmpgt_epi8(dark, dark_below), dark_bit)),
            _mm256_and_si256(
                _mm256_or_si256(
                    _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi8(light, zero), _mm256_cmpgt_epi8(dark, zero)),
                                     _mm256_cmpgt_epi8(_mm256_add_epi8(light, dark), sum_below)),
                    _mm256_and_si256(_mm256_cmpgt_epi8(few_above, light), _mm256_cmpgt_epi8(few_above, dark))),
                mixed_bit));
        const __m256i packed = _mm256_shuffle_epi8(_mm256_or_si256(bits, base), every_third);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cells + k), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cells + k + 6), _mm256_extracti128_si256(packed, 1));
        return;
    }
    alignas(32) uint8_t counts[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i *>(counts), _mm256_or_si256(light, _mm256_slli_epi16(dark, 4)));
    const int32_t end = std::min(k + kCells - 1, last);
    for (int32_t c = first_cell; c <= end; ++c) cells[c] = rule.cell_class[counts[3 * (c - k)]];
}

// Whether a chunk of 32 pixels from cell k's centre keeps its reads inside the row.
constexpr bool Avx2ChunkFits(int32_t k, int32_t last_x) { return 3 * k + 32 - 1 + kRingReach <= last_x; }
constexpr int32_t kAvx2ChunkCells = (32 + 2) / 3;

template <int32_t kRingSize, int32_t kCentreWeight, bool kExactGreys>
struct RowFormAvx2 {
    VARNIX_TARGET_AVX2 static int32_t Row(const CellRule &rule, RowSamples s, int32_t first, int32_t last,
                                          int32_t last_x, uint8_t *cells) {
        int32_t k = first;
        for (; k <= last && Avx2ChunkFits(k, last_x); k += kAvx2ChunkCells) {
            const int32_t x = 3 * k;
            __m256i light = _mm256_setzero_si256();
            __m256i dark = _mm256_setzero_si256();
            for (int32_t i = -1; i < kRingSize; ++i) {
                __m256i is_light, is_dark;
                GreyMasksAvx2<kExactGreys>(rule, (i < 0 ? s.centre : s.ring[i]) + x, &is_light, &is_dark);
                for (int32_t t = 0; t < (i < 0 ? kCentreWeight : 1); ++t) {
                    light = _mm256_sub_epi8(light, is_light);
                    dark = _mm256_sub_epi8(dark, is_dark);
                }
            }
            StoreChunkCellsAvx2(rule, light, dark, k, k, last, cells);
        }
        return k;
    }
};

// The normal ring down whole columns of chunks: its samples three rows above and below the
// centre are the centre samples of the cell rows above and below, so each centre row's masks
// are found once and serve three cell rows. Rows j0..j1 of the window (rows 3 * j0 - 3 to
// 3 * j1 + 3 inside the image), cells first..last; returns the first cell left, the same for
// every row.
template <bool kExactGreys>
VARNIX_TARGET_AVX2 int32_t ClassifyNormalRingColumnsAvx2(const CellWindow &w) {
    constexpr int32_t kCentreWeight = 3;
    const CellRule &rule = *w.rule;
    const GreyView image = w.image;
    const int32_t j0 = w.j0, j1 = w.j1, first = w.k0, last = w.k1, last_x = w.last_x;
    // Cells first_cell.. of the chunk at cell k's centre, on every row.
    const auto chunk_down_rows = [&](int32_t k, int32_t first_cell) VARNIX_TARGET_AVX2 {
        const int32_t x = 3 * k;
        __m256i above_light, above_dark, centre_light, centre_dark;
        GreyMasksAvx2<kExactGreys>(rule, image.Row(3 * j0 - 3) + x, &above_light, &above_dark);
        GreyMasksAvx2<kExactGreys>(rule, image.Row(3 * j0) + x, &centre_light, &centre_dark);
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t y = 3 * j;
            __m256i below_light, below_dark;
            GreyMasksAvx2<kExactGreys>(rule, image.Row(y + 3) + x, &below_light, &below_dark);
            __m256i light = _mm256_sub_epi8(_mm256_setzero_si256(), above_light);
            __m256i dark = _mm256_sub_epi8(_mm256_setzero_si256(), above_dark);
            light = _mm256_sub_epi8(light, below_light);
            dark = _mm256_sub_epi8(dark, below_dark);
            for (int32_t t = 0; t < kCentreWeight; ++t) {
                light = _mm256_sub_epi8(light, centre_light);
                dark = _mm256_sub_epi8(dark, centre_dark);
            }
            // The rest of the ring: the centre row three columns either side and the diagonals.
            for (int32_t i = 0; i < 8; ++i) {
                if (kNormalRing[i].dc == 0) continue;
                __m256i is_light, is_dark;
                GreyMasksAvx2<kExactGreys>(rule, image.Row(y + kNormalRing[i].dr) + x + kNormalRing[i].dc, &is_light,
                                           &is_dark);
                light = _mm256_sub_epi8(light, is_light);
                dark = _mm256_sub_epi8(dark, is_dark);
            }
            StoreChunkCellsAvx2(rule, light, dark, k, first_cell, last, w.cell_rows[j]);
            above_light = centre_light;
            above_dark = centre_dark;
            centre_light = below_light;
            centre_dark = below_dark;
        }
    };
    int32_t k = first;
    for (; k <= last && Avx2ChunkFits(k, last_x); k += kAvx2ChunkCells) chunk_down_rows(k, k);
    // One more chunk moved back so that its reads end at the row's last column, for the cells
    // not yet classified.
    const int32_t back_x = last_x - (32 - 1) - kRingReach;
    const int32_t back = back_x >= 0 ? back_x / 3 : -1;
    if (k <= last && back >= 1 && back < k && back + kAvx2ChunkCells - 1 >= k) {
        chunk_down_rows(back, k);
        k = std::min(back + kAvx2ChunkCells - 1, last) + 1;
    }
    return k;
}

}  // namespace

VARNIX_TARGET_AVX2 int32_t ClassifyCellColumnsAvx2(const CellWindow &w) {
    if (w.rule->ring != kNormalRing || w.rule->centre_weight != 3 || w.j0 > w.j1) return w.k0;
    return ExactGreys(*w.rule) ? ClassifyNormalRingColumnsAvx2<true>(w) : ClassifyNormalRingColumnsAvx2<false>(w);
}

VARNIX_TARGET_AVX2 void ClassifyCellRowAvx2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last,
                                            int32_t last_x, uint8_t *cells) {
    const int32_t k = ClassifyRowInRuleForm<RowFormAvx2>(rule, s, first, last, last_x, cells);
    ClassifyCellRowSse2(rule, s, k, last, last_x, cells);
}

}  // namespace varnix

#endif  // VARNIX_SIMD
