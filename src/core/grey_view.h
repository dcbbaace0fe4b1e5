// Grey images the library holds: rows of 8-bit greys (0 black, 255 white) a fixed number of bytes
// apart. One view serves the working image, the prepared planes of the search and the grading's
// snapshot and planes; the caller's rows, which may lie anywhere, are only read where they are
// copied: into the working image at the start of a call, into the half-size image, into the
// grading's snapshot, and back over the working image by the retry.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/numeric.h"

namespace varnix {

// A read-only grey image: pixel (r, c) is base[r x stride + c], for r in 0 .. rows - 1 and c in
// 0 .. cols - 1. A view with no pixel has rows or cols 0 (base may then be null).
struct GreyView {
    const uint8_t *base;
    int64_t stride;
    int32_t rows;
    int32_t cols;

    const uint8_t *Row(int64_t r) const { return base + r * stride; }
    uint8_t At(int64_t r, int64_t c) const { return Row(r)[c]; }
    bool HasPixels() const { return rows > 0 && cols > 0; }
};

// The writable form of the same image.
struct MutableGreyView {
    uint8_t *base;
    int64_t stride;
    int32_t rows;
    int32_t cols;

    uint8_t *Row(int64_t r) const { return base + r * stride; }
    uint8_t &At(int64_t r, int64_t c) const { return Row(r)[c]; }
    bool HasPixels() const { return rows > 0 && cols > 0; }
    GreyView View() const { return GreyView{base, stride, rows, cols}; }
};

// Greys low..high (inclusive) that a probe or a measure counts.
struct GreyRange {
    int32_t low;
    int32_t high;
};

// Point p with each coordinate held inside [inset, size - 1 - inset] as a 32-bit float (a NaN
// coordinate ends at the low bound). The image has more than 2 x inset rows and columns.
inline PointF ClampPointInside(const GreyView &image, PointF p, int32_t inset) {
    const float lo = static_cast<float>(inset);
    return PointF{ClampF(p.row, lo, static_cast<float>(image.rows - 1 - inset)),
                  ClampF(p.col, lo, static_cast<float>(image.cols - 1 - inset))};
}

// Grey of the pixel that holds point p once it is clamped `inset` pixels inside the border
// (ClampPointInside, then each coordinate truncated): a point outside the image, an infinite
// value or NaN reads a pixel `inset` or more inside the border.
inline uint8_t ClampedPixelAt(const GreyView &image, PointF p, int32_t inset) {
    const PointF q = ClampPointInside(image, p, inset);
    return image.At(TruncToInt(q.row), TruncToInt(q.col));
}

}  // namespace varnix
