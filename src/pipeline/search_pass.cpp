#include "pipeline/search_pass.h"

#include <cstring>

#include "core/codec_workspace.h"
#include "core/best_attempt.h"
#include "pipeline/result_writer.h"
#include "core/work_arena.h"
#include "locate/blob_trace.h"
#include "pipeline/candidate_decoder.h"
#include "locate/cell_map.h"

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
};

// Stores a decoded candidate with result r as the next record; kEndPass when the pass ends.
CellOutcome StoreDecoded(DM_Decoder *d, int32_t r) {
    const int32_t wanted = d->call.active_opt_mode.max_symbols;
    const int32_t length = d->codec->decoded_length;
    if (wanted == 1) {
        // The single record; its entry must fit the store like any other.
        if (static_cast<int64_t>(length) < d->call.text_capacity && StoreSymbolResult(d, 0, r, 0)) {
            d->state.stored_count = static_cast<int16_t>(d->state.stored_count + 1);
        }
        return CellOutcome::kEndPass;
    }
    if (EraseCandidateRegion(d) == 1013) return CellOutcome::kNext;  // read before
    if (static_cast<int64_t>(d->state.text_offset) + length >= d->call.text_capacity) return CellOutcome::kEndPass;
    if (d->state.stored_count >= wanted) return CellOutcome::kEndPass;  // never write past the array
    if (!StoreSymbolResult(d, d->state.stored_count, r, d->state.text_offset)) return CellOutcome::kEndPass;
    d->state.stored_count = static_cast<int16_t>(d->state.stored_count + 1);
    d->state.text_offset += length + 1;
    return d->state.stored_count >= wanted ? CellOutcome::kEndPass : CellOutcome::kNext;
}

// Traces the blob of seed cell (row, col) of class `seed` and decodes it as a candidate.
CellOutcome TryCandidate(DM_Decoder *d, SweepState *st, int32_t row, int32_t col, uint8_t seed) {
    const int32_t polarity = d->call.active_opt_mode.polarity;
    d->candidate.corner_count = 0;
    TraceBlobCorners(d, row, col, seed);
    if (d->candidate.corner_count < 3) return CellOutcome::kNext;
    if (!FinaliseCandidateCorners(d, seed)) {
        st->last_result = -1;
        return CellOutcome::kNext;
    }
    if ((polarity == 1 && d->candidate.ink != 0) || (polarity == 2 && d->candidate.ink != 255)) {
        st->last_result = -2;
        return CellOutcome::kNext;
    }
    int32_t r = DecodeCandidate(d);
    st->last_result = r;
    if (d->candidate.corner_count != 4) return CellOutcome::kNext;
    // With retries enabled a failed four-corner candidate would be remembered here for the
    // retry at the end of the pass; the remembered-candidate retry is not built yet.
    if (r < 0) return CellOutcome::kNext;
    return StoreDecoded(d, r);
}

// Visits one cell of a sweep: a seed of the current class becomes a candidate. Most cells are
// no seed; this check is kept small so that it stays inline in the sweep loops.
inline CellOutcome VisitCell(DM_Decoder *d, SweepState *st, int32_t row, int32_t col) {
    const uint8_t cell = d->cells.cell_map_rows[row][col];
    if (cell == 0) return CellOutcome::kNext;
    uint8_t seed = kSeedMixed;
    if (st->sweep == 1) seed = SweepSeedClass(1, d->call.active_opt_mode.polarity, ++st->advances);
    if ((cell & seed) == 0) return CellOutcome::kNext;
    return TryCandidate(d, st, row, col, seed);
}

// One spiral sweep from the window centre; kEndPass when the pass ended inside it.
CellOutcome RunSweep(DM_Decoder *d, SweepState *st) {
    const int32_t first_row = d->cells.map_window[0];
    const int32_t first_col = d->cells.map_window[1];
    const int32_t last_row = d->cells.map_window[2];
    const int32_t last_col = d->cells.map_window[3];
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
        for (int32_t c = left; c <= right; ++c) {
            if (VisitCell(d, st, bottom, c) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
        for (int32_t c = left; c <= right; ++c) {
            if (VisitCell(d, st, top, c) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
        for (int32_t r = top; r <= bottom; ++r) {
            if (VisitCell(d, st, r, right) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
        for (int32_t r = top; r <= bottom; ++r) {
            if (VisitCell(d, st, r, left) == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        }
    }
    return CellOutcome::kNext;
}

}  // namespace

int32_t SearchSymbols(DM_Decoder *d, int32_t pass) {
    if (d->image.image_rows < 10 && d->image.image_cols < 10) return -1;
    ResetArena(&d->grading_ws);
    const int32_t map_rows = d->image.image_rows / 3;
    const int32_t map_cols = d->image.image_cols / 3;
    d->cells.map_window[0] = 1;
    d->cells.map_window[1] = 1;
    d->cells.map_window[2] = map_rows - 2;
    d->cells.map_window[3] = map_cols - 2;
    if (map_cols <= 11 || map_rows <= 11) return -1;
    // The map storage is sized for the decoder's maxima, which bound the working image.
    if (map_rows > d->cells.cell_map_rows_cap || map_cols > d->cells.cell_map_cols_cap) return -1;
    for (int32_t i = 0; i < map_rows; ++i)
        std::memset(d->cells.cell_map_rows[i], kCellBase, static_cast<std::size_t>(map_cols));
    d->state.pass_number = pass;

    int32_t classified = (pass == 2 && d->state.retries_enabled != 0) ? ClassifyCellsSecondPass(d) : ClassifyCells(d);
    SweepState st{0, 0, -1};
    if (classified == 0) {
        const int32_t polarity = d->call.active_opt_mode.polarity;
        const uint8_t mask = polarity == 1 ? 5 : (polarity == 2 ? 6 : 7);
        for (int32_t i = d->cells.map_window[0]; i <= d->cells.map_window[2]; ++i) {
            uint8_t *row = d->cells.cell_map_rows[i];
            for (int32_t j = d->cells.map_window[1]; j <= d->cells.map_window[3]; ++j) {
                row[j] = static_cast<uint8_t>(row[j] | ((row[j] >> 5) & mask));
            }
        }
        d->candidate.corner_count = 0;
        bool ended_early = false;
        for (int32_t sweep = 0; sweep < 2 && !ended_early; ++sweep) {
            st.sweep = sweep;
            ended_early = RunSweep(d, &st) == CellOutcome::kEndPass;
        }
        // After complete sweeps, with retries enabled, the remembered failed candidates would be
        // retried here; the remembered-candidate retry is not built yet.
        (void)ended_early;
    }

    if (d->state.stored_count > 0) return d->state.stored_count;
    if (d->best_attempt.attempt_kind == kAttemptNone) return 0;
    RestoreBestAttempt(d);
    StoreSymbolResult(d, 0, st.last_result, 0);
    d->state.stored_count = static_cast<int16_t>(d->candidate.corner_count == 4 ? 1 : 0);
    return d->state.stored_count;
}

}  // namespace varnix
