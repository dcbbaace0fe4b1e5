// Mapping of a working-image corner into the caller's pixel frame. The result writer uses it
// for the reported corners and the duplicate test of the grid fit for its comparison, so both
// see a symbol at the same place.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/numeric.h"

namespace varnix {

// Caller-frame pixel of a corner: truncate; in a half-resolution pass 2 (r + d) + 1, where d, the
// dot-peen dilation's rounds, undoes the content's move of d half-size pixels up and left; add `shift`, the
// pixels the in-place filters that ran on the symbol's frame moved its content up and left (0 for
// symbols found on the caller's unfiltered rows); at effort 1 (halved image) double.
inline PointF MapCornerToCaller(PointF q, bool half_res, int32_t dilation, int32_t shift, int32_t effort) {
    int64_t r = TruncToInt(q.row);
    int64_t c = TruncToInt(q.col);
    if (half_res) {
        r = 2 * (r + dilation) + 1;
        c = 2 * (c + dilation) + 1;
    }
    r += shift;
    c += shift;
    if (effort == 1) {
        r *= 2;
        c *= 2;
    }
    PointF out;
    out.row = static_cast<float>(r);
    out.col = static_cast<float>(c);
    return out;
}

}  // namespace varnix
