// A grey image laid out with a chosen row stride, for the stages that read any strided view:
// rows one buffer apart, in reverse order (a negative stride), or with padding between rows.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grey_view.h"

namespace varnix::test {

enum class StrideLayout { kPacked, kReversed, kPadded };

class StridedImage {
public:
    StridedImage(int32_t rows, int32_t cols, StrideLayout layout, uint8_t fill = 0) : rows_(rows), cols_(cols) {
        const int64_t pitch = layout == StrideLayout::kPadded ? cols + 37 : cols;
        store_.assign(static_cast<size_t>(rows > 0 ? rows : 1) * static_cast<size_t>(pitch > 0 ? pitch : 1), fill);
        if (layout == StrideLayout::kReversed) {
            base_ = store_.data() + static_cast<int64_t>(rows > 0 ? rows - 1 : 0) * pitch;
            stride_ = -pitch;
        } else {
            base_ = store_.data();
            stride_ = pitch;
        }
    }
    StridedImage(const StridedImage &) = delete;
    StridedImage &operator=(const StridedImage &) = delete;

    GreyView View() const { return GreyView{base_, stride_, rows_, cols_}; }
    uint8_t &At(int32_t r, int32_t c) { return base_[static_cast<int64_t>(r) * stride_ + c]; }

private:
    std::vector<uint8_t> store_;
    uint8_t *base_ = nullptr;
    int64_t stride_ = 0;
    int32_t rows_, cols_;
};

}  // namespace varnix::test
