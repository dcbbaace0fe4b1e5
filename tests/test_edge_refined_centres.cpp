// Edge-refined module centres: the orientation of the centre grid and the walk that moves each
// inner centre off the nearest colour edge.
#include <gtest/gtest.h>

#include <vector>

#include "grading/edge_refined_centres.h"
#include "support/grading_fixtures.h"
#include "support/test_plane.h"

namespace varnix {
namespace {

using test::CentreGrid;

TEST(EdgeRefinedCentres, GridOrientation) {
    CentreGrid g;
    // Row 0 running down the image: the first two centres 1 px apart in x, 12 in y.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 26; ++j) g.rows[i][j] = PointXY{static_cast<float>(100 + 12 * i + (j == 1)), 12.0f * j};
    int32_t rows = 12, cols = 26;
    ASSERT_TRUE(NormalizeGridOrientation(g.rows.data(), &rows, &cols, 5));
    EXPECT_EQ(rows, 26);
    EXPECT_EQ(cols, 12);
    EXPECT_EQ(g.rows[25][11].x, 100.0f + 12 * 11);
    EXPECT_EQ(g.rows[25][11].y, 12.0f * 25);
    EXPECT_EQ(g.rows[1][0].x, 101.0f);
    // 3 px apart in y: left as it is.
    g.rows[0][1] = PointXY{g.rows[0][0].x + 1, g.rows[0][0].y + 3};
    rows = 12, cols = 26;
    EXPECT_FALSE(NormalizeGridOrientation(g.rows.data(), &rows, &cols, 5));
    EXPECT_EQ(rows, 12);
}

TEST(EdgeRefinedCentres, WalkMovesInnerCentresOffTheEdges) {
    // Pitch 10: step round(2.5) + 1 = 4. Light, dark from x = 22 on.
    test::TestPlane b(60, 60, 255);
    for (int y = 0; y < 60; ++y)
        for (int x = 22; x < 60; ++x) b.at(x, y) = 0;
    CentreGrid g;
    g.rows[0][0] = PointXY{10, 10};
    g.rows[0][1] = PointXY{21, 10};  // row 0: never moved
    g.rows[1][0] = PointXY{21, 40};  // column 0: never moved
    g.rows[1][1] = PointXY{20, 30};  // an edge 2 px to its right
    g.rows[1][2] = PointXY{8, 30};   // nothing within reach
    g.rows[2][1] = PointXY{21, 50};  // an edge right beside it: follows its left neighbour's code
    std::vector<uint8_t> codes(3 * 4, kEdgeNotMoved);
    WalkModuleEdges(b.view(), g.rows.data(), 3, 3, 4, codes.data(), 4);
    EXPECT_EQ(g.rows[0][1].x, 21.0f);
    EXPECT_EQ(g.rows[1][0].x, 21.0f);
    EXPECT_EQ(g.rows[1][1].x, 18.0f);  // (22) - 4
    EXPECT_EQ(codes[1 * 4 + 1], kEdgeOnRight);
    EXPECT_EQ(g.rows[1][2].x, 8.0f);
    EXPECT_EQ(codes[1 * 4 + 2], kEdgeNotMoved);
    // (21, 50): v = 255, left 255, right 0; the left neighbour's code is 8, the left pixel has
    // the centre's colour: moved by -4.
    EXPECT_EQ(g.rows[2][1].x, 17.0f);
    EXPECT_EQ(codes[2 * 4 + 1], kEdgeOnRight);
    // A centre near the image border reads outside as a colour change, never outside the image.
    g.rows[1][1] = PointXY{1, 1};
    WalkModuleEdges(b.view(), g.rows.data(), 2, 2, 4, codes.data(), 4);
    EXPECT_EQ(g.rows[1][1].x, 3.0f);  // edge at x = -1: -1 + 4
    EXPECT_EQ(g.rows[1][1].y, 3.0f);
    EXPECT_EQ(codes[1 * 4 + 1], kEdgeAbove);
}

// The step kept between a centre and the edge it moves from is round(pitch / 4) + 1: 4 px at
// pitch 10, 3 px at pitch 6. A light region with a dark part from x = 40 on, untilted: the
// inner centre 2 px left of the edge moves to 40 - step.
TEST(EdgeRefinedCentres, StepFollowsThePitch) {
    for (auto [pitch, step] : {std::pair{10.0, 4}, std::pair{6.0, 3}}) {
        test::TestPlane rows(80, 80, 230), scratch(80, 80, 0);
        for (int y = 0; y < 80; ++y)
            for (int x = 40; x < 80; ++x) rows.at(x, y) = 20;
        const PointXY quad[4] = {{0, 79}, {0, 0}, {79, 0}, {79, 79}};
        const CornerBox box{0, 0, 79, 79};
        CentreGrid g;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) g.rows[i][j] = PointXY{8.0f + 15.0f * j, 10.0f + 20.0f * i};
        g.rows[1][1] = PointXY{38.0f, 30.0f};
        test::TestArena a(kArenaBytes);
        CornerBox changed{};
        const EdgeRefinementInput in{quad, box, g.rows.data(), SideCounts{3, 3}, pitch, RotationInfo{0.0, 0, 0, 0}};
        ASSERT_EQ(RefineModuleCentresByEdges(in, rows.view(), scratch.view(), &a.arena, &changed), CentreRefinement::kDone)
            << pitch;
        EXPECT_EQ(g.rows[1][1].x, 40.0f - step) << pitch;
        EXPECT_EQ(g.rows[1][1].y, 30.0f) << pitch;
    }
}

}  // namespace
}  // namespace varnix
