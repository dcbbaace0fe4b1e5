// Grey reversals along the diagonals of each threshold block (a step of the block
// thresholding, declared there as CountBlockTransitions). For every block with a threshold
// above 0 the walk takes the main diagonal, then the anti-diagonal without its top-right
// corner, and counts the changes of direction by more than the block's swing,
// (bright - dark + 5) / 8; samples outside the working image are skipped.
//
// The blocks go to the decoder's kernel (locate/kernels.h) in groups of up to eight walks. The
// scalar version walks them one after another and is the reference; the SSE2 version
// (block_transitions_sse2.cpp) walks the eight at once, one per 16-bit lane, and gives
// identical counts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/cpu_features.h"
#include "core/grey_view.h"

namespace varnix {

// The diagonal samples of one block that lie inside the image, in walk order: main-diagonal
// steps t = 0..main_end-1 at (y0 + t, x0 + t), then anti-diagonal steps t = anti_begin..anti_end-1
// at (y0 + t, x0 + s - 1 - t). Either part may be cut short by the image edge; the parts stay
// contiguous, since the rows and the main diagonal's columns grow with t and the
// anti-diagonal's columns shrink.
struct DiagonalWalk {
    int64_t y0, x0, s;
    int64_t main_end, anti_begin, anti_end;
    int64_t Length() const { return main_end + std::max<int64_t>(anti_end - anti_begin, 0); }
    // Sample k of the walk, 0 <= k < Length().
    uint8_t Sample(const GreyView &image, int64_t k) const {
        if (k < main_end) return image.At(y0 + k, x0 + k);
        const int64_t t = anti_begin + (k - main_end);
        return image.At(y0 + t, x0 + s - 1 - t);
    }
};

// Walks counted together: `count` (1..kWalkGroup) walks of at least one sample each on the
// image, with each block's swing.
constexpr int kWalkGroup = 8;
struct WalkGroup {
    GreyView image;
    int count;
    DiagonalWalk walks[kWalkGroup];
    int32_t swing[kWalkGroup];
};

// Both set counts[0 .. count-1] to the reversals of each walk.
void CountWalkGroupScalar(const WalkGroup &group, int32_t *counts);
#if VARNIX_SIMD
void CountWalkGroupSse2(const WalkGroup &group, int32_t *counts);
#endif

}  // namespace varnix
