#include "locate/cell_map.h"

#include <algorithm>

#include "core/numeric.h"

#if VARNIX_SIMD
#include <immintrin.h>
#endif

namespace varnix {

namespace {

struct RingOffset {
    int8_t dr;
    int8_t dc;
};

// Samples around a cell's centre pixel (3j, 3k).
constexpr RingOffset kNormalRing[8] = {{2, -2}, {2, 2}, {-2, -2}, {-2, 2}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}};
constexpr RingOffset kSmallRing[8] = {{2, 1}, {2, -1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {1, -2}, {-1, -2}};
constexpr RingOffset kSmallRingSecond[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Farthest a ring sample lies from its cell's centre pixel, in rows or columns.
constexpr int32_t kRingReach = 3;

// What a grey counts as: light from `light_min` up, dark up to `dark_max`. The contrast-mapped
// image of a normal pass is light only at exactly 255 and dark only at exactly 0; the
// background-normalised image of the second pass is light above 207 and dark below 48.
struct GreyClasses {
    uint8_t light_min;
    uint8_t dark_max;
};
constexpr GreyClasses kContrastMappedGreys{255, 0};
constexpr GreyClasses kNormalisedGreys{208, 47};

// One classification of the window: its ring, the centre's weight, the grey classes and the
// class byte of every pair of counts.
// Most light or dark samples a cell can hold: the centre's weight and the ring (4 + 8).
constexpr int32_t kMaxCount = 12;

// The class rules written as comparisons that vector lanes can evaluate: light from
// `light_from` light samples, dark from `dark_from` dark ones, mixed when the cell holds both
// colours with at least `mixed_sum_from` samples together, or at most `few_up_to` of each.
// Taken from a rule's class table and used only when it gives every entry of it.
struct ClassComparisons {
    bool exact = false;
    int32_t light_from = 0;
    int32_t dark_from = 0;
    int32_t mixed_sum_from = 0;
    int32_t few_up_to = -1;
};

struct CellRule {
    const RingOffset *ring;
    int32_t ring_size;
    int32_t centre_weight;
    GreyClasses greys;
    // Both counts of a cell in one byte, light in the low four bits and dark in the high four
    // (each stays at most 12, so neither overflows into the other).
    uint8_t cell_class[256] = {};
    ClassComparisons comparisons;
};

constexpr uint8_t ClassByComparisons(const ClassComparisons &c, int32_t light, int32_t dark) {
    uint8_t cell = kCellBase;
    if (light >= c.light_from) cell |= kCellLight;
    if (dark >= c.dark_from) cell |= kCellDark;
    if ((light >= 1 && dark >= 1 && light + dark >= c.mixed_sum_from) || (light <= c.few_up_to && dark <= c.few_up_to)) {
        cell |= kCellMixed;
    }
    return cell;
}

// The comparisons of a class table: each threshold is the smallest count that sets its bit.
constexpr ClassComparisons FindClassComparisons(const uint8_t cell_class[256]) {
    const auto cls = [&](int32_t light, int32_t dark) { return cell_class[light | (dark << 4)]; };
    ClassComparisons c;
    c.light_from = kMaxCount + 1;
    c.dark_from = kMaxCount + 1;
    c.mixed_sum_from = 2 * kMaxCount + 1;
    for (int32_t v = kMaxCount; v >= 0; --v) {
        if (cls(v, 0) & kCellLight) c.light_from = v;
        if (cls(0, v) & kCellDark) c.dark_from = v;
    }
    while (c.few_up_to + 1 <= kMaxCount && (cls(c.few_up_to + 1, 0) & kCellMixed)) ++c.few_up_to;
    for (int32_t light = 1; light <= kMaxCount; ++light) {
        for (int32_t dark = 1; dark <= kMaxCount; ++dark) {
            if ((cls(light, dark) & kCellMixed) && !(light <= c.few_up_to && dark <= c.few_up_to)) {
                c.mixed_sum_from = std::min(c.mixed_sum_from, light + dark);
            }
        }
    }
    c.exact = true;
    for (int32_t light = 0; light <= kMaxCount; ++light) {
        for (int32_t dark = 0; dark <= kMaxCount; ++dark) {
            if (ClassByComparisons(c, light, dark) != cls(light, dark)) c.exact = false;
        }
    }
    return c;
}

template <typename Classify>
constexpr CellRule MakeCellRule(const RingOffset *ring, int32_t ring_size, int32_t centre_weight,
                                GreyClasses greys, Classify classify) {
    CellRule rule{ring, ring_size, centre_weight, greys, {}, {}};
    for (int32_t counts = 0; counts < 256; ++counts) rule.cell_class[counts] = classify(counts & 15, counts >> 4);
    rule.comparisons = FindClassComparisons(rule.cell_class);
    return rule;
}

// The four classifications, built at compile time: first pass (contrast-mapped greys) and
// second pass (normalised greys), each with the normal and the small-module ring.
constexpr CellRule kFirstPassNormalRule = MakeCellRule(
    kNormalRing, 8, 3, kContrastMappedGreys, [](int32_t l, int32_t d) { return CellClassFirstPass(l, d, false); });
constexpr CellRule kFirstPassSmallRule = MakeCellRule(
    kSmallRing, 8, 4, kContrastMappedGreys, [](int32_t l, int32_t d) { return CellClassFirstPass(l, d, true); });
constexpr CellRule kSecondPassNormalRule = MakeCellRule(
    kNormalRing, 8, 3, kNormalisedGreys, [](int32_t l, int32_t d) { return CellClassSecondPass(l, d, false); });
constexpr CellRule kSecondPassSmallRule = MakeCellRule(
    kSmallRingSecond, 4, 4, kNormalisedGreys, [](int32_t l, int32_t d) { return CellClassSecondPass(l, d, true); });

// Cell rows (or columns) of the window whose samples, up to 3 pixels from the centre pixel,
// all lie inside the image and whose cells lie inside the map storage.
void WindowSpan(int32_t first, int32_t last, int32_t image_length, int32_t cap, int32_t *lo, int32_t *hi) {
    *lo = std::max(first, 1);
    // 3j + 3 <= image_length - 1
    const int32_t image_last = image_length >= 4 ? (image_length - 4) / 3 : -1;
    *hi = std::min(std::min(last, image_last), cap - 1);
}

// The samples of one cell row: its centre pixel row and, per ring sample, the pixel row moved
// by the sample's column offset, so that sample i of the cell at column x is ring[i][x].
struct RowSamples {
    const uint8_t *centre;
    const uint8_t *ring[8];
};

// Cells first..last of one row, one sample at a time: the reference form.
void ClassifyRowScalar(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, uint8_t *cells) {
    const auto code = [&rule](uint8_t grey) {
        return static_cast<int32_t>(grey >= rule.greys.light_min) |
               (static_cast<int32_t>(grey <= rule.greys.dark_max) << 4);
    };
    for (int32_t k = first; k <= last; ++k) {
        const int32_t x = 3 * k;
        int32_t counts = rule.centre_weight * code(s.centre[x]);
        for (int32_t i = 0; i < rule.ring_size; ++i) counts += code(s.ring[i][x]);
        cells[k] = rule.cell_class[counts];
    }
}

#if VARNIX_SIMD

// The vector forms count every pixel of a run of columns at once (light and dark counts as
// byte lanes) and keep the counts of every third pixel, the cells' centres: a chunk of kLanes
// pixels from cell k's centre holds (kLanes + 2) / 3 cells. A chunk is taken only when its
// reads (up to kRingReach columns past it) lie inside the image row, `last_x` being the row's
// last column. They return the first cell left for the scalar form. The ring size, the
// centre's weight and whether the grey classes are the exact 0 and 255 are compile-time
// arguments, so that the sample loops unroll.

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
int32_t ClassifyRowSse2(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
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
VARNIX_TARGET_AVX2 int32_t ClassifyRowAvx2(const CellRule &rule, RowSamples s, int32_t first, int32_t last,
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

// The normal ring down whole columns of chunks: its samples three rows above and below the
// centre are the centre samples of the cell rows above and below, so each centre row's masks
// are found once and serve three cell rows. Rows j0..j1 (rows 3 * j0 - 3 to 3 * j1 + 3 inside
// the image), cells first..last; returns the first cell left, the same for every row.
template <bool kExactGreys>
VARNIX_TARGET_AVX2 int32_t ClassifyNormalRingColumnsAvx2(const CellRule &rule, uint8_t *const *rows, int32_t j0,
                                                         int32_t j1, int32_t first, int32_t last, int32_t last_x,
                                                         uint8_t *const *cell_rows) {
    constexpr int32_t kCentreWeight = 3;
    // Cells first_cell.. of the chunk at cell k's centre, on every row.
    const auto chunk_down_rows = [&](int32_t k, int32_t first_cell) VARNIX_TARGET_AVX2 {
        const int32_t x = 3 * k;
        __m256i above_light, above_dark, centre_light, centre_dark;
        GreyMasksAvx2<kExactGreys>(rule, rows[3 * j0 - 3] + x, &above_light, &above_dark);
        GreyMasksAvx2<kExactGreys>(rule, rows[3 * j0] + x, &centre_light, &centre_dark);
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t y = 3 * j;
            __m256i below_light, below_dark;
            GreyMasksAvx2<kExactGreys>(rule, rows[y + 3] + x, &below_light, &below_dark);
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
                GreyMasksAvx2<kExactGreys>(rule, rows[y + kNormalRing[i].dr] + x + kNormalRing[i].dc, &is_light,
                                           &is_dark);
                light = _mm256_sub_epi8(light, is_light);
                dark = _mm256_sub_epi8(dark, is_dark);
            }
            StoreChunkCellsAvx2(rule, light, dark, k, first_cell, last, cell_rows[j]);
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

// The vector form of `level` for the rule's ring, weight and grey classes; the first cell left.
int32_t ClassifyRowVector(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                          uint8_t *cells, SimdLevel level) {
    const bool exact = rule.greys.light_min == 255 && rule.greys.dark_max == 0;
    int32_t k = first;
    const auto run = [&](auto avx2, auto sse2) {
        if (level >= SimdLevel::kAvx2) k = avx2(rule, s, k, last, last_x, cells);
        if (level >= SimdLevel::kSse2) k = sse2(rule, s, k, last, last_x, cells);
    };
    if (rule.ring_size == 8 && rule.centre_weight == 3 && exact) {
        run(ClassifyRowAvx2<8, 3, true>, ClassifyRowSse2<8, 3, true>);
    } else if (rule.ring_size == 8 && rule.centre_weight == 4 && exact) {
        run(ClassifyRowAvx2<8, 4, true>, ClassifyRowSse2<8, 4, true>);
    } else if (rule.ring_size == 8 && rule.centre_weight == 3) {
        run(ClassifyRowAvx2<8, 3, false>, ClassifyRowSse2<8, 3, false>);
    } else if (rule.ring_size == 4 && rule.centre_weight == 4) {
        run(ClassifyRowAvx2<4, 4, false>, ClassifyRowSse2<4, 4, false>);
    }
    return k;
}

#endif  // VARNIX_SIMD

// Classifies every window cell by `rule`, with the widest vector form that `level` allows and
// the scalar form for the cells at the row's end.
void ClassifyWindow(DM_Decoder *decoder, const CellRule &rule, SimdLevel level) {
    int32_t j0, j1, k0, k1;
    WindowSpan(decoder->cells.map_window[0], decoder->cells.map_window[2], decoder->image.image_rows,
               decoder->cells.cell_map_rows_cap, &j0, &j1);
    WindowSpan(decoder->cells.map_window[1], decoder->cells.map_window[3], decoder->image.image_cols,
               decoder->cells.cell_map_cols_cap, &k0, &k1);
    uint8_t **rows = decoder->image.work_rows;
    const int32_t last_x = decoder->image.image_cols - 1;
    // The first cell of every row left to the row-by-row forms: with AVX2 the normal ring goes
    // first down whole columns of chunks, sharing each centre row between three cell rows.
    int32_t k_rows_done = k0;
#if VARNIX_SIMD
    if (level >= SimdLevel::kAvx2 && rule.ring == kNormalRing && rule.centre_weight == 3 && j0 <= j1) {
        const bool exact = rule.greys.light_min == 255 && rule.greys.dark_max == 0;
        k_rows_done = exact ? ClassifyNormalRingColumnsAvx2<true>(rule, rows, j0, j1, k0, k1, last_x,
                                                                  decoder->cells.cell_map_rows)
                            : ClassifyNormalRingColumnsAvx2<false>(rule, rows, j0, j1, k0, k1, last_x,
                                                                   decoder->cells.cell_map_rows);
        level = SimdLevel::kSse2;
    }
#endif
    for (int32_t j = j0; j <= j1; ++j) {
        uint8_t *cells = decoder->cells.cell_map_rows[j];
        const int32_t y = 3 * j;  // j >= 1 keeps y - 3 inside
        RowSamples s{rows[y], {}};
        for (int32_t i = 0; i < rule.ring_size; ++i) s.ring[i] = rows[y + rule.ring[i].dr] + rule.ring[i].dc;
        int32_t k = k_rows_done;
#if VARNIX_SIMD
        k = ClassifyRowVector(rule, s, k, k1, last_x, cells, level);
#else
        (void)last_x;
        (void)level;
#endif
        ClassifyRowScalar(rule, s, k, k1, cells);
    }
}

}  // namespace

int32_t ClassifyCellsAt(DM_Decoder *decoder, bool second_pass, SimdLevel level) {
    const bool small = decoder->call.active_opt_mode.small_module == 1;
    const CellRule &rule = second_pass ? (small ? kSecondPassSmallRule : kSecondPassNormalRule)
                                       : (small ? kFirstPassSmallRule : kFirstPassNormalRule);
    ClassifyWindow(decoder, rule, level);
    return 0;
}

int32_t ClassifyCells(DM_Decoder *decoder) { return ClassifyCellsAt(decoder, false, SupportedSimdLevel()); }

int32_t ClassifyCellsSecondPass(DM_Decoder *decoder) { return ClassifyCellsAt(decoder, true, SupportedSimdLevel()); }

}  // namespace varnix
