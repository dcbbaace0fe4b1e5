// Block thresholding: dark and bright levels and a threshold for every block of the
// working image, grown outward from the most trustworthy blocks.
#pragma once

#include <cstdint>

#include "core/grey_view.h"
#include "locate/block_sample_bins.h"

struct DM_Decoder;

namespace varnix {

// An image with fewer than 10 rows and fewer than 10 columns is neither despeckled nor
// thresholded, nor mapped through the block contrast maps.
constexpr int32_t kMinThresholdedSide = 10;
inline bool TooSmallToThreshold(const GreyView &image) {
    return image.rows < kMinThresholdedSide && image.cols < kMinThresholdedSide;
}

// Fills the per-block arrays of the decoder for the current working image and block grid.
// Always 0.
int32_t EstimateBlockThresholds(DM_Decoder *decoder);

// The steps of EstimateBlockThresholds, exposed for the tests.
void ResetBlockArrays(DM_Decoder *decoder);

// Histogram of one block's samples: bin (p(y, x) + p(y, x+1) + p(y+1, x) + p(y+1, x+1)) / 16
// of every sample of the block's area, which stops one short of the last image row and column.
struct BlockHistogram {
    int32_t samples;  // number of samples of the area
    int32_t lo;       // first occupied bin among 0..59, 63 when none
    int32_t hi;       // last occupied bin among 4..63, 0 when none
    int32_t bin[kBins];
};
// Fills lo, hi and samples; when the block is not flat (lo + 3 <= hi), also the bins and gives
// true. A flat or empty block gives false and its bins are left unset.
bool CountBlockHistogram(const DM_Decoder *decoder, int32_t block_row, int32_t block_col, BlockHistogram *out);
void AnalyseBlockHistogram(DM_Decoder *decoder, int32_t block_row, int32_t block_col);
// Grey reversals along each block's diagonals (locate/block_transitions.h).
void CountBlockTransitions(DM_Decoder *decoder);
void ScoreThresholdBlocks(DM_Decoder *decoder);
// Takes the seeds into flood_rows / flood_cols and marks them accepted; returns their number.
int32_t SelectThresholdSeeds(DM_Decoder *decoder);
// Two growth passes from the first `count` list entries; returns the final list length.
int32_t GrowThresholdRegion(DM_Decoder *decoder, int32_t count);

}  // namespace varnix
