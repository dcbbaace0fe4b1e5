// The SSE2 row form of the cell classification (locate/cell_map_kernels.h).
#include "locate/cell_map_kernels.h"

#if VARNIX_SIMD

#include <emmintrin.h>

#include <algorithm>

namespace varnix {

namespace {

// The vector forms (these and the AVX2 ones) count every pixel of a run of columns at once
// (light and dark counts as byte lanes) and keep the counts of every third pixel, the cells'
// centres: a chunk of kLanes pixels from cell k's centre holds (kLanes + 2) / 3 cells. A chunk
// is taken only when its reads (up to kRingReach columns past it) lie inside the image row,
// `last_x` being the row's last column. They return the first cell left for the next form. The
// ring size, the centre's weight and whether the grey classes are the exact 0 and 255 are
// compile-time arguments, so that the sample loops unroll.

// Cells first_cell..last_cell from the chunk at cell k's centre (k <= first_cell,
// last_cell <= k + kCells - 1).
template <int32_t kRingSize, int32_t kCentreWeight, bool kExactGreys>
void ClassifyChunkSse2(const CellRule &rule, RowSamples s, int32_t k, int32_t first_cell, int32_t last_cell,
                       uint8_t *cells) {
    const __m128i light_min = _mm_set1_epi8(static_cast<char>(rule.greys.light_min));
    const __m128i dark_max = _mm_set1_epi8(static_cast<char>(rule.greys.dark_max));
    const int32_t x = 3 * k;
    __m128i light = _mm_setzero_si128();
    __m128i dark = _mm_setzero_si128();
    // A lane that is light adds 1 (subtracting the all-ones mask); dark likewise. Sample -1 is
    // the centre, counted kCentreWeight times.
    for (int32_t i = -1; i < kRingSize; ++i) {
        const uint8_t *p = (i < 0 ? s.centre : s.ring[i]) + x;
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i is_light = kExactGreys ? _mm_cmpeq_epi8(g, _mm_set1_epi8(-1))
                                             : _mm_cmpeq_epi8(_mm_max_epu8(g, light_min), g);
        const __m128i is_dark = kExactGreys ? _mm_cmpeq_epi8(g, _mm_setzero_si128())
                                            : _mm_cmpeq_epi8(_mm_min_epu8(g, dark_max), g);
        for (int32_t t = 0; t < (i < 0 ? kCentreWeight : 1); ++t) {
            light = _mm_sub_epi8(light, is_light);
            dark = _mm_sub_epi8(dark, is_dark);
        }
    }
    alignas(16) uint8_t counts[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(counts), _mm_or_si128(light, _mm_slli_epi16(dark, 4)));
    for (int32_t c = first_cell; c <= last_cell; ++c) cells[c] = rule.cell_class[counts[3 * (c - k)]];
}

// The SSE2 form also takes the row's end: one more chunk moved back so that its reads end at
// the row's last column, of which it keeps the cells not yet classified.
template <int32_t kRingSize, int32_t kCentreWeight, bool kExactGreys>
struct RowFormSse2 {
    static int32_t Row(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                       uint8_t *cells) {
        constexpr int32_t kLanes = 16;
        constexpr int32_t kCells = (kLanes + 2) / 3;
        int32_t k = first;
        for (; k <= last && 3 * k + kLanes - 1 + kRingReach <= last_x; k += kCells) {
            ClassifyChunkSse2<kRingSize, kCentreWeight, kExactGreys>(rule, s, k, k, std::min(k + kCells - 1, last),
                                                                     cells);
        }
        const int32_t back_x = last_x - (kLanes - 1) - kRingReach;
        const int32_t back = back_x >= 0 ? back_x / 3 : -1;
        if (k <= last && back >= 1 && back < k && back + kCells - 1 >= k) {
            const int32_t end = std::min(back + kCells - 1, last);
            ClassifyChunkSse2<kRingSize, kCentreWeight, kExactGreys>(rule, s, back, k, end, cells);
            k = end + 1;
        }
        return k;
    }
};

}  // namespace

int32_t ClassifyRowSse2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                        uint8_t *cells) {
    return ClassifyRowInRuleForm<RowFormSse2>(rule, s, first, last, last_x, cells);
}

void ClassifyCellRowSse2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                         uint8_t *cells) {
    ClassifyRowScalar(rule, s, ClassifyRowSse2(rule, s, first, last, last_x, cells), last, last_x, cells);
}

}  // namespace varnix

#endif  // VARNIX_SIMD
