#include "locate/image_prep.h"

#include <cstddef>
#include <cstring>

#include "core/decoder_context.h"
#include "locate/prefilters.h"
#include "locate/remembered_candidates.h"

namespace varnix {

namespace {

constexpr int32_t kDefaultBlockSize = 25;
constexpr int32_t kMaxBlocksPerSide = 96;
constexpr int32_t kLargeImageRows = 2400;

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

void ApplyTwoByTwoMaximum(uint8_t **rows, int32_t image_rows, int32_t image_cols) {
    // Row r is rewritten from rows r and r + 1 before row r + 1 changes, and pixel c before
    // pixel c + 1: every read sees the value from before the filter.
    for (int32_t r = 0; r + 1 < image_rows; ++r) {
        uint8_t *top = rows[r];
        const uint8_t *below = rows[r + 1];
        for (int32_t c = 0; c + 1 < image_cols; ++c) {
            uint8_t m = top[c];
            if (top[c + 1] > m) m = top[c + 1];
            if (below[c] > m) m = below[c];
            if (below[c + 1] > m) m = below[c + 1];
            top[c] = m;
        }
    }
}

void HalveImageInPlace(uint8_t **rows, int32_t new_rows, int32_t new_cols) {
    // Pixel (r, c) comes from (2r, 2c): at or after the pixel being written, so still unchanged.
    for (int32_t r = 0; r < new_rows; ++r) {
        uint8_t *dst = rows[r];
        const uint8_t *src = rows[2 * r];
        for (int32_t c = 0; c < new_cols; ++c) dst[c] = src[2 * c];
    }
}

void HalfSizeDimensions(int32_t image_rows, int32_t image_cols, int32_t *out_rows, int32_t *out_cols) {
    const int32_t r = image_rows / 2 - 1;
    const int32_t c = image_cols / 2 - 1;
    *out_rows = r > 0 ? r : 0;
    *out_cols = c > 0 ? c : 0;
}

void BuildHalfSizeImage(const uint8_t *const *rows, int32_t image_rows, int32_t image_cols, uint8_t *out) {
    int32_t hr = 0;
    int32_t hc = 0;
    HalfSizeDimensions(image_rows, image_cols, &hr, &hc);
    for (int32_t k = 0; k < hr; ++k) {
        const uint8_t *a = rows[2 * k];
        const uint8_t *b = rows[2 * k + 1];
        uint8_t *dst = out + static_cast<std::size_t>(k) * static_cast<std::size_t>(hc);
        for (int32_t l = 0; l < hc; ++l) {
            const int32_t sum = a[2 * l] + a[2 * l + 1] + b[2 * l] + b[2 * l + 1];
            dst[l] = static_cast<uint8_t>(sum / 4);
        }
    }
}

void EnsureHalfSizeImage(DM_Decoder *decoder) {
    if (decoder->dot.half_pending == 0 || decoder->call.active_quarter_image == nullptr) return;
    decoder->dot.half_pending = 0;
    BuildHalfSizeImage(decoder->image.caller_rows, decoder->image.full_rows, decoder->image.full_cols,
                       decoder->call.active_quarter_image);
}

int32_t PrepareInputImage(DM_Decoder *decoder, int32_t rows, int32_t cols, uint8_t **row_pointers) {
    ResetCallState(decoder);

    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    if (cols > decoder->image.max_cols || rows > decoder->image.max_rows) return -1;
    // An image with pixels but no rows to read from is refused like an oversized one.
    if (rows > 0 && cols > 0 && row_pointers == nullptr) return -1;
    // An image without pixels is searched as the empty image: no row of it is read, and a
    // decoder connected with a zero maximum holds no row pointers for it.
    if (rows == 0 || cols == 0) rows = cols = 0;

    ResetAcceptedCallState(decoder);

    decoder->image.image_rows = decoder->image.full_rows = rows;
    decoder->image.image_cols = decoder->image.full_cols = cols;
    decoder->state.pass_number = 1;
    decoder->image.caller_rows = row_pointers;
    decoder->image.source_rows = row_pointers;

    // The caller's rows are only read: the working image is the decoder's own copy.
    const std::size_t stride = static_cast<std::size_t>(cols);
    for (int32_t j = 0; j < rows; ++j) {
        uint8_t *dst = decoder->image.copy_base + static_cast<std::size_t>(j) * stride;
        if (stride > 0) std::memcpy(dst, row_pointers[j], stride);
        decoder->image.work_rows[j] = dst;
    }
    decoder->image.row_stride = static_cast<int64_t>(stride);

    const int32_t effort = decoder->call.active_opt_mode.effort;
    decoder->state.retries_enabled = effort > 2 ? 1 : 0;
    decoder->state.variant1_enabled = (effort > 1 && effort != 3) ? 1 : 0;
    if (decoder->state.retries_enabled) ClearRememberedList(&decoder->retry.remembered);

    const int32_t prefilter = decoder->call.active_opt_mode.prefilter;
    if (prefilter == kPrefilterMax2x2) ApplyTwoByTwoMaximum(decoder->image.work_rows, rows, cols);
    decoder->state.tolerance_fraction = prefilter == kPrefilterMax2x2 ? 0.165f : 0.13f;

    if (effort == 1) {
        decoder->image.image_rows = rows / 8 * 4;
        decoder->image.image_cols = cols / 8 * 4;
        HalveImageInPlace(decoder->image.work_rows, decoder->image.image_rows, decoder->image.image_cols);
    }

    const BlockGrid grid = ComputeBlockGrid(decoder->image.image_rows, decoder->image.image_cols);
    decoder->blocks.block_size = grid.block_size;
    decoder->blocks.block_rows = grid.block_rows;
    decoder->blocks.block_cols = grid.block_cols;

    // The sharpening prefilters on the working image as it now stands; the two-by-two maximum
    // moved the content one pixel, a 5 x 5 kernel moves it two, the automatic 3 x 3 one.
    decoder->prefilter.auto_prefilter_choice = 0;
    decoder->prefilter.frame_shift = prefilter == kPrefilterMax2x2 ? 1 : 0;
    if (prefilter == kPrefilterAutomatic) {
        int32_t choice = 0;
        int32_t shift = 0;
        if (AutoSharpenImage(decoder->image.work_rows, decoder->image.image_rows, decoder->image.image_cols,
                             &decoder->prefilter.histograms, &choice, &shift) < 0) {
            return -1;
        }
        decoder->prefilter.auto_prefilter_choice = choice;
        decoder->prefilter.frame_shift = shift;
    } else {
        decoder->prefilter.frame_shift += ApplyImagePrefilter(decoder->image.work_rows, decoder->image.image_rows,
                                                              decoder->image.image_cols, prefilter,
                                                              &decoder->prefilter.scratch);
    }

    decoder->state.half_res_pass = 0;
    decoder->best_attempt.saved_half_res = 0;

    decoder->dot.shift = 0;
    HalfSizeDimensions(decoder->image.image_rows, decoder->image.image_cols, &decoder->dot.half_rows,
                       &decoder->dot.half_cols);
    decoder->dot.half_pending = 0;
    if (decoder->call.active_quarter_image != nullptr) {
        // Without a prefilter or halving the working image equals the caller's rows, which stay
        // as they are for the whole call: the half-size image can wait until a pass needs it.
        if (prefilter == kPrefilterNone && effort != 1) {
            decoder->dot.half_pending = 1;
        } else {
            BuildHalfSizeImage(decoder->image.work_rows, decoder->image.image_rows, decoder->image.image_cols,
                               decoder->call.active_quarter_image);
        }
    }

    // With grading_flags 0xFFFF the grading snapshot of the caller's rows (full_rows x
    // full_cols, before any halving) is taken here.
    return 0;
}

}  // namespace varnix
