// The steep grey ramp that the contrast maps and the box re-binarisation send pixels through:
// for a level T and a half-width w >= 0, grey v becomes 255 when v >= T + w, else 0 when
// v <= T - w, else 128 + (v - T) * (127 / w) (within 1..255). With w = 0 it is a plain
// threshold at T, T itself light.
//
// RampValue is the reference for one grey. The segment versions give identical pixels: the
// scalar one in a loop the compiler vectorises, the SSE2 one (grey_ramp_sse2.cpp) with each
// segment's constants set once for all its rows, the AVX2 one (grey_ramp_avx2.cpp) over whole
// stretches of a row with constants per column. A decoder reaches them through its kernel
// table (locate/kernels.h).
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "core/grey_view.h"

namespace varnix {

uint8_t RampValue(int32_t v, int32_t level, int32_t half_width);

// Rows y0..y1-1 of an image, changed in place over the columns of the segments that go with it.
struct GreyRect {
    MutableGreyView image;
    int64_t y0, y1;
};

// Columns x0..x1-1 of each row and what they become: the ramp of (level, half_width), or, when
// `fill` is 0..255, that one value.
struct RampSegment {
    int64_t x0, x1;
    int32_t level, half_width;
    int32_t fill;
};

// Rows y0..y1-1 of `rect` through the segments, which must not overlap; pixels outside them
// stay. Each pixel is mapped once, from its grey before the call.
void RampSegmentsScalar(const GreyRect &rect, const RampSegment *segments, int32_t count);
#if VARNIX_SIMD
void RampSegmentsSse2(const GreyRect &rect, const RampSegment *segments, int32_t count);
// Needs a CPU with AVX2. Segments that follow one another without a gap, such as the blocks of
// a block row, are mapped as one stretch with per-column constants.
void RampSegmentsAvx2(const GreyRect &rect, const RampSegment *segments, int32_t count);
#endif

}  // namespace varnix
