// The keeper of the best failed attempt of a decode call.
#include "pipeline/best_attempt.h"

#include <cstring>

#include "codec/codec_workspace.h"
#include "pipeline/decoder_record.h"

namespace varnix {

namespace {

constexpr uint8_t kNeutralGrey = 128;

// A grey grid can be copied only for a size that fits the module grids.
inline bool GreySizeKnown(int32_t rows, int32_t cols) {
    return rows >= 1 && rows <= kMaxModules && cols >= 1 && cols <= kMaxModules;
}

// Takes over the attempt's geometry: corners, ink, transposed flag, map with its offsets
// and the half-resolution flag.
void SaveGeometry(DM_Decoder *decoder) {
    BestAttempt &held = decoder->best_attempt;
    for (int i = 0; i < 4; ++i) held.saved_corners[i] = decoder->candidate.finder_corners[i];
    held.saved_ink = decoder->candidate.ink;
    held.saved_transposed = decoder->matrix.transposed;
    for (int i = 0; i < 9; ++i) held.saved_map[i] = decoder->candidate.projective_map.m[i];
    held.saved_map[9] = decoder->candidate.grid_offset_u;
    held.saved_map[10] = decoder->candidate.grid_offset_v;
    decoder->best_attempt.saved_half_res = decoder->state.half_res_pass;
    decoder->best_attempt.saved_frame = decoder->state.prefiltered_frame;
}

void ClearSavedGrey(BestAttempt &held) {
    std::memset(held.saved_grey, kNeutralGrey, sizeof(held.saved_grey));
    held.saved_codewords = 0;
}

}  // namespace

void RecordBestAttempt(DM_Decoder *decoder, BestAttemptKind kind) {
    BestAttempt &held = decoder->best_attempt;
    const int32_t s = held.attempt_kind;
    const int32_t n = decoder->state.stored_count;
    const int32_t c = decoder->candidate.corner_count;
    const float e = decoder->candidate.pattern_error;

    // 1. A symbol of this call is stored: nothing more is held.
    if (s == kAttemptNone && n > 0) return;

    // 2. A decoded symbol releases the held attempt and a record 0 written from it.
    if (kind == kAttemptNone) {
        decoder->state.decode_status = kAttemptNone;
        held.attempt_kind = kAttemptNone;
        decoder->state.stored_count = 0;
        return;
    }

    // 3. The first Geometry failure of the call.
    if (n == 0 && s == kAttemptInitial && kind == kAttemptGeometry) {
        held.attempt_kind = kAttemptGeometry;
        held.saved_error = e;
        held.saved_corner_count = c == 4 ? 4 : 0;
        held.saved_rows = -1;
        held.saved_cols = -1;
        if (c == 4) {
            SaveGeometry(decoder);
            ClearSavedGrey(held);
        }
        return;
    }

    // 4. Without four corners nothing else is kept.
    if (c < 4) return;

    // 5. A better attempt of at least the held kind replaces it.
    if (e < held.saved_error && kind >= s && s >= kAttemptGeometry) {
        held.attempt_kind = kind;
        held.saved_error = e;
        held.saved_corner_count = 4;
        held.saved_rows = decoder->matrix.module_rows;
        held.saved_cols = decoder->matrix.module_cols;
        SaveGeometry(decoder);
        if (kind == kAttemptDecodeFailure) {
            if (GreySizeKnown(held.saved_rows, held.saved_cols)) {
                std::memcpy(held.saved_grey, decoder->matrix.module_grey,
                            static_cast<size_t>(held.saved_rows) * static_cast<size_t>(held.saved_cols));
            } else {
                std::memset(held.saved_grey, kNeutralGrey, sizeof(held.saved_grey));
            }
            held.saved_codewords = decoder->codec != nullptr ? decoder->codec->codeword_count : 0;
        } else {
            ClearSavedGrey(held);
        }
        return;
    }

    // 6. Over Initial or Geometry the kind rises, and the held geometry is dropped.
    if (s == kAttemptInitial || s == kAttemptGeometry) {
        held.attempt_kind = kind;
        held.saved_rows = -1;
        held.saved_cols = -1;
        held.saved_corner_count = 0;
    }
    // 7. Otherwise nothing happens.
}

void RestoreBestAttempt(DM_Decoder *decoder) {
    const BestAttempt &held = decoder->best_attempt;
    decoder->candidate.pattern_error = held.saved_error;
    decoder->state.decode_status = held.attempt_kind;
    decoder->candidate.corner_count = held.saved_corner_count;
    if (held.saved_corner_count == 4) {
        decoder->matrix.module_rows = held.saved_rows;
        decoder->matrix.module_cols = held.saved_cols;
        SetCandidateInk(&decoder->candidate, held.saved_ink);
        for (int i = 0; i < 4; ++i) decoder->candidate.outline[i] = held.saved_corners[i];
        for (int i = 0; i < 9; ++i) decoder->candidate.projective_map.m[i] = held.saved_map[i];
        decoder->candidate.grid_offset_u = held.saved_map[9];
        decoder->candidate.grid_offset_v = held.saved_map[10];
        if (GreySizeKnown(held.saved_rows, held.saved_cols)) {
            std::memcpy(decoder->matrix.module_grey, held.saved_grey,
                        static_cast<size_t>(held.saved_rows) * static_cast<size_t>(held.saved_cols));
        }
        decoder->matrix.transposed = held.saved_transposed;
        decoder->state.half_res_pass = decoder->best_attempt.saved_half_res;
        decoder->state.prefiltered_frame = decoder->best_attempt.saved_frame;
        if (decoder->codec != nullptr) decoder->codec->codeword_count = held.saved_codewords;
    } else {
        decoder->matrix.module_rows = -1;
        decoder->matrix.module_cols = -1;
        for (int i = 0; i < 4; ++i) decoder->candidate.outline[i] = PointF{0.0f, 0.0f};
    }
}

void ResetBestAttempt(DM_Decoder *decoder) {
    BestAttempt &held = decoder->best_attempt;
    held.attempt_kind = kAttemptInitial;
    held.saved_error = kNoAttemptError;
    held.saved_corner_count = 0;
    held.saved_rows = -1;
    held.saved_cols = -1;
    held.saved_ink = 127;
    held.saved_transposed = 0;
    held.saved_codewords = 0;
    decoder->best_attempt.saved_half_res = 0;
    decoder->best_attempt.saved_frame = 0;
}

}  // namespace varnix
