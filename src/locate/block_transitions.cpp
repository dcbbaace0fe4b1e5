#include "locate/block_transitions.h"

#include "core/decoder_context.h"
#include "locate/block_threshold.h"
#include "locate/kernels.h"

namespace varnix {

namespace {

DiagonalWalk WalkOfBlock(const DM_Decoder *decoder, int32_t br, int32_t bc) {
    DiagonalWalk w;
    w.s = decoder->blocks.block_size;
    w.y0 = static_cast<int64_t>(br) * w.s;
    w.x0 = static_cast<int64_t>(bc) * w.s;
    const int64_t rows_left = decoder->image.image_rows - w.y0;
    const int64_t cols_left = decoder->image.image_cols - w.x0;
    w.main_end = std::max<int64_t>(std::min({w.s, rows_left, cols_left}), 0);
    // Anti-diagonal column x0 + s - 1 - t lies inside when t >= s - cols_left.
    w.anti_begin = std::max<int64_t>(1, w.s - cols_left);
    w.anti_end = std::min(w.s, rows_left);
    return w;
}

int32_t SwingOfBlock(const DM_Decoder *decoder, int32_t idx) {
    return (decoder->blocks.block_bright[idx] - decoder->blocks.block_dark[idx] + 5) / 8;
}

void StoreTransitions(DM_Decoder *decoder, int32_t idx, int32_t count) {
    decoder->blocks.block_transitions[idx] = static_cast<int16_t>(count);
    if (count > decoder->blocks.max_block_transitions) decoder->blocks.max_block_transitions = count;
}

// The reference walk of one block: the first sample sets the range; a new extreme sets the
// direction; a direction that differs from the last counted one, with the range above the
// swing, counts a reversal (not the first) and restarts the range at the sample.
int32_t CountWalkTransitions(const DiagonalWalk &walk, uint8_t *const *rows, int32_t swing) {
    const int64_t n = walk.Length();
    if (n == 0) return 0;
    int32_t lo = rows[walk.y0][walk.x0], hi = lo, dir = 0, last_dir = 0, count = 0;
    for (int64_t k = 1; k < n; ++k) {
        const int32_t v = walk.Sample(rows, k);
        if (v < lo) {
            lo = v;
            dir = -1;
        } else if (v > hi) {
            hi = v;
            dir = 1;
        }
        if (dir != last_dir && hi - lo > swing) {
            if (last_dir != 0) ++count;
            lo = hi = v;
            last_dir = dir;
        }
    }
    return count;
}

}  // namespace

void CountWalkGroupScalar(const WalkGroup &group, int32_t *counts) {
    for (int j = 0; j < group.count; ++j) counts[j] = CountWalkTransitions(group.walks[j], group.rows, group.swing[j]);
}

// The blocks with a threshold go to the kernel in groups of kWalkGroup; a block past the image
// edge has nothing to walk and counts 0.
void CountBlockTransitions(DM_Decoder *decoder) {
    const auto count_group = KernelsOf(decoder).count_walk_group;
    const int32_t cols = decoder->blocks.block_cols;
    const int32_t total = decoder->blocks.block_rows * cols;
    WalkGroup group;
    group.rows = decoder->image.work_rows;
    group.count = 0;
    int32_t blocks[kWalkGroup], counts[kWalkGroup];
    const auto count_and_store = [&] {
        count_group(group, counts);
        for (int j = 0; j < group.count; ++j) StoreTransitions(decoder, blocks[j], counts[j]);
        group.count = 0;
    };
    for (int32_t idx = 0; idx < total; ++idx) {
        if (decoder->blocks.block_threshold[idx] <= 0) continue;
        const DiagonalWalk walk = WalkOfBlock(decoder, idx / cols, idx % cols);
        if (walk.Length() == 0) {
            StoreTransitions(decoder, idx, 0);
            continue;
        }
        blocks[group.count] = idx;
        group.walks[group.count] = walk;
        group.swing[group.count] = SwingOfBlock(decoder, idx);
        if (++group.count == kWalkGroup) count_and_store();
    }
    if (group.count > 0) count_and_store();
}

}  // namespace varnix
