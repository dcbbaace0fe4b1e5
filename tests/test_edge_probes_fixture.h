// A decoder context over a test image, shared by the candidate-geometry tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/decoder_context.h"

namespace varnix::test {

// Builds a decoder context over a blank test image of the given size and owns it; rows and cols
// are kept so the cell map can be sized at one cell per three pixels. calloc zeroes every field of
// the context before InitDecoderContext runs.
struct GeometryDecoder {
    DM_Decoder *d = nullptr;
    int rows = 0;
    int cols = 0;

    GeometryDecoder(int image_rows, int image_cols, uint8_t fill = 255) : rows(image_rows), cols(image_cols) {
        d = static_cast<DM_Decoder *>(std::calloc(1, sizeof(DM_Decoder)));
        InitDecoderContext(d, image_rows, image_cols);
        d->image_rows = image_rows;
        d->image_cols = image_cols;
        d->full_rows = image_rows;
        d->full_cols = image_cols;
        d->pass_number = 1;
        // Points each working row into image_copy, so writes through px() and the bytes that
        // CopyImage and the memset write land in the same buffer.
        for (int r = 0; r < image_rows; ++r) d->work_rows[r] = d->image_copy + static_cast<size_t>(r) * image_cols;
        std::memset(d->image_copy, fill, static_cast<size_t>(image_rows) * image_cols);
        // Rows are laid out at the capacity stride cell_map_cols_cap, not cols / 3. That is why
        // the per-row memset in ResetCellMap goes through these pointers.
        for (int r = 0; r < d->cell_map_rows_cap; ++r)
            d->cell_map_rows[r] = d->cell_map_storage + static_cast<size_t>(r) * d->cell_map_cols_cap;
        // Must run after the row pointers are set, since it writes through cell_map_rows.
        ResetCellMap();
    }
    ~GeometryDecoder() {
        // The context is released before its calloc'd block is freed. Copying is deleted below
        // because two copies would free d twice.
        ReleaseDecoderContext(d);
        std::free(d);
    }
    GeometryDecoder(const GeometryDecoder &) = delete;
    GeometryDecoder &operator=(const GeometryDecoder &) = delete;

    uint8_t &px(int r, int c) { return d->work_rows[r][c]; }
    uint8_t &cell(int r, int c) { return d->cell_map_rows[r][c]; }

    // Every map cell 8 (base, no class), window one cell inside.
    void ResetCellMap() {
        // One map cell per 3 x 3 pixel block. A 60 x 90 image gives a 20 x 30 map, and its window
        // is rows 1..18 and columns 1..28.
        for (int r = 0; r < rows / 3; ++r) std::memset(d->cell_map_rows[r], 8, cols / 3);
        d->map_window[0] = 1;
        d->map_window[1] = 1;
        d->map_window[2] = rows / 3 - 2;
        d->map_window[3] = cols / 3 - 2;
    }

    // Half-open bounds: FillRect(2, 3, 4, 5, v) sets the four pixels at rows 2 and 3, columns 3
    // and 4.
    void FillRect(int r0, int c0, int r1, int c1, uint8_t v) {  // [r0, r1) x [c0, c1)
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) px(r, c) = v;
    }

    void CopyImage(const std::vector<uint8_t> &pixels) {
        // Needs at least rows * cols bytes in pixels; it overwrites the whole image, including
        // anything FillRect drew.
        std::memcpy(d->image_copy, pixels.data(), static_cast<size_t>(rows) * cols);
    }

    void SetCorners(const PointF p[4]) {
        for (int k = 0; k < 4; ++k) d->finder_corners[k] = p[k];
        // Marks all four finder corners as set.
        d->corner_count = 4;
    }
};

}  // namespace varnix::test
