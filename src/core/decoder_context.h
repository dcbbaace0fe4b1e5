// The decoder context: everything one decoder holds, and the option record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnix.h"
#include "core/best_attempt.h"
#include "core/geometry_types.h"
#include "core/limits.h"
#include "core/work_arena.h"

namespace varnix {
struct CodecWorkspace;  // core/codec_workspace.h

}  // namespace varnix

struct DM_Options {
    uint8_t *text_store;
    uint8_t *quarter_image;
    DM_OptMode opt_mode;
    DM_ImageInfo image_info;
    DM_Info *results;
    DM_Decoder *decoder;
    bool registered;  // listed in its decoder's registry
};

struct DM_Decoder {
    varnix::GradingWorkspace grading_ws;
    uint8_t quick_grading_only;
    int32_t prefilter_histograms[3][257];
    varnix::PointF side_bow_tables[4][144];
    DM_OptMode active_opt_mode;
    uint8_t ready;
    varnix::CodecWorkspace *codec;
    varnix::CodecWorkspace *codec_backup;  // codec state kept across the 12 x 12 cross-check
    uint8_t **work_rows;
    int16_t stored_count;
    int32_t auto_prefilter_choice;
    int32_t text_offset;
    // Remembered failed candidates of the retry; the retry's own members join here.
    uint8_t *image_copy;
    uint8_t **second_rows;
    uint8_t *bg_mean;
    uint8_t *bg_range;
    uint8_t *bg_visited;
    uint8_t *copy_base;
    uint8_t **caller_rows;
    uint8_t *cell_map_storage;
    uint8_t **cell_map_rows;
    uint8_t *second_base;
    uint8_t module_grey[varnix::kModuleGreyBytes];
    int8_t modulation_result;
    int32_t damage_segment_grades[5];
    float tolerance_fraction;
    int32_t max_rows;
    int32_t max_cols;
    int32_t cell_map_rows_cap;
    int32_t cell_map_cols_cap;
    int32_t text_capacity;
    DM_Info *active_results;
    uint8_t *active_text_store;
    char na_text[4];
    int32_t pass_number;
    int32_t image_rows;
    int32_t image_cols;
    int32_t full_rows;
    int32_t full_cols;
    int32_t block_rows;
    int32_t block_cols;
    int32_t block_size;
    int32_t flood_rows[varnix::kFloodEntries];
    int32_t flood_cols[varnix::kFloodEntries];
    int32_t map_window[4];  // first row, first column, last row, last column
    varnix::PointF finder_corners[4];
    varnix::PointF outline[4];
    // Candidate geometry scratch.
    int32_t blob_cell_count;
    int32_t fitted_rows;
    int32_t fitted_cols;
    float row_pitch;
    float col_pitch;
    int32_t clock_dark_tenths[2];
    int32_t clock_light_tenths[2];
    uint8_t solid_sides[4];
    float pattern_error;
    int32_t corner_count;
    uint8_t ink;
    uint8_t background;
    int32_t module_rows;
    int32_t module_cols;
    uint8_t transposed;
    int32_t max_block_transitions;
    uint8_t module_bits[varnix::kModuleStride * varnix::kModuleStride];
    int16_t block_transitions[varnix::kMaxBlocks];
    int16_t block_score[varnix::kMaxBlocks];
    int16_t block_bright[varnix::kMaxBlocks];
    int16_t block_dark[varnix::kMaxBlocks];
    int16_t block_threshold[varnix::kMaxBlocks];
    uint8_t block_accepted[varnix::kMaxBlocks];
    uint8_t block_min_grey[varnix::kMaxBlocks];
    uint8_t block_max_grey[varnix::kMaxBlocks];
    int16_t block_bright_raw[varnix::kMaxBlocks];
    int16_t block_dark_raw[varnix::kMaxBlocks];
    varnix::ProjectiveMap projective_map;
    float grid_offset_u;
    float grid_offset_v;
    uint8_t variant1_enabled;
    uint8_t retries_enabled;
    float clock_offsets[4][144];
    int32_t decode_status;
    varnix::BestAttempt best_attempt;
    uint8_t *active_quarter_image;
    // Dot-peen state joins here with the dot-peen passes.
    uint8_t half_res_pass;
    uint8_t saved_half_res;
    int32_t scoring_style;
    int32_t retry_grey_min;
    int32_t retry_grey_max;
    int32_t options_count;
    DM_Options *options_list[varnix::kMaxOptionRecords];
    int32_t alloc_rows;
    int32_t alloc_cols;
    // Retry tile planes (made on first need).
    uint8_t **tile_min_rows;
    uint8_t *tile_min;
    uint8_t **tile_max_rows;
    uint8_t *tile_max;

    // ---- Members that single stages describe for themselves. Each stage adds its own
    // ---- in its block below.
    // image preparation, thresholding, contrast maps, cell map:
    int32_t seed_order[varnix::kMaxBlocks];  // thresholding: blocks in seed-selection order
    // edge probes, blob tracing, orientation:
    // Remembered failed candidates (the retry owns them; the erase of a decoded region prunes them).
    int32_t remembered_count;
    varnix::PointF remembered_quads[12][4];
    uint8_t remembered_inks[12];
    int32_t remembered_areas[12];
    // projective map, clock-track score, grid fit, sampling:
    uint8_t prefiltered_frame;  // 1 while the working image is the prefiltered copy (corner shift applies)
    // candidate decoder, search pass, result writer, driver:
};

namespace varnix {

// Sets up a context: zeroes it, then maxima, buffers, registry. Throws std::bad_alloc
// when the heap is exhausted, after freeing every buffer it had allocated (the caller
// frees the context itself).
DM_Decoder *InitDecoderContext(DM_Decoder *decoder, int32_t max_rows, int32_t max_cols);
// Frees every buffer the context owns (the option records are released by the registry first).
void ReleaseDecoderContext(DM_Decoder *decoder);
// Per-call reset that every decode call starts from, refused image or not.
void ResetCallState(DM_Decoder *decoder);
// Per-call reset of the result and candidate state, once the image is accepted.
void ResetAcceptedCallState(DM_Decoder *decoder);
// The initial contents of a result record.
void InitResultRecord(DM_Decoder *decoder, DM_Info *record);

// Heap buffers of the decoder and its option records: raise std::bad_alloc when the heap
// is exhausted; FreeBuffer takes null.
void *AllocBuffer(std::size_t bytes);
void FreeBuffer(void *p);

// Bytes of an option record's text store, and the text capacity of a call on it:
// min(max_symbols, 10) x 3200. max_symbols is the clamped value, 1..400.
inline int32_t TextStoreBytes(int32_t max_symbols) {
    return (max_symbols < 10 ? max_symbols : 10) * kTextPerSymbol;
}

// Checked size_t product; false on overflow.
inline bool CheckedMul(std::size_t a, std::size_t b, std::size_t *out) {
    return !__builtin_mul_overflow(a, b, out);
}

}  // namespace varnix
