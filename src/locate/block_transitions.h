// Grey reversals along the diagonals of each threshold block (a step of the block
// thresholding, declared there as CountBlockTransitions). For every block with a threshold
// above 0 the walk takes the main diagonal, then the anti-diagonal without its top-right
// corner, and counts the changes of direction by more than the block's swing,
// (bright - dark + 5) / 8; samples outside the working image are skipped.
//
// The scalar version is the reference; the SSE2 version walks eight blocks at once, one per
// 16-bit lane, and gives identical counts (chosen at run time, core/cpu_features.h).
#pragma once

#include "core/cpu_features.h"

struct DM_Decoder;

namespace varnix {

// Both fill block_transitions and max_block_transitions.
void CountBlockTransitionsScalar(DM_Decoder *decoder);
#if VARNIX_SIMD
void CountBlockTransitionsSse2(DM_Decoder *decoder);
#endif

}  // namespace varnix
