// Per-call image preparation: size check, row copy, two-by-two maximum, halving, sharpening
// prefilters, threshold block grid, half-size image.
#pragma once

#include <cstdint>
#include <optional>

#include "core/grey_view.h"
#include "core/limits.h"
#include "locate/prefilter_record.h"
#include "locate/working_image.h"

namespace varnix {

// The caller's image of a decode call: rows x cols pixels, row j at row_pointers[j]. The rows
// may lie anywhere; they are only ever read.
struct InputImage {
    int32_t rows;
    int32_t cols;
    const uint8_t *const *row_pointers;
};

// What the set-up makes of the caller's image, negative sides counting as 0, in this order:
// refused when it is larger than the decoder's maxima (max_rows x max_cols of `image`); too small
// when it has fewer than kMinSearchedSide rows or columns, which no pass searches, so that none
// of its rows is read (the row pointers may be null); refused when the row-pointer array or one
// of its rows is null; otherwise accepted.
enum class InputVerdict {
    kAccepted,
    kTooSmall,
    kRefused,
};
InputVerdict JudgeInputImage(const WorkingImage &image, int32_t rows, int32_t cols,
                             const uint8_t *const *row_pointers);

// The call options the set-up reads.
struct SetupOptions {
    int32_t effort;          // 1 halves the image
    int32_t prefilter;       // the option record's prefilter (locate/prefilters.h)
    uint8_t *half_size_image;  // the option record's half-size image buffer, or null
};

// Threshold block grid for a working image: side 25, larger for big images, at most 96 x 96
// blocks.
struct BlockGrid {
    int32_t block_size;
    int32_t block_rows;
    int32_t block_cols;
};
BlockGrid ComputeBlockGrid(int32_t image_rows, int32_t image_cols);

// What the set-up reports about the working image it prepared, beside the image itself (in the
// working image record) and the prefilters' choice and shift (in the prefilter record).
struct PreparedFrame {
    BlockGrid grid;      // the threshold block grid of the working image
    int32_t half_rows;   // size of the half-size image (HalfSizeDimensions of the working image)
    int32_t half_cols;
    bool half_pending;   // the half-size image is still to be made from the caller's rows
};

// The set-up of a call's working image: the caller's rows are copied into the image copy, which
// becomes the working image (image_rows x image_cols, WorkingView); then the two-by-two maximum
// (prefilter 5), the halving at effort 1, the sharpening prefilters (their choice and shift go to
// `prefilter`) and, when the options give a half-size image buffer, the half-size image (left
// pending when the working image is the caller's unchanged copy). Nothing when the automatic
// prefilter finds too little contrast to search.
std::optional<PreparedFrame> PrepareWorkingImage(const InputImage &input, const SetupOptions &options,
                                                 WorkingImage *image, PrefilterState *prefilter);

// In place: pixel (r, c) becomes the maximum of its 2 x 2 neighbourhood down and to the
// right (as it was before the filter); the last row and column stay as they are.
void ApplyTwoByTwoMaximum(const MutableGreyView &image);

// In place: pixel (r, c) of the new image is pixel (2r, 2c), for new_rows x new_cols pixels
// over the same rows (each at most half the image's). Returns the halved image.
MutableGreyView HalveImageInPlace(const MutableGreyView &image, int32_t new_rows, int32_t new_cols);

// Size of the half-size image of an image: (rows / 2 - 1) x (cols / 2 - 1), never negative.
void HalfSizeDimensions(int32_t image_rows, int32_t image_cols, int32_t *out_rows, int32_t *out_cols);

// Writes the half-size image (rounded-down 2 x 2 means), rows packed with its own row length,
// into out (room for HalfSizeDimensions' product): of the working image, or of the caller's
// image.
void BuildHalfSizeImage(const GreyView &image, uint8_t *out);
void BuildHalfSizeImage(const InputImage &caller, uint8_t *out);

}  // namespace varnix
