/*
 * Each stage hands a view of the decoder's working image, with the decoder's kernels, blocks,
 * flood lists or cell map, to a locate routine. The despeckle, contrast-map and normalise stages
 * change the image in place, so the order the passes call them in decides which greys the
 * classification reads.
 */
#include "pipeline/image_stages.h"

#include "locate/background_normalise.h"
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
    // The kernel pointer kept in `input` is used again by the contrast maps, so both steps work
    // with the same kernels.
    const ThresholdInput input{WorkingView(decoder->image), &KernelsOf(decoder), decoder->state.tolerance_fraction};
    // The block thresholds must be written before the contrast maps run, because the maps read
    // them from decoder->blocks.
    EstimateBlockThresholds(input, &decoder->blocks, &decoder->flood);
    ApplyBlockContrastMaps(WorkingPlane(decoder->image), decoder->blocks, *input.kernels);
}

void NormaliseWorkingImage(DM_Decoder *decoder) {
    if (decoder->state.retries_enabled == 0) return;
    // The planes were sized at connection: ((alloc_rows / 12) x alloc_cols) / 12 bytes.
    const int64_t capacity = static_cast<int64_t>(decoder->image.alloc_rows / kBackgroundCell) *
                             decoder->image.alloc_cols / kBackgroundCell;
    const BackgroundPlanes &planes = decoder->bg_planes;
    // `capacity` is the number of bytes in each plane. For example, maxima of 480 x 640 give 40 x
    // 640 / 12 = 2133. The int64 product keeps large maxima from overflowing int.
    const NormalisationBuffers buffers{planes.bg_mean,           planes.bg_range,           planes.bg_visited, capacity,
                                       decoder->flood.flood_rows, decoder->flood.flood_cols, kFloodEntries};
    NormalizeLocalBackground(WorkingPlane(decoder->image), buffers);
}

void ClassifyWorkingImage(DM_Decoder *decoder, int32_t pass) {
    const GreyView image = WorkingView(decoder->image);
    const bool small_module = decoder->call.active_opt_mode.small_module == 1;
    // Pass 2 without retries uses the first-pass classifier.
    if (pass == 2 && decoder->state.retries_enabled != 0) {
        ClassifyCellsSecondPass(image, KernelsOf(decoder), small_module, &decoder->cells);
    } else {
        ClassifyCells(image, KernelsOf(decoder), small_module, &decoder->cells);
    }
}

}  // namespace varnix
