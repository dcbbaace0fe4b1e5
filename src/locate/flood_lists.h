// The one work list of (row, column) pairs that the fill stages share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/limits.h"

namespace varnix {

// One work list of (row, column) pairs that the thresholding, the blob fill, the background
// smoothing and the dot fill use in turn; nothing in it outlives the stage that fills it.
struct FloodLists {
    int32_t flood_rows[kFloodEntries];
    int32_t flood_cols[kFloodEntries];
};

}  // namespace varnix
