// Index clamps of the reads at computed positions (the clamped fetch of a point is
// ClampedPixelAt in core/grey_view.h).
#pragma once

#include <cstdint>

namespace varnix {

// Index v held inside 0..size - 1 (size at least 1). In 64 bits, so it serves 32-bit indices
// as well as the 64-bit ones of the module placement.
inline int64_t ClampIndex(int64_t v, int64_t size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); }

}  // namespace varnix
