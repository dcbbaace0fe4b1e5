/*
 * Binarises a rectangle of a grey image by Otsu's threshold, and gives the tools it uses:
 * per-rectangle histograms, an integer standard deviation, a test for whether the histogram is too
 * spread out, and 3x3 or 5x5 Gaussian smoothing. BinarizeRegion clips the rectangle and takes its
 * histogram. When the spread test says so and the destination is another image, it smooths into
 * the destination and takes the histogram again. It then picks the threshold from the last
 * histogram and writes 255 above it and 0 at or below it. ComputeMinVarianceThreshold is a second
 * threshold picker that this path does not use.
 */
#include "grading/histogram_tools.h"

#include <cmath>
#include <cstring>

#include "grading/checked_pixels.h"

namespace varnix {

namespace {

// Double-precision machine epsilon: class weights closer than this to 0 or 1 are empty.
constexpr double kWeightEpsilon = 2.220446049250313e-16;
// Starting best score for the minimum-variance search; when no split scores below it, first and
// last stay 0 and the threshold is 0.
constexpr double kMinVarianceStart = 1.0e7;
// Share of pixels cut from each end of the histogram before its spread is measured; truncated, so
// under 100 pixels it cuts none.
constexpr double kTailFraction = 0.01;
constexpr double kSpreadFactor = 0.4;

// Each kernel's weights add up to its divisor (159 here, 16 for 3x3), so a flat region keeps its
// grey level.
constexpr int32_t kGauss5[5][5] = {
    {2, 4, 5, 4, 2}, {4, 9, 12, 9, 4}, {5, 12, 15, 12, 5}, {4, 9, 12, 9, 4}, {2, 4, 5, 4, 2}};
constexpr int32_t kGauss5Divisor = 159;
constexpr int32_t kGauss3[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
constexpr int32_t kGauss3Divisor = 16;

// Weighted sum of the size x size neighbourhood centred on (x, y), divided with truncation.
template <int size>
int32_t ApplyKernelAt(const int32_t (&kernel)[size][size], int32_t divisor, const GreyView &image, int64_t y,
                      int64_t x) {
    // No bounds check: callers keep (x, y) at least size / 2 pixels inside the image.
    int32_t sum = 0;
    for (int dy = 0; dy < size; ++dy) {
        const uint8_t *row = image.Row(static_cast<int32_t>(y + dy - size / 2));
        for (int dx = 0; dx < size; ++dx) sum += kernel[dy][dx] * row[x + dx - size / 2];
    }
    return sum / divisor;
}

// The rectangle must lie inside the image; bins are zeroed first, so the array needs no
// preparation.
void RectHistogram(const GreyView &image, const PixelRect &rect, int32_t histogram[kHistogramBins]) {
    std::memset(histogram, 0, sizeof(int32_t) * kHistogramBins);
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y) {
        const uint8_t *row = image.Row(static_cast<int32_t>(y));
        for (int64_t x = rect.x0; x < rect.x0 + rect.width; ++x) ++histogram[row[x]];
    }
}

// Class variance of bins lo .. hi - 1 (count, mean and sum of squared deviations in double).
bool ClassVariance(const int32_t histogram[kHistogramBins], int lo, int hi, double *variance) {
    int64_t count = 0;
    int64_t weighted = 0;
    for (int g = lo; g < hi; ++g) {
        count += histogram[g];
        weighted += static_cast<int64_t>(g) * histogram[g];
    }
    // An empty class has no mean; the caller then skips that split.
    if (count == 0) return false;
    const double mean = static_cast<double>(weighted) / static_cast<double>(count);
    double sum = 0.0;
    for (int g = lo; g < hi; ++g) {
        const double d = g - mean;
        sum += histogram[g] * d * d;
    }
    *variance = sum / static_cast<double>(count);
    return true;
}

}  // namespace

// w and mu are cumulative class weight and mean, so sigma is the between-class variance (w*muT -
// mu)^2 / (w(1 - w)) for each t. Example: half the pixels at 0 and half at 255 gives the same
// sigma for t = 0..254. The strict > keeps t = 0, so every pixel at 255 becomes white. With a
// single grey level, every sigma is 0/0 = NaN, no comparison succeeds, and the result is 0.
uint8_t ComputeOtsuThreshold(const int32_t histogram[kHistogramBins], int64_t pixel_count) {
    if (pixel_count <= 0) return 0;
    const double inv = 1.0 / static_cast<double>(pixel_count);
    double w[kHistogramBins];
    double mu[kHistogramBins];
    double wsum = 0.0;
    double musum = 0.0;
    for (int i = 0; i < kHistogramBins; ++i) {
        const double p = histogram[i] * inv;
        wsum += p;
        musum += i * p;
        w[i] = wsum;
        mu[i] = musum;
    }
    const double mu_total = mu[kHistogramBins - 1];
    int start = 0;
    while (start < kHistogramBins && std::fabs(w[start]) < kWeightEpsilon) ++start;
    // A histogram with no pixels at all searches from 0.
    if (start == kHistogramBins) start = 0;
    int end = kHistogramBins - 1;
    while (end >= start && std::fabs(1.0 - w[end]) < kWeightEpsilon) --end;
    if (end < start) {
        // No k from start upward keeps a light class: the search finds no end.
        end = kHistogramBins - 1;
    }
    double best = 0.0;
    int result = 0;
    for (int t = start; t <= end; ++t) {
        const double d = w[t] * mu_total - mu[t];
        const double sigma = d * (d / (w[t] * (1.0 - w[t])));
        if (sigma > best) {
            best = sigma;
            result = t;
        }
    }
    return static_cast<uint8_t>(result);
}

// Scores each split at i by the sum of its two class variances, unweighted by class size, skipping
// i where bins i and i-1 are both empty. It returns the midpoint of the first and last splits that
// reach the lowest score: best at 100 and again at 110 gives 105.
int32_t ComputeMinVarianceThreshold(const int32_t histogram[kHistogramBins]) {
    double best = kMinVarianceStart;
    int first = 0;
    int last = 0;
    for (int i = 1; i < kHistogramBins; ++i) {
        if (histogram[i] == 0 && histogram[i - 1] == 0) continue;
        double lower, upper;
        if (!ClassVariance(histogram, 0, i, &lower) || !ClassVariance(histogram, i, kHistogramBins, &upper)) continue;
        const double score = lower + upper;
        if (score < best) {
            best = score;
            first = last = i;
        } else if (score == best) {
            last = i;
        }
    }
    return (first + last) / 2;
}

// The mean is truncated to an integer and the squares divided with truncation. Example: one pixel
// at 0 and one at 3 gives mean 1, squares 5, 5 / 2 = 2, and sqrt(2) rounds to 1.
int32_t ComputeHistogramStdDev(const int32_t histogram[kHistogramBins], int64_t pixel_count) {
    if (pixel_count <= 0) return 0;
    const uint64_t n = static_cast<uint64_t>(pixel_count);
    uint64_t weighted = 0;
    for (int i = 0; i < kHistogramBins; ++i) weighted += static_cast<uint64_t>(i) * static_cast<uint32_t>(histogram[i]);
    const int64_t mean = static_cast<int64_t>(weighted / n);
    uint64_t squares = 0;
    for (int i = 0; i < kHistogramBins; ++i) {
        const int64_t d = i - mean;
        squares += static_cast<uint64_t>(histogram[i]) * static_cast<uint64_t>(d * d);
    }
    return static_cast<int32_t>(std::round(std::sqrt(static_cast<double>(squares / n))));
}

bool HistogramNeedsSmoothing(const int32_t histogram[kHistogramBins], int64_t pixel_count) {
    if (pixel_count <= 0) return false;
    const int32_t sd = ComputeHistogramStdDev(histogram, pixel_count);
    // lo and hi are the grey levels where the count from each end first reaches the tail; a tail
    // of 0 stops at the first bin scanned.
    const int64_t tail = static_cast<int64_t>(static_cast<double>(pixel_count) * kTailFraction);
    int lo = 0;
    int64_t running = 0;
    for (int i = 0; i < kHistogramBins; ++i) {
        running += histogram[i];
        if (running >= tail) {
            lo = i;
            break;
        }
    }
    int hi = kHistogramBins - 1;
    running = 0;
    for (int i = kHistogramBins - 1; i >= 0; --i) {
        running += histogram[i];
        if (running >= tail) {
            hi = i;
            break;
        }
    }
    // Example: 500 pixels at 0 and 500 at 255 give lo 0, hi 255 and sd 127; 0.4 x 256 = 102.4 is
    // not above 127, so a clean two-level histogram is not smoothed.
    return kSpreadFactor * (hi - lo + 1) > sd;
}

int32_t ApplyGauss5x5At(const GreyView &image, int64_t y, int64_t x) {
    return ApplyKernelAt<5>(kGauss5, kGauss5Divisor, image, y, x);
}

int32_t ApplyGauss3x3At(const GreyView &image, int64_t y, int64_t x) {
    return ApplyKernelAt<3>(kGauss3, kGauss3Divisor, image, y, x);
}

bool SmoothRegion(const GreyView &source, const MutableGreyView &dest, PixelRect region, int32_t kernel_size) {
    // Sizes 3 and 4 use the 3x3 kernel; 0 or 5 and above use the 5x5.
    if (kernel_size == 1 || kernel_size == 2 || kernel_size < 0) return false;
    const bool small = kernel_size == 3 || kernel_size == 4;
    const int64_t r = small ? 1 : 2;
    const int32_t width = source.cols;
    const int32_t height = source.rows;
    const PixelRect rect = ClipRectToImage(region, width, height);
    const int64_t xe = rect.x0 + rect.width;
    const int64_t ye = rect.y0 + rect.height;
    // With the whole rectangle r pixels inside the image, the kernels may read just outside the
    // rectangle, and every pixel is smoothed.
    const bool keeps_margin = rect.x0 >= r && rect.y0 >= r && ye <= height - r && xe <= width - r;
    // Near the border only the pixels at least r inside the rectangle are smoothed; the frame
    // outside them is copied unchanged, so no read leaves the rectangle.
    const int64_t inset = keeps_margin ? 0 : r;
    for (int64_t y = rect.y0; y < ye; ++y) {
        const bool frame_row = y < rect.y0 + inset || y >= ye - inset;
        const uint8_t *in = source.Row(static_cast<int32_t>(y));
        uint8_t *out = dest.Row(static_cast<int32_t>(y));
        for (int64_t x = rect.x0; x < xe; ++x) {
            if (frame_row || x < rect.x0 + inset || x >= xe - inset) {
                out[x] = in[x];
            } else {
                out[x] = static_cast<uint8_t>(small ? ApplyGauss3x3At(source, y, x) : ApplyGauss5x5At(source, y, x));
            }
        }
    }
    return true;
}

int32_t BinarizeRegion(const GreyView &source, const MutableGreyView &dest, PixelRect region, int32_t kernel_size,
                       bool smooth) {
    const PixelRect rect = ClipRectToImage(region, source.cols, source.rows);
    const int64_t n = rect.width * rect.height;
    // An empty clipped rectangle leaves dest untouched and reports threshold 0.
    if (n == 0) return 0;
    int32_t histogram[kHistogramBins];
    RectHistogram(source, rect, histogram);
    GreyView thresholded = source;
    // Smoothing into the destination would overwrite its own input when both are one image.
    if (smooth && source.base != dest.base && HistogramNeedsSmoothing(histogram, n) &&
        SmoothRegion(source, dest, rect, kernel_size)) {
        RectHistogram(dest.View(), rect, histogram);
        thresholded = dest.View();
    }
    // After smoothing, the threshold comes from the smoothed histogram and is applied to the
    // smoothed pixels.
    const int32_t t = ComputeOtsuThreshold(histogram, n);
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y) {
        const uint8_t *in = thresholded.Row(static_cast<int32_t>(y));
        uint8_t *out = dest.Row(static_cast<int32_t>(y));
        for (int64_t x = rect.x0; x < rect.x0 + rect.width; ++x) out[x] = in[x] > t ? 255 : 0;
    }
    return t;
}

}  // namespace varnix
