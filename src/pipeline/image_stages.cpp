#include "pipeline/image_stages.h"

#include "locate/block_threshold.h"
#include "locate/cell_map.h"
#include "locate/contrast_maps.h"
#include "locate/impulse_noise_filter.h"
#include "locate/kernels.h"

namespace varnix {

void DespeckleWorkingImage(DM_Decoder *decoder) {
    if (decoder->call.active_opt_mode.search_mode != kSearchModeDespeckle) return;
    const MutableGreyView image = WorkingPlane(decoder->image);
    if (TooSmallToThreshold(image.View())) return;
    DespeckleImage(image);
}

void ThresholdWorkingImage(DM_Decoder *decoder) {
    const ThresholdInput input{WorkingView(decoder->image), &KernelsOf(decoder), decoder->state.tolerance_fraction};
    EstimateBlockThresholds(input, &decoder->blocks, &decoder->flood);
    ApplyBlockContrastMaps(WorkingPlane(decoder->image), decoder->blocks, *input.kernels);
}

void ClassifyWorkingImage(DM_Decoder *decoder, int32_t pass) {
    const GreyView image = WorkingView(decoder->image);
    const bool small_module = decoder->call.active_opt_mode.small_module == 1;
    if (pass == 2 && decoder->state.retries_enabled != 0) {
        ClassifyCellsSecondPass(image, KernelsOf(decoder), small_module, &decoder->cells);
    } else {
        ClassifyCells(image, KernelsOf(decoder), small_module, &decoder->cells);
    }
}

}  // namespace varnix
