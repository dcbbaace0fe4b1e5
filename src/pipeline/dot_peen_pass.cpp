#include "pipeline/dot_peen_pass.h"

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

}  // namespace

int32_t RunDotPeenPass(DM_Decoder *decoder, int32_t pass) {
    if (decoder->call.active_quarter_image == nullptr) return 0;
    decoder->state.half_res_pass = 1;
    decoder->state.pass_number = pass;
    // The half-size image was made from the prefiltered working image: its symbols carry the
    // prefilter shift.
    decoder->state.prefiltered_frame = 1;
    const bool retries = decoder->state.retries_enabled != 0;
    if (pass == 1 && retries) ClearRememberedList(&decoder->retry.remembered);

    EnsureHalfSizeImage(decoder);
    PrepareDotPeenImage(decoder);
    if (pass == 2 && retries) {
        NormaliseWorkingImage(decoder);
    } else {
        ThresholdWorkingImage(decoder);
    }
    const PolarityOverride light(&decoder->call.active_opt_mode, kLightModulesOnly);
    return SearchSymbols(decoder, pass == 2 && retries ? 2 : 1);
}

}  // namespace varnix
