// Histogram thresholds, smoothing and region binarisation of the full grading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "grading/histogram_tools.h"
#include "support/grading_fixtures.h"

namespace varnix {
namespace {

struct Hist {
    int32_t h[kHistogramBins] = {};
    int64_t n = 0;
    Hist &Add(int grey, int32_t count) {
        h[grey] += count;
        n += count;
        return *this;
    }
};

using GuardedImage = test::GradingPlane;

TEST(HistogramTools, ThresholdTable) {
    struct Case {
        Hist hist;
        int otsu;
        int min_variance;
    } cases[] = {
        {Hist().Add(77, 50), 0, 0},                 // one occupied bin
        {Hist().Add(40, 30).Add(200, 10), 40, 120},  // first Otsu maximum; (a + 1 + b) / 2
        {Hist(), 0, 0},                              // empty
        {Hist().Add(0, 5).Add(1, 5), 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComputeOtsuThreshold(c.hist.h, c.hist.n), c.otsu);
        EXPECT_EQ(ComputeMinVarianceThreshold(c.hist.h), c.min_variance);
    }
    // Two pairs of bins: the splits at 13 (first of the empty run) and at 200 score the same,
    // so the minimum-variance threshold is their mean; bins 14..199 are never tried.
    Hist pairs = Hist().Add(10, 100).Add(12, 100).Add(200, 100).Add(202, 100);
    EXPECT_EQ(ComputeOtsuThreshold(pairs.h, pairs.n), 12);
    EXPECT_EQ(ComputeMinVarianceThreshold(pairs.h), 106);
}

TEST(HistogramTools, SpreadAndSmoothingDecision) {
    EXPECT_EQ(ComputeHistogramStdDev(Hist().Add(0, 50).Add(100, 50).h, 100), 50);
    Hist none;
    EXPECT_EQ(ComputeHistogramStdDev(none.h, 0), 0);
    EXPECT_FALSE(HistogramNeedsSmoothing(none.h, 0));
    // Fewer than 100 pixels: no tails, the range is 0..255 and 102.4 decides.
    EXPECT_TRUE(HistogramNeedsSmoothing(Hist().Add(0, 40).Add(200, 40).h, 80));   // sd 100
    EXPECT_FALSE(HistogramNeedsSmoothing(Hist().Add(0, 40).Add(255, 40).h, 80));  // sd 128
    // Tails: 1 % of 1000 pixels at each end are left out of the range.
    Hist tails = Hist().Add(0, 10).Add(100, 490).Add(110, 490).Add(255, 10);
    EXPECT_TRUE(HistogramNeedsSmoothing(tails.h, tails.n));
    // A 600 x 600 region of full spread: the sum of squared deviations passes 32 bits.
    Hist wide = Hist().Add(0, 180000).Add(255, 180000);
    EXPECT_EQ(ComputeHistogramStdDev(wide.h, wide.n), 127);  // integer mean 127, variance 16256
}

TEST(HistogramTools, SmoothingKernelsAndTheBorderFrame) {
    GuardedImage src(12, 10, 0), dst(12, 10, 7);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) src.at(x, y) = static_cast<uint8_t>((x * 37 + y * 11) % 256);
    src.at(5, 5) = 255;
    // Kernel 2 and negative sizes refuse and write nothing.
    EXPECT_FALSE(SmoothRegion(src.view(), dst.view(), PixelRect{2, 2, 5, 5}, 2));
    EXPECT_FALSE(SmoothRegion(src.view(), dst.view(), PixelRect{2, 2, 5, 5}, -1));
    EXPECT_EQ(dst.at(4, 4), 7);
    // Inside the margin every pixel is smoothed with the 5 x 5 kernel.
    ASSERT_TRUE(SmoothRegion(src.view(), dst.view(), PixelRect{3, 3, 5, 4}, 0));
    EXPECT_EQ(dst.at(5, 5), ApplyGauss5x5At(src.view(), 5, 5));
    EXPECT_EQ(dst.at(2, 3), 7);  // outside the rectangle
    // Touching the border: the 2-pixel frame is copied, only the inside is smoothed.
    ASSERT_TRUE(SmoothRegion(src.view(), dst.view(), PixelRect{0, 0, 12, 10}, 5));
    EXPECT_EQ(dst.at(1, 4), src.at(1, 4));
    EXPECT_EQ(dst.at(10, 9), src.at(10, 9));
    EXPECT_EQ(dst.at(2, 2), ApplyGauss5x5At(src.view(), 2, 2));
    ASSERT_TRUE(SmoothRegion(src.view(), dst.view(), PixelRect{0, 0, 12, 10}, 3));
    EXPECT_EQ(dst.at(0, 4), src.at(0, 4));
    EXPECT_EQ(dst.at(1, 1), ApplyGauss3x3At(src.view(), 1, 1));
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(HistogramTools, BinarizationOfRectanglesInsideAndOutsideTheImage) {
    GuardedImage src(20, 16, 200), dst(20, 16, 9);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) src.at(x, y) = 30;
    // Two grey levels: the threshold is the dark one, dark pixels 0 and light ones 255.
    EXPECT_EQ(BinarizeRegion(src.view(), dst.view(), PixelRect{2, 2, 14, 12}, 5, false), 30);
    EXPECT_EQ(dst.at(5, 5), 0);
    EXPECT_EQ(dst.at(2, 2), 255);
    EXPECT_EQ(dst.at(1, 1), 9);
    // A rectangle reaching past every border is clipped; a wholly outside or empty one writes
    // nothing and gives threshold 0.
    EXPECT_EQ(BinarizeRegion(src.view(), dst.view(), PixelRect{-50, -50, 500, 500}, 5, false), 30);
    EXPECT_EQ(dst.at(0, 0), 255);
    EXPECT_EQ(dst.at(19, 15), 255);
    EXPECT_EQ(BinarizeRegion(src.view(), dst.view(), PixelRect{25, 3, 10, 10}, 5, true), 0);
    EXPECT_EQ(BinarizeRegion(src.view(), dst.view(), PixelRect{3, 3, 0, 10}, 5, true), 0);
    EXPECT_TRUE(dst.GuardsIntact());
    // A single grey: all 0 when it is 0, all 255 otherwise.
    GuardedImage black(6, 6, 0), grey(6, 6, 90), out(6, 6, 9);
    BinarizeRegion(black.view(), out.view(), PixelRect{0, 0, 6, 6}, 5, false);
    EXPECT_EQ(out.at(3, 3), 0);
    BinarizeRegion(grey.view(), out.view(), PixelRect{0, 0, 6, 6}, 5, false);
    EXPECT_EQ(out.at(3, 3), 255);
    // In place without smoothing.
    BinarizeRegion(src.view(), src.view(), PixelRect{0, 0, 20, 16}, 5, false);
    EXPECT_EQ(src.at(5, 5), 0);
    EXPECT_EQ(src.at(15, 15), 255);
}

TEST(HistogramTools, NarrowNoisyRegionIsSmoothedBeforeThresholding) {
    // Light ground with a dark square, both with +-20 noise: smoothing leaves no isolated
    // misclassified pixel in the ground.
    GuardedImage src(40, 40, 0), dst(40, 40, 0);
    uint32_t seed = 5;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 41) - 20;
            const int base = (x >= 10 && x < 30 && y >= 10 && y < 30) ? 110 : 150;
            src.at(x, y) = static_cast<uint8_t>(base + noise);
        }
    BinarizeRegion(src.view(), dst.view(), PixelRect{0, 0, 40, 40}, 5, true);
    for (int y = 3; y < 37; ++y)
        for (int x = 3; x < 37; ++x) {
            const bool dark = x >= 12 && x < 28 && y >= 12 && y < 28;
            const bool light = x < 8 || x >= 32 || y < 8 || y >= 32;
            if (dark) {
                EXPECT_EQ(dst.at(x, y), 0) << x << "," << y;
            }
            if (light) {
                EXPECT_EQ(dst.at(x, y), 255) << x << "," << y;
            }
        }
}

}  // namespace
}  // namespace varnix
