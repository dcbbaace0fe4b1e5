// Codeword modulation grade: the quick and full formulas per codeword and the overlay with the
// error-correction capacity.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grading/codeword_modulation.h"

namespace varnix {
namespace {

// A symbol of `count` codewords in a 16-column grid, codeword i on the eight modules of row
// i / 2, columns 8 (i % 2) .. +7, every module at grey `fill`; `SetWeakest` gives one module of
// a codeword another grey.
struct Codewords {
    std::vector<uint8_t> grey;
    std::vector<uint8_t> positions;  // count x 8 x 2
    CodewordModules modules{};

    Codewords(int32_t count, int32_t ec_per_block, int32_t blocks, uint8_t fill)
        : grey(static_cast<size_t>(count / 2 + 1) * 16, fill), positions(static_cast<size_t>(count) * 16) {
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t bit = 0; bit < 8; ++bit) {
                positions[i * 16 + bit * 2] = static_cast<uint8_t>(i / 2);
                positions[i * 16 + bit * 2 + 1] = static_cast<uint8_t>(8 * (i % 2) + bit);
            }
        }
        modules = CodewordModules{count / 2 + 1, 16, count, Positions(), count, grey.data(), ec_per_block, blocks};
    }
    const uint8_t (*Positions() const)[8][2] { return reinterpret_cast<const uint8_t(*)[8][2]>(positions.data()); }
    void SetWeakest(int32_t codeword, uint8_t value) { grey[(codeword / 2) * 16 + 8 * (codeword % 2) + 3] = value; }
};

uint8_t Quick(const Codewords &c) { return GradeCodewordModulation(c.modules, true, false, GreyStatistics{}); }

TEST(CodewordModulationQuick, GradeOfTheWeakestModule) {
    // Distance from 128 capped at 64, in percent of 128: rungs 50, 40, 30, 20. No correction
    // capacity, so the grade is that of the weakest codeword.
    struct Case {
        uint8_t weakest;
        uint8_t grade;
    };
    const Case cases[] = {{0, 4},   {64, 4},  {192, 4}, {65, 3},  {76, 3}, {78, 2},  {90, 1},
                          {101, 1}, {102, 1}, {103, 0}, {128, 0}, {166, 1}, {180, 3}, {191, 3}};
    for (const Case &c : cases) {
        Codewords cw(6, 0, 0, 10);
        cw.SetWeakest(4, c.weakest);
        EXPECT_EQ(Quick(cw), c.grade) << int(c.weakest);
    }
}

TEST(CodewordModulationOverlay, CapacityAbsorbsWeakCodewords) {
    struct Case {
        const char *what;
        int32_t count, ec, blocks;
        std::vector<std::pair<int32_t, uint8_t>> weak;  // codeword, weakest grey
        uint8_t grade;
    };
    const Case cases[] = {
        {"no codewords keep the whole capacity", 0, 5, 1, {}, 4},
        {"no codewords, size outside the table", 0, 0, 0, {}, 4},
        {"size outside the table: one grade-0 codeword", 8, 0, 0, {{2, 128}}, 0},
        {"size outside the table: lowest codeword grade 1", 8, 0, 0, {{2, 84}, {5, 90}}, 1},
        {"10 x 10: one grade-0 codeword leaves half the capacity", 8, 5, 1, {{3, 128}}, 3},
        {"10 x 10: two grade-0 codewords use it all", 8, 5, 1, {{3, 128}, {4, 128}}, 0},
        {"10 x 10: three grade-0 codewords exceed it", 8, 5, 1, {{1, 128}, {3, 128}, {4, 128}}, 0},
        {"10 x 10: one grade-1 codeword", 8, 5, 1, {{6, 90}}, 3},
        {"10 x 10: one grade-2 codeword", 8, 5, 1, {{6, 84}}, 3},
        {"12 x 12 (g 3): one grade-0 codeword, 66 % left", 12, 7, 1, {{0, 128}}, 4},
        {"12 x 12 (g 3): two grade-0 codewords, 33 % left", 12, 7, 1, {{0, 128}, {1, 128}}, 1},
        // Two blocks of 42 error-correction codewords pool their capacity (42): fifteen weak
        // codewords leave 64 %, though they would use 71 % of one block's 21.
        {"52 x 52: fifteen grade-0 codewords", 40, 42, 2,
         {{0, 128}, {1, 128}, {2, 128}, {3, 128}, {4, 128}, {5, 128}, {6, 128}, {7, 128},
          {8, 128}, {9, 128}, {10, 128}, {11, 128}, {12, 128}, {13, 128}, {14, 128}}, 4},
    };
    for (const Case &c : cases) {
        Codewords cw(c.count, c.ec, c.blocks, 10);
        for (auto [codeword, grey] : c.weak) cw.SetWeakest(codeword, grey);
        EXPECT_EQ(Quick(cw), c.grade) << c.what;
    }
}

TEST(CodewordModulationFull, TwoSidedAndOneSidedFormulas) {
    const GreyStatistics stats{120, 200, 220, 20};
    struct Case {
        const char *what;
        uint8_t weakest;
        bool one_sided;
        GreyStatistics stats;
        uint8_t grade;
    };
    const Case cases[] = {
        {"two-sided: 2|R - GT| / range = 0.5", 170, false, stats, 4},
        {"two-sided: 0.49", 169, false, stats, 3},
        {"two-sided: 0.3", 150, false, stats, 2},
        {"two-sided: 0.2", 100, false, stats, 1},
        {"two-sided: 0.19", 101, false, stats, 0},
        {"a module exactly at the threshold", 120, false, stats, 0},
        {"zero range: no ratio counts", 120, false, GreyStatistics{120, 0, 220, 20}, 4},
        {"one-sided dark: (GT - R) / (GT - dark mean) = 0.5", 70, true, stats, 4},
        {"one-sided dark: 0.3 reads 3", 90, true, stats, 3},
        {"one-sided light: (R - GT) / (light mean - GT) = 0.19", 139, true, stats, 0},
        {"one-sided light: 0.2", 140, true, stats, 3},
    };
    for (const Case &c : cases) {
        // Every other module well away from the threshold on both sides.
        Codewords cw(4, 0, 0, 250);
        cw.SetWeakest(2, c.weakest);
        EXPECT_EQ(GradeCodewordModulation(cw.modules, false, c.one_sided, c.stats), c.grade) << c.what;
    }
}

TEST(CodewordModulationFull, OneSidedOverlayReportsOneAndTwoAsThree) {
    // 12 x 12 capacity (g 3); grey 115 gives grade 0 in both formulas. Two such codewords leave
    // 33 % of the capacity: overlay 1, reported as 3 one-sided; 0 and 4 stay.
    const GreyStatistics stats{120, 200, 220, 20};
    struct Case {
        int32_t weak_codewords;
        uint8_t two_sided;
        uint8_t one_sided;
    };
    const Case cases[] = {{1, 4, 4}, {2, 1, 3}, {3, 0, 0}};
    for (const Case &c : cases) {
        Codewords cw(12, 7, 1, 250);
        for (int32_t i = 0; i < c.weak_codewords; ++i) cw.SetWeakest(i, 115);
        EXPECT_EQ(GradeCodewordModulation(cw.modules, false, false, stats), c.two_sided) << c.weak_codewords;
        EXPECT_EQ(GradeCodewordModulation(cw.modules, false, true, stats), c.one_sided) << c.weak_codewords;
    }
}

TEST(CodewordModulationGuards, ReadsOnlyInsideTheGridAndThePositions) {
    Codewords cw(8, 0, 0, 10);
    cw.SetWeakest(7, 128);
    // More codewords claimed than positions held: only the held ones are read.
    cw.modules.codeword_count = 1000;
    EXPECT_EQ(Quick(cw), 0);
    cw.modules.position_capacity = 7;
    EXPECT_EQ(Quick(cw), 4);
    // A position outside the grid is skipped.
    cw.modules.position_capacity = 8;
    cw.positions[7 * 16 + 3 * 2] = 200;
    EXPECT_EQ(Quick(cw), 4);
}

}  // namespace
}  // namespace varnix
