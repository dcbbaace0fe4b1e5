#include "pipeline/dot_peen_pass.h"

#include <cstring>

#include "core/numeric.h"
#include "locate/dot_peen.h"
#include "locate/image_prep.h"
#include "locate/remembered_candidates.h"
#include "pipeline/image_stages.h"
#include "pipeline/search_pass.h"

namespace varnix {

namespace {

constexpr int32_t kLightModulesOnly = 2;

// Forces a polarity for its lifetime and puts the kept one back on every way out.
class PolarityOverride {
public:
    PolarityOverride(DM_OptMode *mode, int32_t polarity) : mode_(mode), kept_(mode->polarity) {
        mode_->polarity = polarity;
    }
    ~PolarityOverride() { mode_->polarity = kept_; }
    PolarityOverride(const PolarityOverride &) = delete;
    PolarityOverride &operator=(const PolarityOverride &) = delete;

private:
    DM_OptMode *mode_;
    int32_t kept_;
};

// The call's half-size image, when the set-up left it to be made: a call whose working image
// was the caller's unchanged rows builds it from those rows on first need only, since the passes
// before a dot-peen pass overwrite the working image and most calls never need it.
void EnsureHalfSizeImage(DM_Decoder *decoder) {
    if (decoder->dot.half_pending == 0 || decoder->call.active_half_size_image == nullptr) return;
    decoder->dot.half_pending = 0;
    const InputImage caller{decoder->image.full_rows, decoder->image.full_cols, decoder->image.caller_rows};
    BuildHalfSizeImage(caller, decoder->call.active_half_size_image);
}

// The dot-peen plane for an image of rows x cols, made on first need with room for the largest
// half-size image of the decoder; false when it cannot be had.
bool EnsureDotPlane(DM_Decoder *decoder, int32_t rows, int32_t cols) {
    DotPeenPass &dp = decoder->dot;
    if (dp.plane == nullptr) {
        const std::size_t max_rows = static_cast<std::size_t>(decoder->image.alloc_rows / 2 + 1);
        const std::size_t max_cols = static_cast<std::size_t>(decoder->image.alloc_cols / 2 + 1);
        std::size_t bytes = 0;
        if (!CheckedMul(max_rows, max_cols, &bytes)) return false;
        dp.plane = static_cast<uint8_t *>(TryAllocBuffer(bytes));
        if (dp.plane == nullptr) return false;
        dp.plane_bytes = bytes;
    }
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) <= dp.plane_bytes;
}

// The working image becomes the dot-peen image of the call's half-size image (image_rows x
// image_cols its size), the dots' pitch, size and the dilation shift are kept, and, with retries
// enabled, the image is kept in the decoder's dot-peen plane, which becomes the pass's retry
// source (none when the plane cannot be had).
void PrepareDotPeenWorkingImage(DM_Decoder *decoder) {
    const int32_t rows = decoder->dot.half_rows;
    const int32_t cols = decoder->dot.half_cols;
    decoder->image.image_rows = rows;
    decoder->image.image_cols = cols;
    const GreyView half{decoder->call.active_half_size_image, cols, rows, cols};
    const MutableGreyView image = WorkingPlane(decoder->image);
    const DotScratch scratch{decoder->cells.cell_map_rows, decoder->flood.flood_rows, decoder->flood.flood_cols};
    decoder->dot.shift = PrepareDotPeenImage(half, image, scratch, &decoder->dot.dots);
    decoder->image.retry_source = RetrySource::kNone;
    if (decoder->state.retries_enabled != 0 && rows > 0 && cols > 0 && EnsureDotPlane(decoder, rows, cols)) {
        for (int32_t i = 0; i < rows; ++i) {
            std::memcpy(decoder->dot.plane + static_cast<std::size_t>(i) * cols, image.Row(i),
                        static_cast<std::size_t>(cols));
        }
        decoder->image.retry_source = RetrySource::kDotPeenPlane;
    }
}

}  // namespace

int32_t RunDotPeenPass(DM_Decoder *decoder, int32_t pass) {
    if (decoder->call.active_half_size_image == nullptr) return 0;
    decoder->state.half_res_pass = 1;
    decoder->state.pass_number = pass;
    // The half-size image was made from the prefiltered working image: its symbols carry the
    // prefilter shift.
    decoder->state.prefiltered_frame = 1;
    const bool retries = decoder->state.retries_enabled != 0;
    if (pass == 1 && retries) ClearRememberedList(&decoder->retry.remembered);

    EnsureHalfSizeImage(decoder);
    PrepareDotPeenWorkingImage(decoder);
    if (pass == 2 && retries) {
        NormaliseWorkingImage(decoder);
    } else {
        ThresholdWorkingImage(decoder);
    }
    const PolarityOverride light(&decoder->call.active_opt_mode, kLightModulesOnly);
    return SearchSymbols(decoder, pass == 2 && retries ? 2 : 1);
}

}  // namespace varnix
