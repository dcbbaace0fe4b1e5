// The best failed attempt of a decode call.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/limits.h"
#include "locate/candidate_geometry.h"

struct DM_Decoder;

namespace varnix {

// Also the values of decode_status and DM_ImageInfo::image_status.
enum BestAttemptKind : int32_t {
    kAttemptNone = 0,           // a symbol was decoded in this call
    kAttemptInitial = 1,        // nothing located yet
    kAttemptGeometry = 2,       // orientation or sampling failed, or a 12 x 12 reading was rejected
    kAttemptGridError = 3,      // clock-track error too high, or no valid size
    kAttemptDecodeFailure = 5,  // the module matrix did not decode
};

struct BestAttempt {
    int32_t attempt_kind;
    int32_t saved_codewords;
    float saved_error;
    PointF saved_corners[4];
    int32_t saved_rows;
    int32_t saved_cols;
    int32_t saved_corner_count;
    uint8_t saved_ink;
    uint8_t saved_transposed;
    float saved_map[11];  // nine map coefficients, grid_offset_u, grid_offset_v
    uint8_t saved_grey[kModuleGreyBytes];
    uint8_t saved_half_res;  // the attempt's half_res_pass
    uint8_t saved_frame;     // the attempt's prefiltered_frame
};

// Offers the current candidate's outcome (kind 0 for a decoded symbol; 2, 3 or 5 for a
// failure) to the keeper. Reads stored_count, corner_count, pattern_error and the symbol
// state of the decoder; the first rule that applies decides whether it is held.
void RecordBestAttempt(DM_Decoder *decoder, BestAttemptKind kind);

// Puts the held attempt back into the decoder's symbol state (pattern_error,
// decode_status, corner_count and, with four corners, size, ink, outline, map, grey grid,
// transposed and half-resolution flags and the codec's codeword_count), so that it can be
// written as record 0.
void RestoreBestAttempt(DM_Decoder *decoder);

// The per-call reset: kind Initial, saved error 9999, no corners, size -1 x -1, ink 127,
// transposed 0, half-resolution 0, saved codewords 0.
void ResetBestAttempt(DM_Decoder *decoder);

}  // namespace varnix
