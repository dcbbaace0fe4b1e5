// What the dot-peen passes keep in the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "locate/dot_peen_state.h"

namespace varnix {

// The dot-peen passes: what the preprocessing learnt about the dots, and the decoder-owned plane
// that keeps the dot-peen image for the retry (the caller's rows are never written). The half-size
// image's size and pending flag are set by the decode driver from the frame the set-up reports;
// the rest by the dot-peen pass.
struct DotPeenPass {
    DotPeenState dots;
    int32_t half_rows;  // size of the half-size image of the running call
    int32_t half_cols;
    int32_t shift;      // dilation rounds of the running pass: its image content sits this many
                        // half-size pixels up and left of the symbol
    int32_t half_pending;  // 1 while the call's half-size image is still to be made from
                           // caller_rows (the working image was their unchanged copy)
    uint8_t *plane;  // owned, made on first need: room for (alloc_rows / 2 + 1) x (alloc_cols / 2 + 1);
                     // holds the pass's image in rows of half_cols bytes
    std::size_t plane_bytes;
};

}  // namespace varnix
