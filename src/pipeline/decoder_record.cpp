/*
 * Sets up, resets and tears down the decoder record. InitDecoderRecord zeroes the record, sets its
 * defaults, allocates the buffers sized by the maxima (image copy, background planes, cell map
 * with its row table, sweep index, codec workspace) and only then marks it ready.
 * ReleaseDecoderRecord frees those buffers only for a ready record. Each decode call starts with
 * ResetCallState; ResetAcceptedCallState follows only once the image is accepted, and it writes
 * through the codec pointer, so it needs a ready record.
 */
#include "pipeline/decoder_record.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "pipeline/best_attempt.h"
#include "codec/codec_workspace.h"
#include "core/numeric.h"

// The record is zero-filled with memset and lives in a raw heap block.
static_assert(std::is_trivially_copyable_v<DM_Decoder> && std::is_trivially_destructible_v<DM_Decoder>,
              "DM_Decoder must stay a plain record");

namespace varnix {

namespace {

// A product that overflows size_t is raised as std::bad_alloc, so InitDecoderRecord's catch path
// handles it exactly like an exhausted heap.
std::size_t CheckedBytes(std::size_t a, std::size_t b) {
    std::size_t out;
    if (!CheckedMul(a, b, &out)) throw std::bad_alloc();
    return out;
}

// The codec records, the cell map and the sweep index.
void FreeSearchBuffers(DM_Decoder *decoder) {
    // Also runs from InitDecoderRecord's failure path: fields not yet allocated are still null
    // from the memset, and deleting or freeing null does nothing.
    delete decoder->codec;
    decoder->codec = nullptr;
    FreeBuffer(decoder->cells.cell_map_storage);
    FreeBuffer(decoder->cells.cell_map_rows);
    FreeBuffer(decoder->cells.sweep_index_nodes);
    decoder->cells.cell_map_storage = nullptr;
    decoder->cells.cell_map_rows = nullptr;
    decoder->cells.sweep_index_nodes = nullptr;
}

// The image copy, the background planes, the retry tile planes and the dot-peen plane.
void FreeImageBuffers(DM_Decoder *decoder) {
    // The dot-peen plane is made during calls on first need; clearing its pointer and plane_bytes
    // lets EnsureDotPlane allocate it afresh.
    FreeBuffer(decoder->image.image_copy);
    FreeBuffer(decoder->bg_planes.bg_mean);
    FreeBuffer(decoder->bg_planes.bg_range);
    FreeBuffer(decoder->bg_planes.bg_visited);
    FreeBuffer(decoder->retry.tile_min);
    FreeBuffer(decoder->retry.tile_max);
    FreeBuffer(decoder->dot.plane);
    decoder->image.image_copy = nullptr;
    decoder->bg_planes.bg_mean = decoder->bg_planes.bg_range = decoder->bg_planes.bg_visited = nullptr;
    decoder->retry.tile_min = decoder->retry.tile_max = nullptr;
    decoder->retry.tile_stride = 0;
    decoder->dot.plane = nullptr;
    decoder->dot.plane_bytes = 0;
    decoder->image.copy_base = nullptr;
}

}  // namespace

// A zero-byte request is raised to one byte, so every call returns a distinct non-null block or
// throws.
void *AllocBuffer(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

void FreeBuffer(void *p) { ::operator delete(p); }

void *TryAllocBuffer(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow); }

bool TryAllocBufferPair(std::size_t bytes_a, void **a, std::size_t bytes_b, void **b) {
    void *pa = ::operator new(bytes_a == 0 ? 1 : bytes_a, std::nothrow);
    void *pb = ::operator new(bytes_b == 0 ? 1 : bytes_b, std::nothrow);
    // If either allocation failed, both are released (deleting null does nothing) and neither
    // output is written.
    if (pa == nullptr || pb == nullptr) {
        ::operator delete(pa);
        ::operator delete(pb);
        return false;
    }
    *a = pa;
    *b = pb;
    return true;
}

// The returned level is the one the chosen table reports, which may be narrower than the level
// asked for.
SimdLevel SetDecoderSimdLevel(DM_Decoder *decoder, SimdLevel level) {
    decoder->kernels = &LocateKernelsAt(level);
    return decoder->kernels->level;
}

DM_Decoder *InitDecoderRecord(DM_Decoder *decoder, int32_t max_rows, int32_t max_cols) {
    // Every owned pointer starts null, which the failure cleanup below relies on.
    std::memset(static_cast<void *>(decoder), 0, sizeof(DM_Decoder));
    decoder->grading_ws.sample_aperture = kDefaultSampleAperture;
    // Negative maxima are taken as 0.
    decoder->image.max_rows = max_rows < 0 ? 0 : max_rows;
    decoder->image.max_cols = max_cols < 0 ? 0 : max_cols;
    decoder->call.active_opt_mode = DM_OptMode{1, 3, 1, 0, 0, 0, 0, 0, 0};
    decoder->state.decode_status = kAttemptInitial;
    decoder->image.image_rows = 0;
    decoder->image.image_cols = 0;
    decoder->registry.options_count = 0;
    std::memcpy(decoder->state.na_text, "N/A", 4);

    // With a maximum under 36 every image the decoder accepts is too small to search, and the
    // set-up reads none of its rows: the buffers are sized for nothing, whatever the other
    // maximum, so that such a decoder costs no more than its context.
    const bool never_searched =
        decoder->image.max_rows < kMinSearchedSide || decoder->image.max_cols < kMinSearchedSide;
    // Zero sizes still allocate, since AllocBuffer raises them to one byte, so every buffer
    // pointer of a ready record is non-null.
    const int32_t alloc_rows = never_searched ? 0 : decoder->image.max_rows;
    const int32_t alloc_cols = never_searched ? 0 : decoder->image.max_cols;
    decoder->image.alloc_rows = alloc_rows;
    decoder->image.alloc_cols = alloc_cols;
    const std::size_t rows = static_cast<std::size_t>(alloc_rows);
    const std::size_t cols = static_cast<std::size_t>(alloc_cols);
    try {
        decoder->image.image_copy = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(rows, cols)));
        // A twelfth of the image on each side, rows divided first: 480 x 640 gives 480 / 12 = 40,
        // 40 x 640 = 25600, 25600 / 12 = 2133 bytes.
        const std::size_t plane = (rows / 12 * cols) / 12;
        decoder->bg_planes.bg_mean = static_cast<uint8_t *>(AllocBuffer(plane));
        decoder->bg_planes.bg_range = static_cast<uint8_t *>(AllocBuffer(plane));
        decoder->bg_planes.bg_visited = static_cast<uint8_t *>(AllocBuffer(plane));
        // A third of the side plus 23, rounded down to a multiple of 8: 480 rows give (160 + 23) /
        // 8 * 8 = 176; a size of 0 still gives 16.
        decoder->cells.cell_map_rows_cap = (alloc_rows / 3 + 23) / 8 * 8;
        decoder->cells.cell_map_cols_cap = (alloc_cols / 3 + 23) / 8 * 8;
        const std::size_t map_rows = static_cast<std::size_t>(decoder->cells.cell_map_rows_cap);
        const std::size_t map_cols = static_cast<std::size_t>(decoder->cells.cell_map_cols_cap);
        decoder->cells.cell_map_storage = static_cast<uint8_t *>(AllocBuffer(CheckedBytes(map_rows, map_cols)));
        // Each row pointer addresses its own map_cols-byte stretch of the one contiguous storage
        // block.
        decoder->cells.cell_map_rows = static_cast<uint8_t **>(AllocBuffer(CheckedBytes(map_rows, sizeof(uint8_t *))));
        for (std::size_t i = 0; i < map_rows; ++i)
            decoder->cells.cell_map_rows[i] = decoder->cells.cell_map_storage + i * map_cols;
        // The spiral sweep's indexes of the four sides of its ring: two bytes a leaf, a leaf a
        // cell of the map's longer side.
        const int32_t longer = decoder->cells.cell_map_rows_cap > decoder->cells.cell_map_cols_cap
                                   ? decoder->cells.cell_map_rows_cap
                                   : decoder->cells.cell_map_cols_cap;
        decoder->cells.sweep_index_leaves = NextPowerOfTwo(longer);
        decoder->cells.sweep_index_nodes = static_cast<uint8_t *>(
            AllocBuffer(CheckedBytes(kSweepIndexLines * 2, static_cast<std::size_t>(decoder->cells.sweep_index_leaves))));
        // The codec workspace comes last; if it throws, the catch frees it as a null pointer.
        decoder->codec = new CodecWorkspace();
    } catch (...) {
        // Whatever part of the set-up failed, every buffer allocated so far is freed.
        FreeSearchBuffers(decoder);
        FreeImageBuffers(decoder);
        ReleaseGradingWorkspace(&decoder->grading_ws);
        // Rethrown after cleanup; the record itself stays with the caller, with ready still 0.
        throw;
    }
    // copy_base and ready are set only after every allocation succeeded.
    decoder->image.copy_base = decoder->image.image_copy;
    decoder->ready = 1;
    return decoder;
}

void ReleaseDecoderRecord(DM_Decoder *decoder) {
    // Clearing ready first keeps a second release from freeing the same buffers again.
    if (decoder->ready) {
        decoder->ready = 0;
        FreeSearchBuffers(decoder);
        FreeImageBuffers(decoder);
    }
    // The grading workspace and prefilter scratch are released whether or not the record was
    // ready.
    ReleaseGradingWorkspace(&decoder->grading_ws);
    ReleasePrefilterScratch(&decoder->prefilter.scratch);
}

void InitResultRecord(DM_Decoder *decoder, DM_Info *r) {
    std::memset(static_cast<void *>(r), 0, sizeof(DM_Info));
    r->text = decoder->state.na_text + 3;
    // Sentinels for an undecoded record: -1 error count and a mid-grey ink value.
    r->rs_errors = -1;
    r->ink_value = 127;
    InitQualityGrades(&r->quality);
}

void InitQualityGrades(QualityGrades *quality) {
    *quality = QualityGrades{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f,
                             -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
}

void ResetCallState(DM_Decoder *decoder) {
    // Rewritten at every call, so undecoded records pointing at na_text + 3 see a terminated
    // string.
    std::memcpy(decoder->state.na_text, "N/A", 4);
    decoder->grading_ws.snap_taken = 0;
    decoder->state.decode_status = kAttemptInitial;
    ResetBestAttempt(decoder);
    // The candidate and matrix are marked as having no attempt, with module counts -1, until a
    // pass finds one.
    decoder->candidate.pattern_error = kNoAttemptError;
    decoder->candidate.corner_count = 0;
    decoder->matrix.module_rows = -1;
    decoder->matrix.module_cols = -1;
    decoder->matrix.transposed = 0;
    SetCandidateInk(&decoder->candidate, kUnknownInk);
}

void ResetAcceptedCallState(DM_Decoder *decoder) {
    decoder->state.stored_count = 0;
    decoder->best_attempt.saved_corner_count = 0;
    decoder->state.text_offset = 0;
    decoder->candidate.grid_offset_u = 0.0f;
    decoder->candidate.grid_offset_v = 0.0f;
    decoder->candidate.scoring_style = 0;
    // The codec's structured-append fields start at -1 and its codeword count at 0 for each
    // accepted image.
    decoder->codec->sa_total = -1;
    decoder->codec->sa_position = -1;
    decoder->codec->sa_file_id1 = -1;
    decoder->codec->sa_file_id2 = -1;
    decoder->codec->codeword_count = 0;
    decoder->best_attempt.saved_codewords = 0;
}

}  // namespace varnix
