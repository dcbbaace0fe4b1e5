// The enlarged symbol region that small modules are graded on: the two-fold enlargement, the
// rectangle around a symbol, and the frame the corners are moved into.
#include <gtest/gtest.h>

#include <cmath>

#include "grading/upsampled_region.h"
#include "support/test_plane.h"

namespace varnix {
namespace {

TEST(UpsampledRegion, EvenPositionsCopyAndOddOnesTakeTheRoundedMean) {
    test::TestPlane source(4, 3, 0);
    const uint8_t greys[3][4] = {{10, 21, 30, 255}, {41, 0, 7, 200}, {90, 90, 91, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) source.at(x, y) = greys[y][x];
    // Columns 1..3 of rows 0..2: a target of 5 x 5.
    test::TestPlane target(5, 5, 99);
    UpsampleRect(source.view(), PixelRect{1, 0, 3, 3}, target.view());
    const uint8_t expected[5][5] = {{21, 26, 30, 143, 255},  // (21 + 30 + 1) / 2, (30 + 255 + 1) / 2
                                    {11, 15, 19, 123, 228},  // (21 + 0 + 1) / 2, (21 + 30 + 0 + 7 + 2) / 4
                                    {0, 4, 7, 104, 200},
                                    {45, 47, 49, 75, 100},
                                    {90, 91, 91, 46, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(target.at(x, y), expected[y][x]) << x << "," << y;
}

TEST(UpsampledRegion, RegionAroundTheCornersClippedToTheImage) {
    test::TestPlane snapshot(60, 40, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) snapshot.at(x, y) = static_cast<uint8_t>(x * 3 + y * 5);
    const PointXY quad[4] = {{4.0f, 20.0f}, {4.0f, 6.0f}, {18.0f, 6.0f}, {18.0f, 20.0f}};
    // Pitch 2: a margin of 5 x 2 + 8 = 18 px, clipped at the top and left.
    const PixelRect rect = UpsampledSourceRect(quad, 2.0, snapshot.view());
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.y0, 0);
    EXPECT_EQ(rect.width, 18 + 18 + 1);
    EXPECT_EQ(rect.height, 20 + 18 + 1);

    GradingWorkspace ws{};
    UpsampledRegion region{};
    const PixelRect inner{10, 5, 20, 12};
    ASSERT_TRUE(MakeUpsampledRegion(&ws, snapshot.view(), inner, &region));
    EXPECT_EQ(region.snapshot.cols, 39);
    EXPECT_EQ(region.snapshot.rows, 23);
    EXPECT_EQ(region.working.cols, 39);
    EXPECT_EQ(region.scratch.rows, 23);
    EXPECT_NE(region.scratch.base, region.snapshot.base);
    EXPECT_NE(region.working.base, region.snapshot.base);
    // A snapshot pixel lands on the region pixel of its own grey, in both region planes.
    const PointXY p = ToRegion(region, PointXY{17.0f, 9.0f});
    EXPECT_EQ(p.x, 14.0f);
    EXPECT_EQ(p.y, 8.0f);
    EXPECT_EQ(region.snapshot.At(8, 14), snapshot.at(17, 9));
    EXPECT_EQ(region.working.At(8, 14), snapshot.at(17, 9));
    // Between two pixels: the half-pixel position.
    EXPECT_EQ(ToRegion(region, PointXY{17.5f, 9.0f}).x, 15.0f);

    // A smaller region reuses the planes; an empty or an oversized one is refused.
    const uint8_t *planes = ws.region_pixels;
    ASSERT_TRUE(MakeUpsampledRegion(&ws, snapshot.view(), PixelRect{0, 0, 5, 5}, &region));
    EXPECT_EQ(ws.region_pixels, planes);
    EXPECT_FALSE(MakeUpsampledRegion(&ws, snapshot.view(), PixelRect{0, 0, 0, 5}, &region));
    test::TestPlane wide(kMaxUpsampledSide, 2, 0);
    EXPECT_FALSE(MakeUpsampledRegion(&ws, wide.view(), PixelRect{0, 0, kMaxUpsampledSide, 2}, &region));
    ReleaseGradingWorkspace(&ws);
    EXPECT_EQ(ws.region_pixels, nullptr);
}

}  // namespace
}  // namespace varnix
