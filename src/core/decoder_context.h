// The decoder context: everything one decoder holds, and the option record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnix.h"
#include "core/best_attempt.h"
#include "core/dot_peen_state.h"
#include "core/geometry_types.h"
#include "core/limits.h"
#include "core/prefilter_state.h"
#include "core/remembered_list.h"
#include "core/symbol_matrix.h"
#include "core/work_arena.h"

namespace varnix {
struct CodecWorkspace;  // core/codec_workspace.h
struct LocateKernels;   // locate/kernels.h: set at connection, never owned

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

namespace varnix {

// The sub-records of the decoder context, grouped by lifetime and by the stage that owns them
// (writes them); "read by" names the other readers.

// Options and buffer links of the running call. Written by the decode driver at the start of
// each call; read by every stage.
struct CallOptions {
    DM_OptMode active_opt_mode;     // {1, 3, 1, 0, 0, 0, 0, 0, 0} until the first call
    DM_Info *active_results;        // result array of the option record in use
    uint8_t *active_text_store;     // its text store
    int32_t text_capacity;          // bytes of that text store
    uint8_t *active_quarter_image;  // its quarter-size image buffer, or null
};

// Progress of the running call. Reset by the image preparation at each call; advanced by the
// search pass (stored_count, text_offset, pass_number) and the best-attempt keeper
// (decode_status, stored_count).
struct CallState {
    int32_t decode_status;      // BestAttemptKind: 1 at the start, 0 once a symbol is decoded
    int16_t stored_count;       // records stored in this call
    int32_t text_offset;        // next free byte of the text store
    char na_text[4];            // "N/A": the empty text of undecoded records is na_text + 3
    int32_t pass_number;        // 1 or 2
    uint8_t half_res_pass;      // the running pass works on the half-size dot-peen image
    uint8_t prefiltered_frame;  // 1 while the working image is the prefiltered copy (corner shift applies)
    float tolerance_fraction;   // 0.13, or 0.165 with prefilter 5
    uint8_t variant1_enabled;   // effort above 1 and not 3
    uint8_t retries_enabled;    // effort above 2
};

// The prefilter's choice, the shift of the filters that ran, and their working memory. Owned by
// the image preparation and the prefilters; the choice is read by the driver, the shift by the
// result writer and the grid fit's duplicate test.
struct PrefilterState {
    int32_t auto_prefilter_choice;  // 0 none, 1 or 2 the sharpening the automatic prefilter chose
    int32_t frame_shift;            // pixels the filters that ran moved the content up and left
    AutoSharpenHistograms histograms;
    PrefilterScratch scratch;  // owned, made on first need, freed with the context
};

// The working image. Storage sized at connection (core); contents, sizes and row pointers
// written by the image preparation at each call; read by every locating stage.
struct WorkingImage {
    int32_t max_rows;  // maxima given at connection (negative as 0); the buffers are sized with them
    int32_t max_cols;
    uint8_t *image_copy;    // owned, max_rows x max_cols: the caller's rows are copied here
    uint8_t *copy_base;     // = image_copy: base of work_rows
    uint8_t **work_rows;    // owned, max_rows pointers: rows of the working image
    uint8_t *second_base;   // = image_copy: base of second_rows
    uint8_t **second_rows;  // owned, max_rows pointers over image_copy (effort above 2)
    const uint8_t *const *caller_rows;  // the rows passed to the running call, only ever read
    const uint8_t *const *source_rows;  // the unfiltered image of the running pass that the retry
                                        // copies: caller_rows, or the dot-peen plane in a dot-peen
                                        // pass (null: none)
    int32_t image_rows;     // working image after the optional halving
    int32_t image_cols;
    int32_t full_rows;  // the call's image before the halving
    int32_t full_cols;
    int64_t row_stride;  // byte distance from each row of work_rows (and of second_rows) to the
                         // next, as the image preparation set them for the running call (0: none)
};

// Twelfth-scale planes of the background normalisation (allocated at connection; the
// normalisation stage wires them in).
struct BackgroundPlanes {
    uint8_t *bg_mean;
    uint8_t *bg_range;
    uint8_t *bg_visited;
};

// Per-block threshold arrays. Grid set by the image preparation; arrays written by the block
// thresholding; read by the contrast maps (and the grading and the retry to come).
struct ThresholdBlocks {
    int32_t block_rows;  // at most 96 x 96 blocks
    int32_t block_cols;
    int32_t block_size;  // block side in pixels
    int32_t max_block_transitions;
    int16_t block_transitions[kMaxBlocks];
    int16_t block_score[kMaxBlocks];
    int16_t block_bright[kMaxBlocks];
    int16_t block_dark[kMaxBlocks];
    int16_t block_threshold[kMaxBlocks];
    uint8_t block_accepted[kMaxBlocks];
    uint8_t block_min_grey[kMaxBlocks];
    uint8_t block_max_grey[kMaxBlocks];
    int16_t block_bright_raw[kMaxBlocks];
    int16_t block_dark_raw[kMaxBlocks];
    int32_t seed_order[kMaxBlocks];  // blocks in seed-selection order
};

// One work list of (row, column) pairs that the thresholding, the blob fill, the background
// smoothing and the dot fill use in turn; nothing in it outlives the stage that fills it.
struct FloodLists {
    int32_t flood_rows[kFloodEntries];
    int32_t flood_cols[kFloodEntries];
};

// The cell map: storage sized at connection (core); cells written by the cell classifier and
// erased by the search pass; map_window set by the search pass.
struct CellMapStore {
    uint8_t *cell_map_storage;  // owned, cell_map_rows_cap x cell_map_cols_cap
    uint8_t **cell_map_rows;    // owned row pointers into the storage
    int32_t cell_map_rows_cap;
    int32_t cell_map_cols_cap;
    int32_t map_window[4];  // first row, first column, last row, last column
    uint8_t *sweep_index_nodes;  // owned, kSweepIndexLines x 2 x sweep_index_leaves: the search
    int32_t sweep_index_leaves;  // sweep's line indexes, a leaf per cell of the longer map side
};

// Lines of the cell map that the search sweep indexes at once: the four sides of its ring.
constexpr int32_t kSweepIndexLines = 4;

// The candidate's geometry and projective map. Written by blob tracing (corners, ink), the edge
// probes and the candidate decoder (finder_corners), orientation and grid fit (outline, size,
// pitches, clock spread, pattern_error), the projective map; restored by the best-attempt
// keeper; read by sampling, the result writer and the grading.
struct CandidateGeometry {
    PointF finder_corners[4];  // working corners P0..P3, P1 the L corner
    PointF outline[4];         // symbol outline Q0..Q3, the reported corners
    int32_t corner_count;      // 0, 3 or 4
    uint8_t ink;               // module colour: 0 dark, 255 light, 127 unknown
    uint8_t background;        // BackgroundOf(ink), set with ink
    int32_t blob_cell_count;
    int32_t fitted_rows;
    int32_t fitted_cols;
    float row_pitch;
    float col_pitch;
    int32_t clock_dark_tenths[2];
    int32_t clock_light_tenths[2];
    uint8_t solid_sides[4];
    float pattern_error;    // clock-track mismatch of the current grid
    int32_t scoring_style;  // clock-track scoring style of the candidate decoder
    ProjectiveMap projective_map;
    float grid_offset_u;  // sub-module grid offsets, symbol units
    float grid_offset_v;
};

// Module colours of `ink`: dark and light modules, and not yet known.
constexpr uint8_t kDarkInk = 0;
constexpr uint8_t kLightInk = 255;
constexpr uint8_t kUnknownInk = 127;

// The background grey of a module colour: its complement (127 gives 128).
constexpr uint8_t BackgroundOf(uint8_t ink) { return static_cast<uint8_t>(255 - ink); }

// Sets the candidate's module colour; `background` follows it here and nowhere else.
inline void SetCandidateInk(CandidateGeometry *candidate, uint8_t ink) {
    candidate->ink = ink;
    candidate->background = BackgroundOf(ink);
}

// Edge-profile and clock alignment tables of the sampling. Owned by the edge-profile
// correction and the clock alignment (wired in with them); read by the module sampling.
struct SamplingTables {
    PointF side_bow_tables[4][kMaxModules];
    float clock_offsets[4][kMaxModules];
};

// What the grading hands to the result writer for the symbol being stored. Reset by the image
// preparation; quick_grading_only set by the result writer; the other two written by the
// fixed-pattern-damage and modulation grading (wired in with it).
struct GradingHandoff {
    uint8_t quick_grading_only;
    int8_t modulation_result;
    int32_t damage_segment_grades[5];
};

// Remembered failed candidates and the state of their retry. Owned by the retry (wired in with
// it); the erase of a decoded region prunes the list; the image preparation empties it.
struct RetryState {
    RememberedList remembered;
    int32_t retry_grey_min;  // grey range of the tile extremes (256 and -1 at each call)
    int32_t retry_grey_max;
    uint8_t *tile_min;      // tile planes, tile_stride x tile_stride tiles each, made on first
    uint8_t *tile_max;      // need, freed with the context
    int32_t tile_stride;
};

// The dot-peen passes: what the preprocessing learnt about the dots, and the decoder-owned plane
// that keeps the dot-peen image for the retry (the caller's rows are never written). The half-size
// image's size is set by the image preparation; the rest by the dot-peen pass.
struct DotPeenPass {
    DotPeenState dots;
    int32_t half_rows;  // size of the half-size image of the running call
    int32_t half_cols;
    int32_t shift;      // dilation rounds of the running pass: its image content sits this many
                        // half-size pixels up and left of the symbol
    int32_t half_pending;  // 1 while the call's half-size image is still to be made from
                           // caller_rows (the working image was their unchanged copy)
    uint8_t *plane;          // owned, made on first need: room for (max_rows / 2) x (max_cols / 2)
    uint8_t **plane_rows;    // owned, max_rows / 2 + 1 row pointers into the plane
    std::size_t plane_bytes;
    int32_t plane_row_cap;
};

// The option records registered on the decoder. Owned by the option registry (interface).
struct OptionRegistry {
    int32_t options_count;
    DM_Options *options_list[kMaxOptionRecords];
};

}  // namespace varnix

struct DM_Decoder {
    uint8_t ready;  // 1 once InitDecoderContext allocated the buffers
    // The locate stages' kernel table of this decoder's instruction-set level, one of the
    // constant tables, chosen when it is connected (locate/kernels.h).
    const varnix::LocateKernels *kernels;
    varnix::CallOptions call;
    varnix::CallState state;
    varnix::PrefilterState prefilter;
    varnix::WorkingImage image;
    varnix::BackgroundPlanes bg_planes;
    varnix::ThresholdBlocks blocks;
    varnix::FloodLists flood;
    varnix::CellMapStore cells;
    varnix::CandidateGeometry candidate;
    varnix::SamplingTables sampling;
    varnix::SymbolMatrix matrix;
    varnix::CodecWorkspace *codec;  // owned; the codec's per-symbol record
    varnix::GradingWorkspace grading_ws;
    varnix::GradingHandoff grading;
    varnix::BestAttempt best_attempt;
    varnix::RetryState retry;
    varnix::DotPeenPass dot;
    varnix::OptionRegistry registry;
};

namespace varnix {

// Pixels to add back to the corners of a symbol found on the current frame: the shift of the
// prefilters that ran on it, or 0 on the caller's unfiltered rows.
inline int32_t FrameShift(const DM_Decoder *decoder) {
    return decoder->state.prefiltered_frame != 0 ? decoder->prefilter.frame_shift : 0;
}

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
// Every quality value and grade -1 (not measured).
void InitQualityGrades(QualityGrades *quality);

// Heap buffers of the decoder and its option records: raise std::bad_alloc when the heap
// is exhausted; FreeBuffer takes null.
void *AllocBuffer(std::size_t bytes);
void FreeBuffer(void *p);
// Buffers made during a call, on first need: both or neither (false, nothing kept) when the
// heap is exhausted; they are freed with FreeBuffer.
bool TryAllocBufferPair(std::size_t bytes_a, void **a, std::size_t bytes_b, void **b);

// Bytes of an option record's text store, and the text capacity of a call on it:
// min(max_symbols, 10) x 3200. max_symbols is the clamped value, 1..400.
inline int32_t TextStoreBytes(int32_t max_symbols) {
    return (max_symbols < 10 ? max_symbols : 10) * kTextPerSymbol;
}

}  // namespace varnix
