// Mapping of a working-image corner into the caller's pixel frame. The result writer uses it
// for the reported corners and the duplicate test of the grid fit for its comparison, so both
// see a symbol at the same place.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/numeric.h"

namespace varnix {

// Caller-frame pixel of a corner: truncate; in a half-resolution pass 2r + 1; when the symbol
// was found on the prefiltered working image, undo the in-place filter shift (prefilter 3 or 6:
// +2, 5: +1, 4: + the automatic choice); at effort 1 (halved image) double.
// `prefiltered_frame` is false for symbols found on the caller's unfiltered rows.
inline PointF MapCornerToCaller(PointF q, bool half_res, bool prefiltered_frame, int32_t prefilter,
                                int32_t auto_prefilter_choice, int32_t effort) {
    int64_t r = TruncToInt(q.row);
    int64_t c = TruncToInt(q.col);
    if (half_res) {
        r = 2 * r + 1;
        c = 2 * c + 1;
    }
    if (prefiltered_frame) {
        int64_t shift = 0;
        if (prefilter == 3 || prefilter == 6) {
            shift = 2;
        } else if (prefilter == 5) {
            shift = 1;
        } else if (prefilter == 4) {
            shift = auto_prefilter_choice;
        }
        r += shift;
        c += shift;
    }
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
