// The checked pixel reads of the grading over the core grey view, in the grading's (x = column,
// y = row) frame, and the pixel rectangles the grading fills and clips.
#pragma once

#include <cstdint>

#include "core/grey_view.h"

namespace varnix {

// Value a checked read gives for a position outside the image: no grey level has it, so a
// walk that follows a colour ends at the border.
constexpr int32_t kOutsidePixel = -1;

inline bool InsidePlane(const GreyView &plane, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < plane.cols && y < plane.rows;
}

// The pixel at (x, y), or kOutsidePixel outside the image.
inline int32_t PixelAt(const GreyView &plane, int64_t x, int64_t y) {
    if (!InsidePlane(plane, x, y)) return kOutsidePixel;
    return plane.Row(static_cast<int32_t>(y))[x];
}

// True when (x, y) lies inside the image and holds `colour`.
inline bool HasColour(const GreyView &plane, int64_t x, int64_t y, int32_t colour) {
    return PixelAt(plane, x, y) == colour;
}

// A rectangle of pixels: columns x0 .. x0 + width - 1, rows y0 .. y0 + height - 1.
struct PixelRect {
    int64_t x0;
    int64_t y0;
    int64_t width;
    int64_t height;
};

// The part of `rect` inside a width x height image (empty: width or height 0).
inline PixelRect ClipRectToImage(PixelRect rect, int32_t width, int32_t height) {
    int64_t x1 = rect.x0 + rect.width;
    int64_t y1 = rect.y0 + rect.height;
    int64_t x0 = rect.x0 < 0 ? 0 : rect.x0;
    int64_t y0 = rect.y0 < 0 ? 0 : rect.y0;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    PixelRect out{x0, y0, x1 - x0, y1 - y0};
    if (out.width < 0 || out.height < 0 || rect.width <= 0 || rect.height <= 0) out.width = out.height = 0;
    if (out.width == 0 || out.height == 0) out.width = out.height = 0;
    return out;
}

// Sets every pixel of `rect` (clipped to the image) to `value`.
inline void FillPlaneRect(const MutableGreyView &plane, PixelRect rect, uint8_t value) {
    const PixelRect r = ClipRectToImage(rect, plane.cols, plane.rows);
    for (int64_t y = r.y0; y < r.y0 + r.height; ++y) {
        uint8_t *row = plane.Row(static_cast<int32_t>(y));
        for (int64_t x = r.x0; x < r.x0 + r.width; ++x) row[x] = value;
    }
}

// The rectangle grown by `margin` pixels on every side.
inline PixelRect GrowRect(PixelRect rect, int64_t margin) {
    return PixelRect{rect.x0 - margin, rect.y0 - margin, rect.width + 2 * margin, rect.height + 2 * margin};
}

}  // namespace varnix
