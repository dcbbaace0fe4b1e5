// The per-block threshold arrays of the block thresholding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/limits.h"

namespace varnix {

// Per-block threshold arrays. Grid set by the decode driver from the frame the set-up reports;
// arrays written by the block thresholding; read by the contrast maps and the retry.
struct ThresholdBlocks {
    int32_t block_rows;  // at most 96 x 96 blocks
    int32_t block_cols;
    int32_t block_size;  // block side in pixels
    int32_t max_block_transitions;
    int16_t block_transitions[kMaxBlocks];
    int16_t block_score[kMaxBlocks];
    int16_t block_bright[kMaxBlocks];
    int16_t block_dark[kMaxBlocks];
    int16_t block_threshold[kMaxBlocks];
    uint8_t block_accepted[kMaxBlocks];
    uint8_t block_min_grey[kMaxBlocks];
    uint8_t block_max_grey[kMaxBlocks];
    int16_t block_bright_raw[kMaxBlocks];
    int16_t block_dark_raw[kMaxBlocks];
    int32_t seed_order[kMaxBlocks];  // blocks in seed-selection order
};

}  // namespace varnix
