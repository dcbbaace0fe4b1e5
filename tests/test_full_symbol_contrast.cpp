// Turning a symbol region upright, and the full symbol contrast read from the caller's image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/test_plane.h"
#include "grading/edge_refined_centres.h"
#include "grading/full_symbol_contrast.h"
#include "grading/region_rotation.h"
#include "support/renderer.h"

namespace varnix {
namespace {

using Plane = test::TestPlane;

TEST(RegionRotation, DerotationTakesTheSmallestTurn) {
    struct Case {
        double slope;
        double angle;
        int direction;
    } cases[] = {{0.5, 0.463648, 1}, {3.0, 1.570796 - 1.249046, 0}, {-3.0, 1.570796 - 1.249046, 1},
                 {-0.5, 0.463648, 0}, {1.0, 0.785398, 0}};
    for (const Case &c : cases) {
        const Derotation d = DerotationForSlope(c.slope);
        EXPECT_NEAR(d.angle, c.angle, 1e-6) << c.slope;
        EXPECT_EQ(d.direction, c.direction) << c.slope;
    }
    double s = 0;
    EXPECT_FALSE(SideIsTilted(PointXY{0, 0}, PointXY{100, 1}, &s));  // slope 0.01
    EXPECT_TRUE(SideIsTilted(PointXY{0, 0}, PointXY{100, 2}, &s));   // slope 0.02
    EXPECT_FALSE(SideIsTilted(PointXY{5, 0}, PointXY{5, 50}, &s));   // vertical
}

TEST(RegionRotation, ForwardCopyMarksWhiteAndHolesReadTheSource) {
    // No turn: the box is copied as it is, 255 written as 254, and nothing is left a hole.
    Plane src(20, 20, 255), dst(20, 20, 9);
    src.at(5, 6) = 40;
    PointXY corners[4] = {{2, 2}, {2, 12}, {12, 12}, {12, 2}};
    RotationInfo info = RotateRegion(src.view(), dst.view(), corners, 0.0, 0);
    EXPECT_EQ(info.centre_x, 7);
    EXPECT_EQ(info.centre_y, 7);
    EXPECT_EQ(dst.at(5, 6), 40);
    EXPECT_EQ(dst.at(2, 2), 254);
    EXPECT_EQ(dst.at(12, 12), 254);
    EXPECT_EQ(dst.at(13, 13), 9);  // outside the rectangle: untouched

    // A turn of 0.6 rad of a box reaching the image border: rounding gaps are holes that read the
    // source (255 stays 255), and the parts of the rectangle whose source is off the image read 127.
    Plane wide(20, 20, 255), out(20, 20, 0);
    PointXY edge[4] = {{0, 0}, {0, 19}, {19, 19}, {19, 0}};
    RotateRegion(wide.view(), out.view(), edge, 0.6, 0);
    int marked = 0, holes = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            marked += out.at(x, y) == 254;
            holes += out.at(x, y) == 255;
            outside += out.at(x, y) == kRotationOutsideGrey;
        }
    EXPECT_GT(marked, 0);
    EXPECT_GT(holes, 0);
    EXPECT_GT(outside, 0);
    EXPECT_EQ(marked + holes + outside, 400);

    // Corners that are not finite turn nothing.
    PointXY bad[4] = {{NAN, 0}, {0, 19}, {19, 19}, {19, 0}};
    EXPECT_EQ(RotateRegion(wide.view(), out.view(), bad, 0.6, 0).rotation_angle, 0.0);
}

TEST(RegionRotation, EveryPixelReadsTheSourceWhereTheTurnTakesIt) {
    // A source whose grey rises by 4 per column and 2 per row, turned by 0.5 rad either way:
    // every pixel of the destination rectangle, forward-copied or a hole, holds the grey of a
    // source pixel within about a pixel of where the inverse turn puts it (6 grey levels per
    // pixel). Filled by the forward turn instead, a hole would read a point turned by twice the
    // angle, many pixels away.
    for (uint8_t direction : {0, 1}) {
        Plane src(48, 48, 0), dst(48, 48, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) src.at(x, y) = static_cast<uint8_t>(10 + 4 * x + 2 * y);
        PointXY corners[4] = {{12, 12}, {12, 35}, {35, 35}, {35, 12}};
        const RotationInfo info = RotateRegion(src.view(), dst.view(), corners, 0.5, direction);
        int checked = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const PointXY from = RotatePointInverse(info, PointXY{static_cast<float>(x), static_cast<float>(y)});
                // Only pixels whose source lies well inside the source box (the rest of the
                // destination rectangle may be a hole that reads the source outside the box).
                if (from.x < 14 || from.x > 33 || from.y < 14 || from.y > 33) continue;
                const double expected = 10 + 4 * from.x + 2 * from.y;
                EXPECT_NEAR(dst.at(x, y), expected, 8.0) << int(direction) << " at " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 300);
    }
}

TEST(FullSymbolContrast, ValueAndGradeOfTheExtremes) {
    struct Case {
        uint8_t dark, light;
        float value, grade;
    } cases[] = {{20, 200, 70.3125f, 4}, {60, 200, 54.6875f, 2}, {0, 255, 99.609375f, 4}, {100, 140, 15.625f, 0}};
    for (const Case &c : cases) {
        Plane img(60, 60, 120), scratch(60, 60, 0);
        img.at(25, 25) = c.dark;
        img.at(30, 31) = c.light;
        PointXY quad[4] = {{20, 20}, {20, 40}, {40, 40}, {40, 20}};
        ContrastResult r = GradeFullSymbolContrast(quad, 10, 10, img.view(), scratch.view());
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.grade, c.grade);
    }
}

TEST(FullSymbolContrast, RingAtTheImageCornerIsClampedAndIncludesTheBorder) {
    Plane img(30, 30, 100), scratch(30, 30, 0);
    img.at(0, 0) = 0;      // the corner pixel, inside the clamped ring
    img.at(23, 23) = 255;  // beyond the ring: not read
    img.at(5, 5) = 200;
    PointXY quad[4] = {{0, 0}, {0, 20}, {20, 20}, {20, 0}};
    PointXY ring[4];
    SymbolContrastRing(quad, 10, 10, 30, 30, ring);
    EXPECT_EQ(ring[0].x, 0.0f);
    EXPECT_EQ(ring[0].y, 0.0f);
    EXPECT_FLOAT_EQ(ring[2].x, 22.0f);
    EXPECT_FLOAT_EQ(ring[2].y, 22.0f);
    ContrastResult r = GradeFullSymbolContrast(quad, 10, 10, img.view(), scratch.view());
    EXPECT_EQ(r.value, 200 * 100 / 256.0f);
}

// Uniform dark 20 and light 200: every angle gives the same contrast, through the turn and the
// hole filling as much as on the upright image.
TEST(FullSymbolContrast, RenderedSymbolAtSeveralAngles) {
    for (double deg : {0.0, 10.0, 30.0, -25.0}) {
        test::RenderSpec spec;
        spec.module_size = 6.0;
        spec.rotation_deg = deg;
        spec.dark = 20;
        spec.light = 200;
        spec.quiet_zone = 3.0;
        test::RenderedImage img = test::RenderSymbol(test::EncodeText("Contrast 12345", 16, 16), spec);
        ASSERT_GT(img.rows, 0);
        Plane scratch(img.cols, img.rows, 0);
        PointXY quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = PointXY{static_cast<float>(img.corners[k].col), static_cast<float>(img.corners[k].row)};
        ContrastResult r = GradeFullSymbolContrast(quad, 16, 16, GreyView{img.pixels.data(), img.cols, img.rows, img.cols},
                                                   scratch.view());
        EXPECT_EQ(r.value, 70.3125f) << deg;
        EXPECT_EQ(r.grade, 4.0f) << deg;
    }
}

}  // namespace
}  // namespace varnix
