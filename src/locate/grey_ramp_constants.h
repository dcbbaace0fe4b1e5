// The grey ramp's constants (locate/grey_ramp.h) in the forms its versions take, and the
// chunk loop that the scalar version and the narrow segments of the SSE2 version share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "locate/grey_ramp.h"

namespace varnix {

// The ramp in 16-bit lanes: bounds clamped to [-1, 256], beyond which no grey meets them, and
// the level to [-512, 512], which changes no ramp value (a ramp with a level beyond has a step
// of 0). The product may wrap in lanes outside the ramp, whose value is not taken; inside it
// |v - level| < w and the product stays below 127.
struct Ramp16 {
    int16_t high, low, base, step;
};

inline Ramp16 MakeRamp16(int32_t level, int32_t half_width) {
    Ramp16 r;
    r.high = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(level) + half_width, -1, 256));
    r.low = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(level) - half_width, -1, 256));
    r.base = static_cast<int16_t>(std::clamp<int32_t>(level, -512, 512));
    r.step = static_cast<int16_t>(half_width > 0 ? 127 / half_width : 0);
    return r;
}

// N greys at once; a loop of fixed length, which the compiler turns into vector code.
template <int N>
inline void RampChunk(uint8_t *__restrict p, Ramp16 r) {
    for (int i = 0; i < N; ++i) {
        const int16_t v = p[i];
        const int16_t ramp = static_cast<int16_t>(128 + static_cast<int16_t>(static_cast<int16_t>(v - r.base) * r.step));
        p[i] = v >= r.high ? uint8_t{255} : (v <= r.low ? uint8_t{0} : static_cast<uint8_t>(ramp));
    }
}

// The ramp's constants for the vector versions: the ramp is v * step + offset (offset =
// 128 - base * step, both wrapping alike in 16 bits), 255 where v > high - 1, 0 where
// v < low + 1. A fill is the ramp with step 0, offset the fill value and ends that no grey
// reaches.
struct RampConstants {
    int16_t high_minus_1, low_plus_1, step, offset;
};

inline RampConstants MakeRampConstants(const RampSegment &seg) {
    if (seg.fill >= 0) return RampConstants{INT16_MAX, INT16_MIN, 0, static_cast<int16_t>(seg.fill)};
    const Ramp16 r = MakeRamp16(seg.level, seg.half_width);
    const int32_t offset = 128 - static_cast<int32_t>(r.base) * r.step;
    return RampConstants{static_cast<int16_t>(r.high - 1), static_cast<int16_t>(r.low + 1), r.step,
                         static_cast<int16_t>(offset)};
}

}  // namespace varnix
