// What the sharpening prefilters keep in the decoder: the histograms of the automatic choice and
// the temporary buffer of the block-mean and recursive filters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnix {

// Temporary bytes of the block-mean and recursive filters: made on first need and kept between
// calls (grown when a larger image comes); when it cannot be had the filter is skipped. A zeroed
// record holds nothing.
struct PrefilterScratch {
    uint8_t *bytes;
    std::size_t capacity;
};

// Gives `scratch` room for `bytes` bytes: true when it has it (growing it if needed), false
// when the heap has no room (the old buffer is kept).
bool EnsurePrefilterScratch(PrefilterScratch *scratch, std::size_t bytes);
void ReleasePrefilterScratch(PrefilterScratch *scratch);

// The three histograms of the automatic choice (257 counters each), cleared at each choice.
struct AutoSharpenHistograms {
    int32_t extremum[257];  // steps at local maxima and minima
    int32_t step[257];      // all steps
    int32_t wide[257];      // gradients over +-5 pixels
};

}  // namespace varnix
