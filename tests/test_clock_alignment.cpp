// Clock alignment tables and the edge-profile correction of the outline, on symbols rendered
// with a known bend and on the arithmetic cases that pin their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "locate/clock_alignment.h"
#include "locate/edge_profiles.h"
#include "locate/projective_map.h"
#include "support/guarded_rows.h"
#include "support/renderer.h"
#include "support/test_plane.h"

namespace varnix::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A rendered symbol with the straight grid's projective map fitted to its true outline.
struct Fixture {
    RenderedImage img;
    ProjectiveMap map{};
    PointF outline[4]{};

    ClockGridView View(int32_t ink) const {
        return ClockGridView{&map, img.symbol_rows, img.symbol_cols, 0.0f, 0.0f, ink, Image()};
    }
    EdgeProfileImage Edges(int32_t margin) const { return EdgeProfileImage{Image(), margin}; }
    GreyView Image() const { return GreyView{img.pixels.data(), img.cols, img.rows, img.cols}; }
};

// A test plane as a grey view.
GreyView PlaneView(const TestPlane &plane) {
    return GreyView{plane.pixels.data(), plane.width, plane.height, plane.width};
}

Fixture Render(const RenderSpec &spec, int size = 24) {
    Fixture f;
    f.img = RenderSymbol(EncodeText(size <= 10 ? "123456" : "CLOCK TRACKS 0123456789", size, size), spec);
    for (int k = 0; k < 4; ++k) {
        f.outline[k] = PointF{static_cast<float>(f.img.corners[k].row), static_cast<float>(f.img.corners[k].col)};
    }
    EXPECT_TRUE(FitProjectiveMap(f.outline, &f.map));
    return f;
}

RenderSpec Straight(double module = 8.0) {
    RenderSpec spec;
    spec.module_size = module;
    spec.quiet_zone = 3.0;
    return spec;
}

// ---- Clock alignment.

// True offsets of the wave at the far clock column (u, by module row) and the far clock row
// (v, by module column), in module units of the decoder's grid (v grows away from the clock row).
double WaveU(const RenderSpec &s, int rows, int i) { return s.wave_amplitude * std::sin(2 * kPi * (rows - i - 0.5) / s.wave_period); }
double WaveV(const RenderSpec &s, int j) { return s.wave_amplitude * std::sin(2 * kPi * (j + 0.5) / s.wave_period); }

// The local search follows a clock track that wanders by a quarter module: its tables are much
// closer to the true displacement than the straight grid (all zero).
TEST(ClockAlignment, LocalTablesFollowAWavyClockTrack) {
    RenderSpec spec = Straight();
    spec.wave_amplitude = 0.25;
    spec.wave_period = 24;
    spec.blur_sigma = 1.0;  // only a module's middle reaches the ink grey
    const Fixture f = Render(spec);
    float t[4][kMaxModules];
    std::memset(t, 0, sizeof t);
    AlignClockModulesLocal(f.View(spec.dark), t);
    double error = 0, straight = 0;
    for (int k = 2; k < 22; k += 2) {
        error += std::fabs(t[0][k] - WaveU(spec, 24, k)) + std::fabs(t[3][k] - WaveV(spec, k));
        straight += std::fabs(WaveU(spec, 24, k)) + std::fabs(WaveV(spec, k));
    }
    EXPECT_LT(error, 0.5 * straight);
}

// The shifted search steps by 0.285 and 0.4275 module (two iterations) towards the darkest
// nine-point pattern, damping the offset by 0.2 per step and smoothing the tables upward. On a
// nearly sharp symbol whose clock tracks wander by half a module it follows every even module
// the wave pushes inward (its pattern leaves the ink for the light quiet zone), while a module
// pushed outward moves only part of the way: the neighbouring data module, displaced with it,
// can be as dark as the clock module. On a blurred symbol (sigma of a quarter module) the same
// objective pulls across-track offsets up to 0.8 x 0.285 + 0.4275 = 0.655 module into a dark
// data column, where two dark modules side by side are darker than the clock module alone.
TEST(ClockAlignment, ShiftedTablesFollowAWaveThatPushesTheTracksInward) {
    RenderSpec spec = Straight();
    spec.wave_amplitude = 0.5;
    spec.wave_period = 16;
    spec.blur_sigma = 0.5;
    const Fixture f = Render(spec);
    float t[4][kMaxModules];
    std::memset(t, 0, sizeof t);
    AlignClockModulesShifted(f.View(kDarkInk), t);
    // Tables [1] and [2] hold the along-track offsets, the same at every module.
    const double along_v = WaveV(spec, 23), along_u = WaveU(spec, 24, 23);
    int inward = 0;
    for (int k = 2; k <= 20; k += 2) {
        const double across[2] = {WaveU(spec, 24, k), -WaveV(spec, k)};  // > 0: outward
        const float found[2] = {t[0][k], -t[3][k]};
        for (int s = 0; s < 2; ++s) {
            if (across[s] < -0.3) {
                ++inward;
                EXPECT_NEAR(found[s], across[s], 0.15) << "table " << 3 * s << " module " << k;
            } else if (across[s] > 0.0) {
                EXPECT_GE(found[s], -0.05) << "table " << 3 * s << " module " << k;
                EXPECT_LE(found[s], across[s] + 0.05) << "table " << 3 * s << " module " << k;
            }
        }
        EXPECT_NEAR(t[1][k], along_v, 0.2) << k;
        EXPECT_NEAR(t[2][k], along_u, 0.2) << k;
    }
    EXPECT_GE(inward, 6);
}

// A grid fitted half a module or more towards the clock tracks puts the line outside the solid
// finder side onto its ink at every shift: the finder-line flags are set, the across-track
// component is stored divided by 3 and the along-track one whole, and the offsets carry from
// module to module (at 0.8 module they build up past the 0.44 that each module's own two steps
// reach here). Fitted half a module the other way, the flags stay clear and nothing is divided.
TEST(ClockAlignment, ShiftedSearchWithTheFinderLineFlagCarriesAndDividesTheAcrossTrackOffset) {
    RenderSpec spec = Straight();
    spec.blur_sigma = 0.5;
    const Fixture f = Render(spec);
    for (float shift : {0.5f, 0.8f, -0.5f}) {
        ClockGridView view = f.View(kDarkInk);
        view.grid_offset_u = shift / 24.0f;   // towards the clock column: u offsets of -shift needed
        view.grid_offset_v = -shift / 24.0f;  // towards the clock row: v offsets of +shift needed
        float t[4][kMaxModules];
        std::memset(t, 0, sizeof t);
        AlignClockModulesShifted(view, t);
        float widest_across = 0.0f, along = 0.0f;
        for (int k = 2; k <= 20; k += 2) {
            widest_across = std::max({widest_across, std::fabs(t[0][k]), std::fabs(t[3][k])});
            along += (t[1][k] - t[2][k]) / 20.0f;
            if (shift < 0) continue;
            EXPECT_GT(t[0][k], -shift / 3.0f - 0.05f) << shift << " " << k;
            EXPECT_LT(t[0][k], -0.05f) << shift << " " << k;
            EXPECT_LT(t[3][k], shift / 3.0f + 0.05f) << shift << " " << k;
            EXPECT_GT(t[3][k], 0.05f) << shift << " " << k;
            EXPECT_GT(t[1][k], 0.3f) << shift << " " << k;
            EXPECT_LE(t[1][k], shift) << shift << " " << k;
            EXPECT_LT(t[2][k], -0.3f) << shift << " " << k;
            EXPECT_GE(t[2][k], -shift) << shift << " " << k;
        }
        if (shift > 0.6f) {
            EXPECT_GT(along, 0.5f);
        }
        if (shift < 0) {
            EXPECT_GT(widest_across, 0.3f);
        }
    }
}

TEST(ClockAlignment, StraightGridGivesSmallOffsetsAndTheTableShape) {
    const Fixture f = Render(Straight(), 10);
    float local[4][kMaxModules];
    std::memset(local, 0, sizeof local);
    AlignClockModulesLocal(f.View(20), local);
    for (int u = 0; u < 4; ++u) {
        // Odd entries are the means of their even neighbours; the last one stays 0.
        for (int i = 1; i <= 7; i += 2) EXPECT_FLOAT_EQ(local[u][i], (local[u][i - 1] + local[u][i + 1]) / 2.0f);
        EXPECT_EQ(local[u][9], 0.0f);
        for (int i = 10; i < kMaxModules; ++i) EXPECT_EQ(local[u][i], 0.0f);
    }
    float shifted[4][kMaxModules];
    std::memset(shifted, 0, sizeof shifted);
    AlignClockModulesShifted(f.View(20), shifted);
    for (int u = 0; u < 4; ++u) {
        EXPECT_EQ(shifted[u][0], 0.0f);
        EXPECT_EQ(shifted[u][9], 0.0f);
        for (int i = 1; i <= 8; ++i) EXPECT_LT(std::fabs(shifted[u][i]), 0.3f) << u << " " << i;
    }
    // Too small a grid: nothing written.
    ClockGridView small = f.View(20);
    small.rows = 7;
    float untouched[4][kMaxModules];
    std::memset(untouched, 0, sizeof untouched);
    AlignClockModulesShifted(small, untouched);
    AlignClockModulesLocal(small, untouched);
    for (int u = 0; u < 4; ++u)
        for (int i = 0; i < kMaxModules; ++i) EXPECT_EQ(untouched[u][i], 0.0f);
}

// A map that sends every point to 0/0 (NaN) reads only pixels inside the image: the rows lie
// between pages without access, so a read past the image faults in any build. Every sample is
// the same pixel, so no displacement beats the zero one and every offset stays 0.
TEST(ClockAlignment, DegenerateMapStaysInsideTheImage) {
    Fixture f = Render(Straight(), 10);
    f.map = ProjectiveMap{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const bool guard_after : {true, false}) {
        const GuardedPlane guarded(f.img, guard_after);
        ASSERT_NE(guarded.view.base, nullptr);
        ClockGridView view = f.View(20);
        view.image = guarded.view.View();
        float t[4][kMaxModules];
        std::memset(t, 0, sizeof t);
        AlignClockModulesShifted(view, t);
        AlignClockModulesLocal(view, t);
        for (int u = 0; u < 4; ++u)
            for (int i = 0; i < kMaxModules; ++i) EXPECT_EQ(t[u][i], 0.0f) << guard_after << " " << u << " " << i;
    }
}

TEST(ClockAlignment, ShiftTestAndSmoothingRules) {
    struct Case {
        const char *name;
        int32_t a[11];
        bool flag;
    };
    const int32_t n = 8;  // samples per line: the walk stops at prev < 512 and a < 256
    const Case cases[] = {
        {"never close to ink", {900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900}, false},
        {"first shift alone never counts", {0, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900}, false},
        {"off at -16, on ink from -15", {900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"prev 100, a 10: flag clear", {900, 100, 10, 900, 900, 900, 900, 900, 900, 900, 900}, false},
        {"prev 60, a 10: flag set", {900, 60, 10, 900, 900, 900, 900, 900, 900, 900, 900}, true},
        {"the first stop decides", {900, 100, 10, 60, 10, 900, 900, 900, 900, 900, 900}, false},
    };
    for (const Case &c : cases) EXPECT_EQ(EvaluateShiftTest(c.a, n), c.flag) << c.name;
    EXPECT_FLOAT_EQ(MeanOfTwoLargest(0.2f, -0.4f, 0.1f), 0.15f);
    EXPECT_FLOAT_EQ(MeanOfTwoLargest(-0.4f, 0.1f, 0.2f), 0.15f);
    EXPECT_FLOAT_EQ(MeanOfTwoLargest(0.1f, 0.2f, -0.4f), 0.15f);
    // Local search scale with the zero displacement winning every time: 1, 1.8, 2.94
    // (1.8 x (1/3 + 1.3)), then shrinking by 0.8 once it is 2 or more; a non-zero winner shrinks it.
    const float grows[] = {1.8f, 2.94f, 2.352f, 1.8816f};
    float scale = 1.0f;
    for (int t = 0; t < 4; ++t) {
        scale = NextLocalSearchScale(scale, t, true);
        EXPECT_NEAR(scale, grows[t], 1e-5f) << t;
    }
    EXPECT_NEAR(NextLocalSearchScale(1.0f, 0, false), 0.8f, 1e-6f);
}

// ---- Edge-profile correction.

TEST(EdgeProfiles, StepSearchBarsAndSignRules) {
    struct Case {
        const char *name;
        int32_t weight;
        int32_t d[11];  // steps at offsets 1, -1, 2, -2, 3, -3, 4, -4, 5, -5 (index 1..10)
        int32_t offset, step;
    };
    const Case cases[] = {
        {"140 at offset 2 passes 132", 12, {0, 0, 0, 140, 0, 0, 0, 0, 0, 0, 0}, 2, 140},
        {"140 at offset 3 misses 144", 12, {0, 0, 0, 0, 0, 140, 0, 0, 0, 0, 0}, 0, 0},
        {"66 at offset 1 on a clock side", 6, {0, 66, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 66},
        {"70 at offset -3 misses 72", 6, {0, 0, 0, 0, 0, 0, -70, 0, 0, 0, 0}, 0, 0},
        {"equal magnitude later wins", 12, {0, 140, 0, 140, 0, 0, 0, 0, 0, 0, 0}, 2, 140},
        {"opposite sign on the same side rejected", 12, {0, 140, 0, -300, 0, 0, 0, 0, 0, 0, 0}, 1, 140},
        {"opposite sign across needs twice", 12, {0, 140, -270, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 140},
        {"opposite sign across at twice wins", 12, {0, 140, -280, 0, 0, 0, 0, 0, 0, 0, 0}, -1, -280},
    };
    for (const Case &c : cases) {
        int32_t step = -1;
        EXPECT_EQ(CornerStepSearch(c.d, c.weight, &step), c.offset) << c.name;
        EXPECT_EQ(step, c.step) << c.name;
    }
}

TEST(EdgeProfiles, TentAndMarginClamp) {
    PointF t[kMaxModules] = {};
    FillBowTent(PointF{2.0f, 0.0f}, 10, t);
    const float expect[10] = {0, 0.4f, 0.8f, 1.2f, 2, 2, 1.2f, 0.8f, 0.4f, 0};
    for (int k = 0; k < 10; ++k) {
        EXPECT_FLOAT_EQ(t[k].row, expect[k]) << k;
        EXPECT_EQ(t[k].col, 0.0f);
    }
    EXPECT_EQ(t[10].row, 0.0f);
    const PointF in = ClampPointToMargin(PointF{-3.0f, 500.0f}, 100, 200, 4);
    EXPECT_EQ(in.row, 4.0f);
    EXPECT_EQ(in.col, 195.0f);
    const PointF nan = ClampPointToMargin(PointF{NAN, NAN}, 100, 200, 4);
    EXPECT_EQ(nan.row, 4.0f);
    EXPECT_EQ(nan.col, 4.0f);
}

double Distance(PointF a, PixelPoint b) { return std::hypot(a.row - b.row, a.col - b.col); }

// Pushes one corner outward along the normal of side 0 by `push` modules and corrects.
PointF PushedCorner(const Fixture &f, int corner, double push, PointF bows[4][kMaxModules], PointF out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = f.outline[k];
    const int rows = f.img.symbol_rows;
    // Normal of side 0 (Q0 -> Q1), pointing outward (away from Q3).
    const float dr = (f.outline[1].row - f.outline[0].row) / rows, dc = (f.outline[1].col - f.outline[0].col) / rows;
    out[corner].row += static_cast<float>(push) * dc;
    out[corner].col -= static_cast<float>(push) * dr;
    const PointF pushed = out[corner];
    CorrectOutlineByEdgeProfiles(f.Edges(4), rows, f.img.symbol_cols, out, bows);
    return pushed;
}

TEST(EdgeProfiles, StageOneMovesAPushedCornerBackOntoTheEdge) {
    const double module = 8.0;
    const Fixture dark = Render(Straight(module));
    PointF bows[4][kMaxModules];
    PointF out[4];
    for (double push : {0.3, -0.3}) {
        PushedCorner(dark, 0, push, bows, out);
        EXPECT_LT(Distance(out[0], dark.img.corners[0]), module / 12.0) << "push " << push;
    }
    // Light ink: the quarter refinement puts the edge on the far side of the best offset, up to
    // about an eighth of a module off (kept as the decoder places it).
    RenderSpec light = Straight(module);
    light.invert = true;
    const Fixture inverted = Render(light);
    const PointF pushed = PushedCorner(inverted, 0, 0.3, bows, out);
    const double moved_from = Distance(pushed, inverted.img.corners[0]);
    const double after = Distance(out[0], inverted.img.corners[0]);
    EXPECT_LT(after, moved_from);
    EXPECT_LT(after, module / 6.0);
}

TEST(EdgeProfiles, NoEdgeLeavesEverythingAndAClampHoldsTheMargin) {
    // A blank image: no side shows an edge.
    TestPlane blank(200, 200, 200);
    PointF q[4] = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
    const PointF before[4] = {q[0], q[1], q[2], q[3]};
    PointF bows[4][kMaxModules];
    for (auto &side : bows)
        for (PointF &p : side) p = PointF{9, 9};
    CorrectOutlineByEdgeProfiles(EdgeProfileImage{PlaneView(blank), 4}, 10, 10, q, bows);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k].row, before[k].row);
        EXPECT_EQ(q[k].col, before[k].col);
    }
    for (auto &side : bows)
        for (PointF &p : side) {
            EXPECT_EQ(p.row, 0.0f);
            EXPECT_EQ(p.col, 0.0f);
        }
    // A symbol whose true corner sits 2 px from the border: the corrected corner stays m inside.
    RenderSpec spec = Straight(8.0);
    spec.quiet_zone = 0.25;
    const Fixture tight = Render(spec, 10);
    PointF out[4];
    for (int k = 0; k < 4; ++k) out[k] = tight.outline[k];
    out[0].col += 3.0f;  // side 0 pushed inward, so stage 1 moves Q0 back toward the border
    out[1].col += 3.0f;
    CorrectOutlineByEdgeProfiles(tight.Edges(4), 10, 10, out, bows);
    EXPECT_EQ(out[0].col, 4.0f);
}

TEST(EdgeProfiles, BowOfABentSideIsMeasuredAndSpreadAsATent) {
    const double module = 8.0;
    RenderSpec spec = Straight(module);
    spec.bow = 0.4;
    const Fixture f = Render(spec);
    PointF q[4] = {f.outline[0], f.outline[1], f.outline[2], f.outline[3]};
    PointF bows[4][kMaxModules];
    CorrectOutlineByEdgeProfiles(f.Edges(4), 24, 24, q, bows);
    // The clock column side is Q2 -> Q3 (side 2, n = rows): its middle bows outward (right in the
    // standard view, + columns) by about 0.4 module.
    const PointF mid = bows[2][12];
    EXPECT_NEAR(mid.col, 0.4 * module, 0.15 * module);
    EXPECT_NEAR(mid.row, 0.0, 0.1 * module);
    EXPECT_EQ(bows[2][0].col, 0.0f);
    EXPECT_EQ(bows[2][23].col, 0.0f);
    // The straight sides carry (almost) no bow.
    for (int u : {0, 1, 3}) EXPECT_LT(std::hypot(bows[u][12].row, bows[u][12].col), 0.1 * module) << u;
}

// The bow blend puts each side's bow onto the modules along that side: in a 10 x 10 symbol
// module (4, 0) moves by B0, (0, 4) by B1, (4, 9) by B2 and (9, 4) by B3; module (0, 0) does not
// move (every tent is 0 at its ends).
TEST(EdgeProfiles, BowBlendMovesTheModulesAlongEachSideByItsBow) {
    const PointF bow[4] = {{1.0f, 2.0f}, {3.0f, -1.0f}, {-2.0f, 4.0f}, {0.5f, -3.0f}};
    PointF tables[4][kMaxModules] = {};
    for (int u = 0; u < 4; ++u) FillBowTent(bow[u], 10, tables[u]);
    struct Case {
        int i, j;
        PointF moved;
    };
    const Case cases[] = {{4, 0, bow[0]}, {0, 4, bow[1]}, {4, 9, bow[2]}, {9, 4, bow[3]}, {0, 0, {0.0f, 0.0f}}};
    for (const Case &c : cases) {
        const ModuleBowBlend b = BowBlendAtModule(tables, c.i, c.j, 10, 10);
        EXPECT_FLOAT_EQ(b.a.row / 9.0f + b.b.row / 9.0f, c.moved.row) << c.i << "," << c.j;
        EXPECT_FLOAT_EQ(b.a.col / 9.0f + b.b.col / 9.0f, c.moved.col) << c.i << "," << c.j;
    }
}

// A short dark bar beside a side, one to two modules from a corner, is weighed by the profile's
// weights at thirds 3 to 5: the profile from Q3 weighs them 2, 3, 2 (a step of 7/17 of the
// contrast, above the clock sides' bar of 66), a profile from any other corner 1, 1, 1 (3/17,
// below it). Outline: Q0 (50, 50), Q1 (170, 50), Q2 (170, 170), Q3 (50, 170), 10 x 10 modules
// of 12 px; the bar's edge lies one pixel inside the side.
TEST(EdgeProfiles, ProfileFromTheClockCornerWeighsItsSecondModule) {
    struct Case {
        const char *name;
        int top, bottom, left, right;  // the bar, inclusive
        int moved;                     // corner that moves (-1: none)
        PointF to;
    };
    const Case cases[] = {
        {"side 3, first try at Q3", 51, 75, 149, 159, 3, {50.75f, 170.0f}},
        {"side 2, second try at Q3, beyond it", 29, 39, 145, 168, 3, {50.0f, 168.75f}},
        {"side 2, first try at Q2", 149, 159, 145, 168, -1, {0.0f, 0.0f}},
    };
    for (const Case &c : cases) {
        TestPlane plane(220, 220, 230);
        for (int r = c.top; r <= c.bottom; ++r)
            for (int col = c.left; col <= c.right; ++col) plane.at(col, r) = 20;
        const PointF before[4] = {{50, 50}, {170, 50}, {170, 170}, {50, 170}};
        PointF q[4] = {before[0], before[1], before[2], before[3]};
        PointF bows[4][kMaxModules];
        CorrectOutlineByEdgeProfiles(EdgeProfileImage{PlaneView(plane), 4}, 10, 10, q, bows);
        for (int k = 0; k < 4; ++k) {
            const PointF want = k == c.moved ? c.to : before[k];
            EXPECT_FLOAT_EQ(q[k].row, want.row) << c.name << " corner " << k;
            EXPECT_FLOAT_EQ(q[k].col, want.col) << c.name << " corner " << k;
        }
        for (int u = 0; u < 4; ++u) EXPECT_EQ(bows[u][5].row, 0.0f) << c.name;
    }
}

// The profiles reach five sixths of a module to either side of the outline: an outline a
// module and a quarter outside a rendered symbol finds no edge and changes nothing, while one
// half a module outside has each side's corner moved towards the symbol.
TEST(EdgeProfiles, OutlineBeyondTheProfilesReachStaysAsItIs) {
    RenderSpec spec = Straight(8.0);
    spec.quiet_zone = 6.0;
    const Fixture f = Render(spec);
    PointF centre{0.0f, 0.0f};
    for (const PointF &p : f.outline) centre = PointF{centre.row + p.row / 4.0f, centre.col + p.col / 4.0f};
    for (double out : {1.25, 0.5}) {
        const float grow = static_cast<float>(1.0 + 2.0 * out / 24.0);
        PointF q[4], before[4];
        for (int k = 0; k < 4; ++k) {
            q[k] = before[k] = PointF{centre.row + (f.outline[k].row - centre.row) * grow,
                                      centre.col + (f.outline[k].col - centre.col) * grow};
        }
        PointF bows[4][kMaxModules];
        CorrectOutlineByEdgeProfiles(f.Edges(4), 24, 24, q, bows);
        for (int k = 0; k < 4; ++k) {
            const double was = Distance(before[k], f.img.corners[k]);
            const double now = Distance(q[k], f.img.corners[k]);
            if (out > 1.0) {
                EXPECT_EQ(q[k].row, before[k].row) << k;
                EXPECT_EQ(q[k].col, before[k].col) << k;
            } else {
                EXPECT_LT(now, was - 1.0) << k;
            }
        }
        if (out > 1.0) {
            for (auto &side : bows)
                for (const PointF &p : side) {
                    EXPECT_EQ(p.row, 0.0f);
                    EXPECT_EQ(p.col, 0.0f);
                }
        }
    }
}

}  // namespace
}  // namespace varnix::test
