// Cell map classification and the line run statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "locate/cell_map.h"
#include "locate/edge_probes.h"
#include "locate/kernels.h"
#include "support/guarded_rows.h"
#include "support/locate_fixtures.h"
#include "support/simd_levels.h"
#include "support/strided_image.h"

namespace varnix {
namespace {

// An image of h x w pixels filled with `fill`, exactly that size (a read outside it is caught),
// and its cell map as the search pass sets it up before it classifies.
struct Fixture {
    test::OwnedImage image;
    test::OwnedCellMap map;
    bool small_module;
    Fixture(int32_t h, int32_t w, uint8_t fill, int32_t small = 0)
        : image(h, w, fill), map(h, w), small_module(small == 1) {}
    void Set(int32_t r, int32_t c, uint8_t v) { image.At(r, c) = v; }
    CellMapStore &Cells() { return map.Store(); }
    uint8_t Cell(int32_t j, int32_t k) { return Cells().cell_map_rows[j][k]; }
    // The classification of the image as the search pass runs it, first or second pass, with
    // the widest kernels.
    void Classify() { ClassifyCells(image.View(), test::WidestKernels(), small_module, &Cells()); }
    void ClassifySecondPass() { ClassifyCellsSecondPass(image.View(), test::WidestKernels(), small_module, &Cells()); }
    // The image as the probes read it.
    ProbeImage Probe() const { return ProbeImage{image.View(), &test::WidestKernels().probe_lines}; }
};

TEST(CellMap, ClassBytes) {
    struct Case {
        int32_t light, dark;
        uint8_t normal, small;  // first pass
        uint8_t normal2, small2;  // second pass
    };
    const Case cases[] = {
        {0, 0, 0x08, 0x88, 0x08, 0x88},    // neither colour: mixed with the small-module rules
        {0, 4, 0x28, 0xA8, 0x08, 0xA8},    // first pass dark at 4, second pass at 5 (small: 2)
        {1, 4, 0xA8, 0xA8, 0x88, 0xA8},    // both colours, L + D >= 4
        {1, 2, 0x08, 0x88, 0x08, 0xA8},    // both colours but L + D < 4 (normal ring)
        {6, 5, 0xE8, 0xE8, 0xE8, 0xE8},    // light, dark and mixed
        {9, 0, 0x48, 0xC8, 0x48, 0x48},    // small ring: L <= 9, no dark sample: mixed
        {10, 0, 0x48, 0x48, 0x48, 0x48},   // centre and six ring samples agree: not mixed
        {5, 0, 0x48, 0xC8, 0x48, 0xC8},    // second pass normal: light at 5; small: mixed up to 6
        {7, 0, 0x48, 0xC8, 0x48, 0x48},
        {0, 2, 0x08, 0x88, 0x08, 0xA8},    // small second-pass ring: dark at 2
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CellClassFirstPass(c.light, c.dark, false), c.normal) << c.light << "/" << c.dark;
        EXPECT_EQ(CellClassFirstPass(c.light, c.dark, true), c.small) << c.light << "/" << c.dark;
        EXPECT_EQ(CellClassSecondPass(c.light, c.dark, false), c.normal2) << c.light << "/" << c.dark;
        EXPECT_EQ(CellClassSecondPass(c.light, c.dark, true), c.small2) << c.light << "/" << c.dark;
    }
}

TEST(CellMap, RingsOnCraftedCells) {
    // Cell (3, 3) is pixel (9, 9).
    {
        Fixture f(30, 30, 127);  // a 127-filled block: neither colour
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0x08);
        f.Set(9, 9, 0);
        f.Set(11, 7, 0);  // ring sample (+2, -2)
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0x28);
        f.Set(6, 9, 255);  // ring sample (-3, 0)
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0xA8);
        f.Set(8, 9, 0);  // not a sample of the normal ring
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0xA8);
    }
    {
        // Centre 255, three ring samples 255 and five 0: light, dark and mixed.
        Fixture f(30, 30, 127);
        f.Set(9, 9, 255);
        const int32_t ring[8][2] = {{2, -2}, {2, 2}, {-2, -2}, {-2, 2}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}};
        for (int32_t i = 0; i < 8; ++i) f.Set(9 + ring[i][0], 9 + ring[i][1], i < 3 ? 255 : 0);
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0xE8);
    }
    {
        // Small-module rings: 127 is mixed; centre and seven of the first-pass ring 255: light.
        Fixture f(30, 30, 127, 1);
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0x88);
        f.Set(9, 9, 255);
        const int32_t ring[8][2] = {{2, 1}, {2, -1}, {1, 2}, {-1, 2}, {-2, 1}, {-2, -1}, {1, -2}, {-1, -2}};
        for (int32_t i = 0; i < 7; ++i) f.Set(9 + ring[i][0], 9 + ring[i][1], 255);
        f.Classify();
        EXPECT_EQ(f.Cell(3, 3), 0x48);
        // Second pass, small: centre (4) and the four-neighbour ring; grey 220 is light there.
        Fixture g(30, 30, 127, 1);
        g.Set(9, 9, 220);
        g.Set(10, 9, 220);
        g.Set(8, 9, 220);
        g.Set(9, 10, 220);
        g.ClassifySecondPass();
        EXPECT_EQ(g.Cell(3, 3), 0x48);  // L = 7
        g.Set(9, 10, 127);
        g.ClassifySecondPass();
        EXPECT_EQ(g.Cell(3, 3), 0xC8);  // L = 6: mixed
        g.Set(9, 8, 20);
        g.ClassifySecondPass();
        EXPECT_EQ(g.Cell(3, 3), 0xC8);  // D = 1 only
    }
    {
        // Second pass, normal ring: light above 207, dark below 48, at 5 each.
        Fixture f(30, 30, 128);
        f.Set(9, 9, 47);
        f.Set(12, 9, 47);
        f.ClassifySecondPass();
        EXPECT_EQ(f.Cell(3, 3), 0x08);  // D = 4
        f.Set(9, 12, 10);
        f.ClassifySecondPass();
        EXPECT_EQ(f.Cell(3, 3), 0x28);  // D = 5
        f.Set(6, 9, 208);
        f.ClassifySecondPass();
        EXPECT_EQ(f.Cell(3, 3), 0xA8);
        f.Set(6, 9, 207);
        f.ClassifySecondPass();
        EXPECT_EQ(f.Cell(3, 3), 0x28);
    }
}

TEST(CellMap, WindowOnlyAndInsideTheImage) {
    // The decoder's buffers are exactly the image: any read outside it is caught.
    for (int32_t h : {1, 2, 3, 6, 7, 8, 9, 10, 31}) {
        for (int32_t w : {1, 6, 9, 10, 32}) {
            Fixture f(h, w, 0);
            f.Cells().map_window[0] = 0;  // a window past the ring of the map
            f.Cells().map_window[1] = 0;
            f.Cells().map_window[2] = h / 3 + 5;
            f.Cells().map_window[3] = w / 3 + 5;
            f.Classify();
            f.ClassifySecondPass();
        }
    }
    Fixture f(30, 30, 0);
    f.Cells().map_window[0] = 2;
    f.Cells().map_window[2] = 5;
    f.Classify();
    for (int32_t j = 0; j < 10; ++j) {
        for (int32_t k = 0; k < 10; ++k) {
            const bool inside = j >= 2 && j <= 5 && k >= 1 && k <= 8;
            EXPECT_EQ(f.Cell(j, k), inside ? 0x28 : 0x08) << j << "," << k;
        }
    }
}

TEST(CellMap, VectorFormsEqualTheScalarForm) {
    // Random images of widths and heights 1..70 (and a few wider ones, where whole vector
    // chunks fit), random windows, greys crowded at the class limits (0, 47, 48, 207, 208,
    // 255) or spread, both passes and both ring sets: the kernels of every level this build and
    // CPU offer give the scalar kernels' map.
    std::mt19937 rng(7);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const uint8_t limits[] = {0, 1, 46, 47, 48, 49, 127, 206, 207, 208, 209, 254, 255};
    const std::vector<SimdLevel> levels = test::AvailableSimdLevels();
    if (levels.size() < 2) GTEST_SKIP() << "no vector kernels in this build or on this CPU";
    for (int32_t trial = 0; trial < 240; ++trial) {
        const int32_t h = trial < 70 ? trial + 1 : pick(1, 140);
        const int32_t w = trial < 70 ? pick(1, 70) : pick(60, 300);
        Fixture f(h, w, 0, trial % 2);
        // Every row against a page without access, so that a read past a row's end is caught.
        test::GuardedPlane image(h, w, true);
        const int32_t style = trial % 3;
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t c = 0; c < w; ++c) {
                image.view.At(r, c) = style == 0   ? limits[pick(0, 12)]
                                      : style == 1 ? ((rng() & 1) ? 0 : 255)
                                                   : static_cast<uint8_t>(rng());
            }
        }
        const auto classify = [&](SimdLevel level, bool second_pass) {
            if (second_pass) {
                ClassifyCellsSecondPass(image.view.View(), LocateKernelsAt(level), f.small_module, &f.Cells());
            } else {
                ClassifyCells(image.view.View(), LocateKernelsAt(level), f.small_module, &f.Cells());
            }
        };
        int32_t window[4] = {1, 1, h / 3 - 2, w / 3 - 2};
        if (trial % 4 == 3) {
            window[0] = pick(0, h / 3 + 2);
            window[1] = pick(0, w / 3 + 2);
            window[2] = pick(-1, h / 3 + 2);
            window[3] = pick(-1, w / 3 + 2);
        }
        const auto reset = [&] {
            f.map.Reset();
            std::copy(window, window + 4, f.Cells().map_window);
        };
        for (const bool second_pass : {false, true}) {
            reset();
            classify(SimdLevel::kScalar, second_pass);
            const int32_t map_rows = h / 3, map_cols = w / 3;
            std::vector<uint8_t> expected;
            for (int32_t j = 0; j < map_rows; ++j) {
                for (int32_t k = 0; k < map_cols; ++k) expected.push_back(f.Cell(j, k));
            }
            for (const SimdLevel level : levels) {
                reset();
                classify(level, second_pass);
                for (int32_t j = 0; j < map_rows; ++j) {
                    for (int32_t k = 0; k < map_cols; ++k) {
                        ASSERT_EQ(f.Cell(j, k), expected[static_cast<size_t>(j) * map_cols + k])
                            << h << "x" << w << " cell " << j << "," << k << " " << test::SimdLevelName(level)
                            << (second_pass ? " second pass" : "") << " small " << trial % 2;
                    }
                }
            }
        }
    }
}

// ---- Run statistics.

// Variance of the change positions in percent of n squared, in 64-bit.
int32_t SpreadReference(const std::vector<int64_t> &changes, int64_t n) {
    if (changes.empty()) return 0;
    int64_t t = static_cast<int64_t>(changes.size()), s = 0, s2 = 0;
    for (int64_t j : changes) {
        s += j;
        s2 += j * j;
    }
    return static_cast<int32_t>(((s2 - s * s / t) * 100) / (t * n * n));
}

// The run statistics of a probe into out (count, spread), as the tests below read them; returns
// the count.
int32_t RunStats(const ProbeImage &probe, const ProbeSegment &seg, int32_t low, int32_t high, int32_t n,
                 int32_t out[2]) {
    const RunStatistics run = ScanLineRunStatistics(probe, seg, GreyRange{low, high}, n);
    out[0] = run.count;
    out[1] = run.spread;
    return run.count;
}

TEST(RunStatistics, ShortProbeAndUniformLine) {
    Fixture f(50, 50, 0);
    int32_t out[2] = {7, 7};
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{10, 10, 0, 20}, 0, 0, 4, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{10, 10, 15, 20}, 0, 0, 25, out), 26);
    EXPECT_EQ(out[0], 26);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{10, 10, 15, 20}, 1, 255, 25, out), 0);
}

TEST(RunStatistics, SpreadAgainstA64BitReference) {
    // A horizontal line of n pixels with n steps samples pixel (row, c0 + j) at step j, in
    // either direction. Busy lines of 1000 samples overflow 32-bit sums.
    const int32_t n = 1000;
    Fixture f(20, n + 10, 255);
    struct Case {
        int32_t period;  // run length of alternating runs; 0: a single run of ink in the middle
        bool backward;
    };
    for (const Case c : {Case{11, false}, Case{11, true}, Case{3, false}, Case{0, false}, Case{0, true}}) {
        std::vector<uint8_t> line(n + 1);
        for (int32_t j = 0; j <= n; ++j) {
            line[j] = c.period ? ((j / c.period) % 2 ? 0 : 255) : (j >= 400 && j < 700 ? 0 : 255);
        }
        for (int32_t j = 0; j <= n; ++j) f.Set(5, c.backward ? 5 + n - j : 5 + j, line[j]);
        std::vector<int64_t> changes;
        int32_t in_range = 0;
        for (int32_t j = 0; j <= n; ++j) {
            in_range += line[j] == 0;
            if (j > 0 && (line[j] == 0) != (line[j - 1] == 0)) changes.push_back(j);
        }
        const ProbeSegment seg = c.backward ? ProbeSegment{5, 5.0f + n, 0, -static_cast<float>(n)}
                                            : ProbeSegment{5, 5, 0, static_cast<float>(n)};
        int32_t out[2];
        EXPECT_EQ(RunStats(f.Probe(), seg, 0, 0, n, out), in_range) << c.period;
        EXPECT_EQ(out[0], in_range);
        EXPECT_EQ(out[1], SpreadReference(changes, n)) << c.period << (c.backward ? " backward" : "");
        EXPECT_GT(out[1], 0);
    }
}

TEST(RunStatistics, LongLinesReachTheirEnd) {
    // 40 pixels in 10 steps: each step moves 4 pixels, so the last sample is the end point.
    Fixture f(60, 60, 255);
    f.Set(20, 45, 0);
    int32_t out[2];
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{20, 5, 0, 40}, 0, 0, 10, out), 1);
    EXPECT_EQ(out[1], 0);  // one change, at the last sample: no spread
    // The same along a diagonal and backwards.
    f.Set(45, 45, 0);
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{5, 5, 40, 40}, 0, 0, 10, out), 1);
    f.Set(5, 5, 0);
    EXPECT_EQ(RunStats(f.Probe(), ProbeSegment{45, 45, -40, -40}, 0, 0, 10, out), 2);
}

TEST(RunStatistics, WalkSamplesThePixelsOnTheLine) {
    // With end points on the 1/64 grid the fixed-point walk is exact: sample j lies in the pixel
    // that holds start + j / n of the way to the end, floor((64 n start + j 64 delta) / (64 n)),
    // whatever the direction, slope, fractional start or number of pixels per step. Random
    // two-level images turn a misplaced sample into a different count or spread.
    const int32_t side = 90;
    Fixture f(side, side, 255);
    std::mt19937 rng(1234);
    auto floor_div = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); };
    auto grid_point = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo * 64, hi * 64)(rng); };
    for (int32_t trial = 0; trial < 400; ++trial) {
        for (int32_t r = 0; r < side; ++r) {
            for (int32_t c = 0; c < side; ++c) f.Set(r, c, (rng() & 1) ? 0 : 255);
        }
        // Start and end in 1/64 pixel, inside rows and columns 1 .. side - 2; from a few samples
        // per pixel to several pixels per sample.
        int64_t r0 = grid_point(1, side - 2), c0 = grid_point(1, side - 2);
        int64_t r1 = grid_point(1, side - 2), c1 = grid_point(1, side - 2);
        int32_t n = std::uniform_int_distribution<int32_t>(5, 200)(rng);
        if (trial % 2 == 1) {
            // Quarter-pixel starts and whole-pixel lengths: samples land exactly on pixel
            // borders, where a walk toward smaller coordinates must not move early.
            r0 = r0 / 16 * 16;
            c0 = c0 / 16 * 16;
            r1 = r0 + (r1 - r0) / 64 * 64;
            c1 = c0 + (c1 - c0) / 64 * 64;
            const int64_t span = std::max<int64_t>({std::llabs(r1 - r0) / 64, std::llabs(c1 - c0) / 64, 5});
            n = static_cast<int32_t>(span << (trial % 3));
        }
        const ProbeSegment seg{static_cast<float>(r0) / 64.0f, static_cast<float>(c0) / 64.0f,
                               static_cast<float>(r1 - r0) / 64.0f, static_cast<float>(c1 - c0) / 64.0f};
        int32_t in_range = 0;
        std::vector<int64_t> changes;
        bool previous = false;
        for (int32_t j = 0; j <= n; ++j) {
            const int64_t row = floor_div(n * r0 + j * (r1 - r0), 64 * static_cast<int64_t>(n));
            const int64_t col = floor_div(n * c0 + j * (c1 - c0), 64 * static_cast<int64_t>(n));
            const bool in = f.image.At(static_cast<int32_t>(row), static_cast<int32_t>(col)) == 0;
            in_range += in;
            if (j > 0 && in != previous) changes.push_back(j);
            previous = in;
        }
        int32_t out[2];
        ASSERT_EQ(RunStats(f.Probe(), seg, 0, 0, n, out), in_range)
            << "trial " << trial << " n " << n << " from " << r0 << "," << c0 << " to " << r1 << "," << c1;
        ASSERT_EQ(out[1], SpreadReference(changes, n)) << "trial " << trial;
    }
}

TEST(RunStatistics, EndPointsAreClampedInsideTheImage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t side : {1, 2, 3, 4, 40}) {
        Fixture f(side, side, 0);
        int32_t out[2];
        const ProbeSegment segs[] = {{-50, -50, 500, 500}, {nan, 3, nan, 4}, {inf, -inf, -inf, inf},
                                     {1e30f, 1e30f, -1e30f, 0}, {2.5f, 2.5f, 0, 0}};
        for (const ProbeSegment &s : segs) {
            const int32_t count = RunStats(f.Probe(), s, 0, 0, 64, out);
            EXPECT_EQ(count, side >= 3 ? 65 : 0);
            EXPECT_EQ(out[0], count);
        }
    }
}

TEST(RunStatistics, WordWalkEqualsThePerSampleWalk) {
    // Random images, probes (fractional, partly or wholly outside the image, several pixels per
    // step or many steps per pixel) and grey ranges (empty, outside 0..255, one level, wide):
    // the word-at-a-time walk gives what the per-sample reference gives, with the kernels of
    // every level this build and CPU offer.
    std::mt19937 rng(99);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t ranges[][2] = {{0, 0}, {255, 255}, {0, 14}, {241, 255}, {128, 255}, {-5, 300}, {90, 80},
                                 {256, 400}, {-9, -1}, {100, 100}};
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t h = trial < 70 ? trial + 1 : pick(1, 120);
        const int32_t w = trial < 70 ? pick(1, 70) : pick(1, 120);
        const bool two_level = trial % 3 != 0;
        // Rows one buffer apart, in reverse order, or with room between them.
        const test::StrideLayout layout = trial % 4 == 1   ? test::StrideLayout::kReversed
                                          : trial % 4 == 2 ? test::StrideLayout::kPadded
                                                           : test::StrideLayout::kPacked;
        test::StridedImage image(h, w, layout);
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t c = 0; c < w; ++c) image.At(r, c) = two_level ? ((rng() & 1) ? 0 : 255) : static_cast<uint8_t>(rng());
        }
        for (int32_t probe = 0; probe < 40; ++probe) {
            const ProbeSegment seg{uni(-4.0f, h + 4.0f), uni(-4.0f, w + 4.0f), uni(-1.5f * h, 1.5f * h),
                                   uni(-1.5f * w, 1.5f * w)};
            const int32_t n = probe % 8 == 0 ? pick(3, 6) : probe % 8 == 1 ? pick(100, 700) : pick(5, 90);
            const auto &range = ranges[pick(0, 9)];
            int32_t reference[2] = {-1, -1};
            const int32_t b = RunStats(ProbeImage{image.View(), nullptr}, seg, range[0], range[1], n, reference);
            for (const SimdLevel level : test::AvailableSimdLevels()) {
                const ProbeImage probe_image{image.View(), &LocateKernelsAt(level).probe_lines};
                int32_t fast[2] = {-1, -1};
                const int32_t a = RunStats(probe_image, seg, range[0], range[1], n, fast);
                ASSERT_EQ(a, b) << h << "x" << w << " probe " << probe << " n " << n << " " << test::SimdLevelName(level);
                ASSERT_EQ(fast[0], reference[0]);
                ASSERT_EQ(fast[1], reference[1]) << h << "x" << w << " probe " << probe << " n " << n;
            }
        }
    }
}

}  // namespace
}  // namespace varnix
