// Sampling along probe lines of the working image: in-range counts and the run statistics
// (count and spread of the colour changes) of a line, walked in 1/64-pixel fixed point. The
// fast forms gather the greys of up to 64 samples at a time and test them together; the
// one-sample-at-a-time forms are their reference and take the walks they cannot bound.
#include "locate/probe_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "core/cpu_features.h"
#include "core/numeric.h"

#if VARNIX_SIMD
#include <immintrin.h>
#endif

namespace varnix {
namespace {

// The line of the in-range counts: sample i at (n R0 + i (R1 - R0)) / (64 n) from i = first,
// R0 and R1 the clamped end points in 1/64 pixel. Every numerator is positive (both ends are
// at least 64), so truncation is floor division, and every position lies between the ends.
// Quotient and remainder are stepped instead of divided per sample.
struct FixedPointLine {
    int64_t den;
    int64_t qr, rr, qc, rc;  // position and remainder of sample `first`
    int64_t step_qr, step_rr, step_qc, step_rc;
    int32_t row_a, row_b, col_a, col_b;  // pixels of the two ends
};

FixedPointLine SetUpFixedPointLine(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n,
                                   int32_t first) {
    PointF s, e;
    ClampedProbeEnds(decoder, segment, &s, &e);
    const int64_t r0 = TruncToInt(64.0f * s.row);
    const int64_t c0 = TruncToInt(64.0f * s.col);
    const int64_t r1 = TruncToInt(64.0f * e.row);
    const int64_t c1 = TruncToInt(64.0f * e.col);
    FixedPointLine l;
    l.den = 64 * static_cast<int64_t>(n);
    const int64_t dr = r1 - r0;
    const int64_t dc = c1 - c0;
    const int64_t num_r = n * r0 + first * dr;
    const int64_t num_c = n * c0 + first * dc;
    l.qr = num_r / l.den;
    l.rr = num_r % l.den;
    l.qc = num_c / l.den;
    l.rc = num_c % l.den;
    l.step_qr = FloorDivide(dr, l.den);
    l.step_rr = dr - l.step_qr * l.den;
    l.step_qc = FloorDivide(dc, l.den);
    l.step_rc = dc - l.step_qc * l.den;
    l.row_a = static_cast<int32_t>(r0 / 64);
    l.row_b = static_cast<int32_t>(r1 / 64);
    l.col_a = static_cast<int32_t>(c0 / 64);
    l.col_b = static_cast<int32_t>(c1 / 64);
    return l;
}

// Calls `visit(i, row, col)` for the samples i = first..last of the line, one at a time.
template <typename Visit>
inline void WalkFixedPoint(DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, int32_t first,
                           int32_t last, Visit visit) {
    FixedPointLine l = SetUpFixedPointLine(decoder, segment, n, first);
    for (int32_t i = first; i <= last; ++i) {
        visit(i, static_cast<int32_t>(l.qr), static_cast<int32_t>(l.qc));
        l.qr += l.step_qr;
        l.rr += l.step_rr;
        if (l.rr >= l.den) {
            l.rr -= l.den;
            ++l.qr;
        }
        l.qc += l.step_qc;
        l.rc += l.step_rc;
        if (l.rc >= l.den) {
            l.rc -= l.den;
            ++l.qc;
        }
    }
}

// The fixed-point walk of a run probe: n steps from the clamped start to the clamped end in
// units of 1/(64 n) pixel. Each step adds `add` to an axis's accumulator; every time the
// accumulator reaches `v_unit` the axis moves one pixel in its direction and loses `v_unit`.
struct RunWalk {
    int64_t v_unit;
    int32_t row, col;
    int32_t step_row, step_col;  // +1 or -1
    int64_t acc_row, acc_col;
    int64_t add_row, add_col;
};

// False when no pixel lies one pixel inside the image.
bool SetUpRunWalk(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, RunWalk *w) {
    if (decoder->image.image_rows < 3 || decoder->image.image_cols < 3) return false;
    const float max_row = static_cast<float>(decoder->image.image_rows - 2);
    const float max_col = static_cast<float>(decoder->image.image_cols - 2);
    const float r_start = ClampF(segment.row, 1.0f, max_row);
    const float c_start = ClampF(segment.col, 1.0f, max_col);
    const float r_end = ClampF(segment.row + segment.drow, 1.0f, max_row);
    const float c_end = ClampF(segment.col + segment.dcol, 1.0f, max_col);

    w->v_unit = 64 * static_cast<int64_t>(n);
    const float v_float = static_cast<float>(w->v_unit);
    const int32_t d_row = TruncToInt(64.0f * (r_end - r_start));
    const int32_t d_col = TruncToInt(64.0f * (c_end - c_start));
    w->step_row = d_row < 0 ? -1 : 1;
    w->step_col = d_col < 0 ? -1 : 1;
    w->add_row = d_row < 0 ? -static_cast<int64_t>(d_row) : d_row;
    w->add_col = d_col < 0 ? -static_cast<int64_t>(d_col) : d_col;

    w->row = TruncToInt(r_start);
    w->col = TruncToInt(c_start);
    w->acc_row = TruncToInt64((r_start - static_cast<float>(w->row)) * v_float);
    w->acc_col = TruncToInt64((c_start - static_cast<float>(w->col)) * v_float);
    if (w->step_row < 0) w->acc_row = w->v_unit - w->acc_row - 1;
    if (w->step_col < 0) w->acc_col = w->v_unit - w->acc_col - 1;
    return true;
}

// Change count and position sums of the in-range state along a probe.
struct RunChanges {
    int64_t count = 0;
    int64_t changes = 0;
    int64_t sum_j = 0;
    int64_t sum_j2 = 0;
};

int32_t FinishRunStatistics(const RunChanges &s, int32_t n, int32_t out[2]) {
    // One change has no spread (j^2 - j^2 / 1 = 0): the divisions are left out.
    if (s.changes > 1) {
        const int64_t nn = static_cast<int64_t>(n) * n;
        const int64_t spread_sum = s.sum_j2 - DivideTruncating(s.sum_j * s.sum_j, s.changes);
        out[1] = static_cast<int32_t>(DivideTruncating(spread_sum * 100, s.changes * nn));
    }
    out[0] = static_cast<int32_t>(s.count);
    return out[0];
}

// Longest probe that the word-at-a-time walk takes: its accumulators fit 32 bits, and its
// position sums and end-point arithmetic stay far inside 64 bits.
constexpr int32_t kMaxFastRunSamples = 1 << 20;

// The walk one sample at a time, clamping every read into the image: the general form, for
// walks whose end position could round past the image border or whose sums could grow large.
int32_t ScanRunWalkPerSample(uint8_t **rows, RunWalk w, int32_t last_row, int32_t last_col, uint32_t low,
                             uint32_t span, int32_t n, int32_t out[2]) {
    RunChanges s;
    bool previous = false;
    // A 64-bit counter: n may be as large as int32 allows, and j runs to n inclusive.
    for (int64_t j = 0; j <= n; ++j) {
        const uint32_t grey = rows[ClampI(w.row, 0, last_row)][ClampI(w.col, 0, last_col)];
        const bool in = grey - low <= span;
        if (j == 0) previous = in;
        s.count += in ? 1 : 0;
        if (in != previous) {
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += j * j;
        }
        previous = in;
        w.acc_row += w.add_row;
        while (w.acc_row >= w.v_unit) {
            w.row += w.step_row;
            w.acc_row -= w.v_unit;
        }
        w.acc_col += w.add_col;
        while (w.acc_col >= w.v_unit) {
            w.col += w.step_col;
            w.acc_col -= w.v_unit;
        }
    }
    return FinishRunStatistics(s, n, out);
}

// Bit i set when greys[i] lies in [low, low + span] (low + span <= 255).
inline uint64_t InRangeBits(const uint8_t greys[64], uint32_t low, uint32_t span) {
#if VARNIX_SIMD
    // grey - low wraps below low to at least 256 - low, above any span.
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(greys + i)), lows);
        const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(d, spans), d);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(in))) << i;
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(greys[i] - low <= span) << i;
    return bits;
#endif
}

// One axis of the walk in carry form: each step moves `base` pixels (the whole pixels of
// add / v_unit, signed) and `step` more when the accumulator carries. The accumulator is kept
// v_unit lower than the walk's, in [-v_unit, 0), so that a carry is a value that reaches 0;
// v_unit = 64 n stays below 2^27, so it fits 32 bits.
struct CarryAxis {
    int32_t acc;
    int32_t rem;
    int32_t base;
    int32_t step;
};

// add / v_unit: a step moves an axis less than one pixel unless the probe is longer than its
// sample count, so the quotient is nearly always 0 or 1 and taken without dividing.
inline Quotient StepQuotient(int64_t add, int64_t v_unit) {
    if (add < v_unit) return Quotient{0, add};
    if (add < 2 * v_unit) return Quotient{1, add - v_unit};
    return Divide(add, v_unit);
}

CarryAxis MakeCarryAxis(int64_t acc, int64_t add, int64_t v_unit, int32_t step) {
    const Quotient per_step = StepQuotient(add, v_unit);
    return CarryAxis{static_cast<int32_t>(acc - v_unit), static_cast<int32_t>(per_step.rem),
                     static_cast<int32_t>(per_step.quot) * step, step};
}

// One step of an axis: the pixels it moves. Masks rather than branches, which the irregular
// moves of a slanted line would mispredict.
inline int32_t StepAxis(CarryAxis *a, int32_t v_unit) {
    a->acc += a->rem;
    const int32_t carry = ~(a->acc >> 31);  // all ones on a carry
    a->acc -= v_unit & carry;
    return a->base + (a->step & carry);
}

// Position of a walk in carry form.
struct CarryWalk {
    int32_t v_unit;
    int32_t row, col;
    CarryAxis rows, cols;
};

inline void StepWalk(CarryWalk *w) {
    w->row += StepAxis(&w->rows, w->v_unit);
    w->col += StepAxis(&w->cols, w->v_unit);
}

// Signed pixels an axis of a walk with v_unit = 64 n, starting with 0 <= acc < v_unit, has
// moved after its n steps: n base + the carries of acc + n rem over v_unit. With rem = 64 a + b,
// (acc + n rem) / (64 n) = a + (acc + n b) / (64 n), and the last term is 0 or 1.
int64_t MovesAfterWalk(int64_t acc, const CarryAxis &a, int64_t n) {
    const int64_t whole = a.rem >> 6;
    const int64_t last = acc + n * (a.rem & 63) >= 64 * n ? 1 : 0;
    return n * a.base + a.step * (whole + last);
}

// Greys of the next `count` samples (at most 64) through the row pointers. The walk is held in
// a local for the loop, which the byte stores into `greys` could otherwise alias.
void GatherGreys(uint8_t **rows, CarryWalk *w, int32_t count, uint8_t *greys) {
    CarryWalk walk = *w;
    for (int32_t i = 0; i < count; ++i) {
        greys[i] = rows[walk.row][walk.col];
        StepWalk(&walk);
    }
    *w = walk;
}

#if VARNIX_SIMD

// The walk on rows a fixed `stride` apart, kLanes samples at a time: lane t walks samples
// t, t + kLanes, t + 2 kLanes, ... as byte offsets from the first sample's pixel, each lane
// stepping kLanes samples at once with the same carry rule (the remainder of kLanes steps
// stays below v_unit). The state is kept in plain arrays between the calls of a walk.
template <int32_t kLanes>
struct LaneState {
    alignas(32) int32_t acc_row[kLanes];
    alignas(32) int32_t acc_col[kLanes];
    alignas(32) int32_t offset[kLanes];
    int32_t rem_row, rem_col, v_unit, unit_row, unit_col, base;
};

// value / divisor for 0 <= value < 8 divisor, by three halvings instead of a division.
inline Quotient QuotientBelowEight(int64_t value, int64_t divisor) {
    int64_t quot = 0;
    for (int64_t part = 4; part >= 1; part /= 2) {
        const bool fits = value >= part * divisor;
        value -= fits ? part * divisor : 0;
        quot += fits ? part : 0;
    }
    return Quotient{quot, value};
}

// Lane starts in closed form: after t steps an axis whose accumulator starts at acc (in
// [-v_unit, 0)) has carried (acc + v_unit + t rem) / v_unit times, a quotient below eight for
// t < 8, and moved t |base| + that many pixels in its direction. Each lane is set on its own,
// without stepping the walk through the samples before it.
template <int32_t kLanes>
void SetLaneStarts(const CarryWalk &w, int64_t unit_row, int64_t unit_col, LaneState<kLanes> *l) {
    const int64_t v = w.v_unit;
    const int64_t whole_row = static_cast<int64_t>(w.rows.base) * w.rows.step;
    const int64_t whole_col = static_cast<int64_t>(w.cols.base) * w.cols.step;
    for (int32_t t = 0; t < kLanes; ++t) {
        const Quotient row = QuotientBelowEight(w.rows.acc + v + t * int64_t{w.rows.rem}, v);
        const Quotient col = QuotientBelowEight(w.cols.acc + v + t * int64_t{w.cols.rem}, v);
        l->acc_row[t] = static_cast<int32_t>(row.rem - v);
        l->acc_col[t] = static_cast<int32_t>(col.rem - v);
        l->offset[t] = static_cast<int32_t>((t * whole_row + row.quot) * unit_row + (t * whole_col + col.quot) * unit_col);
    }
}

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

// The same eight lanes at once in AVX2. Every value stays in 32 bits: acc + v_unit + t rem is
// below 8 v_unit <= 2^29, and MakeLanes has bounded the offsets.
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

// Lanes from the walk at sample 0. False when an offset could leave 32 bits.
template <int32_t kLanes>
bool MakeLanes(const CarryWalk &w, int64_t stride, int64_t reach, LaneState<kLanes> *l) {
    const int64_t v = w.v_unit;
    const int64_t unit_row = stride * w.rows.step;
    const int64_t unit_col = w.cols.step;
    // kLanes steps' remainders: below kLanes v_unit.
    static_assert(kLanes <= 8, "kLanes steps' remainders must stay below 8 v_unit");
    const Quotient carries_row = QuotientBelowEight(kLanes * int64_t{w.rows.rem}, v);
    const Quotient carries_col = QuotientBelowEight(kLanes * int64_t{w.cols.rem}, v);
    const int64_t moves_row = kLanes * static_cast<int64_t>(w.rows.base) * w.rows.step + carries_row.quot;
    const int64_t moves_col = kLanes * static_cast<int64_t>(w.cols.base) * w.cols.step + carries_col.quot;
    const int64_t base = moves_row * unit_row + moves_col * unit_col;
    // The lanes run at most kLanes - 1 samples (kLanes steps) past the last one.
    if (reach + kLanes * ((std::abs(moves_row) + 1) * std::abs(stride) + std::abs(moves_col) + 1) > INT32_MAX) {
        return false;
    }
    if constexpr (kLanes == 8) {
        SetLaneStarts8(w, unit_row, unit_col, l);  // called only where the CPU has AVX2
    } else {
        SetLaneStarts(w, unit_row, unit_col, l);
    }
    l->rem_row = static_cast<int32_t>(carries_row.rem);
    l->rem_col = static_cast<int32_t>(carries_col.rem);
    l->v_unit = w.v_unit;
    l->unit_row = static_cast<int32_t>(unit_row);
    l->unit_col = static_cast<int32_t>(unit_col);
    l->base = static_cast<int32_t>(base);
    return true;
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

// The same eight lanes at a time in AVX2.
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

// Byte distance of the rows first..last when every row lies that far after the one before it
// (0 for a single row); false when they do not. Addresses are compared as integers, since the
// rows may be separate allocations.
inline int64_t RowDistance(uint8_t **rows, int32_t r) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(rows[r]) - reinterpret_cast<uintptr_t>(rows[r - 1]));
}

bool EvenRowStride(uint8_t **rows, int32_t first, int32_t last, int64_t *stride) {
    const int64_t d = first < last ? RowDistance(rows, first + 1) : 0;
    *stride = d;
    // Two distances per vector (rows r - 1, r against r, r + 1), their differences from d
    // gathered without branching and tested once.
    const __m128i want = _mm_set1_epi64x(d);
    __m128i off = _mm_setzero_si128();
    int32_t r = first + 1;
    for (; r + 1 <= last; r += 2) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + r - 1));
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + r));
        off = _mm_or_si128(off, _mm_xor_si128(_mm_sub_epi64(at, before), want));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(off, _mm_setzero_si128())) != 0xFFFF) return false;
    for (; r <= last; ++r) {
        if (RowDistance(rows, r) != d) return false;
    }
    return true;
}

// The byte distance of the rows when the image preparation of the running call set `rows` (the
// working rows) evenly apart, so that they need no check per probe; false when it did not. As a
// guard against rows changed since, every pixel of rows first..last and columns col_a..col_b,
// reached from the walk's first pixel (row, col) by that distance, must lie inside the image
// copy, so that no read can leave it.
bool PreparedRowStride(const DM_Decoder *decoder, uint8_t **rows, int32_t row, int32_t col, int32_t first,
                       int32_t last, int32_t col_a, int32_t col_b, int64_t *stride) {
    const WorkingImage &image = decoder->image;
    const int64_t s = image.row_stride;
    if (rows != image.work_rows || s <= 0 || image.image_copy == nullptr) return false;
    const int64_t copy_size = static_cast<int64_t>(image.max_rows) * image.max_cols;
    // The walk's first row, as a byte position inside the copy.
    const int64_t at = static_cast<int64_t>(reinterpret_cast<uintptr_t>(rows[row]) -
                                            reinterpret_cast<uintptr_t>(image.image_copy));
    if (at < 0 || at >= copy_size) return false;
    const int64_t lowest = at + (static_cast<int64_t>(first) - row) * s + std::min(col_a, col_b);
    const int64_t highest = at + (static_cast<int64_t>(last) - row) * s + std::max(col_a, col_b);
    if (lowest < 0 || highest >= copy_size) return false;
    *stride = s;
    return true;
}

#endif  // VARNIX_SIMD

// Reads a walk's greys up to 64 at a time: by vector lanes (eight with AVX2, four with SSE2, as
// `level` allows) when the rows between its first and last row lie evenly spaced, else through
// the row pointers. Every position of the walk lies in the box of rows row_a..row_b and
// columns col_a..col_b, inside the image.
class WalkGreys {
public:
    WalkGreys(const DM_Decoder *decoder, uint8_t **rows, const CarryWalk &walk, int32_t row_a, int32_t row_b,
              int32_t col_a, int32_t col_b, SimdLevel level)
        : rows_(rows), walk_(walk) {
#if VARNIX_SIMD
        int64_t stride = 0;
        const int32_t first = std::min(row_a, row_b), last = std::max(row_a, row_b);
        if (level < SimdLevel::kSse2 || (!PreparedRowStride(decoder, rows, walk.row, walk.col, first, last, col_a, col_b, &stride) &&
                                         !EvenRowStride(rows, first, last, &stride))) {
            return;
        }
        origin_ = rows[walk.row] + walk.col;
        const int64_t reach =
            std::abs(static_cast<int64_t>(col_b) - col_a) + std::abs(static_cast<int64_t>(row_b) - row_a) * std::abs(stride);
        if (level >= SimdLevel::kAvx2 && MakeLanes(walk_, stride, reach, &lanes8_)) {
            lanes_ = 8;
        } else if (MakeLanes(walk_, stride, reach, &lanes4_)) {
            lanes_ = 4;
        }
#else
        (void)decoder;
        (void)row_a;
        (void)row_b;
        (void)col_a;
        (void)col_b;
        (void)level;
#endif
    }

    void Next(int32_t count, uint8_t *greys) {
#if VARNIX_SIMD
        if (lanes_ == 8) {
            GatherGreysByLanes8(origin_, &lanes8_, count, greys);
            return;
        }
        if (lanes_ == 4) {
            GatherGreysByLanes(origin_, &lanes4_, count, greys);
            return;
        }
#endif
        GatherGreys(rows_, &walk_, count, greys);
    }

private:
    uint8_t **rows_;
    CarryWalk walk_;
#if VARNIX_SIMD
    int32_t lanes_ = 0;
    const uint8_t *origin_ = nullptr;
    LaneState<4> lanes4_;
    LaneState<8> lanes8_;
#endif
};

// Set bits of a word, summed in place: std::popcount calls a library routine on CPUs without
// the population count instruction, which the baseline x86-64 build must assume.
inline int32_t CountSetBits(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int32_t>((x * 0x0101010101010101u) >> 56);
}

// Bits first..last - 1 of a word (0 <= first, last <= 64; none when last <= first).
inline uint64_t BitRange(int32_t first, int32_t last) {
    first = std::max(first, 0);
    last = std::min(last, 64);
    if (last <= first) return 0;
    const uint64_t below_last = last == 64 ? ~uint64_t{0} : (uint64_t{1} << last) - 1;
    return below_last & ~((uint64_t{1} << first) - 1);
}

// The same walk without branches per sample: the greys of 64 samples at a time are gathered,
// their in-range states go into one word, from which the count is a population count and the
// changes are the bits that differ from their predecessor. Every read lies inside the image:
// the walk starts at rows[row][col] and ends at rows[end_row][end_col], both inside, and is
// monotonic in each axis.
int32_t ScanRunWalkByWords(const DM_Decoder *decoder, uint8_t **rows, const CarryWalk &walk, int32_t end_row, int32_t end_col, uint32_t low,
                           uint32_t span, int32_t n, SimdLevel level, int32_t out[2]) {
    WalkGreys greys_of(decoder, rows, walk, walk.row, end_row, walk.col, end_col, level);
    RunChanges s;
    uint64_t previous = 0;
    alignas(16) uint8_t greys[64] = {};
    for (int32_t first = 0; first <= n; first += 64) {
        const int32_t samples = std::min(64, n + 1 - first);
        greys_of.Next(samples, greys);
        const uint64_t valid = BitRange(0, samples);
        const uint64_t bits = InRangeBits(greys, low, span) & valid;
        if (first == 0) previous = bits & 1;  // the first sample compares with itself
        uint64_t changed = (bits ^ ((bits << 1) | previous)) & valid;
        previous = (bits >> (samples - 1)) & 1;
        s.count += CountSetBits(bits);
        while (changed != 0) {
            const int64_t j = first + std::countr_zero(changed);
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += j * j;
            changed &= changed - 1;
        }
    }
    return FinishRunStatistics(s, n, out);
}

// Grey range [low, high] as an unsigned offset test, grey - low <= span; false when no grey
// lies in it.
bool GreyWindow(int32_t low, int32_t high, uint32_t *low_out, uint32_t *span_out) {
    const int32_t lo = std::max(low, 0);
    const int32_t hi = std::min(high, 255);
    if (lo > hi) return false;
    *low_out = static_cast<uint32_t>(lo);
    *span_out = static_cast<uint32_t>(hi - lo);
    return true;
}

// How a probe reads its samples: by words with the vector kernels that `level` allows, or one
// sample at a time (the reference).
struct ProbeForm {
    bool by_words;
    SimdLevel level;
};
constexpr ProbeForm kPerSample{false, SimdLevel::kScalar};

// The run statistics of a probe, by words wherever the walk's reads are bounded (when the form
// asks for words), else one sample at a time.
int32_t ScanLineRun(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low, int32_t high,
                    int32_t n, int32_t out[2], ProbeForm form) {
    out[0] = 0;
    out[1] = 0;
    if (n < 5) return 0;
    RunWalk w;
    uint32_t lo, span;
    if (!SetUpRunWalk(decoder, segment, n, &w) || !GreyWindow(low, high, &lo, &span)) return 0;
    const int32_t last_row = decoder->image.image_rows - 1;
    const int32_t last_col = decoder->image.image_cols - 1;
    const bool starts_whole = w.acc_row >= 0 && w.acc_row < w.v_unit && w.acc_col >= 0 && w.acc_col < w.v_unit;
    if (form.by_words && n <= kMaxFastRunSamples && starts_whole) {
        const CarryWalk walk{static_cast<int32_t>(w.v_unit), w.row, w.col,
                             MakeCarryAxis(w.acc_row, w.add_row, w.v_unit, w.step_row),
                             MakeCarryAxis(w.acc_col, w.add_col, w.v_unit, w.step_col)};
        // The walk is monotonic in each axis, so its first and last positions bound every read.
        const int64_t end_row = w.row + MovesAfterWalk(w.acc_row, walk.rows, n);
        const int64_t end_col = w.col + MovesAfterWalk(w.acc_col, walk.cols, n);
        if (end_row >= 0 && end_row <= last_row && end_col >= 0 && end_col <= last_col) {
            return ScanRunWalkByWords(decoder, rows, walk, static_cast<int32_t>(end_row), static_cast<int32_t>(end_col), lo,
                                      span, n, form.level, out);
        }
    }
    return ScanRunWalkPerSample(rows, w, last_row, last_col, lo, span, n, out);
}


// The in-range count of `count` samples of the line from sample `first` on, 64 at a time;
// samples whose index lies in [band_lo, band_hi) count twice.
int64_t CountInRangeByWords(const DM_Decoder *decoder, uint8_t **rows, const FixedPointLine &l, int32_t first, int32_t count, uint32_t low,
                            uint32_t span, int32_t band_lo, int32_t band_hi, SimdLevel level) {
    // The walk in carry form: each step moves step_q pixels and one more when the remainder
    // carries (step_r < den).
    const int32_t den = static_cast<int32_t>(l.den);
    const CarryWalk walk{den, static_cast<int32_t>(l.qr), static_cast<int32_t>(l.qc),
                         CarryAxis{static_cast<int32_t>(l.rr - l.den), static_cast<int32_t>(l.step_rr),
                                   static_cast<int32_t>(l.step_qr), 1},
                         CarryAxis{static_cast<int32_t>(l.rc - l.den), static_cast<int32_t>(l.step_rc),
                                   static_cast<int32_t>(l.step_qc), 1}};
    WalkGreys greys_of(decoder, rows, walk, l.row_a, l.row_b, l.col_a, l.col_b, level);
    alignas(16) uint8_t greys[64] = {};
    int64_t total = 0;
    for (int32_t done = 0; done < count; done += 64) {
        const int32_t samples = std::min(64, count - done);
        greys_of.Next(samples, greys);
        const uint64_t bits = InRangeBits(greys, low, span) & BitRange(0, samples);
        const int32_t index = first + done;  // of bit 0
        total += CountSetBits(bits) + CountSetBits(bits & BitRange(band_lo - index, band_hi - index));
    }
    return total;
}

// In-range count of samples first..last of the line, those in [band_lo, band_hi) twice.
int64_t CountInRangeOnLine(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                           int32_t high, int32_t n, int32_t first, int32_t last, int32_t band_lo, int32_t band_hi,
                           ProbeForm form) {
    uint32_t lo, span;
    if (!GreyWindow(low, high, &lo, &span)) return 0;
    if (form.by_words && n <= kMaxFastRunSamples) {
        return CountInRangeByWords(decoder, rows, SetUpFixedPointLine(decoder, segment, n, first), first, last - first + 1,
                                   lo, span, band_lo, band_hi, form.level);
    }
    int64_t count = 0;
    WalkFixedPoint(decoder, segment, n, first, last, [&](int32_t i, int32_t r, int32_t c) {
        if (rows[r][c] - lo <= span) count += (band_lo <= i && i < band_hi) ? 2 : 1;
    });
    return count;
}

int32_t CountAlongSegment(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                          int32_t high, int32_t n, ProbeForm form) {
    if (n <= 10) return 0;
    return static_cast<int32_t>(CountInRangeOnLine(decoder, rows, segment, low, high, n, 0, n - 1, 0, 0, form));
}

int32_t CountWeighted(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low, int32_t high,
                      int32_t n, ProbeForm form) {
    if (n <= 10) return 0;
    const int32_t band_lo = n / 4;
    const int32_t band_hi = 3 * n / 4;
    const int64_t count = CountInRangeOnLine(decoder, rows, segment, low, high, n, 1, n - 2, band_lo, band_hi, form);
    // Indices 1..n-2 inside [n/4, 3n/4).
    int64_t lo = band_lo < 1 ? 1 : band_lo;
    int64_t hi = band_hi - 1 > n - 2 ? n - 2 : band_hi - 1;
    const int64_t m = hi >= lo ? hi - lo + 1 : 0;
    return static_cast<int32_t>(count * (n - 2) / ((n - 2) + m));
}

ProbeForm WordsAt(SimdLevel level) { return ProbeForm{true, level}; }

}  // namespace

PointF ClampProbePoint(const DM_Decoder *decoder, PointF p) {
    return PointF{ClampF(p.row, 1.0f, static_cast<float>(decoder->image.image_rows - 2)),
                  ClampF(p.col, 1.0f, static_cast<float>(decoder->image.image_cols - 2))};
}

void ClampedProbeEnds(const DM_Decoder *decoder, const ProbeSegment &segment, PointF *start, PointF *end) {
    *start = ClampProbePoint(decoder, PointF{segment.row, segment.col});
    *end = ClampProbePoint(decoder, PointF{segment.row + segment.drow, segment.col + segment.dcol});
}

int32_t CountInRangeAlongSegment(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                                 int32_t high, int32_t n) {
    return CountAlongSegment(decoder, rows, segment, low, high, n, WordsAt(SupportedSimdLevel()));
}

int32_t CountInRangeAlongSegmentAt(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                                   int32_t high, int32_t n, SimdLevel level) {
    return CountAlongSegment(decoder, rows, segment, low, high, n, WordsAt(level));
}

int32_t CountInRangeAlongSegmentPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                          int32_t low, int32_t high, int32_t n) {
    return CountAlongSegment(decoder, rows, segment, low, high, n, kPerSample);
}

int32_t CountInRangeWeighted(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                             int32_t high, int32_t n) {
    return CountWeighted(decoder, rows, segment, low, high, n, WordsAt(SupportedSimdLevel()));
}

int32_t CountInRangeWeightedAt(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                               int32_t high, int32_t n, SimdLevel level) {
    return CountWeighted(decoder, rows, segment, low, high, n, WordsAt(level));
}

int32_t CountInRangeWeightedPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                      int32_t low, int32_t high, int32_t n) {
    return CountWeighted(decoder, rows, segment, low, high, n, kPerSample);
}

int32_t ScanLineRunStatistics(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                              int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(decoder, rows, segment, low, high, n, out, WordsAt(SupportedSimdLevel()));
}

int32_t ScanLineRunStatisticsAt(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                                int32_t high, int32_t n, int32_t out[2], SimdLevel level) {
    return ScanLineRun(decoder, rows, segment, low, high, n, out, WordsAt(level));
}

int32_t ScanLineRunStatisticsPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                       int32_t low, int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(decoder, rows, segment, low, high, n, out, kPerSample);
}

}  // namespace varnix
