#include "pipeline/search_pass.h"

#include <cstring>

#include "pipeline/best_attempt.h"
#include "codec/codec_workspace.h"
#include "grading/grading_workspace.h"
#include "locate/blob_trace.h"
#include "locate/cell_map.h"
#include "pipeline/image_stages.h"
#include "locate/remembered_candidates.h"
#include "pipeline/candidate_decoder.h"
#include "pipeline/candidate_inputs.h"
#include "pipeline/candidate_retry.h"
#include "pipeline/result_writer.h"
#include "pipeline/spiral_sweep.h"

namespace varnix {

namespace {

static_assert(kRingSides == kSweepIndexLines, "the decoder holds an index for each side of the sweep's ring");

enum class CellOutcome {
    kNext,     // go on with the next cell
    kEndPass,  // the pass ends here
};

// The result a record reports for a candidate of the other module colour than the call's
// polarity option asks for.
constexpr int32_t kOtherPolarityResult = -2;

// A four-corner candidate whose decoding failed is remembered, for a second try with
// thresholds of its own, when the retries are enabled.
void RememberFailedCandidate(DM_Decoder *decoder) {
    RememberCandidate(&decoder->retry.remembered, decoder->candidate.finder_corners, decoder->candidate.ink,
                      decoder->cells.cell_map_rows, decoder->image.image_rows / 3, decoder->image.image_cols / 3);
}

struct SweepState {
    int32_t last_result;
    int32_t polarity;  // the call's polarity option
    bool erased;       // the last candidate erased cells of the map
};

// Stores a decoded candidate with result r as the next record; kEndPass when the pass ends.
CellOutcome StoreDecoded(DM_Decoder *decoder, SweepState *st, int32_t r) {
    const int32_t wanted = decoder->call.active_opt_mode.max_symbols;
    const int32_t length = decoder->codec->decoded_length;
    if (wanted == 1) {
        // The single record; its entry must fit the store like any other.
        if (static_cast<int64_t>(length) < decoder->call.text_capacity) {
            StoreSymbolResult(decoder, 0, r, 0);
            decoder->state.stored_count = static_cast<int16_t>(decoder->state.stored_count + 1);
        }
        return CellOutcome::kEndPass;
    }
    if (EraseDecodedRegion(decoder).already_erased) return CellOutcome::kNext;
    st->erased = true;
    if (!DecodedTextFits(decoder) || !AppendSymbolResult(decoder, r)) return CellOutcome::kEndPass;
    return decoder->state.stored_count >= wanted ? CellOutcome::kEndPass : CellOutcome::kNext;
}

// Traces the blob of seed cell (row, col) of class `seed` and decodes it as a candidate.
CellOutcome TryCandidate(DM_Decoder *decoder, SweepState *st, int32_t row, int32_t col, uint8_t seed) {
    const int32_t polarity = st->polarity;
    CandidateGeometry &candidate = decoder->candidate;
    candidate.corner_count = 0;
    if (TraceBlobCorners(BlobSeed{row, col, seed}, &decoder->cells, &decoder->flood, &candidate) < 3) {
        return CellOutcome::kNext;
    }
    if (!FinaliseCandidateCorners(ProbeImageOf(decoder), decoder->cells, seed, &candidate)) {
        st->last_result = kNoReadingResult;
        return CellOutcome::kNext;
    }
    if ((polarity == 1 && candidate.ink != kDarkInk) || (polarity == 2 && candidate.ink != kLightInk)) {
        st->last_result = kOtherPolarityResult;
        return CellOutcome::kNext;
    }
    const CandidateResult r = DecodeCandidate(decoder);
    st->last_result = r.result;
    if (candidate.corner_count != 4) return CellOutcome::kNext;
    if (!r.decoded()) {
        if (decoder->state.retries_enabled != 0) RememberFailedCandidate(decoder);
        return CellOutcome::kNext;
    }
    return StoreDecoded(decoder, st, r.result);
}

// One spiral sweep from the window centre; kEndPass when the pass ended inside it.
CellOutcome RunSweep(DM_Decoder *decoder, SweepState *st, int32_t sweep) {
    const CellMapStore &map = decoder->cells;
    const SweepMap sweep_map{map.cell_map_rows,
                             {map.map_window[0], map.map_window[1], map.map_window[2], map.map_window[3]},
                             map.sweep_index_nodes,
                             map.sweep_index_leaves};
    SpiralCursor cursor;
    StartSpiralSweep(&cursor, sweep_map, sweep, st->polarity);
    SweepSeed seed;
    while (NextSweepSeed(&cursor, &seed)) {
        st->erased = false;
        const CellOutcome outcome = TryCandidate(decoder, st, seed.row, seed.col, seed.seed_class);
        if (outcome == CellOutcome::kEndPass) return CellOutcome::kEndPass;
        if (st->erased) NoteErasedCells(&cursor, ErasureBox(decoder->candidate, map.map_window));
    }
    return CellOutcome::kNext;
}

}  // namespace

int32_t SearchSymbols(DM_Decoder *decoder, int32_t pass) {
    if (decoder->image.image_rows < 10 && decoder->image.image_cols < 10) return kTooSmallToSearch;
    ResetArena(&decoder->grading_ws);
    // The grading's arena, made on the first pass that may grade a symbol.
    if (decoder->call.active_opt_mode.grading_flags != 0) EnsureGradingWorkspace(&decoder->grading_ws);
    const int32_t map_rows = decoder->image.image_rows / 3;
    const int32_t map_cols = decoder->image.image_cols / 3;
    decoder->cells.map_window[0] = 1;
    decoder->cells.map_window[1] = 1;
    decoder->cells.map_window[2] = map_rows - 2;
    decoder->cells.map_window[3] = map_cols - 2;
    if (decoder->image.image_rows < kMinSearchedSide || decoder->image.image_cols < kMinSearchedSide)
        return kTooSmallToSearch;
    // The map storage is sized for the decoder's maxima, which bound the working image.
    if (map_rows > decoder->cells.cell_map_rows_cap || map_cols > decoder->cells.cell_map_cols_cap) return -1;
    for (int32_t i = 0; i < map_rows; ++i)
        std::memset(decoder->cells.cell_map_rows[i], kCellBase, static_cast<std::size_t>(map_cols));
    decoder->state.pass_number = pass;

    ClassifyWorkingImage(decoder, pass);
    const int32_t polarity = decoder->call.active_opt_mode.polarity;
    SweepState st{-1, polarity, false};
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
        ended_early = RunSweep(decoder, &st, sweep) == CellOutcome::kEndPass;
    }
    // Only after both sweeps ran to their end do the remembered failed candidates get their
    // second chance.
    if (!ended_early && decoder->state.retries_enabled != 0) RetryRememberedCandidates(decoder, pass == 2 ? 2 : 1);

    if (decoder->state.stored_count > 0) return decoder->state.stored_count;
    if (decoder->best_attempt.attempt_kind == kAttemptNone) return 0;
    RestoreBestAttempt(decoder);
    StoreSymbolResult(decoder, 0, st.last_result, 0);
    decoder->state.stored_count = static_cast<int16_t>(decoder->candidate.corner_count == 4 ? 1 : 0);
    return decoder->state.stored_count;
}

}  // namespace varnix
