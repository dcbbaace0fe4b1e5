// Block thresholding: dark and bright levels and a threshold for every block of the
// working image, grown outward from the most trustworthy blocks.
#pragma once

#include <cstdint>

#include "locate/flood_lists.h"
#include "core/grey_view.h"
#include "locate/threshold_blocks.h"
#include "locate/block_sample_bins.h"
#include "locate/prefilters.h"

namespace varnix {

struct LocateKernels;  // locate/kernels.h

// An image with fewer than 10 rows and fewer than 10 columns is neither despeckled nor
// thresholded, nor mapped through the block contrast maps.
constexpr int32_t kMinThresholdedSide = 10;
inline bool TooSmallToThreshold(const GreyView &image) {
    return image.rows < kMinThresholdedSide && image.cols < kMinThresholdedSide;
}

// The share of a block's samples that its levels may leave out, by the call's prefilter: 0.165
// after the two-by-two maximum, else 0.13.
inline float ToleranceFraction(int32_t prefilter) { return prefilter == kPrefilterMax2x2 ? 0.165f : 0.13f; }

// What the block thresholding reads besides its own records: the working image, the kernels of
// the decoder and the share of a block's samples that its levels may leave out (the tolerance
// of the call, which the prefilter sets).
struct ThresholdInput {
    GreyView image;
    const LocateKernels *kernels;
    float tolerance_fraction;
};

// Fills the per-block arrays of `blocks` for the image and the block grid that `blocks` holds
// (the set-up's grid, which may reach past the image); the seeds and the grown region are
// listed in `flood` on the way.
void EstimateBlockThresholds(const ThresholdInput &input, ThresholdBlocks *blocks, FloodLists *flood);

// The steps of EstimateBlockThresholds, exposed for the tests.
void ResetBlockArrays(ThresholdBlocks *blocks);

// Histogram of one block's samples: bin (p(y, x) + p(y, x+1) + p(y+1, x) + p(y+1, x+1)) / 16
// of every sample of the block's area, which stops one short of the last image row and column.
struct BlockHistogram {
    int32_t samples;  // number of samples of the area
    int32_t lo;       // first occupied bin among 0..59, 63 when none
    int32_t hi;       // last occupied bin among 4..63, 0 when none
    int32_t bin[kBins];
};
// Fills lo, hi and samples for block (block_row, block_col) of side block_size; when the block is
// not flat (lo + 3 <= hi), also the bins and gives true. A flat or empty block gives false and
// its bins are left unset.
bool CountBlockHistogram(const ThresholdInput &input, int32_t block_size, int32_t block_row, int32_t block_col,
                         BlockHistogram *out);
void AnalyseBlockHistogram(const ThresholdInput &input, int32_t block_row, int32_t block_col, ThresholdBlocks *blocks);
// Grey reversals along each block's diagonals (locate/block_transitions.h).
void CountBlockTransitions(const GreyView &image, const LocateKernels &kernels, ThresholdBlocks *blocks);
void ScoreThresholdBlocks(ThresholdBlocks *blocks);
// Takes the seeds into flood_rows / flood_cols and marks them accepted; returns their number.
int32_t SelectThresholdSeeds(ThresholdBlocks *blocks, FloodLists *flood);
// Two growth passes from the first `count` list entries; returns the final list length.
int32_t GrowThresholdRegion(ThresholdBlocks *blocks, FloodLists *flood, int32_t count);

}  // namespace varnix
