#include "core/decoder_context.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "core/best_attempt.h"
#include "core/codec_workspace.h"

// The context is zero-filled with memset and lives in a raw heap block.
static_assert(std::is_trivially_copyable_v<DM_Decoder> && std::is_trivially_destructible_v<DM_Decoder>,
              "DM_Decoder must stay a plain record");

namespace varnix {

namespace {

std::size_t CheckedBytes(std::size_t a, std::size_t b) {
    std::size_t out;
    if (!CheckedMul(a, b, &out)) throw std::bad_alloc();
    return out;
}

// The codec records, the cell map and the working row pointers.
void FreeSearchBuffers(DM_Decoder *d) {
    delete d->codec;
    d->codec = nullptr;
    delete d->codec_backup;
    d->codec_backup = nullptr;
    FreeBuffer(d->cell_map_storage);
    FreeBuffer(d->cell_map_rows);
    FreeBuffer(d->work_rows);
    d->cell_map_storage = nullptr;
    d->cell_map_rows = nullptr;
    d->work_rows = nullptr;
}

// The image copy, the background planes, the second row pointers and the retry tile planes.
void FreeImageBuffers(DM_Decoder *d) {
    FreeBuffer(d->image_copy);
    FreeBuffer(d->bg_mean);
    FreeBuffer(d->bg_range);
    FreeBuffer(d->bg_visited);
    FreeBuffer(d->second_rows);
    FreeBuffer(d->tile_min_rows);
    FreeBuffer(d->tile_min);
    FreeBuffer(d->tile_max_rows);
    FreeBuffer(d->tile_max);
    d->image_copy = nullptr;
    d->bg_mean = d->bg_range = d->bg_visited = nullptr;
    d->second_rows = nullptr;
    d->tile_min_rows = d->tile_max_rows = nullptr;
    d->tile_min = d->tile_max = nullptr;
    d->copy_base = d->second_base = nullptr;
}

}  // namespace

void *AllocBuffer(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void FreeBuffer(void *p) { ::operator delete(p); }

DM_Decoder *InitDecoderContext(DM_Decoder *d, int32_t max_rows, int32_t max_cols) {
    std::memset(static_cast<void *>(d), 0, sizeof(DM_Decoder));
    d->grading_ws.sample_aperture = 0.78;
    d->max_rows = max_rows < 0 ? 0 : max_rows;
    d->max_cols = max_cols < 0 ? 0 : max_cols;
    d->alloc_rows = d->max_rows;
    d->alloc_cols = d->max_cols;
    d->active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, 0};
    d->decode_status = kAttemptInitial;
    d->image_rows = 0;
    d->image_cols = 0;
    d->options_count = 0;
    std::memcpy(d->na_text, "N/A", 4);

    const std::size_t rows = static_cast<std::size_t>(d->max_rows);
    const std::size_t cols = static_cast<std::size_t>(d->max_cols);
    try {
        d->image_copy = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(rows, cols)));
        d->second_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(rows, sizeof(uint8_t *))));
        const std::size_t plane = (rows / 12 * cols) / 12;
        d->bg_mean = static_cast<uint8_t *>(AllocBuffer(plane));
        d->bg_range = static_cast<uint8_t *>(AllocBuffer(plane));
        d->bg_visited = static_cast<uint8_t *>(AllocBuffer(plane));
        d->work_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(rows, sizeof(uint8_t *))));
        d->cell_map_rows_cap = (d->max_rows / 3 + 23) / 8 * 8;
        d->cell_map_cols_cap = (d->max_cols / 3 + 23) / 8 * 8;
        const std::size_t map_rows = static_cast<std::size_t>(d->cell_map_rows_cap);
        const std::size_t map_cols = static_cast<std::size_t>(d->cell_map_cols_cap);
        d->cell_map_storage = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(map_rows, map_cols)));
        d->cell_map_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(map_rows, sizeof(uint8_t *))));
        for (std::size_t i = 0; i < map_rows; ++i) d->cell_map_rows[i] = d->cell_map_storage + i * map_cols;
        d->codec = new CodecWorkspace();
        d->codec_backup = new CodecWorkspace();
    } catch (...) {
        // Whatever part of the set-up failed, every buffer allocated so far is freed.
        FreeSearchBuffers(d);
        FreeImageBuffers(d);
        ReleaseGradingWorkspace(&d->grading_ws);
        throw;
    }
    d->copy_base = d->image_copy;
    d->second_base = d->image_copy;
    d->ready = 1;
    return d;
}

void ReleaseDecoderContext(DM_Decoder *d) {
    if (d->ready) {
        d->ready = 0;
        FreeSearchBuffers(d);
        FreeImageBuffers(d);
    }
    ReleaseGradingWorkspace(&d->grading_ws);
}

void InitResultRecord(DM_Decoder *d, DM_Info *r) {
    std::memset(static_cast<void *>(r), 0, sizeof(DM_Info));
    r->text = d->na_text + 3;
    r->rs_errors = -1;
    r->ink_value = 127;
    float *q = &r->quality.symbol_contrast;
    for (int i = 0; i < 15; ++i) q[i] = -1.0f;
}

void ResetCallState(DM_Decoder *d) {
    std::memcpy(d->na_text, "N/A", 4);
    d->grading_ws.snap_taken = 0;
    d->decode_status = kAttemptInitial;
    ResetBestAttempt(d);
    d->pattern_error = 9999.0f;
    d->corner_count = 0;
    d->module_rows = -1;
    d->module_cols = -1;
    d->transposed = 0;
    d->ink = 127;
}

void ResetAcceptedCallState(DM_Decoder *d) {
    d->stored_count = 0;
    d->best_attempt.saved_corner_count = 0;
    d->text_offset = 0;
    d->modulation_result = 0;
    for (int32_t &g : d->damage_segment_grades) g = 0;
    d->grid_offset_u = 0.0f;
    d->grid_offset_v = 0.0f;
    d->scoring_style = 0;
    d->retry_grey_min = 256;
    d->retry_grey_max = -1;
    d->codec->sa_total = -1;
    d->codec->sa_position = -1;
    d->codec->sa_file_id1 = -1;
    d->codec->sa_file_id2 = -1;
    d->codec->codeword_count = 0;
    d->best_attempt.saved_codewords = 0;
}

}  // namespace varnix
