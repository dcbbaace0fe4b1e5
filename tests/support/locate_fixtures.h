// Fixtures for calling the locate stages with their own inputs: a grey image the test owns,
// exactly its size (so that a read past it is a heap overflow), and the records a stage writes,
// on the heap (they are too large for the stack) and zeroed as a connected decoder has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/cpu_features.h"
#include "core/grey_view.h"
#include "locate/flood_lists.h"
#include "locate/image_prep.h"
#include "locate/kernels.h"
#include "locate/threshold_blocks.h"

namespace varnix::test {

using GreyFunction = std::function<uint8_t(int32_t, int32_t)>;

// rows x cols pixels packed one row after another in an allocation of exactly that size.
class OwnedImage {
public:
    OwnedImage(int32_t rows, int32_t cols, uint8_t fill = 0)
        : rows_(rows), cols_(cols), pixels_(static_cast<size_t>(rows) * static_cast<size_t>(cols), fill) {}
    OwnedImage(int32_t rows, int32_t cols, const GreyFunction &grey) : OwnedImage(rows, cols) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) At(r, c) = grey(r, c);
    }

    MutableGreyView Plane() { return MutableGreyView{pixels_.data(), cols_, rows_, cols_}; }
    GreyView View() const { return GreyView{pixels_.data(), cols_, rows_, cols_}; }
    uint8_t &At(int32_t r, int32_t c) { return pixels_[static_cast<size_t>(r) * cols_ + c]; }
    uint8_t At(int32_t r, int32_t c) const { return pixels_[static_cast<size_t>(r) * cols_ + c]; }
    const std::vector<uint8_t> &Pixels() const { return pixels_; }
    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }

private:
    int32_t rows_, cols_;
    std::vector<uint8_t> pixels_;
};

// The widest kernel table that this build and CPU offer, as a connected decoder has it.
inline const LocateKernels &WidestKernels() { return LocateKernelsAt(SupportedSimdLevel()); }

// A zeroed record on the heap.
template <typename Record>
std::unique_ptr<Record> NewRecord() {
    return std::make_unique<Record>();
}

// The threshold records of an image of rows x cols pixels, with the block grid that the set-up
// gives it.
struct ThresholdRecords {
    std::unique_ptr<ThresholdBlocks> blocks = NewRecord<ThresholdBlocks>();
    std::unique_ptr<FloodLists> flood = NewRecord<FloodLists>();

    ThresholdRecords(int32_t rows, int32_t cols) {
        const BlockGrid grid = ComputeBlockGrid(rows, cols);
        blocks->block_size = grid.block_size;
        blocks->block_rows = grid.block_rows;
        blocks->block_cols = grid.block_cols;
    }
};

}  // namespace varnix::test
