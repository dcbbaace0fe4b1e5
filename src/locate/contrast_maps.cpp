#include "locate/contrast_maps.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/decoder_context.h"
#include "core/numeric.h"
#include "locate/grey_ramp.h"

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

// The re-binarised rectangle around a box, kept `border` pixels inside the image.
void ApplyBoxRamp(DM_Decoder *decoder, int32_t level, int32_t half_width, int32_t border, int32_t top, int32_t left,
                  int32_t bottom, int32_t right) {
    const int64_t m = 9 * static_cast<int64_t>(decoder->blocks.block_size) / 8;
    const int64_t edge = std::max<int64_t>(border, 0);
    const int64_t r0 = std::max<int64_t>(static_cast<int64_t>(top) - m, edge);
    const int64_t r_end =
        std::min<int64_t>(static_cast<int64_t>(bottom) + m, static_cast<int64_t>(decoder->image.image_rows) - edge);
    const int64_t c0 = std::max<int64_t>(static_cast<int64_t>(left) - m, edge);
    const int64_t c_end =
        std::min<int64_t>(static_cast<int64_t>(right) + m, static_cast<int64_t>(decoder->image.image_cols) - edge);
    if (r0 >= r_end || c0 >= c_end) return;
    RampRect(GreyRect{decoder->image.work_rows, r0, r_end, c0, c_end}, level, half_width);
}

}  // namespace

int32_t ApplyBlockContrastMaps(DM_Decoder *decoder) {
    if (decoder->image.image_rows < 10 && decoder->image.image_cols < 10) return 0;
    if (decoder->blocks.block_rows <= 0 || decoder->blocks.block_cols <= 0) return 0;
    if (decoder->blocks.block_rows * decoder->blocks.block_cols > kMaxBlocks) return 0;  // never from the set-up grid

    int32_t top = decoder->blocks.block_rows, bottom = -1, left = decoder->blocks.block_cols, right = -1;
    for (int32_t r = 0; r < decoder->blocks.block_rows; ++r) {
        for (int32_t c = 0; c < decoder->blocks.block_cols; ++c) {
            if (!decoder->blocks.block_accepted[r * decoder->blocks.block_cols + c]) continue;
            top = std::min(top, r);
            bottom = std::max(bottom, r);
            left = std::min(left, c);
            right = std::max(right, c);
        }
    }
    if (bottom < 0) return 0;

    const int32_t s = decoder->blocks.block_size;
    const int32_t bc = decoder->blocks.block_cols;
    for (int32_t r = top; r <= bottom; ++r) {
        int64_t y0, y1;
        BlockSpan(r, s, decoder->image.image_rows, &y0, &y1);
        for (int32_t c = left; c <= right; ++c) {
            int64_t x0, x1;
            BlockSpan(c, s, decoder->image.image_cols, &x0, &x1);
            const int32_t idx = r * bc + c;
            if (!decoder->blocks.block_accepted[idx]) {
                for (int64_t y = y0; y <= y1; ++y)
                    std::memset(decoder->image.work_rows[y] + x0, 127, static_cast<size_t>(x1 - x0 + 1));
                continue;
            }
            int32_t bright, dark;
            if (r == top || r == bottom || c == left || c == right) {
                bright = decoder->blocks.block_bright[idx];
                dark = decoder->blocks.block_dark[idx];
            } else {
                // Interior of the box: all eight neighbours exist; their levels count as they
                // stand, accepted or not.
                const int32_t up = idx - bc, down = idx + bc;
                const int32_t sum_b = 20 * decoder->blocks.block_bright[idx] +
                                      2 * (decoder->blocks.block_bright[up] + decoder->blocks.block_bright[down] +
                                           decoder->blocks.block_bright[idx - 1] + decoder->blocks.block_bright[idx + 1]) +
                                      decoder->blocks.block_bright[up - 1] + decoder->blocks.block_bright[up + 1] +
                                      decoder->blocks.block_bright[down - 1] + decoder->blocks.block_bright[down + 1];
                const int32_t sum_d = 20 * decoder->blocks.block_dark[idx] +
                                      2 * (decoder->blocks.block_dark[up] + decoder->blocks.block_dark[down] +
                                           decoder->blocks.block_dark[idx - 1] + decoder->blocks.block_dark[idx + 1]) +
                                      decoder->blocks.block_dark[up - 1] + decoder->blocks.block_dark[up + 1] +
                                      decoder->blocks.block_dark[down - 1] + decoder->blocks.block_dark[down + 1];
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
            const int32_t w = bright > level + 1 ? TruncToInt(static_cast<float>(bright - level - 1) * 0.3f) : 0;
            RampRect(GreyRect{decoder->image.work_rows, y0, y1 + 1, x0, x1 + 1}, level, w);
        }
    }
    return 0;
}

int32_t RebinarizeBoxMidpoint(DM_Decoder *decoder, uint8_t dark, uint8_t bright, int32_t border, int32_t top,
                              int32_t left, int32_t bottom, int32_t right) {
    assert(dark < bright);
    const int32_t level = (dark + 1 + bright) / 2;
    const int32_t w = TruncToInt(static_cast<float>(bright - dark) * 0.3f * 0.5f);
    ApplyBoxRamp(decoder, level, w, border, top, left, bottom, right);
    return 0;
}

int32_t RebinarizeBoxThreshold(DM_Decoder *decoder, int32_t level, uint8_t dark, uint8_t bright, int32_t border,
                               int32_t top, int32_t left, int32_t bottom, int32_t right) {
    assert(dark < bright);
    int32_t t, w;
    if (level < 0) {
        t = (dark + 1 + bright) / 2;
        w = (bright - dark) / 8;
    } else {
        t = level;
        w = std::max((bright - dark) / 8 - 1, 4);
    }
    ApplyBoxRamp(decoder, t, w, border, top, left, bottom, right);
    return 0;
}

}  // namespace varnix
