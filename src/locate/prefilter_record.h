// The prefilter record of the decoder: the automatic choice, the shift of the filters that ran
// and their working memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "locate/prefilter_state.h"

namespace varnix {

// The prefilter's choice, the shift of the filters that ran, and their working memory. Owned by
// the image preparation and the prefilters; the choice is read by the driver, the shift by the
// result writer and the grid fit's duplicate test.
struct PrefilterState {
    int32_t auto_prefilter_choice;  // 0 none, 1 or 2 the sharpening the automatic prefilter chose
    int32_t frame_shift;            // pixels the filters that ran moved the content up and left
    AutoSharpenHistograms histograms;
    PrefilterScratch scratch;  // owned, made on first need, freed with the decoder
};

}  // namespace varnix
