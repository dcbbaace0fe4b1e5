// Per-call image preparation: reset, size check, row copy, two-by-two maximum, halving,
// threshold block grid, half-size image.
#pragma once

#include <cstdint>

struct DM_Decoder;

namespace varnix {

// First step of every decode call. Resets the per-call state, refuses an image larger
// than the decoder's maxima, copies the caller's rows into the decoder's image copy and
// prepares the working image (work_rows, image_rows x image_cols). The caller's rows are
// only read. Returns 0 when prepared, -1 when refused.
int32_t PrepareInputImage(DM_Decoder *decoder, int32_t rows, int32_t cols, uint8_t **row_pointers);

// Threshold block grid for a working image: side 25, larger for big images, at most 96 x 96
// blocks.
struct BlockGrid {
    int32_t block_size;
    int32_t block_rows;
    int32_t block_cols;
};
BlockGrid ComputeBlockGrid(int32_t image_rows, int32_t image_cols);

// In place: pixel (r, c) becomes the maximum of its 2 x 2 neighbourhood down and to the
// right (as it was before the filter); the last row and column stay as they are.
void ApplyTwoByTwoMaximum(uint8_t **rows, int32_t image_rows, int32_t image_cols);

// In place: pixel (r, c) of the new image is pixel (2r, 2c), for new_rows x new_cols pixels
// over the same row pointers.
void HalveImageInPlace(uint8_t **rows, int32_t new_rows, int32_t new_cols);

// Size of the half-size image of an image: (rows / 2 - 1) x (cols / 2 - 1), never negative.
void HalfSizeDimensions(int32_t image_rows, int32_t image_cols, int32_t *out_rows, int32_t *out_cols);

// Writes the half-size image (rounded-down 2 x 2 means), rows packed with its own row
// length, into out (room for HalfSizeDimensions' product).
void BuildHalfSizeImage(const uint8_t *const *rows, int32_t image_rows, int32_t image_cols, uint8_t *out);

// Makes the call's half-size image when the input preparation left it to be made: a call whose
// working image was the caller's unchanged rows builds it from those rows on first need only,
// since the passes before a dot-peen pass overwrite the working image and most calls never
// need it.
void EnsureHalfSizeImage(DM_Decoder *decoder);

}  // namespace varnix
