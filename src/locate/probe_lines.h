// Sampling along probe lines of an image: the number of samples of a grey range along a line,
// and the run statistics (count and spread of the colour changes) of a line. A probe reads its
// samples through the kernels it is given (locate/probe_line_kernels.h), or one at a time
// without them: the reference.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/grey_view.h"

namespace varnix {

struct ProbeLineKernels;  // locate/probe_line_kernels.h

// A probe line: start point (row, col) and the offset (drow, dcol) to its end point, in
// image pixels. Probes clamp both ends one pixel inside the image before use.
struct ProbeSegment {
    float row;
    float col;
    float drow;
    float dcol;
};

// The image a probe reads (more than two rows and columns for any sample to be taken), and the
// kernels that read it by words, or null to read it one sample at a time.
struct ProbeImage {
    GreyView image;
    const ProbeLineKernels *kernels;
};

// Pixels the ends of a probe keep from the image border.
constexpr int32_t kProbeInset = 1;

// The segment's start and end points, each clamped kProbeInset pixels inside the image
// (ClampPointInside; NaN gives 1).
void ClampedProbeEnds(const GreyView &image, const ProbeSegment &segment, PointF *start, PointF *end);

// Number of the n samples at i/n of the (clamped) segment, i = 0..n-1, whose grey lies in
// `range`; 0 when n <= 10. Positions are stepped in 1/64-pixel fixed point (core/line_walk.h).
int32_t CountInRangeAlongSegment(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range, int32_t n);

// Like CountInRangeAlongSegment over samples 1..n-2, the middle half counting twice, the sum
// normalised back to the number of samples; 0 when n <= 10.
int32_t CountInRangeWeighted(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range, int32_t n);

// What a run probe found: the number of samples in range, the variance of the positions
// where the in-range state changes, in percent of n squared (0 without changes), and the
// number of those changes.
struct RunStatistics {
    int32_t count;
    int32_t spread;
    int32_t changes;
};

// n + 1 samples from the start to the end of the segment (both ends clamped one pixel inside
// the image), walked in 1/64-pixel fixed point; n < 5 gives {0, 0}. Without kernels every read
// is clamped into the image: the reference, and the path for walks the words cannot bound.
RunStatistics ScanLineRunStatistics(const ProbeImage &probe, const ProbeSegment &segment, GreyRange range,
                                    int32_t n);

}  // namespace varnix
