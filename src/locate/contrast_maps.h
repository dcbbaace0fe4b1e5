// Block contrast maps and the re-binarisation of one box of the working image.
#pragma once

#include <cstdint>

struct DM_Decoder;

namespace varnix {

// Maps every block inside the box of accepted blocks through its own steep grey ramp
// (unaccepted blocks of the box become 127). Always 0.
int32_t ApplyBlockContrastMaps(DM_Decoder *decoder);

// The rectangle that a box re-binarisation changes: the box (rows top..bottom, columns
// left..right) grown by 9/8 of a block on every side and kept `border` pixels inside the image;
// rows y0..y1-1 and columns x0..x1-1, empty when y0 >= y1 or x0 >= x1.
struct RebinarizedRect {
    int64_t y0, y1, x0, x1;
};
RebinarizedRect RebinarizedBoxRect(const DM_Decoder *decoder, int32_t border, int32_t top, int32_t left,
                                   int32_t bottom, int32_t right);

// Re-binarises the box's rectangle (RebinarizedBoxRect) around the midpoint of dark and bright.
// Always 0.
int32_t RebinarizeBoxMidpoint(DM_Decoder *decoder, uint8_t dark, uint8_t bright, int32_t border, int32_t top,
                              int32_t left, int32_t bottom, int32_t right);

// The same rectangle around `level` (or the midpoint when level is below 0). Always 0.
int32_t RebinarizeBoxThreshold(DM_Decoder *decoder, int32_t level, uint8_t dark, uint8_t bright, int32_t border,
                               int32_t top, int32_t left, int32_t bottom, int32_t right);

}  // namespace varnix
