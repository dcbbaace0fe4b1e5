#include "pipeline/decode_driver.h"

#include "grading/grading_inputs.h"
#include "grading/image_snapshot.h"
#include "locate/block_threshold.h"
#include "locate/image_prep.h"
#include "locate/remembered_candidates.h"
#include "pipeline/dot_peen_pass.h"
#include "pipeline/image_stages.h"
#include "pipeline/option_record.h"
#include "pipeline/search_pass.h"

namespace varnix {

namespace {

// The state of the call that its options set, once the image is accepted.
void StartCallState(DM_Decoder *decoder) {
    const DM_OptMode &opt = decoder->call.active_opt_mode;
    decoder->state.pass_number = 1;
    decoder->state.retries_enabled = opt.effort > 2 ? 1 : 0;
    decoder->state.variant1_enabled = (opt.effort > 1 && opt.effort != 3) ? 1 : 0;
    if (decoder->state.retries_enabled) ClearRememberedList(&decoder->retry.remembered);
    decoder->state.tolerance_fraction = ToleranceFraction(opt.prefilter);
}

// What the set-up reported about the working image, into the decoder's records: the block grid
// for the thresholding, the half-size image for the dot-peen passes; the first pass works on the
// full-size image.
void TakePreparedFrame(DM_Decoder *decoder, const PreparedFrame &frame) {
    decoder->blocks.block_size = frame.grid.block_size;
    decoder->blocks.block_rows = frame.grid.block_rows;
    decoder->blocks.block_cols = frame.grid.block_cols;
    decoder->state.half_res_pass = 0;
    decoder->best_attempt.saved_half_res = 0;
    decoder->dot.shift = 0;
    decoder->dot.half_rows = frame.half_rows;
    decoder->dot.half_cols = frame.half_cols;
    decoder->dot.half_pending = frame.half_pending ? 1 : 0;
}

}  // namespace

SetupOutcome SetUpCall(DM_Decoder *decoder, int32_t rows, int32_t cols, const uint8_t *const *row_pointers) {
    ResetCallState(decoder);
    switch (JudgeInputImage(decoder->image, rows, cols, row_pointers)) {
        case InputVerdict::kRefused:
            return SetupOutcome::kRefused;
        case InputVerdict::kTooSmall:
            return SetupOutcome::kTooSmall;
        case InputVerdict::kAccepted:
            break;
    }
    ResetAcceptedCallState(decoder);
    StartCallState(decoder);
    const DM_OptMode &opt = decoder->call.active_opt_mode;
    const SetupOptions options{opt.effort, opt.prefilter, decoder->call.active_half_size_image};
    const InputImage input{rows, cols, row_pointers};
    const std::optional<PreparedFrame> frame =
        PrepareWorkingImage(input, options, &decoder->image, &decoder->prefilter);
    if (!frame) return SetupOutcome::kRefused;
    TakePreparedFrame(decoder, *frame);
    return SetupOutcome::kPrepared;
}

void BeginDecodeCall(DM_Options *options) {
    DM_Decoder *decoder = options->decoder;
    options->image_info.symbol_count = 0;
    options->image_info.prefilter_choice = 0;

    // Hand the record's options and buffers to the decoder: the options as the record holds them
    // now, clamped and with buffers to match.
    decoder->call.active_opt_mode = TakeCallOptions(options);
    decoder->call.active_text_store = options->text_store;
    decoder->call.text_capacity = TextStoreBytes(decoder->call.active_opt_mode.max_symbols);
    decoder->call.active_results = options->results;
    decoder->call.active_half_size_image = options->half_size_image;
    decoder->state.decode_status = kAttemptInitial;
}

int32_t RunDecode(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers) {
    DM_Decoder *decoder = options->decoder;
    if (decoder == nullptr) return 0;
    DM_ImageInfo &info = options->image_info;
    BeginDecodeCall(options);

    switch (SetUpCall(decoder, rows, cols, row_pointers)) {
        case SetupOutcome::kRefused:
            return 0;
        case SetupOutcome::kTooSmall:
            // Reported as the passes report an image too small to search.
            info.image_status = decoder->state.decode_status;
            info.reserved = 0;
            return kTooSmallToSearch;
        case SetupOutcome::kPrepared:
            break;
    }
    // Full grading measures every symbol of the call in a snapshot of the caller's whole image.
    if (decoder->call.active_opt_mode.grading_flags == kGradeFullMask)
        SnapshotCallerImage(&decoder->grading_ws, decoder->image.caller_rows, decoder->image.full_cols,
                            decoder->image.full_rows);
    // Symbols of the first pass are found on the prefiltered working image; their corners get
    // the filter shift undone.
    decoder->state.prefiltered_frame = 1;
    info.prefilter_choice = decoder->prefilter.auto_prefilter_choice;

    const DM_OptMode &opt = decoder->call.active_opt_mode;
    int32_t result = 0;
    if (opt.search_mode == 0 || opt.search_mode == 2 || opt.search_mode == 3) {
        DespeckleWorkingImage(decoder);
        ThresholdWorkingImage(decoder);
        result = SearchSymbols(decoder, 1);
        // At effort 5 and above, when nothing decoded, a second pass on the background-normalised
        // image: the retry at the end of pass 1 left the caller's unfiltered image in the copy.
        if (decoder->state.decode_status != kAttemptNone && opt.effort >= 5) {
            decoder->state.prefiltered_frame = 0;
            NormaliseWorkingImage(decoder);
            result = SearchSymbols(decoder, 2);
        }
        info.image_status = decoder->state.decode_status;
        if (result > 0) info.symbol_count = result;
        info.reserved = 0;
        if (decoder->state.decode_status == kAttemptNone && info.symbol_count >= opt.max_symbols) return result;
    }
    if (opt.search_mode == 1 || opt.search_mode == 3) {
        const bool more_wanted =
            decoder->state.decode_status != kAttemptNone || info.symbol_count < opt.max_symbols;
        if (more_wanted && decoder->call.active_half_size_image != nullptr) {
            result = RunDotPeenPass(decoder, 1);
            if (decoder->state.decode_status != kAttemptNone && opt.effort >= 5) result = RunDotPeenPass(decoder, 2);
        }
        info.image_status = decoder->state.decode_status;
        if (result >= 0) info.symbol_count = result;
        info.reserved = 0;
    }
    return result;
}

}  // namespace varnix
