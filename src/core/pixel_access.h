// Reads of the working image at computed positions.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/numeric.h"

namespace varnix {

// Index v held inside 0..size - 1 (size at least 1). In 64 bits, so it serves 32-bit indices
// as well as the 64-bit ones of the module placement.
inline int64_t ClampIndex(int64_t v, int64_t size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); }

// Grey of the pixel that holds point p: each coordinate is clamped as a float into
// [inset, size - 1 - inset] and then truncated, so a point outside the image, an infinite value
// or NaN (which ends at the low bound) reads a pixel `inset` or more inside the border. The image
// has more than 2 x inset rows and columns.
inline int32_t ClampedPixelAt(uint8_t *const *image, int32_t image_rows, int32_t image_cols, PointF p,
                              int32_t inset) {
    const float lo = static_cast<float>(inset);
    const int32_t r = TruncToInt(ClampF(p.row, lo, static_cast<float>(image_rows - 1 - inset)));
    const int32_t c = TruncToInt(ClampF(p.col, lo, static_cast<float>(image_cols - 1 - inset)));
    return image[r][c];
}

}  // namespace varnix
