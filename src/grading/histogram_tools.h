// The small image toolbox of full grading: global thresholds from a 256-bin grey histogram,
// a spread test, integer Gaussian smoothing and the binarisation of a rectangle.
#pragma once

#include <cstdint>

#include "core/grey_view.h"
#include "grading/checked_pixels.h"

namespace varnix {

constexpr int kHistogramBins = 256;

// Otsu's threshold (grey <= t is the dark class): the first split of largest between-class
// variance, 0 when no split has a positive one or the histogram is empty.
uint8_t ComputeOtsuThreshold(const int32_t histogram[kHistogramBins], int64_t pixel_count);

// First grey of the upper class of the split with the smallest sum of class variances; the
// integer mean of the first and last split when several are equally good; 0 when no split has
// two non-empty classes. Of a run of empty bins only the first is tried.
int32_t ComputeMinVarianceThreshold(const int32_t histogram[kHistogramBins]);

// Integer standard deviation (integer mean and variance, rounded root); 0 for no pixels.
int32_t ComputeHistogramStdDev(const int32_t histogram[kHistogramBins], int64_t pixel_count);

// True when the grey range between the 1 % tails is wide for the spread, so that noise would
// split the classes: 0.4 x (hi - lo + 1) > standard deviation. False for no pixels.
bool HistogramNeedsSmoothing(const int32_t histogram[kHistogramBins], int64_t pixel_count);

// Smoothed grey of (x, y); no bounds checks: the caller keeps the 5 x 5 (3 x 3) neighbourhood
// inside the image.
int32_t ApplyGauss5x5At(const GreyView &image, int64_t y, int64_t x);
int32_t ApplyGauss3x3At(const GreyView &image, int64_t y, int64_t x);

// Smooths the rectangle `region` (clipped to the image) of `source` into `dest`, a different
// image of the same size. Kernel size 3 or 4 takes the 3 x 3 kernel, 0 or 5 and more the 5 x 5 one;
// 1, 2 and negative sizes give false and write nothing. A rectangle too near the image border
// for the kernel keeps its outer frame (kernel radius wide) unsmoothed.
bool SmoothRegion(const GreyView &source, const MutableGreyView &dest, PixelRect region, int32_t kernel_size);

// Binarises the rectangle `region` (clipped to the image) of `source` into `dest` at its Otsu
// threshold: 255 above it, 0 otherwise; nothing else of `dest` is written. With `smooth` and a
// narrow histogram the rectangle is smoothed first (into `dest`) and thresholded from there.
// Source and destination may be the same image only without smoothing. Returns the threshold,
// 0 for an empty rectangle.
int32_t BinarizeRegion(const GreyView &source, const MutableGreyView &dest, PixelRect region, int32_t kernel_size,
                       bool smooth);

}  // namespace varnix
