// Symbol contrast of full grading: the lightest and darkest pixel of the symbol and a ring of
// one module of quiet zone around it, read from the caller's image (ISO/IEC 15415 symbol
// contrast, graded 70 / 55 / 40 / 20 %).
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/checked_pixels.h"

namespace varnix {

struct ContrastResult {
    float value;  // (lightest - darkest) x 100 / 256; 0 when no pixel was read
    float grade;  // 0..4
};

// The four corners of `quad` (P1 the finder corner) pushed one module outward on both of
// their sides, each limited to the image. count_a and count_b are the module counts in either
// order.
void SymbolContrastRing(const PointXY quad[4], int32_t count_a, int32_t count_b, int32_t width, int32_t height,
                        PointXY ring[4]);

// Full symbol contrast of the symbol `quad` in `image`. When the ring's side Q0Q1 is tilted,
// the ring region is turned upright into `scratch` (an image of the same size) and the extremes
// are read there. The box's last column and row are not read.
ContrastResult GradeFullSymbolContrast(const PointXY quad[4], int32_t count_a, int32_t count_b,
                                       const GreyView &image, const MutableGreyView &scratch);

}  // namespace varnix
