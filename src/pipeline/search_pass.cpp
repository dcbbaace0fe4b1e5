#include "pipeline/search_pass.h"

#include <cstring>

#include "core/codec_workspace.h"
#include "core/best_attempt.h"
#include "pipeline/result_writer.h"
#include "core/work_arena.h"
#include "locate/blob_trace.h"
#include "pipeline/candidate_decoder.h"
#include "locate/cell_map.h"
#include "locate/remembered_candidates.h"
#include "pipeline/candidate_retry.h"

namespace varnix {

uint8_t SweepSeedClass(int32_t sweep, int32_t polarity, int32_t count) {
    if (sweep == 0 || count <= 0) return kSeedMixed;
    if (polarity == 1) return kSeedDark;
    if (polarity == 2) return kSeedLight;
    return (count % 2) == 1 ? kSeedDark : kSeedLight;
}

namespace {

enum class CellOutcome {
    kNext,     // go on with the next cell
    kEndPass,  // the pass ends here
};

struct SweepState {
    int32_t sweep;
    int32_t advances;  // seed-class advances of sweep 1
    int32_t last_result;
    int32_t polarity;  // the call's polarity option
};

// Stores a decoded candidate with result r as the next record; kEndPass when the pass ends.
CellOutcome StoreDecoded(DM_Decoder *decoder, int32_t r) {
    const int32_t wanted = decoder->call.active_opt_mode.max_symbols;
    const int32_t length = decoder->codec->decoded_length;
    if (wanted == 1) {
        // The single record; its entry must fit the store like any other.
        if (static_cast<int64_t>(length) < decoder->call.text_capacity && StoreSymbolResult(decoder, 0, r, 0)) {
            decoder->state.stored_count = static_cast<int16_t>(decoder->state.stored_count + 1);
        }
        return CellOutcome::kEndPass;
    }
    if (EraseCandidateRegion(decoder) == kRegionAlreadyErased) return CellOutcome::kNext;
    if (!DecodedTextFits(decoder) || !AppendSymbolResult(decoder, r)) return CellOutcome::kEndPass;
    return decoder->state.stored_count >= wanted ? CellOutcome::kEndPass : CellOutcome::kNext;
}

// Traces the blob of seed cell (row, col) of class `seed` and decodes it as a candidate.
CellOutcome TryCandidate(DM_Decoder *decoder, SweepState *st, int32_t row, int32_t col, uint8_t seed) {
    const int32_t polarity = st->polarity;
    decoder->candidate.corner_count = 0;
    TraceBlobCorners(decoder, row, col, seed);
    if (decoder->candidate.corner_count < 3) return CellOutcome::kNext;
    if (!FinaliseCandidateCorners(decoder, seed)) {
        st->last_result = -1;
        return CellOutcome::kNext;
    }
    if ((polarity == 1 && decoder->candidate.ink != 0) || (polarity == 2 && decoder->candidate.ink != 255)) {
        st->last_result = -2;
        return CellOutcome::kNext;
    }
    int32_t r = DecodeCandidate(decoder);
    st->last_result = r;
    if (decoder->candidate.corner_count != 4) return CellOutcome::kNext;
    if (r < 0 && decoder->state.retries_enabled != 0) RememberFailedCandidate(decoder);
    if (r < 0) return CellOutcome::kNext;
    return StoreDecoded(decoder, r);
}

// Visits one cell of a sweep: a seed of the current class becomes a candidate. Most cells are
// no seed; this check is kept small so that it stays inline in the sweep loops.
inline CellOutcome VisitCell(DM_Decoder *decoder, SweepState *st, int32_t row, int32_t col) {
    const uint8_t cell = decoder->cells.cell_map_rows[row][col];
    if (cell == 0) return CellOutcome::kNext;
    uint8_t seed = kSeedMixed;
    if (st->sweep == 1) seed = SweepSeedClass(1, st->polarity, ++st->advances);
    if ((cell & seed) == 0) return CellOutcome::kNext;
    return TryCandidate(decoder, st, row, col, seed);
}

// Visits the cells (row, first .. last) from left to right. Zero cells, most of a page, are
// passed over in a tight loop over the row; a cell is read afresh after any candidate, which may
// change the map.
CellOutcome VisitRowSpan(DM_Decoder *decoder, SweepState *st, int32_t row, int32_t first, int32_t last) {
    const uint8_t *cells = decoder->cells.cell_map_rows[row];
    for (int32_t c = first; c <= last; ++c) {
        if (cells[c] == 0) continue;
        if (VisitCell(decoder, st, row, c) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
    }
    return CellOutcome::kNext;
}

// One spiral sweep from the window centre; kEndPass when the pass ended inside it.
CellOutcome RunSweep(DM_Decoder *decoder, SweepState *st) {
    const int32_t first_row = decoder->cells.map_window[0];
    const int32_t first_col = decoder->cells.map_window[1];
    const int32_t last_row = decoder->cells.map_window[2];
    const int32_t last_col = decoder->cells.map_window[3];
    const int32_t centre_row = (first_row + last_row) / 2;
    const int32_t centre_col = (first_col + last_col) / 2;
    const int32_t half_cols = (last_col - first_col) / 2;
    const int32_t half_rows = (last_row - first_row) / 2;
    const int32_t rings = half_cols > half_rows ? half_cols : half_rows;
    int32_t top = centre_row, bottom = centre_row, left = centre_col, right = centre_col;
    for (int32_t ring = 0; ring < rings; ++ring) {
        bool grown = false;
        if (top > first_row) {
            --top;
            grown = true;
        }
        if (bottom < last_row - 1) {
            ++bottom;
            grown = true;
        }
        if (left > first_col) {
            --left;
            grown = true;
        }
        if (right < last_col - 1) {
            ++right;
            grown = true;
        }
        if (!grown) break;
        if (VisitRowSpan(decoder, st, bottom, left, right) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        if (VisitRowSpan(decoder, st, top, left, right) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        for (int32_t r = top; r <= bottom; ++r) {
            if (VisitCell(decoder, st, r, right) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
        for (int32_t r = top; r <= bottom; ++r) {
            if (VisitCell(decoder, st, r, left) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
    }
    return CellOutcome::kNext;
}

}  // namespace

int32_t SearchSymbols(DM_Decoder *decoder, int32_t pass) {
    if (decoder->image.image_rows < 10 && decoder->image.image_cols < 10) return -1;
    ResetArena(&decoder->grading_ws);
    const int32_t map_rows = decoder->image.image_rows / 3;
    const int32_t map_cols = decoder->image.image_cols / 3;
    decoder->cells.map_window[0] = 1;
    decoder->cells.map_window[1] = 1;
    decoder->cells.map_window[2] = map_rows - 2;
    decoder->cells.map_window[3] = map_cols - 2;
    if (map_cols <= 11 || map_rows <= 11) return -1;
    // The map storage is sized for the decoder's maxima, which bound the working image.
    if (map_rows > decoder->cells.cell_map_rows_cap || map_cols > decoder->cells.cell_map_cols_cap) return -1;
    for (int32_t i = 0; i < map_rows; ++i)
        std::memset(decoder->cells.cell_map_rows[i], kCellBase, static_cast<std::size_t>(map_cols));
    decoder->state.pass_number = pass;

    int32_t classified =
        (pass == 2 && decoder->state.retries_enabled != 0) ? ClassifyCellsSecondPass(decoder) : ClassifyCells(decoder);
    const int32_t polarity = decoder->call.active_opt_mode.polarity;
    SweepState st{0, 0, -1, polarity};
    if (classified == 0) {
        const uint8_t mask = polarity == 1 ? 5 : (polarity == 2 ? 6 : 7);
        // Bounds in locals: the byte stores below could otherwise alias them, which keeps the
        // loop from being vectorised.
        const int32_t first_row = decoder->cells.map_window[0], last_row = decoder->cells.map_window[2];
        const int32_t first_col = decoder->cells.map_window[1], last_col = decoder->cells.map_window[3];
        for (int32_t i = first_row; i <= last_row; ++i) {
            uint8_t *row = decoder->cells.cell_map_rows[i];
            for (int32_t j = first_col; j <= last_col; ++j) {
                row[j] = static_cast<uint8_t>(row[j] | ((row[j] >> 5) & mask));
            }
        }
        decoder->candidate.corner_count = 0;
        bool ended_early = false;
        for (int32_t sweep = 0; sweep < 2 && !ended_early; ++sweep) {
            st.sweep = sweep;
            ended_early = RunSweep(decoder, &st) == CellOutcome::kEndPass;
        }
        // Only after both sweeps ran to their end do the remembered failed candidates get their
        // second chance.
        if (!ended_early && decoder->state.retries_enabled != 0) RetryRememberedCandidates(decoder, pass == 2 ? 2 : 1);
    }

    if (decoder->state.stored_count > 0) return decoder->state.stored_count;
    if (decoder->best_attempt.attempt_kind == kAttemptNone) return 0;
    RestoreBestAttempt(decoder);
    StoreSymbolResult(decoder, 0, st.last_result, 0);
    decoder->state.stored_count = static_cast<int16_t>(decoder->candidate.corner_count == 4 ? 1 : 0);
    return decoder->state.stored_count;
}

}  // namespace varnix
