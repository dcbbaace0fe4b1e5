#include "pipeline/image_stages.h"

#include "locate/block_threshold.h"
#include "locate/impulse_noise_filter.h"

namespace varnix {

void DespeckleWorkingImage(DM_Decoder *decoder) {
    if (decoder->call.active_opt_mode.search_mode != kSearchModeDespeckle) return;
    const MutableGreyView image = WorkingPlane(decoder->image);
    if (TooSmallToThreshold(image.View())) return;
    DespeckleImage(image);
}

}  // namespace varnix
