// Block thresholding: dark and bright levels and a threshold for every block of the
// working image, grown outward from the most trustworthy blocks.
#pragma once

#include <cstdint>

struct DM_Decoder;

namespace varnix {

// Fills the per-block arrays of the decoder for the current working image and block grid.
// Always 0.
int32_t EstimateBlockThresholds(DM_Decoder *decoder);

// The steps of EstimateBlockThresholds, exposed for the tests.
void ResetBlockArrays(DM_Decoder *decoder);
void AnalyseBlockHistogram(DM_Decoder *decoder, int32_t block_row, int32_t block_col);
void CountBlockTransitions(DM_Decoder *decoder);
void ScoreThresholdBlocks(DM_Decoder *decoder);
// Takes the seeds into flood_rows / flood_cols and marks them accepted; returns their number.
int32_t SelectThresholdSeeds(DM_Decoder *decoder);
// Two growth passes from the first `count` list entries; returns the final list length.
int32_t GrowThresholdRegion(DM_Decoder *decoder, int32_t count);

}  // namespace varnix
