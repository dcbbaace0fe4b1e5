// Sampling along probe lines of the working image: the number of samples of a grey range
// along a line, and the run statistics (count and spread of the colour changes) of a line.
// The plain forms read the samples through the decoder's kernels (locate/kernels.h), the
// PerSample forms one at a time: their reference.
#pragma once

#include <cstdint>

#include "core/decoder_context.h"
#include "core/geometry_types.h"

namespace varnix {

// A probe line: start point (row, col) and the offset (drow, dcol) to its end point, in
// working-image pixels. Probes clamp both ends one pixel inside the image before use.
struct ProbeSegment {
    float row;
    float col;
    float drow;
    float dcol;
};

// Clamps a probe end point to rows 1..image_rows-2 and columns 1..image_cols-2 (NaN gives 1).
PointF ClampProbePoint(const DM_Decoder *decoder, PointF p);

// The segment's start and end points, each clamped as ClampProbePoint clamps it.
void ClampedProbeEnds(const DM_Decoder *decoder, const ProbeSegment &segment, PointF *start, PointF *end);

// Number of the n samples at i/n of the (clamped) segment, i = 0..n-1, whose grey lies in
// [low, high]; 0 when n <= 10. Positions are stepped in 1/64-pixel fixed point.
int32_t CountInRangeAlongSegment(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                 int32_t low, int32_t high, int32_t n);

// The same count one sample at a time: the reference of the one above.
int32_t CountInRangeAlongSegmentPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                          int32_t low, int32_t high, int32_t n);

// Like CountInRangeAlongSegment over samples 1..n-2, the middle half counting twice, the sum
// normalised back to the number of samples; 0 when n <= 10.
int32_t CountInRangeWeighted(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                             int32_t low, int32_t high, int32_t n);

// The same count one sample at a time: the reference of the one above.
int32_t CountInRangeWeightedPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                      int32_t low, int32_t high, int32_t n);

// n + 1 samples from the start to the end of the segment (both ends clamped one pixel inside
// the image), walked in 1/64-pixel fixed point. Returns the number of samples whose grey lies
// in [low, high]; out[0] = that number, out[1] = the variance of the positions where the
// in-range state changes, in percent of n squared (0 without changes). n < 5 gives 0.
int32_t ScanLineRunStatistics(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                              int32_t high, int32_t n, int32_t out[2]);

// The same walk read one sample at a time with every read clamped into the image: the
// reference that ScanLineRunStatistics equals, and its path for walks it cannot bound.
int32_t ScanLineRunStatisticsPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                       int32_t low, int32_t high, int32_t n, int32_t out[2]);

}  // namespace varnix
