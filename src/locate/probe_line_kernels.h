// The kernels that read a probe line's greys (locate/probe_lines.h) and test them against a
// grey range, up to 64 samples at a time. A walk is read through the image view one sample at
// a time, or by vector lanes that step several samples at once: four lanes in SSE2
// (probe_lines_sse2.cpp), eight in AVX2 (probe_lines_avx2.cpp). The scalar level has no
// lanes and tests the greys one at a time, the reference. A decoder reaches the kernels through
// its kernel table (locate/kernels.h).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/cpu_features.h"
#include "core/numeric.h"

namespace varnix {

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

// Position of a walk in carry form.
struct CarryWalk {
    int32_t v_unit;
    int32_t row, col;
    CarryAxis rows, cols;
};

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

// A walk read by vector lanes from `origin`, the pixel of its first sample: `lanes` (4 or 8)
// of them, in the state of that width; `greys` holds the last samples read.
struct LaneWalk {
    const uint8_t *origin = nullptr;
    int32_t lanes = 0;
    LaneState<4> four;
    LaneState<8> eight;
    alignas(32) uint8_t greys[64] = {};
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

// The steps of kLanes lanes of the walk on rows `stride` bytes apart whose reads lie at most
// `reach` bytes from its first pixel: the carry remainders, the units and the base offset of
// kLanes samples. False when an offset could leave 32 bits.
template <int32_t kLanes>
bool SetLaneSteps(const CarryWalk &w, int64_t stride, int64_t reach, LaneState<kLanes> *l) {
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
    l->rem_row = static_cast<int32_t>(carries_row.rem);
    l->rem_col = static_cast<int32_t>(carries_col.rem);
    l->v_unit = w.v_unit;
    l->unit_row = static_cast<int32_t>(unit_row);
    l->unit_col = static_cast<int32_t>(unit_col);
    l->base = static_cast<int32_t>(base);
    return true;
}

// The kernels of one level. start_lanes sets `lanes` (all but its origin, which the caller
// sets) for the walk at sample 0 on rows `stride` apart whose reads lie at most `reach` bytes
// from its first pixel, and is false when no lane form can take the walk; it is null at a level
// without lanes. lanes_in_range reads the next `count` samples (at most 64) by the lanes and
// in_range_bits tests 64 greys: both give bit i set when grey i lies in [low, low + span]
// (low + span <= 255), bits from `count` on undefined.
struct ProbeLineKernels {
    bool (*start_lanes)(const CarryWalk &walk, int64_t stride, int64_t reach, LaneWalk *lanes);
    uint64_t (*lanes_in_range)(LaneWalk *lanes, int32_t count, uint32_t low, uint32_t span);
    uint64_t (*in_range_bits)(const uint8_t *greys, uint32_t low, uint32_t span);
};

uint64_t InRangeBitsScalar(const uint8_t *greys, uint32_t low, uint32_t span);
#if VARNIX_SIMD
uint64_t InRangeBitsSse2(const uint8_t *greys, uint32_t low, uint32_t span);
bool StartLanesSse2(const CarryWalk &walk, int64_t stride, int64_t reach, LaneWalk *lanes);
uint64_t LanesInRangeSse2(LaneWalk *lanes, int32_t count, uint32_t low, uint32_t span);
// Need a CPU with AVX2. Eight lanes where the walk's offsets allow them, else the SSE2 four.
bool StartLanesAvx2(const CarryWalk &walk, int64_t stride, int64_t reach, LaneWalk *lanes);
uint64_t LanesInRangeAvx2(LaneWalk *lanes, int32_t count, uint32_t low, uint32_t span);
#endif

}  // namespace varnix
