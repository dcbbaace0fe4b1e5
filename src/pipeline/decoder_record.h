// The decoder record: everything one decoder holds, composed of the workspaces each layer
// defines (the codec's, locate's records, the grading's), and the option record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnix.h"
#include "pipeline/best_attempt.h"
#include "locate/kernels.h"
#include "locate/candidate_geometry.h"
#include "locate/cell_map_store.h"
#include "locate/dot_peen_workspace.h"
#include "locate/flood_lists.h"
#include "locate/prefilter_record.h"
#include "locate/retry_state.h"
#include "locate/threshold_blocks.h"
#include "locate/working_image.h"
#include "core/geometry_types.h"
#include "core/limits.h"
#include "core/symbol_matrix.h"
#include "grading/grading_workspace.h"

namespace varnix {
struct CodecWorkspace;  // codec/codec_workspace.h

}  // namespace varnix

struct DM_Options {
    uint8_t *text_store;
    uint8_t *half_size_image;
    DM_OptMode opt_mode;
    DM_ImageInfo image_info;
    DM_Info *results;
    int32_t results_capacity;  // records the result array holds (the text store is sized for as many)
    DM_Decoder *decoder;
    bool registered;  // listed in its decoder's registry
};

namespace varnix {

// The sub-records of the decoder record, grouped by lifetime and by the stage that owns them
// (writes them); "read by" names the other readers.

// Options and buffer links of the running call. Written by the decode driver at the start of
// each call; read by every stage.
struct CallOptions {
    DM_OptMode active_opt_mode;     // {1, 3, 1, 0, 0, 0, 0, 0, 0} until the first call
    DM_Info *active_results;        // result array of the option record in use
    uint8_t *active_text_store;     // its text store
    int32_t text_capacity;          // bytes of that text store
    uint8_t *active_half_size_image;  // its half-size image buffer (dot-peen passes), or null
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

// The option records registered on the decoder. Owned by the option registry (interface).
struct OptionRegistry {
    int32_t options_count;
    DM_Options *options_list[kMaxOptionRecords];
};

}  // namespace varnix

struct DM_Decoder {
    uint8_t ready;  // 1 once InitDecoderRecord allocated the buffers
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

// Points the decoder at the locate kernels of `level`, capped at what this build and the CPU
// support, and returns the level in effect. Connecting a decoder sets the widest; the tests set a
// narrower one to run the same decoder on the narrower kernels.
SimdLevel SetDecoderSimdLevel(DM_Decoder *decoder, SimdLevel level);

// The decoder's kernel table (set when it was connected).
inline const LocateKernels &KernelsOf(const DM_Decoder *decoder) { return *decoder->kernels; }

// Sets up a decoder record: zeroes it, then maxima, buffers, registry. Throws std::bad_alloc
// when the heap is exhausted, after freeing every buffer it had allocated (the caller
// frees the record itself).
DM_Decoder *InitDecoderRecord(DM_Decoder *decoder, int32_t max_rows, int32_t max_cols);
// Frees every buffer the record owns (the option records are released by the registry first).
void ReleaseDecoderRecord(DM_Decoder *decoder);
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
// One such buffer, or null when the heap is exhausted.
void *TryAllocBuffer(std::size_t bytes);

// Bytes of an option record's text store, and the text capacity of a call on it:
// min(max_symbols, 10) x 3200. max_symbols is the clamped value, 1..400.
inline int32_t TextStoreBytes(int32_t max_symbols) {
    return (max_symbols < 10 ? max_symbols : 10) * kTextPerSymbol;
}

}  // namespace varnix
