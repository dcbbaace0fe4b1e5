// The working image of a call and the twelfth-scale planes of the background normalisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/grey_view.h"

namespace varnix {

// The unfiltered image of the running pass, which the retry copies back over the working image:
// the caller's rows, or in a dot-peen pass the decoder's dot-peen plane (none when the plane
// could not be had).
enum class RetrySource : uint8_t {
    kNone = 0,
    kCallerRows,
    kDotPeenPlane,
};

// The working image. Storage sized at connection; contents, sizes and stride written by the
// set-up at each call (the dot-peen passes and the retry write the contents and
// the dot-peen passes the size); read by every locating stage through its view.
struct WorkingImage {
    int32_t max_rows;  // maxima given at connection (negative as 0)
    int32_t max_cols;
    // The maxima the image-sized buffers of the decoder and its option records are made for:
    // max_rows x max_cols, or 0 x 0 when either maximum is under kMinSearchedSide, since such a
    // decoder searches no image and reads no row (core/limits.h).
    int32_t alloc_rows;
    int32_t alloc_cols;
    uint8_t *image_copy;    // owned, alloc_rows x alloc_cols: the caller's rows are copied here
    uint8_t *copy_base;     // first row of the working image: image_copy (a test may point it
                            // at rows of its own)
    const uint8_t *const *caller_rows;  // the rows passed to the running call, only ever read
    RetrySource retry_source;  // the unfiltered image of the running pass that the retry copies
    int32_t image_rows;     // working image after the optional halving
    int32_t image_cols;
    int32_t full_rows;  // the call's image before the halving
    int32_t full_cols;
    int64_t row_stride;  // byte distance from each row of the working image to the next, as the
                         // image preparation set it for the running call (0: none)
};

// The working image of the running call as a view: its rows lie in the image copy, row_stride
// bytes apart, in every pass (the dot-peen passes prepare their image there too).
inline MutableGreyView WorkingPlane(const WorkingImage &image) {
    return MutableGreyView{image.copy_base, image.row_stride, image.image_rows, image.image_cols};
}
inline GreyView WorkingView(const WorkingImage &image) { return WorkingPlane(image).View(); }

// Twelfth-scale planes of the background normalisation (allocated at connection; the
// normalisation stage wires them in).
struct BackgroundPlanes {
    uint8_t *bg_mean;
    uint8_t *bg_range;
    uint8_t *bg_visited;
};

}  // namespace varnix
