// Projective map: fit from the outline and evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "locate/candidate_geometry.h"
#include "locate/projective_map.h"

namespace varnix {
namespace {

TEST(ProjectiveMap, AxisSquareGivesAffineMapAndModuleCentre) {
    const PointF q[4] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    ProjectiveMap map{};
    ASSERT_TRUE(FitProjectiveMap(q, &map));
    EXPECT_EQ(map.m[2], 0.0f);
    EXPECT_EQ(map.m[5], 0.0f);
    EXPECT_EQ(map.m[8], 1.0f);
    // row = 100 v + 10, column = 100 u + 10.
    EXPECT_FLOAT_EQ(map.m[3], 100.0f);
    EXPECT_FLOAT_EQ(map.m[6], 10.0f);
    EXPECT_FLOAT_EQ(map.m[1], 100.0f);
    EXPECT_FLOAT_EQ(map.m[7], 10.0f);
    EXPECT_EQ(map.m[0], 0.0f);
    EXPECT_EQ(map.m[4], 0.0f);
    // Centre of module (0, 0) of a 10 x 10 symbol: u = 0.05, v = 0.95.
    const PointF c = MapSymbolPoint(map, 0.05f, 0.95f);
    EXPECT_NEAR(c.row, 105.0f, 1e-4f);
    EXPECT_NEAR(c.col, 15.0f, 1e-4f);
}

TEST(ProjectiveMap, ParallelogramIsAffine) {
    const PointF q[4] = {{40, 20}, {140, 50}, {150, 170}, {50, 140}};
    ProjectiveMap map{};
    ASSERT_TRUE(FitProjectiveMap(q, &map));
    EXPECT_NEAR(map.m[2], 0.0f, 1e-6f);
    EXPECT_NEAR(map.m[5], 0.0f, 1e-6f);
}

TEST(ProjectiveMap, DegenerateOutlineLeavesMapUnchanged) {
    CandidateGeometry c{};
    for (int i = 0; i < 9; ++i) c.projective_map.m[i] = static_cast<float>(i + 1);
    // Q1, Q2, Q3 on one line.
    c.outline[0] = {0, 0};
    c.outline[1] = {10, 10};
    c.outline[2] = {20, 20};
    c.outline[3] = {30, 30};
    EXPECT_FALSE(FitProjectiveMapping(&c));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c.projective_map.m[i], static_cast<float>(i + 1));
    // |det| just below 100 is refused, 100 accepted: Q1 = (0,0), Q2 = (0,10), Q3 = (h, 10).
    c.outline[0] = {50, 0};
    c.outline[1] = {0, 0};
    c.outline[2] = {0, 10};
    c.outline[3] = {9.99f, 10};
    EXPECT_FALSE(FitProjectiveMapping(&c));
    c.outline[3] = {10, 10};
    EXPECT_TRUE(FitProjectiveMapping(&c));
    // NaN corners are degenerate, not a map.
    c.outline[2] = {NAN, 10};
    EXPECT_FALSE(FitProjectiveMapping(&c));
}

TEST(ProjectiveMap, RandomConvexQuadsMapTheirCorners) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-30.0f, 30.0f);
    int fitted = 0;
    for (int trial = 0; trial < 500; ++trial) {
        // A square of side 200 around (500, 500), corners moved by up to 30 px: convex.
        PointF q[4] = {{400 + jitter(rng), 400 + jitter(rng)},
                       {600 + jitter(rng), 400 + jitter(rng)},
                       {600 + jitter(rng), 600 + jitter(rng)},
                       {400 + jitter(rng), 600 + jitter(rng)}};
        ProjectiveMap map{};
        ASSERT_TRUE(FitProjectiveMap(q, &map));
        ++fitted;
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (int k = 0; k < 4; ++k) {
            PointF p{};
            ASSERT_TRUE(MapSymbolPointChecked(map, uv[k][0], uv[k][1], &p));
            EXPECT_NEAR(p.row, q[k].row, 1e-3f * 600);
            EXPECT_NEAR(p.col, q[k].col, 1e-3f * 600);
            EXPECT_NEAR(p.row, q[k].row, 2e-3f) << trial << " corner " << k;
            EXPECT_NEAR(p.col, q[k].col, 2e-3f) << trial << " corner " << k;
        }
        // Module (0, 0) of a 20 x 20 grid lies next to the L corner Q1.
        const PointF c = MapSymbolPoint(map, 0.025f, 0.975f);
        EXPECT_LT(std::hypot(c.row - q[1].row, c.col - q[1].col), 15.0f);
    }
    EXPECT_EQ(fitted, 500);
}

TEST(ProjectiveMap, CheckedEvaluationRefusesVanishingDenominator) {
    // Q0 pushed inside the triangle Q1Q2Q3 (a non-convex outline that the determinant test
    // lets through): the denominator 1 - 0.8 (u + v) vanishes inside the unit square. Every
    // point the checked evaluation gives is finite, and equal to the plain evaluation.
    const PointF q[4] = {{80, 80}, {100, 0}, {100, 100}, {0, 100}};
    ProjectiveMap map{};
    ASSERT_TRUE(FitProjectiveMap(q, &map));
    for (int i = 0; i <= 100; ++i) {
        PointF p{};
        const float t = static_cast<float>(i) / 100.0f;
        if (!MapSymbolPointChecked(map, t, t, &p)) continue;
        EXPECT_TRUE(std::isfinite(p.row) && std::isfinite(p.col)) << t;
        EXPECT_EQ(p.row, MapSymbolPoint(map, t, t).row) << t;
        EXPECT_EQ(p.col, MapSymbolPoint(map, t, t).col) << t;
    }
    // den = 1 - u: refused at u = 1 only; beyond it (a negative denominator) points are mapped.
    // Numerators near the float limit give a quotient beyond it: refused.
    const ProjectiveMap line{{10, 0, -1, 0, 10, 0, 5, 5, 1}};
    PointF p{};
    EXPECT_FALSE(MapSymbolPointChecked(line, 1.0f, 0.5f, &p));
    ASSERT_TRUE(MapSymbolPointChecked(line, 2.0f, 0.0f, &p));
    EXPECT_EQ(p.row, -25.0f);
    EXPECT_EQ(p.col, -5.0f);
    ASSERT_TRUE(MapSymbolPointChecked(line, 0.5f, 0.5f, &p));
    EXPECT_EQ(p.row, 20.0f);
    const ProjectiveMap huge{{0, 0, -1, 0, 0, 0, 3e38f, 0, 1}};
    EXPECT_FALSE(MapSymbolPointChecked(huge, 0.5f, 0.0f, &p));
    EXPECT_TRUE(MapSymbolPointChecked(huge, 0.0f, 0.0f, &p));
}

}  // namespace
}  // namespace varnix
