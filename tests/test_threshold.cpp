// Block thresholding, block contrast maps and box re-binarisation on synthetic images and
// hand-set block arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "locate/block_threshold.h"
#include "locate/contrast_maps.h"
#include "locate/grey_ramp.h"
#include "locate/image_prep.h"
#include "locate/kernels.h"
#include "support/locate_fixtures.h"
#include "support/simd_levels.h"

namespace varnix {
namespace {

// An image exactly its size (a read past it is a heap overflow) with the threshold records of
// the set-up's block grid, as the block thresholding and the contrast maps find them.
struct Fixture {
    test::OwnedImage image;
    test::ThresholdRecords records;
    ThresholdBlocks &b = *records.blocks;
    FloodLists &flood = *records.flood;

    Fixture(int32_t h, int32_t w, const test::GreyFunction &grey) : image(h, w, grey), records(h, w) {}
    uint8_t px(int32_t r, int32_t c) const { return image.At(r, c); }
    ThresholdInput Input() const { return ThresholdInput{image.View(), &test::WidestKernels(), ToleranceFraction(0)}; }
    void Estimate() { EstimateBlockThresholds(Input(), &b, &flood); }
    void CountTransitions() { CountBlockTransitions(image.View(), test::WidestKernels(), &b); }
    void Maps() { ApplyBlockContrastMaps(image.Plane(), b, test::WidestKernels()); }
    // The box (rows top..bottom, columns left..right) as the retry re-binarises it: 8 pixels
    // inside the image, with the block size of the set-up grid.
    RebinarizeBox Box(int32_t top, int32_t left, int32_t bottom, int32_t right) const {
        return RebinarizeBox{top, left, bottom, right, b.block_size, 8};
    }
    int32_t Index(int32_t r, int32_t c) const { return r * b.block_cols + c; }
    // Hand-set levels of one block.
    void SetBlock(int32_t r, int32_t c, int32_t bright, int32_t dark, int32_t threshold, bool accepted) {
        const int32_t i = Index(r, c);
        b.block_bright[i] = static_cast<int16_t>(bright);
        b.block_dark[i] = static_cast<int16_t>(dark);
        b.block_threshold[i] = static_cast<int16_t>(threshold);
        b.block_accepted[i] = accepted ? 1 : 0;
    }
};

// Checks the invariants that hold after every thresholding run.
void ExpectInvariants(const ThresholdBlocks &b) {
    for (int32_t i = 0; i < b.block_rows * b.block_cols; ++i) {
        if (b.block_accepted[i]) {
            EXPECT_GE(b.block_threshold[i], 0) << i;
            EXPECT_GE(b.block_bright[i], 0) << i;
            EXPECT_GE(b.block_dark[i], 0) << i;
        } else if (b.block_max_grey[i] < b.block_min_grey[i] + 12) {  // flat
            EXPECT_EQ(b.block_bright[i], -1) << i;
            EXPECT_EQ(b.block_dark[i], -1) << i;
            EXPECT_EQ(b.block_bright_raw[i], 0) << i;
            EXPECT_EQ(b.block_dark_raw[i], 255) << i;
        } else {
            EXPECT_EQ(b.block_bright[i], b.block_bright_raw[i]) << i;
            EXPECT_EQ(b.block_dark[i], b.block_dark_raw[i]) << i;
        }
    }
}

TEST(BlockThreshold, UniformImageIsFlatEverywhere) {
    Fixture f(100, 75, [](int32_t, int32_t) { return 100; });
    f.Estimate();
    ASSERT_EQ(f.b.block_rows * f.b.block_cols, 12);
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(f.b.block_min_grey[i], 100);
        EXPECT_EQ(f.b.block_max_grey[i], 100);
        EXPECT_EQ(f.b.block_threshold[i], -1);
        EXPECT_EQ(f.b.block_accepted[i], 0);
        EXPECT_EQ(f.b.block_bright_raw[i], 0);
        EXPECT_EQ(f.b.block_dark_raw[i], 255);
        EXPECT_EQ(f.b.block_score[i], -50);
    }
    ExpectInvariants(f.b);
}

TEST(BlockThreshold, HistogramLevels) {
    struct Case {
        const char *name;
        std::function<uint8_t(int32_t, int32_t)> grey;
        int32_t dark, bright, threshold;
    };
    const Case cases[] = {
        // Two levels in (nearly) equal shares: upper edge of bin 5, lower edge of bin 57.
        {"20 and 230", [](int32_t, int32_t c) { return c % 25 < 12 ? 20 : 230; }, 24, 228, 126},
        // Two equal adjacent highest bins at each end (5/6 and 56/57): the dark level is the
        // brighter of the pair, the bright level the darker.
        {"equal pairs",
         [](int32_t, int32_t c) { return c < 6 ? 20 : c < 13 ? 24 : c < 19 ? 224 : 228; }, 28, 224, 126},
        // One peak (grey 100, about three quarters of the samples) and an even smear of
        // small bins above it: both levels on the peak, no threshold.
        {"single peak", [](int32_t r, int32_t c) { return c < 20 ? 100 : 130 + 4 * r; }, 104, 104, -1},
    };
    for (const Case &c : cases) {
        Fixture f(26, 26, c.grey);
        ASSERT_EQ(f.b.block_rows, 1);
        ResetBlockArrays(&f.b);
        AnalyseBlockHistogram(f.Input(), 0, 0, &f.b);
        EXPECT_EQ(f.b.block_dark[0], c.dark) << c.name;
        EXPECT_EQ(f.b.block_bright[0], c.bright) << c.name;
        EXPECT_EQ(f.b.block_dark_raw[0], c.dark) << c.name;
        EXPECT_EQ(f.b.block_bright_raw[0], c.bright) << c.name;
        EXPECT_EQ(f.b.block_threshold[0], c.threshold) << c.name;
    }
}

TEST(BlockThreshold, RampsWalkToTheirEndsCleanly) {
    // Smooth ramps across the full grey range, at the normal and at a large block size.
    for (int32_t side : {26, 300}) {
        Fixture f(side, side, [side](int32_t r, int32_t c) { return static_cast<uint8_t>((r + c) * 255 / (2 * side - 2)); });
        f.b.block_size = side - 1;
        f.b.block_rows = f.b.block_cols = 1;
        ResetBlockArrays(&f.b);
        AnalyseBlockHistogram(f.Input(), 0, 0, &f.b);
        EXPECT_LE(f.b.block_min_grey[0], 4);
        EXPECT_GE(f.b.block_max_grey[0], 248);
        ExpectInvariants(f.b);
    }
}

TEST(BlockThreshold, TransitionsAlongBothDiagonals) {
    // Diagonal samples k = 0..24 (main) and 25..48 (anti-diagonal without its top-right
    // corner); pixel (12, 12) lies on both, at k = 12 and k = 36.
    struct Case {
        const char *name;
        uint8_t even, odd;
        int32_t expected;
    };
    const Case cases[] = {
        {"alternating beyond the swing", 100, 150, 47},  // first reversal only sets the direction
        {"alternating within the swing", 100, 120, 0},   // swing (200 - 40 + 5) / 8 = 20
    };
    for (const Case &c : cases) {
        Fixture f(26, 26, [](int32_t, int32_t) { return 128; });
        for (int32_t t = 0; t < 25; ++t) {
            f.image.Plane().At(t, t) = (t % 2 == 0) ? c.even : c.odd;
            if (t > 0) f.image.Plane().At(t, 24 - t) = ((24 + t) % 2 == 0) ? c.even : c.odd;
        }
        ResetBlockArrays(&f.b);
        f.SetBlock(0, 0, 200, 40, 120, false);
        f.CountTransitions();
        EXPECT_EQ(f.b.block_transitions[0], c.expected) << c.name;
        EXPECT_EQ(f.b.max_block_transitions, c.expected > 1 ? c.expected : 1) << c.name;
    }
    // A block without a threshold above 0 is not counted.
    Fixture f(26, 26, [](int32_t r, int32_t c) { return ((r + c) % 2) ? 0 : 255; });
    ResetBlockArrays(&f.b);
    f.SetBlock(0, 0, 200, 40, 0, false);
    f.CountTransitions();
    EXPECT_EQ(f.b.block_transitions[0], 0);
}

TEST(BlockThreshold, ScoresFromNeighbourAgreement) {
    Fixture f(75, 75, [](int32_t, int32_t) { return 0; });
    ASSERT_EQ(f.b.block_rows, 3);
    ResetBlockArrays(&f.b);
    for (int32_t i = 0; i < 9; ++i) {
        f.SetBlock(i / 3, i % 3, 200, 40, 120, false);
        f.b.block_transitions[i] = 4;
        f.b.block_min_grey[i] = 40;
        f.b.block_max_grey[i] = 200;  // o = (int)(0.18 x 160 + 25) = 53
    }
    f.b.max_block_transitions = 4;
    ScoreThresholdBlocks(&f.b);
    // Corner: 3 agree (t = 4, u = 20, a = 8); edge: 5 agree (t = 6); centre: 8 agree (t = 9).
    EXPECT_EQ(f.b.block_score[0], 128);
    EXPECT_EQ(f.b.block_score[1], 136);
    EXPECT_EQ(f.b.block_score[4], 148);
    // One neighbour far off: the centre has 7 agreeing and 1 disagreeing block; the
    // disagreeing transitions (4 > 2 x 1) cancel u.
    f.b.block_threshold[8] = 200;
    ScoreThresholdBlocks(&f.b);
    EXPECT_EQ(f.b.block_score[4], 60);
    // Blocks without a threshold or with fewer than 2 transitions cannot be seeds.
    f.b.block_threshold[0] = -1;
    f.b.block_transitions[2] = 1;
    ScoreThresholdBlocks(&f.b);
    EXPECT_EQ(f.b.block_score[0], -50);
    EXPECT_EQ(f.b.block_score[2], -50);
}

// Runs the seed selection over a grid of rows x cols with the given scores (row-major; the
// rest 0) and returns the seeds in order.
std::vector<int32_t> Seeds(int32_t grid_rows, int32_t grid_cols, const std::vector<int16_t> &scores) {
    Fixture f(26, 26, [](int32_t, int32_t) { return 0; });
    f.b.block_rows = grid_rows;
    f.b.block_cols = grid_cols;
    ResetBlockArrays(&f.b);
    for (int32_t i = 0; i < grid_rows * grid_cols; ++i) {
        f.b.block_score[i] = i < static_cast<int32_t>(scores.size()) ? scores[i] : 0;
    }
    const int32_t n = SelectThresholdSeeds(&f.b, &f.flood);
    std::vector<int32_t> out;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = f.flood.flood_rows[k] * grid_cols + f.flood.flood_cols[k];
        EXPECT_EQ(f.b.block_accepted[i], 1);
        EXPECT_EQ(f.b.block_score[i], -101);
        out.push_back(i);
    }
    return out;
}

TEST(BlockThreshold, SeedSelection) {
    // One positive block: the only seed.
    EXPECT_EQ(Seeds(4, 4, {0, 0, 0, 0, 0, 7}), (std::vector<int32_t>{5}));
    // Under 64 blocks: the nine best whatever their scores, best first, row-major on ties.
    std::vector<int16_t> low(49);
    for (int32_t i = 0; i < 49; ++i) low[i] = static_cast<int16_t>(1 + i % 10);
    EXPECT_EQ(Seeds(7, 7, low), (std::vector<int32_t>{9, 19, 29, 39, 8, 18, 28, 38, 48}));
    // Under 64 blocks, scores of 100 or more are all taken; the first lower one ends it.
    std::vector<int16_t> high(49, 50);
    for (int32_t i = 0; i < 12; ++i) high[i * 4] = 120;
    EXPECT_EQ(Seeds(7, 7, high).size(), 12u);
    // 64 blocks: n becomes 64 / 32 + 8 = 10 after the first nine seeds; the bar follows the
    // scores down by 10 and ends the selection below 60 or once S > n + 1.
    struct Chain {
        std::vector<int16_t> tail;
        size_t seeds;
    };
    const Chain chains[] = {
        {{90, 75, 62, 61}, 11},      // 75: bar 65; 62: S = 10 <= n; 61: bar 51 < 60, stop
        {{90, 90, 90, 75, 62}, 12},  // third 90: bar 80; 75: bar 65; 62: S = 12 > 11, stop
        {{90, 90, 90, 75, 70, 50}, 13},  // 70 >= bar 65 is taken whatever S
    };
    for (const Chain &c : chains) {
        std::vector<int16_t> scores(64, 0);
        for (int32_t i = 0; i < 8; ++i) scores[i] = 90;
        for (size_t k = 0; k < c.tail.size(); ++k) scores[20 + k] = c.tail[k];
        EXPECT_EQ(Seeds(8, 8, scores).size(), c.seeds);
    }
}

TEST(BlockThreshold, GrowthFromOneSeed) {
    Fixture f(75, 75, [](int32_t, int32_t) { return 0; });
    ResetBlockArrays(&f.b);
    for (int32_t i = 0; i < 9; ++i) f.SetBlock(i / 3, i % 3, 150, 50, 100, false);
    f.SetBlock(1, 1, 150, 50, 100, true);
    f.flood.flood_rows[0] = 1;
    f.flood.flood_cols[0] = 1;
    EXPECT_EQ(GrowThresholdRegion(&f.b, &f.flood, 1), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(f.b.block_accepted[i], 1) << i;
        if (i == 4) continue;  // the seed keeps its own levels
        EXPECT_EQ(f.b.block_bright[i], 150) << i;
        EXPECT_EQ(f.b.block_dark[i], 51) << i;  // mean dark + 1
        EXPECT_EQ(f.b.block_threshold[i], 100) << i;
    }
    // Visiting order: left, right, up, down, then the diagonals.
    EXPECT_EQ(f.flood.flood_cols[1], 0);
    EXPECT_EQ(f.flood.flood_cols[2], 2);
    EXPECT_EQ(f.flood.flood_rows[3], 0);
    EXPECT_EQ(f.flood.flood_rows[4], 2);
}

TEST(BlockThreshold, SinglePeakNeighboursOfALongList) {
    // 2 x 10 blocks; row 0 and blocks (1, 0..5) accepted at 200 / 40: 16 list entries. Block
    // (1, 6) has a single peak p; blocks (1, 7..9) are flat. It is first reached from (0, 5),
    // with w = 4, mB = 200, mD = 41.
    struct Case {
        int32_t peak;
        int32_t bright, dark;
    };
    const Case cases[] = {
        {190, 195, 41},  // 9p >= mD + 8 mB: B = (mB + p) / 2, D = mD
        {50, 200, 46},   // 9p <= mB + 8 mD: B = mB, D = (p + 1 + mD) / 2
        {120, 200, 41},  // in between: deferred, then the fallback (200 + 800) / 5, (40 + 160) / 5 + 1
    };
    for (const Case &c : cases) {
        Fixture f(50, 250, [](int32_t, int32_t) { return 0; });
        ASSERT_EQ(f.b.block_rows, 2);
        ASSERT_EQ(f.b.block_cols, 10);
        ResetBlockArrays(&f.b);
        int32_t n = 0;
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t r = i < 10 ? 0 : 1, col = i < 10 ? i : i - 10;
            f.SetBlock(r, col, 200, 40, 120, true);
            f.flood.flood_rows[n] = r;
            f.flood.flood_cols[n] = col;
            ++n;
        }
        f.SetBlock(1, 6, c.peak, c.peak, -1, false);
        GrowThresholdRegion(&f.b, &f.flood, n);
        const int32_t i = f.Index(1, 6);
        EXPECT_EQ(f.b.block_accepted[i], 1) << c.peak;
        EXPECT_EQ(f.b.block_bright[i], c.bright) << c.peak;
        EXPECT_EQ(f.b.block_dark[i], c.dark) << c.peak;
        EXPECT_EQ(f.b.block_threshold[i], (c.bright + c.dark) / 2) << c.peak;
    }
}

TEST(BlockThreshold, CheckerImageGrowsOverTheGridWithInvariants) {
    // Modules of 5 px in two tones under noise: every block has transitions and a threshold.
    std::mt19937 rng(3);
    std::vector<uint8_t> noise(200 * 180);
    for (auto &v : noise) v = static_cast<uint8_t>(rng() % 21);
    Fixture f(200, 180, [&](int32_t r, int32_t c) {
        const bool dark = ((r / 5) * 7 + (c / 5) * 3) % 5 < 2;
        return static_cast<uint8_t>((dark ? 30 : 200) + noise[static_cast<size_t>(r) * 180 + c]);
    });
    f.Estimate();
    int32_t accepted = 0;
    for (int32_t i = 0; i < f.b.block_rows * f.b.block_cols; ++i)
        accepted += f.b.block_accepted[i];
    EXPECT_EQ(accepted, f.b.block_rows * f.b.block_cols);
    ExpectInvariants(f.b);
    for (int32_t i = 0; i < f.b.block_rows * f.b.block_cols; ++i) {
        EXPECT_GT(f.b.block_threshold[i], 60);
        EXPECT_LT(f.b.block_threshold[i], 170);
    }
}

TEST(BlockThreshold, SmallImagesAndEmptyGridsLeaveTheArrays) {
    Fixture f(9, 9, [](int32_t r, int32_t c) { return (r + c) % 2 ? 0 : 255; });
    f.b.block_rows = f.b.block_cols = 1;
    f.b.block_score[0] = 77;
    f.Estimate();  // both sides below 10
    EXPECT_EQ(f.b.block_score[0], 77);
    Fixture g(24, 200, [](int32_t r, int32_t c) { return (r + c) % 2 ? 0 : 255; });
    g.b.block_score[0] = 77;
    EXPECT_EQ(g.b.block_rows, 0);
    g.Estimate();  // no block rows
    EXPECT_EQ(g.b.block_score[0], 77);
}

TEST(BlockThreshold, GridLargerThanTheImageReadsOnlyInsideIt) {
    // The dot-peen passes keep the set-up grid over a smaller image: 4 x 4 blocks of 25 px
    // over 60 x 60 pixels. Blocks past the edge are empty; the image's buffer is exactly its
    // size, so any read outside it is caught.
    Fixture f(60, 60, [](int32_t r, int32_t c) { return ((r / 4 + c / 4) % 2) ? 30 : 220; });
    f.b.block_size = 25;
    f.b.block_rows = f.b.block_cols = 4;
    f.Estimate();
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t i : {f.Index(r, 3), f.Index(3, r)}) {  // empty: lo 63, hi 0, no levels of its own
            EXPECT_EQ(f.b.block_min_grey[i], 252);
            EXPECT_EQ(f.b.block_max_grey[i], 0);
            EXPECT_EQ(f.b.block_dark_raw[i], 255);
            EXPECT_EQ(f.b.block_bright_raw[i], 0);
        }
    }
    EXPECT_GT(f.b.block_threshold[f.Index(0, 0)], 0);
    ExpectInvariants(f.b);
    f.Maps();
    for (int32_t r = 0; r < 60; ++r) {
        for (int32_t c = 0; c < 60; ++c) {
            const uint8_t v = f.px(r, c);
            ASSERT_TRUE(v == 0 || v == 255 || v == 127) << r << "," << c << ": " << int(v);
        }
    }
}

// ---- Contrast maps and re-binarisation.

TEST(ContrastMaps, RampValues) {
    struct Case {
        int32_t level, half_width;
        std::vector<std::pair<int32_t, int32_t>> values;
    };
    const Case cases[] = {
        // D 40, B 200: T 120, w 23, slope 5.
        {120, 23, {{97, 0}, {98, 18}, {120, 128}, {121, 133}, {142, 238}, {143, 255}, {0, 0}, {255, 255}}},
        // w 0: a plain threshold, T itself light.
        {103, 0, {{102, 0}, {103, 255}}},
        // Midpoint box, dark 50 bright 250: T 150, w 30, slope 4.
        {150, 30, {{120, 0}, {121, 12}, {170, 208}, {179, 244}, {180, 255}}},
        // Level box, level 100, dark 60 bright 100: w 4, slope 31.
        {100, 4, {{96, 0}, {97, 35}, {102, 190}, {103, 221}, {104, 255}}},
        // Near the top: T + w beyond 255 never wraps.
        {250, 20, {{255, 158}, {230, 0}, {231, 14}}},
    };
    for (const Case &c : cases) {
        for (const auto &[v, expected] : c.values) {
            EXPECT_EQ(RampValue(v, c.level, c.half_width), expected) << "T " << c.level << " w " << c.half_width << " v " << v;
        }
    }
}

// The rectangle mappings are written for vectors (clamped bounds, wrapping products); every
// grey must still get RampValue's result, for any level and half-width.
TEST(ContrastMaps, RampOfEveryLevelMatchesRampValue) {
    uint8_t greys[256];
    const MutableGreyView row{greys, 256, 1, 256};
    for (const SimdLevel simd : test::AvailableSimdLevels()) {
        const auto ramp = LocateKernelsAt(simd).ramp_segments;
        const std::string name = test::SimdLevelName(simd);
        for (int32_t level = -600; level <= 900; level += (level < -20 || level > 275) ? 37 : 1) {
            for (int32_t w = -3; w <= 300; w += w < 140 ? 1 : 23) {
                for (int32_t v = 0; v < 256; ++v) greys[v] = static_cast<uint8_t>(v);
                const RampSegment segment{0, 256, level, w, -1};
                ramp(GreyRect{row, 0, 1}, &segment, 1);
                for (int32_t v = 0; v < 256; ++v) {
                    ASSERT_EQ(greys[v], RampValue(v, level, w)) << name << " T " << level << " w " << w << " v " << v;
                }
            }
        }
    }
}

// Image with grey (r * 25 + c) % 256 inside each block, so that every grey occurs.
uint8_t BlockPattern(int32_t r, int32_t c) { return static_cast<uint8_t>(((r % 25) * 25 + c % 25) % 256); }

TEST(ContrastMaps, EdgeAndInteriorBlocksAndUnacceptedOnes) {
    Fixture f(100, 125, BlockPattern);  // 4 x 5 blocks
    const std::vector<uint8_t> before(f.image.Pixels());
    ResetBlockArrays(&f.b);
    // Box rows 0..2, columns 1..3; (1, 2) is the only interior block; (2, 3) unaccepted.
    for (int32_t r = 0; r <= 2; ++r) {
        for (int32_t c = 1; c <= 3; ++c) f.SetBlock(r, c, 200, 40, 120, true);
    }
    f.SetBlock(1, 2, 180, 60, 120, true);
    f.SetBlock(2, 3, -1, -1, -1, false);
    f.Maps();
    auto expect_block = [&](int32_t br, int32_t bc, int32_t level, int32_t w) {
        for (int32_t y = br * 25; y < br * 25 + 25; ++y) {
            for (int32_t x = bc * 25; x < bc * 25 + 25; ++x) {
                ASSERT_EQ(f.px(y, x), RampValue(before[static_cast<size_t>(y) * 125 + x], level, w))
                    << "block " << br << "," << bc;
            }
        }
    };
    expect_block(0, 1, 120, 23);
    expect_block(2, 2, 120, 23);
    // Interior: B = (20 x 180 + 12 x 200) / 32 = 187, D = (20 x 60 + 12 x 40) / 32 + 1 = 53 (the
    // unaccepted corner neighbour (2, 3) counts with its -1 levels: B 6000 - 201 -> 181,
    // D 1680 - 41 -> 52), T = (52 + 1 + 181) / 2 = 117, w = (int)(63 x 0.3) = 18.
    expect_block(1, 2, 117, 18);
    for (int32_t y = 50; y < 75; ++y) {
        for (int32_t x = 75; x < 100; ++x) ASSERT_EQ(f.px(y, x), 127);
    }
    // Outside the box: unchanged.
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 125; ++x) {
            if (y < 75 && x >= 25 && x < 100) continue;
            ASSERT_EQ(f.px(y, x), before[static_cast<size_t>(y) * 125 + x]) << y << "," << x;
        }
    }
}

TEST(ContrastMaps, LastBlockRowTakesTheRemainder) {
    for (int32_t height : {50, 60}) {
        Fixture f(height, 60, [](int32_t, int32_t) { return 200; });
        ASSERT_EQ(f.b.block_rows, 2);
        ResetBlockArrays(&f.b);
        for (int32_t i = 0; i < 4; ++i) f.SetBlock(i / 2, i % 2, 210, 30, 120, true);
        f.Maps();
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(f.px(y, x), 255) << height << ": " << y << "," << x;
        }
    }
    // Nothing accepted: nothing changes.
    Fixture f(60, 60, BlockPattern);
    ResetBlockArrays(&f.b);
    f.Maps();
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(f.px(y, x), f.image.Pixels()[static_cast<size_t>(y) * 60 + x]);
    }
}

TEST(ContrastMaps, BoxRebinarisation) {
    auto grey = [](int32_t r, int32_t c) { return static_cast<uint8_t>((r * 100 + c) % 256); };
    {
        // Box rows/columns 40..60 grow by 9 x 25 / 8 = 28: rows and columns 12..87.
        Fixture f(100, 100, grey);
        RebinarizeBoxMidpoint(f.image.Plane(), test::WidestKernels(), f.Box(40, 40, 60, 60), 50, 250);
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                const bool inside = y >= 12 && y < 88 && x >= 12 && x < 88;
                const uint8_t v = grey(y, x);
                ASSERT_EQ(f.px(y, x), inside ? RampValue(v, 150, 30) : v) << y << "," << x;
            }
        }
    }
    {
        // Near the border the 8-pixel frame stays.
        Fixture f(100, 100, grey);
        RebinarizeBoxThreshold(f.image.Plane(), test::WidestKernels(), f.Box(0, 0, 99, 99), 100, 60, 100);
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                const bool inside = y >= 8 && y < 92 && x >= 8 && x < 92;
                const uint8_t v = grey(y, x);
                ASSERT_EQ(f.px(y, x), inside ? RampValue(v, 100, 4) : v) << y << "," << x;
            }
        }
        // Without a level: the midpoint 80 with w = 40 / 8 = 5.
        Fixture g(100, 100, grey);
        RebinarizeBoxThreshold(g.image.Plane(), test::WidestKernels(), g.Box(50, 50, 50, 50), -1, 60, 100);
        EXPECT_EQ(g.px(50, 50), RampValue(grey(50, 50), 80, 5));
    }
    {
        // A rectangle inside the frame is empty: nothing changes.
        Fixture f(16, 16, grey);
        RebinarizeBoxMidpoint(f.image.Plane(), test::WidestKernels(), f.Box(2, 2, 13, 13), 10, 200);
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(f.px(y, x), grey(y, x));
        }
    }
}

}  // namespace
}  // namespace varnix
