#include "locate/image_prep.h"

#include <cstddef>
#include <cstring>

#include "locate/prefilters.h"

namespace varnix {

namespace {

constexpr int32_t kDefaultBlockSize = 25;
constexpr int32_t kMaxBlocksPerSide = 96;
constexpr int32_t kLargeImageRows = 2400;

// The caller's rows copied into the image copy, which becomes the working image with its rows
// `cols` bytes apart; returns its view.
MutableGreyView CopyInputImage(const InputImage &input, WorkingImage *image) {
    image->image_rows = image->full_rows = input.rows;
    image->image_cols = image->full_cols = input.cols;
    image->caller_rows = input.row_pointers;
    image->retry_source = RetrySource::kCallerRows;
    // The caller's rows are only read: the working image is the decoder's own copy.
    const std::size_t stride = static_cast<std::size_t>(input.cols);
    uint8_t *const base = image->copy_base;
    for (int32_t j = 0; j < input.rows; ++j) {
        if (stride > 0) std::memcpy(base + static_cast<std::size_t>(j) * stride, input.row_pointers[j], stride);
    }
    image->row_stride = static_cast<int64_t>(stride);
    return WorkingPlane(*image);
}

// The sharpening prefilters on the working image as it now stands, with their choice and the
// shift of the content in `prefilter`: the two-by-two maximum moved the content one pixel, a
// 5 x 5 kernel moves it two, the automatic 3 x 3 one. False when the automatic prefilter finds
// too little contrast to search.
bool SharpenWorkingImage(const MutableGreyView &work, int32_t kind, PrefilterState *prefilter) {
    prefilter->auto_prefilter_choice = kAutoChoiceNone;
    prefilter->frame_shift = kind == kPrefilterMax2x2 ? 1 : 0;
    if (kind == kPrefilterAutomatic) {
        const std::optional<AutoSharpening> sharpening = AutoSharpenImage(work, &prefilter->histograms);
        if (!sharpening) return false;
        prefilter->auto_prefilter_choice = sharpening->choice;
        prefilter->frame_shift = sharpening->shift;
        return true;
    }
    prefilter->frame_shift += ApplyImagePrefilter(work, kind, &prefilter->scratch);
    return true;
}

// The half-size image of image_rows x image_cols pixels whose row r is rows(r).
template <typename Rows>
void HalfSizeOfRows(const Rows &rows, int32_t image_rows, int32_t image_cols, uint8_t *out) {
    int32_t hr = 0;
    int32_t hc = 0;
    HalfSizeDimensions(image_rows, image_cols, &hr, &hc);
    for (int32_t k = 0; k < hr; ++k) {
        const uint8_t *a = rows(2 * k);
        const uint8_t *b = rows(2 * k + 1);
        uint8_t *dst = out + static_cast<std::size_t>(k) * static_cast<std::size_t>(hc);
        for (int32_t l = 0; l < hc; ++l) {
            const int32_t sum = a[2 * l] + a[2 * l + 1] + b[2 * l] + b[2 * l + 1];
            dst[l] = static_cast<uint8_t>(sum / 4);
        }
    }
}

}  // namespace

BlockGrid ComputeBlockGrid(int32_t image_rows, int32_t image_cols) {
    BlockGrid g{};
    if (image_rows < 0) image_rows = 0;
    if (image_cols < 0) image_cols = 0;
    g.block_size = kDefaultBlockSize;
    if (image_rows > kLargeImageRows) g.block_size = image_rows / kMaxBlocksPerSide + 1;
    if (static_cast<int64_t>(g.block_size) * kMaxBlocksPerSide < image_cols) {
        g.block_size = image_cols / kMaxBlocksPerSide + 1;
    }
    g.block_rows = image_rows / g.block_size;
    g.block_cols = image_cols / g.block_size;
    return g;
}

void ApplyTwoByTwoMaximum(const MutableGreyView &image) {
    // Row r is rewritten from rows r and r + 1 before row r + 1 changes, and pixel c before
    // pixel c + 1: every read sees the value from before the filter.
    for (int32_t r = 0; r + 1 < image.rows; ++r) {
        uint8_t *top = image.Row(r);
        const uint8_t *below = image.Row(r + 1);
        for (int32_t c = 0; c + 1 < image.cols; ++c) {
            uint8_t m = top[c];
            if (top[c + 1] > m) m = top[c + 1];
            if (below[c] > m) m = below[c];
            if (below[c + 1] > m) m = below[c + 1];
            top[c] = m;
        }
    }
}

MutableGreyView HalveImageInPlace(const MutableGreyView &image, int32_t new_rows, int32_t new_cols) {
    // Pixel (r, c) comes from (2r, 2c): at or after the pixel being written, so still unchanged.
    for (int32_t r = 0; r < new_rows; ++r) {
        uint8_t *dst = image.Row(r);
        const uint8_t *src = image.Row(2 * r);
        for (int32_t c = 0; c < new_cols; ++c) dst[c] = src[2 * c];
    }
    return MutableGreyView{image.base, image.stride, new_rows, new_cols};
}

void HalfSizeDimensions(int32_t image_rows, int32_t image_cols, int32_t *out_rows, int32_t *out_cols) {
    const int32_t r = image_rows / 2 - 1;
    const int32_t c = image_cols / 2 - 1;
    *out_rows = r > 0 ? r : 0;
    *out_cols = c > 0 ? c : 0;
}

void BuildHalfSizeImage(const GreyView &image, uint8_t *out) {
    HalfSizeOfRows([&image](int32_t r) { return image.Row(r); }, image.rows, image.cols, out);
}

void BuildHalfSizeImage(const InputImage &caller, uint8_t *out) {
    HalfSizeOfRows([&caller](int32_t r) { return caller.row_pointers[r]; }, caller.rows, caller.cols, out);
}

InputVerdict JudgeInputImage(const WorkingImage &image, int32_t rows, int32_t cols,
                             const uint8_t *const *row_pointers) {
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    if (cols > image.max_cols || rows > image.max_rows) return InputVerdict::kRefused;
    if (rows < kMinSearchedSide || cols < kMinSearchedSide) return InputVerdict::kTooSmall;
    // Rows the library cannot read are refused like an oversized image.
    if (row_pointers == nullptr) return InputVerdict::kRefused;
    for (int32_t j = 0; j < rows; ++j) {
        if (row_pointers[j] == nullptr) return InputVerdict::kRefused;
    }
    return InputVerdict::kAccepted;
}

std::optional<PreparedFrame> PrepareWorkingImage(const InputImage &input, const SetupOptions &options,
                                                 WorkingImage *image, PrefilterState *prefilter) {
    MutableGreyView work = CopyInputImage(input, image);
    if (options.prefilter == kPrefilterMax2x2) ApplyTwoByTwoMaximum(work);
    if (options.effort == 1) {
        work = HalveImageInPlace(work, input.rows / 8 * 4, input.cols / 8 * 4);
        image->image_rows = work.rows;
        image->image_cols = work.cols;
    }
    PreparedFrame frame{};
    frame.grid = ComputeBlockGrid(work.rows, work.cols);
    if (!SharpenWorkingImage(work, options.prefilter, prefilter)) return std::nullopt;

    HalfSizeDimensions(work.rows, work.cols, &frame.half_rows, &frame.half_cols);
    frame.half_pending = false;
    if (options.half_size_image != nullptr) {
        // Without a prefilter or halving the working image equals the caller's rows, which stay
        // as they are for the whole call: the half-size image can wait until a pass needs it.
        if (options.prefilter == kPrefilterNone && options.effort != 1) {
            frame.half_pending = true;
        } else {
            BuildHalfSizeImage(work.View(), options.half_size_image);
        }
    }
    return frame;
}

}  // namespace varnix
