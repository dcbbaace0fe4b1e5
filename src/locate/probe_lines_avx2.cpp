// The AVX2 kernels of the probe lines (locate/probe_line_kernels.h): the walk read by eight
// lanes and the in-range test 32 greys at a time. Every function here is compiled for AVX2 and
// reached only through the AVX2 kernel table.
#include "locate/probe_line_kernels.h"

#if VARNIX_SIMD

#include <immintrin.h>

namespace varnix {

namespace {

// One axis of the eight lanes below: the pixels each lane has moved after its t steps
// (t = 0..7), and its accumulator then.
VARNIX_TARGET_AVX2 inline __m256i LaneMovesAvx2(const CarryAxis &a, int32_t v, __m256i *acc) {
    const __m256i t = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32(a.acc + v), _mm256_mullo_epi32(t, _mm256_set1_epi32(a.rem)));
    __m256i quot = _mm256_setzero_si256();
    for (int32_t part = 4; part >= 1; part /= 2) {
        const __m256i fits = _mm256_cmpgt_epi32(x, _mm256_set1_epi32(part * v - 1));
        x = _mm256_sub_epi32(x, _mm256_and_si256(fits, _mm256_set1_epi32(part * v)));
        quot = _mm256_add_epi32(quot, _mm256_and_si256(fits, _mm256_set1_epi32(part)));
    }
    *acc = _mm256_sub_epi32(x, _mm256_set1_epi32(v));
    return _mm256_add_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(a.base * a.step)), quot);
}

// The eight lanes' starts in closed form (as the SSE2 kernel sets four). Every value stays in
// 32 bits: acc + v_unit + t rem is below 8 v_unit <= 2^29, and SetLaneSteps has bounded the
// offsets.
VARNIX_TARGET_AVX2 void SetLaneStarts8(const CarryWalk &w, int64_t unit_row, int64_t unit_col, LaneState<8> *l) {
    __m256i acc_row, acc_col;
    const __m256i moves_row = LaneMovesAvx2(w.rows, w.v_unit, &acc_row);
    const __m256i moves_col = LaneMovesAvx2(w.cols, w.v_unit, &acc_col);
    const __m256i offset =
        _mm256_add_epi32(_mm256_mullo_epi32(moves_row, _mm256_set1_epi32(static_cast<int32_t>(unit_row))),
                         _mm256_mullo_epi32(moves_col, _mm256_set1_epi32(static_cast<int32_t>(unit_col))));
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->acc_row), acc_row);
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->acc_col), acc_col);
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->offset), offset);
}

// Greys of the next `count` samples (at most 64) from `origin`, the first sample's pixel, eight
// lanes at a time, the lane state held in locals for the loop.
VARNIX_TARGET_AVX2 void GatherGreysByLanes8(const uint8_t *origin, LaneState<8> *l, int32_t count,
                                            uint8_t *greys) {
    const __m256i minus_one = _mm256_set1_epi32(-1);
    const __m256i rem_row = _mm256_set1_epi32(l->rem_row), rem_col = _mm256_set1_epi32(l->rem_col);
    const __m256i v_unit = _mm256_set1_epi32(l->v_unit), base = _mm256_set1_epi32(l->base);
    const __m256i unit_row = _mm256_set1_epi32(l->unit_row), unit_col = _mm256_set1_epi32(l->unit_col);
    __m256i acc_row = _mm256_load_si256(reinterpret_cast<const __m256i *>(l->acc_row));
    __m256i acc_col = _mm256_load_si256(reinterpret_cast<const __m256i *>(l->acc_col));
    __m256i offset = _mm256_load_si256(reinterpret_cast<const __m256i *>(l->offset));
    alignas(32) int32_t at[8];
    for (int32_t i = 0; i < count; i += 8) {
        if (i + 8 <= count) {
            const __m128i low = _mm256_castsi256_si128(offset);
            const __m128i high = _mm256_extracti128_si256(offset, 1);
            greys[i] = origin[_mm_cvtsi128_si32(low)];
            greys[i + 1] = origin[_mm_extract_epi32(low, 1)];
            greys[i + 2] = origin[_mm_extract_epi32(low, 2)];
            greys[i + 3] = origin[_mm_extract_epi32(low, 3)];
            greys[i + 4] = origin[_mm_cvtsi128_si32(high)];
            greys[i + 5] = origin[_mm_extract_epi32(high, 1)];
            greys[i + 6] = origin[_mm_extract_epi32(high, 2)];
            greys[i + 7] = origin[_mm_extract_epi32(high, 3)];
        } else {
            _mm256_store_si256(reinterpret_cast<__m256i *>(at), offset);
            for (int32_t t = 0; t < count - i; ++t) greys[i + t] = origin[at[t]];
        }
        acc_row = _mm256_add_epi32(acc_row, rem_row);
        acc_col = _mm256_add_epi32(acc_col, rem_col);
        const __m256i carry_row = _mm256_cmpgt_epi32(acc_row, minus_one);
        const __m256i carry_col = _mm256_cmpgt_epi32(acc_col, minus_one);
        acc_row = _mm256_sub_epi32(acc_row, _mm256_and_si256(carry_row, v_unit));
        acc_col = _mm256_sub_epi32(acc_col, _mm256_and_si256(carry_col, v_unit));
        const __m256i moved =
            _mm256_add_epi32(_mm256_and_si256(carry_row, unit_row), _mm256_and_si256(carry_col, unit_col));
        offset = _mm256_add_epi32(offset, _mm256_add_epi32(base, moved));
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->acc_row), acc_row);
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->acc_col), acc_col);
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->offset), offset);
}

// Bit i set when greys[i] lies in [low, low + span] (low + span <= 255): grey - low wraps below
// low to at least 256 - low, above any span.
VARNIX_TARGET_AVX2 inline uint64_t InRangeBits32(const uint8_t *greys, uint32_t low, uint32_t span) {
    const __m256i lows = _mm256_set1_epi8(static_cast<char>(low));
    const __m256i spans = _mm256_set1_epi8(static_cast<char>(span));
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; i += 32) {
        const __m256i d = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(greys + i)), lows);
        const __m256i in = _mm256_cmpeq_epi8(_mm256_min_epu8(d, spans), d);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(in))) << i;
    }
    return bits;
}

}  // namespace

VARNIX_TARGET_AVX2 bool StartLanesAvx2(const CarryWalk &walk, int64_t stride, int64_t reach, LaneWalk *lanes) {
    if (!SetLaneSteps(walk, stride, reach, &lanes->eight)) return StartLanesSse2(walk, stride, reach, lanes);
    SetLaneStarts8(walk, stride * walk.rows.step, walk.cols.step, &lanes->eight);
    lanes->lanes = 8;
    return true;
}

VARNIX_TARGET_AVX2 uint64_t LanesInRangeAvx2(LaneWalk *lanes, int32_t count, uint32_t low, uint32_t span) {
    if (lanes->lanes != 8) return LanesInRangeSse2(lanes, count, low, span);
    GatherGreysByLanes8(lanes->origin, &lanes->eight, count, lanes->greys);
    return InRangeBits32(lanes->greys, low, span);
}

}  // namespace varnix

#endif  // VARNIX_SIMD
