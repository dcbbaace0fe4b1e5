// The call options that the candidate stages read, gathered by the pipeline from the running
// call, and the image with the kernels that their probes read.
#pragma once

#include <cstdint>

#include "locate/prefilters.h"

namespace varnix {

struct CandidateOptions {
    int32_t pass_number;       // search pass 1 (thresholded image) or 2 (background-normalised)
    float tolerance_fraction;  // share of a side the corner and side pushes allow to miss
    int32_t prefilter;         // the call's prefilter option
    int32_t effort;            // the call's effort option
    int32_t reading_mode;      // 1 normal, 2 mirrored, 3 both
    bool small_module;         // option small_module 1: the orientation also fits straight sides
};

// True when the working image went through the two-by-two maximum alone (prefilter 5), which
// spreads ink: the probes then take sparser runs as ink and denser ones as background.
inline bool MaxFiltered(const CandidateOptions &options) { return options.prefilter == kPrefilterMax2x2; }

}  // namespace varnix
