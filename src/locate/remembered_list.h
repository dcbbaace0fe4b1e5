// The list of remembered failed candidates: up to 12 four-corner candidates whose decoding
// failed, largest area first, kept for a second try with thresholds of their own.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"

namespace varnix {

constexpr int32_t kRememberedSlots = 12;
constexpr int32_t kMinRememberedArea = 120;   // smaller candidates are not worth a retry
constexpr int32_t kSlotsKeptAfterPass1 = 4;
constexpr int32_t kMinAreaKeptAfterPass1 = 900;

struct RememberedList {
    int32_t count;                         // slots in use, 0..12
    PointF quads[kRememberedSlots][4];     // finder corners P0..P3 (P1 the L corner)
    uint8_t inks[kRememberedSlots];
    int32_t areas[kRememberedSlots];       // at least 120; 0 in unused slots
};

}  // namespace varnix
