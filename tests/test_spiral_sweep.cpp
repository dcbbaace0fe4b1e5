// The search pass's spiral sweep: the cursor hands out the seeds of a cell map in exactly the
// order, and with exactly the classes, of the cell-by-cell walk (each ring's bottom row, top row,
// right column, left column, every visited non-zero cell advancing the seed class), also when
// candidates take seed bits and erase cells between seeds, and on long thin maps where it walks
// the sides that stopped moving through their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "core/numeric.h"
#include "locate/cell_map.h"
#include "pipeline/spiral_sweep.h"

namespace varnix {
namespace {

// A cell map of rows x cols cells with the window one cell inside its border, and the room for
// the sweep's four line indexes.
struct TestMap {
    int32_t rows;
    int32_t cols;
    std::vector<uint8_t> storage;
    std::vector<uint8_t *> row_ptrs;
    std::vector<uint8_t> index_nodes;

    TestMap(int32_t r, int32_t c) : rows(r), cols(c), storage(static_cast<size_t>(r) * c, kCellBase) {
        for (int32_t i = 0; i < r; ++i) row_ptrs.push_back(storage.data() + static_cast<size_t>(i) * c);
        index_nodes.resize(static_cast<size_t>(kRingSides) * 2 * Leaves());
    }
    int32_t Leaves() const { return NextPowerOfTwo(rows > cols ? rows : cols); }
    uint8_t &At(int32_t r, int32_t c) { return row_ptrs[static_cast<size_t>(r)][c]; }
    SweepMap Map() {
        return SweepMap{row_ptrs.data(), {1, 1, rows - 2, cols - 2}, index_nodes.data(), Leaves()};
    }
};

using Seed = std::tuple<int32_t, int32_t, int32_t>;  // row, column, class

// What a candidate does to the map, the same whichever walk met its seed: it takes the seed bit
// from the 4-connected region of cells carrying it (at most 40 cells, as a fill that gives up),
// and now and then erases a box around the seed, as a decoded symbol does.
CellBox TakeCandidate(TestMap *m, int32_t row, int32_t col, uint8_t bit) {
    std::vector<std::pair<int32_t, int32_t>> stack{{row, col}};
    m->At(row, col) &= static_cast<uint8_t>(~bit);
    int32_t taken = 0;
    while (!stack.empty() && taken < 40) {
        const auto [r, c] = stack.back();
        stack.pop_back();
        ++taken;
        const int32_t nr[4] = {r, r, r + 1, r - 1}, nc[4] = {c + 1, c - 1, c, c};
        for (int k = 0; k < 4; ++k) {
            if (nr[k] < 1 || nc[k] < 1 || nr[k] > m->rows - 2 || nc[k] > m->cols - 2) continue;
            if ((m->At(nr[k], nc[k]) & bit) == 0) continue;
            m->At(nr[k], nc[k]) &= static_cast<uint8_t>(~bit);
            stack.push_back({nr[k], nc[k]});
        }
    }
    CellBox box{1, 1, 0, 0};  // empty
    if ((row * 131 + col * 71 + bit * 17) % 23 == 0) {
        box = CellBox{std::max(1, row - 3), std::max(1, col - 5), std::min(m->rows - 2, row + 2),
                      std::min(m->cols - 2, col + 4)};
        for (int32_t r = box.first_row; r <= box.last_row; ++r)
            for (int32_t c = box.first_col; c <= box.last_col; ++c) m->At(r, c) = kCellErased;
    }
    return box;
}

// The sweep as its steps read, cell by cell, with the seed class counted in 64 bits.
std::vector<Seed> ReferenceSweep(TestMap *m, int32_t sweep, int32_t polarity) {
    std::vector<Seed> seeds;
    const int32_t first_row = 1, first_col = 1, last_row = m->rows - 2, last_col = m->cols - 2;
    const int32_t t = (first_row + last_row) / 2, u = (first_col + last_col) / 2;
    const int32_t rings = std::max((last_col - first_col) / 2, (last_row - first_row) / 2);
    int32_t top = t, bottom = t, left = u, right = u;
    int64_t advances = 0;
    auto visit = [&](int32_t r, int32_t c) {
        const uint8_t cell = m->At(r, c);
        if (cell == 0) return;
        uint8_t seed_class = kSeedMixed;
        if (sweep == 1) {
            ++advances;
            seed_class = polarity == 1 ? kSeedDark : polarity == 2 ? kSeedLight : (advances % 2 == 1 ? kSeedDark : kSeedLight);
        }
        if ((cell & seed_class) == 0) return;
        seeds.emplace_back(r, c, seed_class);
        TakeCandidate(m, r, c, seed_class);
    };
    for (int32_t ring = 0; ring < rings; ++ring) {
        bool grown = false;
        if (top > first_row) --top, grown = true;
        if (bottom < last_row - 1) ++bottom, grown = true;
        if (left > first_col) --left, grown = true;
        if (right < last_col - 1) ++right, grown = true;
        if (!grown) break;
        for (int32_t c = left; c <= right; ++c) visit(bottom, c);
        for (int32_t c = left; c <= right; ++c) visit(top, c);
        for (int32_t r = top; r <= bottom; ++r) visit(r, right);
        for (int32_t r = top; r <= bottom; ++r) visit(r, left);
    }
    return seeds;
}

std::vector<Seed> CursorSweep(TestMap *m, int32_t sweep, int32_t polarity) {
    std::vector<Seed> seeds;
    SpiralCursor cursor;
    StartSpiralSweep(&cursor, m->Map(), sweep, polarity);
    SweepSeed seed;
    while (NextSweepSeed(&cursor, &seed)) {
        seeds.emplace_back(seed.row, seed.col, seed.seed_class);
        const CellBox erased = TakeCandidate(m, seed.row, seed.col, seed.seed_class);
        if (erased.first_row <= erased.last_row) NoteErasedCells(&cursor, erased);
    }
    return seeds;
}

// A classified map: cells dark, light and mixed at random in patches, a few erased, with the
// seed bits that the polarity admits.
void FillRandomMap(TestMap *m, uint32_t seed, int32_t polarity) {
    std::mt19937 rng(seed);
    const uint8_t mask = polarity == 1 ? 5 : polarity == 2 ? 6 : 7;
    for (int32_t r = 1; r <= m->rows - 2; ++r) {
        for (int32_t c = 1; c <= m->cols - 2; ++c) {
            const uint32_t x = rng();
            if (x % 29 == 0) {
                m->At(r, c) = kCellErased;
                continue;
            }
            uint8_t cell = kCellBase;
            if ((x >> 5) % 3 == 0) cell |= kCellDark;
            if ((x >> 9) % 3 == 0) cell |= kCellLight;
            if ((x >> 13) % 4 == 0) cell |= kCellMixed;
            m->At(r, c) = static_cast<uint8_t>(cell | ((cell >> 5) & mask));
        }
    }
}

TEST(SpiralSweep, SeedsComeInTheOrderOfTheCellByCellWalk) {
    // Square, slightly oblong and long thin maps both ways: on the thin ones two sides stop
    // moving after a few rings and are walked through their indexes for the rest.
    const std::pair<int32_t, int32_t> sizes[] = {{14, 14}, {40, 40}, {25, 90}, {90, 25}, {12, 300}, {300, 12}, {13, 61}};
    for (const auto &[rows, cols] : sizes) {
        for (int32_t polarity = 1; polarity <= 3; ++polarity) {
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                TestMap a(rows, cols), b(rows, cols);
                FillRandomMap(&a, seed * 977 + static_cast<uint32_t>(rows * cols), polarity);
                b.storage = a.storage;
                for (int32_t sweep = 0; sweep < 2; ++sweep) {
                    const std::vector<Seed> want = ReferenceSweep(&a, sweep, polarity);
                    const std::vector<Seed> got = CursorSweep(&b, sweep, polarity);
                    ASSERT_EQ(got, want) << rows << " x " << cols << " polarity " << polarity << " seed " << seed
                                         << " sweep " << sweep;
                    ASSERT_EQ(b.storage, a.storage);
                }
            }
        }
    }
}

TEST(SpiralSweep, SeedClassOfEachVisit) {
    // Sweep 0 takes mixed seeds; sweep 1 dark or light by polarity, alternating with polarity 3
    // from dark at the first non-zero cell.
    for (bool odd : {false, true}) {
        EXPECT_EQ(SweepSeedClass(0, 1, odd), kSeedMixed);
        EXPECT_EQ(SweepSeedClass(0, 3, odd), kSeedMixed);
        EXPECT_EQ(SweepSeedClass(1, 1, odd), kSeedDark);
        EXPECT_EQ(SweepSeedClass(1, 2, odd), kSeedLight);
        EXPECT_EQ(SweepSeedClass(1, 3, odd), odd ? kSeedDark : kSeedLight);
    }
}

TEST(SpiralSweep, ClassesStillAlternatePastTwoToTheThirtyOneVisits) {
    // On a map of 12 x 70000 cells the cell-by-cell walk of sweep 1 visits about 2.4 x 10^9
    // non-zero cells, more than a signed 32-bit count holds. The far ends of the strip carry
    // cells with the dark and light seed bits but not the mixed one: they are seeds only while
    // the class keeps alternating between dark and light.
    TestMap m(12, 70000);
    const int32_t far_cols[] = {1, 2, m.cols - 4, m.cols - 3};
    for (int32_t c : far_cols) m.At(5, c) = kCellBase | kCellDark | kCellLight | kSeedDark | kSeedLight;
    SpiralCursor cursor;
    StartSpiralSweep(&cursor, m.Map(), 1, 3);
    SweepSeed seed;
    std::vector<int32_t> seeded;
    while (NextSweepSeed(&cursor, &seed)) {
        EXPECT_EQ(seed.row, 5);
        EXPECT_TRUE(seed.seed_class == kSeedDark || seed.seed_class == kSeedLight);
        seeded.push_back(seed.col);
        m.At(seed.row, seed.col) &= static_cast<uint8_t>(~seed.seed_class);
    }
    // Row 5 is no side that stops moving: each far cell is visited once, in the ring that
    // reaches its column, and is a seed there.
    for (int32_t c : far_cols) EXPECT_EQ(std::count(seeded.begin(), seeded.end(), c), 1) << c;
}

}  // namespace
}  // namespace varnix
