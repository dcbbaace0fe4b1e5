/*
 * Sets up and tears down one decoder's context and resets it between calls. InitDecoderContext
 * zeroes the record, writes its defaults, then allocates the image copy, row pointers, background
 * planes, cell map and codec workspace; if any allocation throws, everything made so far is freed
 * and the exception is passed on. ReleaseDecoderContext frees the same buffers, but only for a
 * context whose `ready` flag is set. Each decode call runs ResetCallState first and
 * ResetAcceptedCallState once its image is accepted; InitResultRecord gives a result record its
 * not-measured values.
 */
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

// A size product that overflows std::size_t is reported as std::bad_alloc, so the set-up's single
// catch handles it like an exhausted heap.
std::size_t CheckedBytes(std::size_t a, std::size_t b) {
    std::size_t out;
    if (!CheckedMul(a, b, &out)) throw std::bad_alloc();
    return out;
}

// The codec records, the cell map and the working row pointers.
void FreeSearchBuffers(DM_Decoder *d) {
    // Every pointer is nulled after it is freed, so a later call to either helper finds only null
    // pointers, which delete and FreeBuffer accept.
    delete d->codec;
    d->codec = nullptr;
    FreeBuffer(d->cells.cell_map_storage);
    FreeBuffer(d->cells.cell_map_rows);
    FreeBuffer(d->image.work_rows);
    d->cells.cell_map_storage = nullptr;
    d->cells.cell_map_rows = nullptr;
    d->image.work_rows = nullptr;
}

// The image copy, the background planes, the second row pointers and the retry tile planes.
void FreeImageBuffers(DM_Decoder *d) {
    FreeBuffer(d->image.image_copy);
    FreeBuffer(d->bg_planes.bg_mean);
    FreeBuffer(d->bg_planes.bg_range);
    FreeBuffer(d->bg_planes.bg_visited);
    FreeBuffer(d->image.second_rows);
    FreeBuffer(d->retry.tile_min_rows);
    FreeBuffer(d->retry.tile_min);
    FreeBuffer(d->retry.tile_max_rows);
    FreeBuffer(d->retry.tile_max);
    d->image.image_copy = nullptr;
    d->bg_planes.bg_mean = d->bg_planes.bg_range = d->bg_planes.bg_visited = nullptr;
    d->image.second_rows = nullptr;
    d->retry.tile_min_rows = d->retry.tile_max_rows = nullptr;
    d->retry.tile_min = d->retry.tile_max = nullptr;
    // These two only alias image_copy, so they are cleared, not freed.
    d->image.copy_base = d->image.second_base = nullptr;
}

}  // namespace

// A zero-byte request, as from a 0 x 0 maximum, asks for one byte; failure throws std::bad_alloc
// rather than returning null.
void *AllocBuffer(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void FreeBuffer(void *p) { ::operator delete(p); }

DM_Decoder *InitDecoderContext(DM_Decoder *d, int32_t max_rows, int32_t max_cols) {
    // Zeroing first leaves every owned pointer null, which lets the catch block free all of them
    // whatever step failed.
    std::memset(static_cast<void *>(d), 0, sizeof(DM_Decoder));
    d->grading_ws.sample_aperture = 0.78;
    d->image.max_rows = max_rows < 0 ? 0 : max_rows;
    d->image.max_cols = max_cols < 0 ? 0 : max_cols;
    d->image.alloc_rows = d->image.max_rows;
    d->image.alloc_cols = d->image.max_cols;
    d->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, 0};
    d->state.decode_status = kAttemptInitial;
    d->image.image_rows = 0;
    d->image.image_cols = 0;
    d->registry.options_count = 0;
    std::memcpy(d->state.na_text, "N/A", 4);

    const std::size_t rows = static_cast<std::size_t>(d->image.max_rows);
    const std::size_t cols = static_cast<std::size_t>(d->image.max_cols);
    try {
        d->image.image_copy = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(rows, cols)));
        d->image.second_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(rows, sizeof(uint8_t *))));
        // One byte per 12 x 12 pixel tile, e.g. 480 x 640 gives 480 / 12 x 640 = 25600, then / 12
        // = 2133 bytes.
        const std::size_t plane = (rows / 12 * cols) / 12;
        d->bg_planes.bg_mean = static_cast<uint8_t *>(AllocBuffer(plane));
        d->bg_planes.bg_range = static_cast<uint8_t *>(AllocBuffer(plane));
        d->bg_planes.bg_visited = static_cast<uint8_t *>(AllocBuffer(plane));
        d->image.work_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(rows, sizeof(uint8_t *))));
        // A third of the image side plus 23, rounded down to a multiple of 8: a max_rows of 480
        // gives 160 + 23 = 183, so 176.
        d->cells.cell_map_rows_cap = (d->image.max_rows / 3 + 23) / 8 * 8;
        d->cells.cell_map_cols_cap = (d->image.max_cols / 3 + 23) / 8 * 8;
        const std::size_t map_rows = static_cast<std::size_t>(d->cells.cell_map_rows_cap);
        const std::size_t map_cols = static_cast<std::size_t>(d->cells.cell_map_cols_cap);
        d->cells.cell_map_storage = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(map_rows, map_cols)));
        d->cells.cell_map_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(map_rows, sizeof(uint8_t *))));
        // Each row pointer addresses a slice of the contiguous storage, map_cols bytes apart.
        for (std::size_t i = 0; i < map_rows; ++i) d->cells.cell_map_rows[i] = d->cells.cell_map_storage + i * map_cols;
        d->codec = new CodecWorkspace();
    } catch (...) {
        // Whatever part of the set-up failed, every buffer allocated so far is freed.
        FreeSearchBuffers(d);
        FreeImageBuffers(d);
        ReleaseGradingWorkspace(&d->grading_ws);
        // `ready` is still 0 here, so a later ReleaseDecoderContext frees only the grading
        // workspace.
        throw;
    }
    d->image.copy_base = d->image.image_copy;
    d->image.second_base = d->image.image_copy;
    // Set only after every buffer exists, which is what makes ReleaseDecoderContext's check
    // enough.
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
    // This points at the terminating NUL of "N/A", so an undecoded record reads as empty text.
    r->text = d->state.na_text + 3;
    r->rs_errors = -1;
    r->ink_value = 127;
    float *q = &r->quality.symbol_contrast;
    // Sets the 15 consecutive floats that begin at symbol_contrast to -1.
    for (int i = 0; i < 15; ++i) q[i] = -1.0f;
}

void ResetCallState(DM_Decoder *d) {
    // Rewritten at each call because result records point into this text.
    std::memcpy(d->state.na_text, "N/A", 4);
    d->grading_ws.snap_taken = 0;
    d->state.decode_status = kAttemptInitial;
    ResetBestAttempt(d);
    d->candidate.pattern_error = kNoAttemptError;
    d->candidate.corner_count = 0;
    d->matrix.module_rows = -1;
    d->matrix.module_cols = -1;
    d->matrix.transposed = 0;
    SetCandidateInk(&d->candidate, kUnknownInk);
}

void ResetAcceptedCallState(DM_Decoder *d) {
    d->state.stored_count = 0;
    d->best_attempt.saved_corner_count = 0;
    d->state.text_offset = 0;
    d->grading.modulation_result = 0;
    for (int32_t &g : d->grading.damage_segment_grades) g = 0;
    d->candidate.grid_offset_u = 0.0f;
    d->candidate.grid_offset_v = 0.0f;
    d->candidate.scoring_style = 0;
    // Inverted bounds, so the first tile extremes recorded replace both values.
    d->retry.retry_grey_min = 256;
    d->retry.retry_grey_max = -1;
    d->codec->sa_total = -1;
    d->codec->sa_position = -1;
    d->codec->sa_file_id1 = -1;
    d->codec->sa_file_id2 = -1;
    d->codec->codeword_count = 0;
    d->best_attempt.saved_codewords = 0;
}

}  // namespace varnix
