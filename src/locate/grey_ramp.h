// The steep grey ramp that the contrast maps and the box re-binarisation send pixels through:
// for a level T and a half-width w >= 0, grey v becomes 255 when v >= T + w, else 0 when
// v <= T - w, else 128 + (v - T) * (127 / w) (within 1..255). With w = 0 it is a plain
// threshold at T, T itself light.
//
// RampValue is the reference for one grey. The rectangle versions give identical pixels: the
// scalar one in a loop the compiler vectorises, the SSE2 one (chosen at run time,
// core/cpu_features.h) with the ramp's constants set once per rectangle.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"

namespace varnix {

uint8_t RampValue(int32_t v, int32_t level, int32_t half_width);

// Rows y0..y1-1, columns x0..x1-1 of an image, changed in place.
struct GreyRect {
    uint8_t *const *rows;
    int64_t y0, y1, x0, x1;
};

// Replaces every pixel of the rectangle by its RampValue.
void RampRectScalar(const GreyRect &rect, int32_t level, int32_t half_width);
#if VARNIX_SIMD
void RampRectSse2(const GreyRect &rect, int32_t level, int32_t half_width);
#endif
// The widest version that this build and CPU run.
void RampRect(const GreyRect &rect, int32_t level, int32_t half_width);

}  // namespace varnix
