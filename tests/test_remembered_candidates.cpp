// The remembered-candidate list and the local thresholds of its retry: insertion by area, the
// cut after the first pass, the tile grid, the block, tile and histogram thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "locate/remembered_candidates.h"
#include "locate/retry_thresholds.h"

namespace varnix {
namespace {

// A cell map of free cells (rows x cols cells).
struct FreeMap {
    std::vector<uint8_t> cells;
    std::vector<uint8_t *> rows;
    int32_t n_rows, n_cols;
    FreeMap(int32_t r, int32_t c) : cells(static_cast<size_t>(r) * c, 8), n_rows(r), n_cols(c) {
        for (int32_t i = 0; i < r; ++i) rows.push_back(cells.data() + static_cast<size_t>(i) * c);
    }
};

// An upright h x w candidate with its L corner P1 at (row, col): P0 above it, P2 to its right.
struct Quad {
    PointF p[4];
};
Quad Rect(float row, float col, float h, float w) {
    return Quad{{{row - h, col}, {row, col}, {row, col + w}, {row - h, col + w}}};
}

bool Remember(RememberedList *list, const Quad &q, FreeMap &map) {
    return RememberCandidate(list, q.p, 0, map.rows.data(), map.n_rows, map.n_cols);
}

TEST(RememberedList, AreaBelow120IsNotRemembered) {
    FreeMap map(100, 100);
    struct Case {
        float h, w;
        bool kept;
    };
    for (Case tc : {Case{7, 17, false}, Case{8, 15, true}, Case{-20, 20, false}}) {
        RememberedList list{};
        EXPECT_EQ(Remember(&list, Rect(100, 100, tc.h, tc.w), map), tc.kept) << tc.h << " x " << tc.w;
        EXPECT_EQ(list.count, tc.kept ? 1 : 0);
        if (tc.kept) {
            EXPECT_EQ(list.areas[0], 120);
        }
    }
}

TEST(RememberedList, KeepsTheTwelveLargestInDescendingOrder) {
    FreeMap map(200, 200);
    RememberedList list{};
    // Twelve candidates of areas 400..1500 in a scattered order, each at its own place.
    const int sides[12] = {25, 20, 38, 30, 22, 35, 28, 33, 24, 36, 27, 32};
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(Remember(&list, Rect(60 + 40 * (i / 4), 40 + 45 * (i % 4), sides[i], sides[i]), map));
    EXPECT_EQ(list.count, 12);
    for (int i = 1; i < 12; ++i) EXPECT_GT(list.areas[i - 1], list.areas[i]);
    EXPECT_EQ(list.areas[11], 400);

    // A thirteenth, smaller than all: dropped. One larger than the smallest: the smallest falls off.
    EXPECT_FALSE(Remember(&list, Rect(500, 500, 19, 19), map));
    EXPECT_TRUE(Remember(&list, Rect(500, 500, 21, 21), map));
    EXPECT_EQ(list.count, 12);
    EXPECT_EQ(list.areas[11], 441);
    EXPECT_EQ(list.areas[0], 38 * 38);
    EXPECT_EQ(list.quads[11][1].row, 500.0f);
}

TEST(RememberedList, NearDuplicatesAreRefused) {
    FreeMap map(100, 100);
    struct Case {
        float shift;  // of the second candidate, pixels
        bool kept;
    };
    for (Case tc : {Case{0.0f, false}, Case{0.05f, false}, Case{1.0f, true}}) {
        RememberedList list{};
        ASSERT_TRUE(Remember(&list, Rect(80, 40, 30, 30), map));
        EXPECT_EQ(Remember(&list, Rect(80 + tc.shift, 40 + tc.shift, 30, 30), map), tc.kept) << tc.shift;
        EXPECT_EQ(list.count, tc.kept ? 2 : 1);
    }
}

TEST(RememberedList, TakenOrOffMapCentresAreNotRemembered) {
    FreeMap map(40, 40);
    RememberedList list{};
    map.rows[21][21] = 0;  // centre of the candidate below: (65, 65) -> cell (21, 21)
    EXPECT_FALSE(Remember(&list, Rect(80, 50, 30, 30), map));
    EXPECT_FALSE(Remember(&list, Rect(400, 50, 30, 30), map));   // below the map
    EXPECT_FALSE(Remember(&list, Rect(10, -80, 30, 30), map));   // left of it
    const float nan = std::nanf("");
    EXPECT_FALSE(Remember(&list, Quad{{{nan, 0}, {nan, 0}, {nan, 0}, {nan, 0}}}, map));
    EXPECT_EQ(list.count, 0);
}

TEST(RememberedList, CutAfterFirstPass) {
    struct Case {
        std::vector<int32_t> areas;
        int32_t kept;
    };
    const Case cases[] = {
        {{5000, 4000, 700, 600}, 2},          // 700 is below 900
        {{8000, 950, 920}, 1},                // 950 x 8 is below 8000
        {{5000, 4000, 3000, 2000, 1000}, 4},  // at most four stay
        {{3000}, 1},
        {{}, 0},
    };
    for (const Case &tc : cases) {
        RememberedList list{};
        list.count = static_cast<int32_t>(tc.areas.size());
        for (size_t i = 0; i < tc.areas.size(); ++i) {
            list.areas[i] = tc.areas[i];
            list.quads[i][0] = PointF{1.0f, 1.0f};
        }
        CutRememberedListAfterPass1(&list);
        EXPECT_EQ(list.count, tc.kept);
        for (int i = tc.kept; i < kRememberedSlots; ++i) {
            EXPECT_EQ(list.areas[i], 0);
            EXPECT_EQ(list.quads[i][0].row, 0.0f);
        }
    }
}

TEST(RetryTiles, TileSizeAndMarginsFollowTheBox) {
    struct Case {
        int32_t h, w, tile, row_margin, col_margin;
    };
    for (Case tc : {Case{40, 40, 12, 12, 12}, Case{100, 40, 16, 40, 16}, Case{50, 400, 24, 24, 192},
                    Case{400, 50, 24, 192, 24}, Case{63, 64, 16, 16, 16}}) {
        const RetryBox box{100, 100, 100 + tc.h, 100 + tc.w};
        const TileGrid g = ComputeTileGrid(box, 2000, 2000);
        EXPECT_EQ(g.tile_size, tc.tile) << tc.h << " x " << tc.w;
        EXPECT_EQ(g.row_margin, tc.row_margin) << tc.h << " x " << tc.w;
        EXPECT_EQ(g.col_margin, tc.col_margin) << tc.h << " x " << tc.w;
        EXPECT_GT(g.tiles, 0);
    }
    // A box without height has no grid.
    EXPECT_LE(ComputeTileGrid(RetryBox{92, 8, 92, 60}, 100, 100).tiles, 0);
}

TEST(RetryTiles, EveryGridFitsThePlanes) {
    // Over boxes of every shape in images up to the maxima, the tile count stays within the
    // planes' side.
    for (int32_t size : {36, 100, 257}) {
        const int32_t limit = MaxTilesPerSide(size, size);
        for (int32_t top = 8; top < size - 8; top += 7)
            for (int32_t h = 1; top + h <= size - 8; h += 5)
                for (int32_t w = 10; 8 + w <= size - 8; w += 9) {
                    const TileGrid g = ComputeTileGrid(RetryBox{top, 8, top + h, 8 + w}, size, size);
                    ASSERT_LE(g.tiles, limit) << size << ": " << top << " " << h << " " << w;
                }
    }
}

// A grey image of rows x cols with row pointers.
struct Grey {
    std::vector<uint8_t> px;
    std::vector<uint8_t *> rows;
    int32_t n_rows, n_cols;
    Grey(int32_t r, int32_t c, uint8_t v) : px(static_cast<size_t>(r) * c, v), n_rows(r), n_cols(c) {
        for (int32_t i = 0; i < r; ++i) rows.push_back(px.data() + static_cast<size_t>(i) * c);
    }
    MutableGreyView view() { return MutableGreyView{px.data(), n_cols, n_rows, n_cols}; }
    // Squares of `module` pixels alternating dark and light from (0, 0).
    void Checker(int32_t module, uint8_t dark, uint8_t light) {
        for (int32_t r = 0; r < n_rows; ++r)
            for (int32_t c = 0; c < n_cols; ++c) rows[r][c] = ((r / module + c / module) % 2) ? light : dark;
    }
};

TEST(RetryTiles, UniformBoxIsSkipped) {
    Grey img(200, 200, 128);
    std::vector<uint8_t> mn(400), mx(400);
    const TilePlanes planes{mn.data(), mx.data(), 20};
    const TileGrid g = ComputeTileGrid(RetryBox{60, 60, 140, 140}, 200, 200);
    const TileStretch s = RunTileStretch(img.view(), g, 0, 3, planes);
    EXPECT_EQ(s.step, RetryStep::kNextSlot);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(img.px, std::vector<uint8_t>(200 * 200, 128));
}

TEST(RetryTiles, StretchEvensOutARampAndHistogramSplitsTheLevels) {
    // A checkerboard whose contrast and brightness fall across the image: after the stretch the
    // tiles reach over most of the grey range, and the histogram thresholds fall between them.
    Grey img(200, 200, 0);
    for (int32_t r = 0; r < 200; ++r)
        for (int32_t c = 0; c < 200; ++c) {
            const int32_t base = 60 + c / 2;  // 60 .. 159
            img.rows[r][c] = static_cast<uint8_t>(((r / 6 + c / 6) % 2) ? base + 40 : base);
        }
    std::vector<uint8_t> mn(400), mx(400);
    const TilePlanes planes{mn.data(), mx.data(), 20};
    const RetryBox box{50, 50, 150, 150};
    const TileGrid g = ComputeTileGrid(box, 200, 200);
    const TileStretch s = RunTileStretch(img.view(), g, 0, 3, planes);
    ASSERT_EQ(s.step, RetryStep::kUse);
    EXPECT_FALSE(s.stopped);
    // Neighbouring squares along a row through the box: far apart after the stretch.
    const int32_t i = 16;  // square row (pixels 96..101)
    for (int32_t j = 10; j < 23; ++j) {
        const int32_t here = img.rows[6 * i + 3][6 * j + 3];
        const int32_t next = img.rows[6 * i + 3][6 * j + 9];
        EXPECT_GT(std::abs(here - next), 150) << j;
    }
    RetryLevels lv{};
    ASSERT_EQ(HistogramRetryLevels(img.view().View(), box, &lv), RetryStep::kUse);
    EXPECT_LT(lv.lo, lv.level);
    EXPECT_LT(lv.level, lv.hi);
    EXPECT_GE(lv.level - lv.lo, 8);
    EXPECT_GE(lv.hi - lv.level, 8);
}

TEST(RetryTiles, HistogramNeedsEdges) {
    Grey img(200, 200, 100);
    RetryLevels lv{};
    EXPECT_EQ(HistogramRetryLevels(img.view().View(), RetryBox{40, 40, 160, 160}, &lv), RetryStep::kNextSlot);
}

TEST(RetryBlocks, LevelsFromTheBlocksInsideTheBox) {
    // A 6 x 6 grid of 25-pixel blocks; the box (30..140) holds blocks 2..4 strictly inside.
    std::vector<int16_t> dark(36, 40), bright(36, 200);
    dark[2 * 6 + 2] = 255;  // a flat block (raw dark 255, raw bright 0) is left out
    bright[2 * 6 + 2] = 0;
    const BlockLevels blocks{dark.data(), bright.data(), 25, 6, 6};
    const RetryBox box{30, 30, 140, 140};
    struct Case {
        int32_t strategy, lo, hi;
    };
    // Strategies 0 and 1: bright 200 > 153 and > 40 + 102, G = (200 + 40 + 103) / 2 = 171,
    // hi = max(171, min(200, 192)) = 192. Strategies 2 and 3: lo = (200 + 120) / 4 = 80,
    // hi = (80 + 600) / 4 = 170.
    for (Case tc : {Case{0, 40, 192}, Case{1, 40, 192}, Case{2, 80, 170}, Case{3, 80, 170}}) {
        RetryLevels lv{};
        ASSERT_EQ(BlockRetryLevels(blocks, box, tc.strategy, &lv), RetryStep::kUse);
        EXPECT_EQ(lv.lo, tc.lo);
        EXPECT_EQ(lv.hi, tc.hi);
        EXPECT_EQ(lv.level, -1);
    }
    // No block strictly inside: a small box gives the next try, a large one the next slot.
    RetryLevels lv{};
    EXPECT_EQ(BlockRetryLevels(blocks, RetryBox{30, 30, 60, 60}, 0, &lv), RetryStep::kNextTry);
    std::vector<int16_t> flat_d(36, 255), flat_b(36, 0);
    EXPECT_EQ(BlockRetryLevels(BlockLevels{flat_d.data(), flat_b.data(), 25, 6, 6}, box, 0, &lv), RetryStep::kNextSlot);
    // Too little contrast: next try.
    std::vector<int16_t> weak_b(36, 45);
    EXPECT_EQ(BlockRetryLevels(BlockLevels{dark.data(), weak_b.data(), 25, 6, 6}, box, 0, &lv), RetryStep::kNextTry);
}

}  // namespace
}  // namespace varnix
