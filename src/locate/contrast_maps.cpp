#include "locate/contrast_maps.h"

#include <algorithm>
#include <cassert>

#include "core/numeric.h"
#include "locate/block_threshold.h"
#include "locate/grey_ramp.h"
#include "locate/kernels.h"

namespace varnix {

namespace {

// Pixel span [first, last] of block row (or column) index i along an image side of `length`
// pixels: s pixels, except that the last block takes the remainder up to the image edge.
// Empty (first > last) when the block starts at or beyond the edge.
void BlockSpan(int32_t i, int32_t s, int32_t length, int64_t *first, int64_t *last) {
    const int64_t start = static_cast<int64_t>(i) * s;
    const int64_t next = start + s;
    *first = start;
    if (start >= length) {
        *last = start - 1;
        return;
    }
    *last = (length - next < s) ? length - 1 : next - 1;
}

// The box of accepted blocks, in block rows and columns (inclusive).
struct Box {
    int32_t top, left, bottom, right;
};

// The ramp of block (r, c) of the box, or the fill 127 of a block that is not accepted. A block
// on the box's edge takes its own levels; an inner one the 3 x 3 weighted means (20 for itself,
// 2 for each edge neighbour, 1 for each corner neighbour; the neighbours' entries as they
// stand, accepted or not). Divisions truncate toward zero.
void BlockRamp(const ThresholdBlocks &blocks, int32_t r, int32_t c, Box box, RampSegment *seg) {
    const int32_t bc = blocks.block_cols;
    const int32_t idx = r * bc + c;
    seg->level = seg->half_width = 0;
    seg->fill = -1;
    if (!blocks.block_accepted[idx]) {
        seg->fill = 127;
        return;
    }
    const int16_t *b = blocks.block_bright;
    const int16_t *d = blocks.block_dark;
    int32_t bright, dark;
    if (r == box.top || r == box.bottom || c == box.left || c == box.right) {
        bright = b[idx];
        dark = d[idx];
    } else {
        const int32_t up = idx - bc, down = idx + bc;
        const int32_t sum_b = 20 * b[idx] + 2 * (b[up] + b[down] + b[idx - 1] + b[idx + 1]) + b[up - 1] + b[up + 1] +
                              b[down - 1] + b[down + 1];
        const int32_t sum_d = 20 * d[idx] + 2 * (d[up] + d[down] + d[idx - 1] + d[idx + 1]) + d[up - 1] + d[up + 1] +
                              d[down - 1] + d[down + 1];
        bright = sum_b / 32;
        dark = sum_d / 32 + 1;
    }
    int32_t level = (dark + 1 + bright) / 2;
    if (level < 0) {
        level = 0;
        bright = 0;
    } else if (level > 255) {
        level = 255;
        bright = 255;
    }
    seg->level = level;
    seg->half_width = bright > level + 1 ? TruncToInt(static_cast<float>(bright - level - 1) * 0.3f) : 0;
}

// The re-binarised rectangle around a box through the ramp of (level, half_width).
void ApplyBoxRamp(const MutableGreyView &image, const LocateKernels &kernels, const RebinarizeBox &box, int32_t level,
                  int32_t half_width) {
    const RebinarizedRect r = RebinarizedBoxRect(image.View(), box);
    if (r.y0 >= r.y1 || r.x0 >= r.x1) return;
    const RampSegment segment{r.x0, r.x1, level, half_width, -1};
    kernels.ramp_segments(GreyRect{image, r.y0, r.y1}, &segment, 1);
}

}  // namespace

void ApplyBlockContrastMaps(const MutableGreyView &image, const ThresholdBlocks &blocks, const LocateKernels &kernels) {
    if (TooSmallToThreshold(image.View())) return;
    if (blocks.block_rows <= 0 || blocks.block_cols <= 0) return;
    if (blocks.block_rows * blocks.block_cols > kMaxBlocks) return;  // never from the set-up grid

    int32_t top = blocks.block_rows, bottom = -1, left = blocks.block_cols, right = -1;
    for (int32_t r = 0; r < blocks.block_rows; ++r) {
        for (int32_t c = 0; c < blocks.block_cols; ++c) {
            if (!blocks.block_accepted[r * blocks.block_cols + c]) continue;
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            left = std::min(left, c);
            right = std::max(right, c);
        }
    }
    if (bottom < 0) return;

    // Block row by block row: every block's ramp (or the flat 127 of an unaccepted block) is
    // set once, then the rows of the block row go through them. (A grid of the set-up has at
    // most 96 block columns; a wider one goes in groups of 96.)
    constexpr int32_t kGroup = 96;
    const auto ramp_segments = kernels.ramp_segments;
    const int32_t s = blocks.block_size;
    RampSegment segments[kGroup];
    for (int32_t r = top; r <= bottom; ++r) {
        int64_t y0, y1;
        BlockSpan(r, s, image.rows, &y0, &y1);
        for (int32_t first = left; first <= right; first += kGroup) {
            int32_t count = 0;
            for (int32_t c = first; c <= std::min(right, first + kGroup - 1); ++c) {
                RampSegment &seg = segments[count++];
                BlockSpan(c, s, image.cols, &seg.x0, &seg.x1);
                seg.x1 += 1;
                BlockRamp(blocks, r, c, Box{top, left, bottom, right}, &seg);
            }
            ramp_segments(GreyRect{image, y0, y1 + 1}, segments, count);
        }
    }
}

RebinarizedRect RebinarizedBoxRect(const GreyView &image, const RebinarizeBox &box) {
    const int64_t m = 9 * static_cast<int64_t>(box.block_size) / 8;
    const int64_t edge = std::max<int64_t>(box.border, 0);
    RebinarizedRect r;
    r.y0 = std::max<int64_t>(static_cast<int64_t>(box.top) - m, edge);
    r.y1 = std::min<int64_t>(static_cast<int64_t>(box.bottom) + m, static_cast<int64_t>(image.rows) - edge);
    r.x0 = std::max<int64_t>(static_cast<int64_t>(box.left) - m, edge);
    r.x1 = std::min<int64_t>(static_cast<int64_t>(box.right) + m, static_cast<int64_t>(image.cols) - edge);
    return r;
}

void RebinarizeBoxMidpoint(const MutableGreyView &image, const LocateKernels &kernels, const RebinarizeBox &box,
                           uint8_t dark, uint8_t bright) {
    assert(dark < bright);
    const int32_t level = (dark + 1 + bright) / 2;
    const int32_t w = TruncToInt(static_cast<float>(bright - dark) * 0.3f * 0.5f);
    ApplyBoxRamp(image, kernels, box, level, w);
}

void RebinarizeBoxThreshold(const MutableGreyView &image, const LocateKernels &kernels, const RebinarizeBox &box,
                            int32_t level, uint8_t dark, uint8_t bright) {
    assert(dark < bright);
    int32_t t, w;
    if (level < 0) {
        t = (dark + 1 + bright) / 2;
        w = (bright - dark) / 8;
    } else {
        t = level;
        w = std::max((bright - dark) / 8 - 1, 4);
    }
    ApplyBoxRamp(image, kernels, box, t, w);
}

}  // namespace varnix
