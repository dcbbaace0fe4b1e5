// The remembered failed candidates and the state of their retry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "locate/remembered_list.h"

namespace varnix {

// Remembered failed candidates and the state of their retry. Owned by the retry; the erase of a
// decoded region prunes the list; the decode driver empties it at the start of a call with
// retries.
struct RetryState {
    RememberedList remembered;
    uint8_t *tile_min;      // tile planes, tile_stride x tile_stride tiles each, made on first
    uint8_t *tile_max;      // need, freed with the decoder
    int32_t tile_stride;
};

}  // namespace varnix
