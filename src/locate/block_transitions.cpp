#include "locate/block_transitions.h"

#include "locate/block_threshold.h"
#include "locate/kernels.h"

namespace varnix {

namespace {

DiagonalWalk WalkOfBlock(const GreyView &image, int32_t block_size, int32_t br, int32_t bc) {
    DiagonalWalk w;
    w.s = block_size;
    w.y0 = static_cast<int64_t>(br) * w.s;
    w.x0 = static_cast<int64_t>(bc) * w.s;
    const int64_t rows_left = image.rows - w.y0;
    const int64_t cols_left = image.cols - w.x0;
    w.main_end = std::max<int64_t>(std::min({w.s, rows_left, cols_left}), 0);
    // Anti-diagonal column x0 + s - 1 - t lies inside when t >= s - cols_left.
    w.anti_begin = std::max<int64_t>(1, w.s - cols_left);
    w.anti_end = std::min(w.s, rows_left);
    return w;
}

int32_t SwingOfBlock(const ThresholdBlocks &blocks, int32_t idx) {
    return (blocks.block_bright[idx] - blocks.block_dark[idx] + 5) / 8;
}

void StoreTransitions(ThresholdBlocks *blocks, int32_t idx, int32_t count) {
    blocks->block_transitions[idx] = static_cast<int16_t>(count);
    if (count > blocks->max_block_transitions) blocks->max_block_transitions = count;
}

// The reference walk of one block: the first sample sets the range; a new extreme sets the
// direction; a direction that differs from the last counted one, with the range above the
// swing, counts a reversal (not the first) and restarts the range at the sample.
int32_t CountWalkTransitions(const DiagonalWalk &walk, const GreyView &image, int32_t swing) {
    const int64_t n = walk.Length();
    if (n == 0) return 0;
    int32_t lo = image.At(walk.y0, walk.x0), hi = lo, dir = 0, last_dir = 0, count = 0;
    for (int64_t k = 1; k < n; ++k) {
        const int32_t v = walk.Sample(image, k);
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
    for (int j = 0; j < group.count; ++j) counts[j] = CountWalkTransitions(group.walks[j], group.image, group.swing[j]);
}

// The blocks with a threshold go to the kernel in groups of kWalkGroup; a block past the image
// edge has nothing to walk and counts 0.
void CountBlockTransitions(const GreyView &image, const LocateKernels &kernels, ThresholdBlocks *blocks) {
    const auto count_group = kernels.count_walk_group;
    const int32_t cols = blocks->block_cols;
    const int32_t total = blocks->block_rows * cols;
    WalkGroup group;
    group.image = image;
    group.count = 0;
    int32_t grouped[kWalkGroup], counts[kWalkGroup];
    const auto count_and_store = [&] {
        count_group(group, counts);
        for (int j = 0; j < group.count; ++j) StoreTransitions(blocks, grouped[j], counts[j]);
        group.count = 0;
    };
    for (int32_t idx = 0; idx < total; ++idx) {
        if (blocks->block_threshold[idx] <= 0) continue;
        const DiagonalWalk walk = WalkOfBlock(image, blocks->block_size, idx / cols, idx % cols);
        if (walk.Length() == 0) {
            StoreTransitions(blocks, idx, 0);
            continue;
        }
        grouped[group.count] = idx;
        group.walks[group.count] = walk;
        group.swing[group.count] = SwingOfBlock(*blocks, idx);
        if (++group.count == kWalkGroup) count_and_store();
    }
    if (group.count > 0) count_and_store();
}

}  // namespace varnix
