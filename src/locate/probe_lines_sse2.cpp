// The SSE2 kernels of the probe lines (locate/probe_line_kernels.h): the in-range test sixteen
// greys at a time and the walk read by four lanes.
#include "locate/probe_line_kernels.h"

#if VARNIX_SIMD

#include <emmintrin.h>

namespace varnix {

namespace {

// Lane starts in closed form: after t steps an axis whose accumulator starts at acc (in
// [-v_unit, 0)) has carried (acc + v_unit + t rem) / v_unit times, a quotient below eight for
// t < 8, and moved t |base| + that many pixels in its direction. Each lane is set on its own,
// without stepping the walk through the samples before it.
void SetLaneStarts4(const CarryWalk &w, int64_t unit_row, int64_t unit_col, LaneState<4> *l) {
    const int64_t v = w.v_unit;
    const int64_t whole_row = static_cast<int64_t>(w.rows.base) * w.rows.step;
    const int64_t whole_col = static_cast<int64_t>(w.cols.base) * w.cols.step;
    for (int32_t t = 0; t < 4; ++t) {
        const Quotient row = QuotientBelowEight(w.rows.acc + v + t * int64_t{w.rows.rem}, v);
        const Quotient col = QuotientBelowEight(w.cols.acc + v + t * int64_t{w.cols.rem}, v);
        l->acc_row[t] = static_cast<int32_t>(row.rem - v);
        l->acc_col[t] = static_cast<int32_t>(col.rem - v);
        l->offset[t] = static_cast<int32_t>((t * whole_row + row.quot) * unit_row + (t * whole_col + col.quot) * unit_col);
    }
}

// Greys of the next `count` samples (at most 64) from `origin`, the first sample's pixel, four
// lanes at a time. The lane state is held in locals for the loop: the byte stores into `greys`
// could otherwise alias it and force it through memory at every step.
void GatherGreysByLanes(const uint8_t *origin, LaneState<4> *l, int32_t count, uint8_t *greys) {
    const __m128i minus_one = _mm_set1_epi32(-1);
    const __m128i rem_row = _mm_set1_epi32(l->rem_row), rem_col = _mm_set1_epi32(l->rem_col);
    const __m128i v_unit = _mm_set1_epi32(l->v_unit), base = _mm_set1_epi32(l->base);
    const __m128i unit_row = _mm_set1_epi32(l->unit_row), unit_col = _mm_set1_epi32(l->unit_col);
    __m128i acc_row = _mm_load_si128(reinterpret_cast<const __m128i *>(l->acc_row));
    __m128i acc_col = _mm_load_si128(reinterpret_cast<const __m128i *>(l->acc_col));
    __m128i offset = _mm_load_si128(reinterpret_cast<const __m128i *>(l->offset));
    alignas(16) int32_t at[4];
    for (int32_t i = 0; i < count; i += 4) {
        _mm_store_si128(reinterpret_cast<__m128i *>(at), offset);
        if (i + 4 <= count) {
            greys[i] = origin[at[0]];
            greys[i + 1] = origin[at[1]];
            greys[i + 2] = origin[at[2]];
            greys[i + 3] = origin[at[3]];
        } else {
            for (int32_t t = 0; t < count - i; ++t) greys[i + t] = origin[at[t]];
        }
        acc_row = _mm_add_epi32(acc_row, rem_row);
        acc_col = _mm_add_epi32(acc_col, rem_col);
        const __m128i carry_row = _mm_cmpgt_epi32(acc_row, minus_one);
        const __m128i carry_col = _mm_cmpgt_epi32(acc_col, minus_one);
        acc_row = _mm_sub_epi32(acc_row, _mm_and_si128(carry_row, v_unit));
        acc_col = _mm_sub_epi32(acc_col, _mm_and_si128(carry_col, v_unit));
        const __m128i moved = _mm_add_epi32(_mm_and_si128(carry_row, unit_row), _mm_and_si128(carry_col, unit_col));
        offset = _mm_add_epi32(offset, _mm_add_epi32(base, moved));
    }
    _mm_store_si128(reinterpret_cast<__m128i *>(l->acc_row), acc_row);
    _mm_store_si128(reinterpret_cast<__m128i *>(l->acc_col), acc_col);
    _mm_store_si128(reinterpret_cast<__m128i *>(l->offset), offset);
}

}  // namespace

uint64_t InRangeBitsSse2(const uint8_t *greys, uint32_t low, uint32_t span) {
    // grey - low wraps below low to at least 256 - low, above any span.
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(greys + i)), lows);
        const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(d, spans), d);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(in))) << i;
    }
    return bits;
}

bool StartLanesSse2(const CarryWalk &walk, int64_t stride, int64_t reach, LaneWalk *lanes) {
    if (!SetLaneSteps(walk, stride, reach, &lanes->four)) return false;
    SetLaneStarts4(walk, stride * walk.rows.step, walk.cols.step, &lanes->four);
    lanes->lanes = 4;
    return true;
}

uint64_t LanesInRangeSse2(LaneWalk *lanes, int32_t count, uint32_t low, uint32_t span) {
    GatherGreysByLanes(lanes->origin, &lanes->four, count, lanes->greys);
    return InRangeBitsSse2(lanes->greys, low, span);
}

}  // namespace varnix

#endif  // VARNIX_SIMD
