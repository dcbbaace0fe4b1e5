// Block contrast maps and the re-binarisation of one box of the working image.
#pragma once

#include <cstdint>

#include "core/grey_view.h"
#include "locate/threshold_blocks.h"

namespace varnix {

struct LocateKernels;  // locate/kernels.h

// Maps every block inside the box of accepted blocks of `blocks` through its own steep grey ramp
// (unaccepted blocks of the box become 127), in place, with the decoder's kernels. An image that
// is too small to threshold, or a grid without accepted blocks, stays as it is.
void ApplyBlockContrastMaps(const MutableGreyView &image, const ThresholdBlocks &blocks, const LocateKernels &kernels);

// A box of the working image to re-binarise: its pixels (rows top..bottom, columns
// left..right), the block size of the thresholding, by 9/8 of which the changed rectangle
// reaches beyond the box on every side, and the border that rectangle keeps from the image
// edges.
struct RebinarizeBox {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t block_size;
    int32_t border;
};

// The rectangle that a box re-binarisation changes in an image: rows y0..y1-1 and columns
// x0..x1-1, empty when y0 >= y1 or x0 >= x1.
struct RebinarizedRect {
    int64_t y0, y1, x0, x1;
};
RebinarizedRect RebinarizedBoxRect(const GreyView &image, const RebinarizeBox &box);

// Re-binarises the box's rectangle (RebinarizedBoxRect) around the midpoint of dark and bright
// (dark below bright).
void RebinarizeBoxMidpoint(const MutableGreyView &image, const LocateKernels &kernels, const RebinarizeBox &box,
                           uint8_t dark, uint8_t bright);

// The same rectangle around `level` (or the midpoint when level is below 0).
void RebinarizeBoxThreshold(const MutableGreyView &image, const LocateKernels &kernels, const RebinarizeBox &box,
                            int32_t level, uint8_t dark, uint8_t bright);

}  // namespace varnix
