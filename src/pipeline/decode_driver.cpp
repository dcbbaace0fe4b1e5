#include "pipeline/decode_driver.h"

#include "grading/grading_inputs.h"
#include "grading/image_snapshot.h"
#include "locate/image_prep.h"
#include "pipeline/dot_peen_pass.h"
#include "pipeline/image_stages.h"
#include "pipeline/search_pass.h"

namespace varnix {

void BeginDecodeCall(DM_Options *options) {
    DM_Decoder *decoder = options->decoder;
    options->image_info.symbol_count = 0;
    options->image_info.prefilter_choice = 0;

    // Hand the record's options and buffers to the decoder.
    decoder->call.active_opt_mode = options->opt_mode;
    decoder->call.active_text_store = options->text_store;
    decoder->call.text_capacity = TextStoreBytes(options->opt_mode.max_symbols);
    decoder->call.active_results = options->results;
    decoder->call.active_quarter_image = options->quarter_image;
    decoder->state.decode_status = kAttemptInitial;
}

int32_t RunDecode(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers) {
    DM_Decoder *decoder = options->decoder;
    if (decoder == nullptr) return 0;
    DM_ImageInfo &info = options->image_info;
    BeginDecodeCall(options);

    if (PrepareInputImage(decoder, rows, cols, row_pointers) != 0) return 0;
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
        if (more_wanted && decoder->call.active_quarter_image != nullptr) {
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
