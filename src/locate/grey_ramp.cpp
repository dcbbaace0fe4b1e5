/*
 * Sends rows of an image through the grey ramp, either one grey at a time (RampValue) or over
 * column segments using the shared fixed-length chunk loop; segments with a fill value are written
 * with memset instead.
 */
#include "locate/grey_ramp.h"

#include <cstring>

#include "locate/grey_ramp_constants.h"

namespace varnix {

// With half_width 0 the two tests below already cover every grey (v equal to level gives 255), so
// the division is never reached.
uint8_t RampValue(int32_t v, int32_t level, int32_t half_width) {
    if (v >= level + half_width) return 255;
    if (v <= level - half_width) return 0;
    // Here level - w < v < level + w, so w > 0 and the value lies within 1..255.
    return static_cast<uint8_t>(128 + (v - level) * (127 / half_width));
}

void RampSegmentsScalar(const GreyRect &rect, const RampSegment *segments, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const RampSegment &seg = segments[i];
        const int64_t n = seg.x1 - seg.x0;
        if (n <= 0) continue;
        const Ramp16 r = MakeRamp16(seg.level, seg.half_width);
        for (int64_t y = rect.y0; y < rect.y1; ++y) {
            uint8_t *span = rect.image.Row(y) + seg.x0;
            // A fill of 0..255 replaces the whole span; a negative fill selects the ramp.
            if (seg.fill >= 0) {
                std::memset(span, seg.fill, static_cast<size_t>(n));
                continue;
            }
            // Chunks of sixteen, then at most one of eight, then single greys map each column
            // once: n = 29 takes 16, 8, then 5 singles.
            int64_t x = 0;
            for (; x + 16 <= n; x += 16) RampChunk<16>(span + x, r);
            if (x + 8 <= n) {
                RampChunk<8>(span + x, r);
                x += 8;
            }
            for (; x < n; ++x) RampChunk<1>(span + x, r);
        }
    }
}

}  // namespace varnix
