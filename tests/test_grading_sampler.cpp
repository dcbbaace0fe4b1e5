// Module sampling of full grading: the nine-point sample, the box statistics and the
// half-resolution class means.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "support/test_plane.h"
#include "grading/grading_sampler.h"

namespace varnix {
namespace {

using Plane = test::TestPlane;

// Which pixels the nine-point sample reads, and how often: each pixel alone set to 90 moves the
// mean by 10 per read.
std::map<std::pair<int, int>, int> ReadCounts(int size, PointXY centre, double pitch, double aperture) {
    std::map<std::pair<int, int>, int> counts;
    Plane img(size, size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            img.at(x, y) = 90;
            const int mean = SampleModuleGrey9(img.view(), centre, pitch, aperture, false);
            if (mean != 0) counts[{x, y}] = mean / 10;
            img.at(x, y) = 0;
        }
    return counts;
}

TEST(GradingSampler, NinePointSampleReadsTheStatedPixels) {
    using Counts = std::map<std::pair<int, int>, int>;
    // Pitch 10, aperture 0.78: d = 3, e = 2; centre pixel (15, 15), axial 12 and 17, diagonal 13 and 16.
    EXPECT_EQ(ReadCounts(30, PointXY{14.5f, 14.5f}, 10.0, 0.78),
              (Counts{{{15, 15}, 1}, {{15, 12}, 1}, {{15, 17}, 1}, {{12, 15}, 1}, {{17, 15}, 1},
                      {{13, 13}, 1}, {{13, 16}, 1}, {{16, 13}, 1}, {{16, 16}, 1}}));
    // Aperture 0.01: d = e = 0, every point reads the centre pixel (the truncated coordinates
    // (14, 14) would lie up and to the left of it).
    EXPECT_EQ(ReadCounts(30, PointXY{14.5f, 14.5f}, 10.0, 0.01), (Counts{{{15, 15}, 9}}));
    // Pitch 3 at the default aperture: d = 1, e = 0. The diagonal points read the centre pixel
    // (11, 10), not (10, 10), which lies in the module up and to the left at this pitch.
    EXPECT_EQ(ReadCounts(30, PointXY{10.7f, 10.2f}, 3.0, 0.78),
              (Counts{{{11, 10}, 7}, {{11, 11}, 1}, {{10, 10}, 1}}));
    // Near the origin the low neighbours are raised to 0.
    EXPECT_EQ(ReadCounts(30, PointXY{0.3f, 0.3f}, 10.0, 0.78),
              (Counts{{{0, 0}, 4}, {{0, 3}, 1}, {{3, 0}, 1}, {{0, 2}, 1}, {{2, 0}, 1}, {{2, 2}, 1}}));
    // An image narrower than the aperture, and centres off the image: every read stays inside.
    Plane tiny(3, 3, 90);
    EXPECT_EQ(SampleModuleGrey9(tiny.view(), PointXY{1.0f, 1.0f}, 10.0, 0.78, false), 90);
    EXPECT_EQ(SampleModuleGrey9(tiny.view(), PointXY{-40.0f, 7.0f}, 10.0, 0.78, false), 90);
    EXPECT_EQ(SampleModuleGrey9(tiny.view(), PointXY{NAN, 1e30f}, 10.0, 0.78, true), 165);
}

TEST(GradingSampler, BoxStatistics) {
    Plane img(10, 10, 100);
    img.at(2, 2) = 10;
    img.at(3, 3) = 201;
    // Mean of 16 pixels (14 x 100 + 10 + 201) / 16 = 100.6875 -> 101; range 191.
    BoxGreyStatistics s = MeasureBoxGreyStatistics(img.view(), CornerBox{0, 0, 3, 3}, false);
    EXPECT_EQ(s.threshold, 101);
    EXPECT_EQ(s.range, 191);
    EXPECT_EQ(MeasureBoxGreyStatistics(img.view(), CornerBox{0, 0, 3, 3}, true).threshold, 154);
    // A box off the image holds nothing.
    s = MeasureBoxGreyStatistics(img.view(), CornerBox{12, 0, 20, 5}, false);
    EXPECT_EQ(s.threshold, 127);
    EXPECT_EQ(s.range, 255);
    // A box reaching past the image is clipped.
    EXPECT_EQ(MeasureBoxGreyStatistics(img.view(), CornerBox{-5, -5, 30, 30}, false).range, 191);
}

// A 2 x 3 grid of centres on the pixels (10 j + 1, 10 i + 1).
struct SmallGrid {
    PointXY cells[2][3];
    PointXY *rows[2] = {cells[0], cells[1]};
    SmallGrid() {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) cells[i][j] = PointXY{10.0f * j + 1, 10.0f * i + 1};
    }
};

TEST(GradingSampler, GreysFollowTheDecodedLayout) {
    Plane img(30, 20, 0);
    SmallGrid grid;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) img.at(10 * j + 1, 10 * i + 1) = static_cast<uint8_t>(10 * i + j + 1);
    uint8_t grey[6] = {};
    SampleModulesHalfRes(img.view(), grid.rows, SideCounts{2, 3}, ModuleGreyTarget{grey, false, false});
    EXPECT_EQ((std::vector<uint8_t>(grey, grey + 6)), (std::vector<uint8_t>{1, 2, 3, 11, 12, 13}));
    SampleModulesHalfRes(img.view(), grid.rows, SideCounts{2, 3}, ModuleGreyTarget{grey, true, false});
    EXPECT_EQ((std::vector<uint8_t>(grey, grey + 6)), (std::vector<uint8_t>{1, 11, 2, 12, 3, 13}));
    SampleModulesHalfRes(img.view(), grid.rows, SideCounts{2, 3}, ModuleGreyTarget{grey, false, true});
    EXPECT_EQ(grey[0], 254);
}

TEST(GradingSampler, HalfResolutionClassMeansAndContrast) {
    SmallGrid grid;
    Plane img(30, 20, 200);
    img.at(1, 1) = 30;
    img.at(11, 11) = 30;
    uint8_t grey[6];
    HalfResSampling r = SampleModulesHalfRes(img.view(), grid.rows, SideCounts{2, 3}, ModuleGreyTarget{grey, false, false});
    EXPECT_GT(r.threshold, 30);
    EXPECT_LE(r.threshold, 200);
    EXPECT_EQ(r.dark_mean, 30);
    EXPECT_EQ(r.light_mean, 200);
    EXPECT_EQ(r.contrast, 85.0f);
    EXPECT_EQ(r.contrast_grade, 4.0f);
    // One grey only: no split, threshold 127, no light sample gives a light mean of 255.
    Plane flat(30, 20, 50);
    r = SampleModulesHalfRes(flat.view(), grid.rows, SideCounts{2, 3}, ModuleGreyTarget{grey, false, false});
    EXPECT_EQ(r.threshold, 127);
    EXPECT_EQ(r.dark_mean, 50);
    EXPECT_EQ(r.light_mean, 255);
}

}  // namespace
}  // namespace varnix
