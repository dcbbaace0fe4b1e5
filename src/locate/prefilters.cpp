#include "locate/prefilters.h"

#include <cstdlib>

#include "core/numeric.h"

namespace varnix {

namespace {

// Weights of the sharpening kernels, rows top to bottom; each sums to its divisor, so flat
// areas keep their grey.
constexpr int32_t kFixed5Weights[5][5] = {
    {-2, -1, -2, -1, -2}, {-1, 0, 1, 0, -1}, {-2, 1, 28, 1, -2}, {-1, 0, 1, 0, -1}, {-2, -1, -2, -1, -2}};
constexpr int32_t kFixed5MaxWeights[5][5] = {
    {-2, -1, -2, -1, -2}, {-1, 0, 1, 0, -1}, {-2, 1, 24, 1, -2}, {-1, 0, 1, 0, -1}, {-2, -1, -2, -1, -2}};
constexpr int32_t kAuto5Weights[5][5] = {
    {0, -2, -2, -2, 0}, {-2, -1, 0, -1, -2}, {-2, 0, 36, 0, -2}, {-2, -1, 0, -1, -2}, {0, -2, -2, -2, 0}};
constexpr int32_t kAuto3Weights[3][3] = {{-1, -1, -1}, {-1, 16, -1}, {-1, -1, -1}};

// In-place shifted convolution: the result for centre (y, x) goes to (y - K/2, x - K/2).
// Rows run from the top and pixels from the left, so every pixel the window reads is still
// unfiltered: the writes of earlier centres land above row y - K/2 or left of column x - K/2.
// With `with_max` the clamped value is raised to the largest of the four pixels (y-1..y, x-1..x).
template <int K>
int32_t ShiftedKernel(const MutableGreyView &image, const int32_t (&w)[K][K], int32_t divisor, bool with_max) {
    constexpr int32_t h = K / 2;
    if (image.rows <= 2 * h || image.cols <= 2 * h) return 0;
    for (int32_t y = h; y <= image.rows - h - 1; ++y) {
        const uint8_t *src[K];
        for (int t = 0; t < K; ++t) src[t] = image.Row(y - h + t);
        uint8_t *dst = image.Row(y - h);
        const uint8_t *up = image.Row(y - 1);
        const uint8_t *mid = image.Row(y);
        for (int32_t x = h; x <= image.cols - h - 1; ++x) {
            int32_t sum = 0;
            for (int t = 0; t < K; ++t) {
                const uint8_t *s = src[t] + (x - h);
                for (int q = 0; q < K; ++q) sum += w[t][q] * s[q];
            }
            int32_t v = ClampGrey(sum / divisor);
            if (with_max) {
                if (up[x - 1] > v) v = up[x - 1];
                if (mid[x - 1] > v) v = mid[x - 1];
                if (up[x] > v) v = up[x];
                if (mid[x] > v) v = mid[x];
            }
            dst[x - h] = static_cast<uint8_t>(v);
        }
    }
    return h;
}

// Block-mean unsharp mask: 8 x 8 block means on a grid centred on multiples of 8, and every
// pixel of the inner cells pushed away from the bilinear background of its four grid means.
void BlockMeanUnsharp(const MutableGreyView &image, PrefilterScratch *scratch) {
    constexpr int32_t kCell = 8;
    const int32_t grid_rows = image.rows / kCell;
    const int32_t grid_cols = image.cols / kCell;
    if (grid_rows < 3 || grid_cols < 3) return;
    const std::size_t grid_bytes = static_cast<std::size_t>(grid_rows) * static_cast<std::size_t>(grid_cols);
    if (!EnsurePrefilterScratch(scratch, grid_bytes)) return;
    uint8_t *grid = scratch->bytes;
    auto g = [grid, grid_cols](int32_t i, int32_t j) -> int32_t {
        return grid[static_cast<std::size_t>(i) * static_cast<std::size_t>(grid_cols) + static_cast<std::size_t>(j)];
    };
    for (int32_t i = 1; i <= grid_rows - 2; ++i) {
        for (int32_t j = 1; j <= grid_cols - 2; ++j) {
            int32_t sum = 0;
            for (int32_t y = kCell * i - 4; y <= kCell * i + 3; ++y) {
                const uint8_t *row = image.Row(y);
                for (int32_t x = kCell * j - 4; x <= kCell * j + 3; ++x) sum += row[x];
            }
            grid[static_cast<std::size_t>(i) * static_cast<std::size_t>(grid_cols) + static_cast<std::size_t>(j)] =
                static_cast<uint8_t>(sum / 64);
        }
    }
    for (int32_t i = 1; i <= grid_rows - 3; ++i) {
        for (int32_t j = 1; j <= grid_cols - 3; ++j) {
            const int32_t a = g(i, j), b = g(i, j + 1), e = g(i + 1, j), f = g(i + 1, j + 1);
            for (int32_t r = 0; r < kCell; ++r) {
                uint8_t *row = image.Row(kCell * i + r);
                for (int32_t c = 0; c < kCell; ++c) {
                    const int32_t background = ((8 - c) * ((8 - r) * a + r * e) + c * ((8 - r) * b + r * f)) / 64;
                    uint8_t &p = row[kCell * j + c];
                    p = ClampGrey(2 * p - background);
                }
            }
        }
    }
}

// Recursive unsharp mask: a smoothed image T (forward along each row; from the second row on
// blended with its backward smoothing and with the row above), then each pixel pushed away from
// the mean of T and its upward smoothing along the column.
void RecursiveUnsharp(const MutableGreyView &image, PrefilterScratch *scratch) {
    const int32_t image_rows = image.rows;
    const int32_t image_cols = image.cols;
    if (image_rows < 1 || image_cols < 1) return;
    const std::size_t n = static_cast<std::size_t>(image_rows) * static_cast<std::size_t>(image_cols);
    // T, then one carried column value per column for the upward pass.
    if (!EnsurePrefilterScratch(scratch, n + static_cast<std::size_t>(image_cols))) return;
    uint8_t *t = scratch->bytes;
    uint8_t *carry = scratch->bytes + n;
    const std::size_t stride = static_cast<std::size_t>(image_cols);
    const int32_t last = image_cols - 1;

    // Forward smoothing of each row; from the second row on, the backward smoothing of the row
    // blended in (top-down, so the row above is already blended). The last column keeps its
    // forward value.
    for (int32_t y = 0; y < image_rows; ++y) {
        const uint8_t *p = image.Row(y);
        uint8_t *ty = t + static_cast<std::size_t>(y) * stride;
        int32_t acc = p[0];
        ty[0] = static_cast<uint8_t>(acc);
        for (int32_t x = 1; x <= last; ++x) {
            acc = (3 * acc + p[x]) / 4;
            ty[x] = static_cast<uint8_t>(acc);
        }
        if (y == 0) continue;
        const uint8_t *above = ty - stride;
        int32_t e = p[last];
        for (int32_t x = last - 1; x >= 0; --x) {
            e = (3 * e + p[x]) / 4;
            ty[x] = static_cast<uint8_t>(((ty[x] + e) / 2 + 3 * above[x]) / 4);
        }
    }

    // Columns from the bottom: the upward smoothing c of T, the blur (c + T) / 2, and the pixel
    // pushed away from it. Each pixel is read only at its own position here, so it is written in
    // place.
    const uint8_t *bottom = t + static_cast<std::size_t>(image_rows - 1) * stride;
    for (int32_t x = 0; x <= last; ++x) carry[x] = bottom[x];
    for (int32_t y = image_rows - 1; y >= 0; --y) {
        uint8_t *p = image.Row(y);
        const uint8_t *ty = t + static_cast<std::size_t>(y) * stride;
        for (int32_t x = 0; x <= last; ++x) {
            const int32_t d = ty[x];
            const int32_t c = (d + 3 * carry[x]) / 4;
            carry[x] = static_cast<uint8_t>(c);
            const int32_t blur = (c + d) / 2;
            p[x] = ClampGrey(2 * p[x] - blur);
        }
    }
}

// The k-th largest value (counting from `top` down) of a histogram: the highest v <= top whose
// count of samples at v or above reaches k; 0 when there are fewer.
int32_t KthLargest(const int32_t *hist, int32_t top, int32_t k) {
    int32_t count = 0;
    for (int32_t v = top; v >= 0; --v) {
        count += hist[v];
        if (count >= k) return v;
    }
    return 0;
}

// Step of the middle value c between neighbours a and b: counted in both histograms, and in the
// extremum histogram too when c is a local maximum or minimum.
inline void CountStep(int32_t a, int32_t c, int32_t b, AutoSharpenHistograms *hist) {
    const int32_t d1 = a - c;
    const int32_t d2 = c - b;
    const int32_t m1 = std::abs(d1);
    const int32_t m2 = std::abs(d2);
    const int32_t m = m1 > m2 ? m1 : m2;
    if ((d1 < 0) != (d2 < 0)) ++hist->extremum[m];
    ++hist->step[m];
}

// Wide gradients below this (fifth strongest) leave too little contrast to search.
constexpr int32_t kMinWideGradient = 12;
// Half-width of the wide gradient, pixels.
constexpr int32_t kWideReach = 5;

}  // namespace

int32_t ApplySharpenKernel(const MutableGreyView &image, SharpenKernel kernel) {
    switch (kernel) {
        case SharpenKernel::kFixed5:
            return ShiftedKernel<5>(image, kFixed5Weights, 8, false);
        case SharpenKernel::kFixed5Max:
            return ShiftedKernel<5>(image, kFixed5MaxWeights, 4, true);
        case SharpenKernel::kAuto3:
            return ShiftedKernel<3>(image, kAuto3Weights, 8, false);
        case SharpenKernel::kAuto5:
            return ShiftedKernel<5>(image, kAuto5Weights, 8, false);
    }
    return 0;
}

int32_t ApplyImagePrefilter(const MutableGreyView &image, int32_t kind, PrefilterScratch *scratch) {
    switch (kind) {
        case kPrefilterBlockMean:
            BlockMeanUnsharp(image, scratch);
            return 0;
        case kPrefilterRecursive:
            RecursiveUnsharp(image, scratch);
            return 0;
        case kPrefilterKernel5:
            return ApplySharpenKernel(image, SharpenKernel::kFixed5);
        case kPrefilterKernel5Max:
            return ApplySharpenKernel(image, SharpenKernel::kFixed5Max);
        default:
            return 0;
    }
}

std::optional<AutoSharpening> AutoSharpenImage(const MutableGreyView &image, AutoSharpenHistograms *hist) {
    const int32_t image_rows = image.rows;
    const int32_t image_cols = image.cols;
    if (image_rows < 20 || image_cols / 4 < 5) return AutoSharpening{kAutoChoiceNone, 0};
    for (int32_t v = 0; v < 257; ++v) {
        hist->extremum[v] = 0;
        hist->step[v] = 0;
        hist->wide[v] = 0;
    }
    for (int32_t y = image_rows / 4; y < 3 * image_rows / 4; y += 2) {
        const uint8_t *up = image.Row(y - 1);
        const uint8_t *row = image.Row(y);
        const uint8_t *down = image.Row(y + 1);
        const uint8_t *far_up = image.Row(y - kWideReach);
        const uint8_t *far_down = image.Row(y + kWideReach);
        for (int32_t x = image_cols / 4; x < 3 * image_cols / 4; x += 2) {
            CountStep(up[x], row[x], down[x], hist);
            CountStep(row[x - 1], row[x], row[x + 1], hist);
            const int32_t gv = std::abs(far_up[x] - far_down[x]);
            const int32_t gh = std::abs(row[x - kWideReach] - row[x + kWideReach]);
            ++hist->wide[gv > gh ? gv : gh];
        }
    }
    const int32_t b = KthLargest(hist->wide, 256, 5);
    if (b < kMinWideGradient) return std::nullopt;
    const int32_t d = KthLargest(hist->step, b, 5);
    const int32_t e = KthLargest(hist->extremum, b, 10);
    if (e >= b / 3) return AutoSharpening{kAutoChoiceNone, 0};
    if (static_cast<double>(e) * 1.44 > static_cast<double>(d) || d < b / 3) {
        return AutoSharpening{kAutoChoice5x5, ApplySharpenKernel(image, SharpenKernel::kAuto5)};
    }
    return AutoSharpening{kAutoChoice3x3, ApplySharpenKernel(image, SharpenKernel::kAuto3)};
}

}  // namespace varnix
