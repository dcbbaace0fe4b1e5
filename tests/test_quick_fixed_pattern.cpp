// Quick fixed pattern damage: solid sides, quiet zones and alternating lines, the module
// sampling of the working image, and the damage and modulation dispatch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "grading/quick_fixed_pattern.h"
#include "quick_grading_support.h"

namespace varnix {
namespace {

using test::DecodedSymbol;
using test::EncodeText;
using test::UprightSpec;
using Grades = std::array<int32_t, 5>;

// The decoded symbol's damage input over its own module greys, or over `greys` when given.
QuickDamageInput DamageInput(const DecodedSymbol &s, const std::vector<uint8_t> *greys = nullptr) {
    QuickDamageInput in = QuickDamageInputOf(s.decoder());
    if (greys != nullptr) in.module_grey = greys->data();
    return in;
}

CodewordModules Codewords(const DecodedSymbol &s) { return CodewordModulesOf(s.decoder()); }

Grades Damage(const QuickDamageInput &in) {
    Grades g{-1, -1, -1, -1, -1};
    GradeQuickFixedPatternDamage(in, g.data());
    return g;
}

// Data that fits every size from 10 x 10 on.
constexpr const char *kData = "123456";

// Module greys of a clean symbol: 0 for ink (dark) modules, 255 for the others.
std::vector<uint8_t> CleanGreys(const test::ModuleMatrix &m) {
    std::vector<uint8_t> g(static_cast<size_t>(m.rows) * m.cols);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) g[static_cast<size_t>(r) * m.cols + c] = m.at(r, c) ? 0 : 255;
    return g;
}

TEST(QuickFixedPattern, CleanSymbolsGradeFourEverywhere) {
    struct Case {
        int rows, cols;
        bool mirror, invert;
    };
    const Case cases[] = {{10, 10, false, false}, {32, 32, false, true}, {8, 18, false, false},
                          {8, 18, true, false},   {16, 48, true, true},  {64, 64, false, false}};
    for (const Case &c : cases) {
        test::RenderSpec spec = UprightSpec(6);
        spec.mirror = c.mirror;
        spec.invert = c.invert;
        DecodedSymbol s(EncodeText(kData, c.rows, c.cols), spec);
        ASSERT_TRUE(s.decoded()) << c.rows << "x" << c.cols;
        Grades g{-1, -1, -1, -1, -1};
        int8_t modulation = -1;
        GradeDamageAndModulation(DamageInput(s), Codewords(s), 8, false, g.data(), &modulation);
        EXPECT_EQ(g, (Grades{4, 4, 4, 4, 4})) << c.rows << "x" << c.cols << " mirror " << c.mirror;
        EXPECT_EQ(modulation, 4) << c.rows << "x" << c.cols;
    }
}

TEST(QuickFixedPattern, DispatchWritesNothingWithoutItsBitOrForSmallSymbols) {
    DecodedSymbol s(EncodeText(kData, 10, 10), UprightSpec(6));
    ASSERT_TRUE(s.decoded());
    Grades g{7, 7, 7, 7, 7};
    int8_t modulation = 7;
    GradeDamageAndModulation(DamageInput(s), Codewords(s), 7, false, g.data(), &modulation);
    QuickDamageInput small = DamageInput(s);
    small.grid.module_cols = 6;
    GradeDamageAndModulation(small, Codewords(s), 0xFFFF, false, g.data(), &modulation);
    EXPECT_EQ(g, (Grades{7, 7, 7, 7, 7}));
    EXPECT_EQ(modulation, 7);
    // The full-grading mask takes the quick grading.
    GradeDamageAndModulation(DamageInput(s), Codewords(s), 0xFFFF, false, g.data(), &modulation);
    EXPECT_EQ(g, (Grades{4, 4, 4, 4, 4}));
    EXPECT_EQ(modulation, 4);
}

TEST(QuickFixedPattern, AlternatingLinesAreTheLastLinesOfEachRegion) {
    // Inverting one line of module greys fails every window on it. Only the alternating lines
    // (the last row and column of each data region) are checked.
    struct Case {
        int rows, cols;
        bool is_row;
        int line;
        int32_t grade;
    };
    const Case cases[] = {
        {10, 10, true, 9, 0},   {10, 10, false, 9, 0},  {10, 10, true, 8, 4},   {10, 10, false, 5, 4},
        {32, 32, true, 15, 0},  {32, 32, true, 31, 0},  {32, 32, false, 15, 0}, {32, 32, false, 31, 0},
        {32, 32, true, 16, 4},  {32, 32, false, 16, 4}, {32, 32, true, 14, 4},  {8, 18, true, 7, 0},
        {8, 18, false, 17, 0},  {8, 18, false, 15, 4},  {8, 18, false, 8, 4},   {8, 18, true, 6, 4},
    };
    for (const Case &c : cases) {
        const test::ModuleMatrix m = EncodeText(kData, c.rows, c.cols);
        DecodedSymbol s(m, UprightSpec(6));
        ASSERT_TRUE(s.decoded());
        std::vector<uint8_t> greys = CleanGreys(m);
        ASSERT_EQ(Damage(DamageInput(s, &greys))[4], 4);
        const int count = c.is_row ? c.cols : c.rows;
        for (int i = 0; i < count; ++i) {
            uint8_t &g = c.is_row ? greys[static_cast<size_t>(c.line) * c.cols + i] : greys[static_cast<size_t>(i) * c.cols + c.line];
            g = static_cast<uint8_t>(255 - g);
        }
        EXPECT_EQ(Damage(DamageInput(s, &greys))[4], c.grade)
            << c.rows << "x" << c.cols << (c.is_row ? " row " : " column ") << c.line;
    }
}

TEST(QuickFixedPattern, OneWindowWithTwoMatchesFailsTheSymbol) {
    const test::ModuleMatrix m = EncodeText(kData, 16, 16);
    DecodedSymbol s(m, UprightSpec(6));
    ASSERT_TRUE(s.decoded());
    for (auto [flipped, grade] : {std::pair{2, 4}, std::pair{3, 0}}) {
        std::vector<uint8_t> greys = CleanGreys(m);
        // Consecutive modules of the clock track along the last row, from column 6 on.
        for (int i = 0; i < flipped; ++i) {
            uint8_t &g = greys[static_cast<size_t>(15) * 16 + 6 + i];
            g = static_cast<uint8_t>(255 - g);
        }
        EXPECT_EQ(Damage(DamageInput(s, &greys))[4], grade) << flipped;
    }
}

TEST(QuickFixedPattern, SolidSidesByDistanceBinsAndTheBrokenSideRule) {
    // 16 modules a side (N 16: 9 % is 1.44 modules, 13 % is 2.08). Distances from the ink 0.
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint8_t>> greys;  // position, grey (others 0)
        uint8_t fill;
        int32_t grade;
    };
    const Case cases[] = {
        {"every module within 64", {}, 64, 4},
        {"every module 70 away", {}, 70, 3},
        {"one module beyond 101", {{5, 110}}, 0, 3},
        {"two beyond 101, two modules between", {{5, 110}, {8, 110}}, 0, 0},
        {"two beyond 101, adjacent", {{5, 110}, {6, 110}}, 0, 0},
        {"two beyond 101, three modules between", {{5, 110}, {9, 110}}, 0, 2},
        {"three in bin 1 (65..76)", {{1, 70}, {5, 70}, {9, 70}}, 0, 3},
        {"three in bin 3 (90..101)", {{1, 95}, {5, 95}, {9, 95}}, 0, 1},
    };
    const test::ModuleMatrix m = EncodeText(kData, 16, 16);
    DecodedSymbol s(m, UprightSpec(6));
    ASSERT_TRUE(s.decoded());
    for (const Case &c : cases) {
        for (bool column : {false, true}) {
            std::vector<uint8_t> greys = CleanGreys(m);
            for (int i = 0; i < 16; ++i) (column ? greys[static_cast<size_t>(i) * 16] : greys[i]) = c.fill;
            for (auto [pos, grey] : c.greys) (column ? greys[static_cast<size_t>(pos) * 16] : greys[pos]) = grey;
            const Grades g = Damage(DamageInput(s, &greys));
            EXPECT_EQ(g[column ? 0 : 1], c.grade) << c.what << (column ? " (column 0)" : " (row 0)");
            // The other side shares the corner module (0, 0) with this one.
            EXPECT_EQ(g[column ? 1 : 0], c.fill <= 64 ? 4 : 3) << c.what;
        }
    }
}

TEST(QuickFixedPattern, QuietZoneOffTheImageCountsAsInk) {
    for (bool invert : {false, true}) {
        test::RenderSpec spec = UprightSpec(6);
        spec.invert = invert;
        DecodedSymbol s(EncodeText(kData, 16, 16), spec);
        ASSERT_TRUE(s.decoded());
        QuickDamageInput in = DamageInput(s);
        // Move the map so that the symbol's column 0 lies on the image's first pixel column:
        // the column of modules beside it is off the image.
        const PointF l_corner = s.decoder()->candidate.outline[1];
        float *mm = in.grid.map.m;
        mm[1] -= l_corner.col * mm[2];
        mm[4] -= l_corner.col * mm[5];
        mm[7] -= l_corner.col * mm[8];
        EXPECT_EQ(Damage(in), (Grades{4, 4, 0, 4, 4})) << invert;
    }
}

TEST(QuickFixedPattern, DamagedQuietZoneAndFinderGradeLikeTheirMirrorTwin) {
    for (bool mirror : {false, true}) {
        test::RenderSpec spec = UprightSpec(8);
        spec.mirror = mirror;
        // Dark paint on the quiet zone beside column 0 over rows 3..4 and light paint on row 0
        // over columns 9..10.
        spec.occlusions.push_back(test::Occlusion{3, -1, 5, 0, spec.dark, true});
        spec.occlusions.push_back(test::Occlusion{0, 9, 1, 11, spec.light, true});
        DecodedSymbol s(EncodeText(kData, 16, 16), spec);
        ASSERT_TRUE(s.decoded()) << mirror;
        EXPECT_EQ(s.Grid().transposed, mirror);
        // Two of sixteen modules in bin 4: grade 2; the adjacent pair breaks row 0.
        EXPECT_EQ(Damage(DamageInput(s)), (Grades{4, 0, 2, 4, 4})) << "mirror " << mirror;
    }
}

TEST(QuickModuleReflectance, FivePointsStayOffTheImageBorder) {
    // Unit square onto 100 x 100 pixels: row = 100 v + shift, column = 100 u. Modules of a
    // 10 x 10 grid are 10 px; the four outer points lie 1.25 px from the centre per axis.
    std::vector<uint8_t> pixels(110 * 110);
    for (int r = 0; r < 110; ++r)
        for (int c = 0; c < 110; ++c) pixels[static_cast<size_t>(r) * 110 + c] = static_cast<uint8_t>(c);
    const GreyView image{pixels.data(), 110, 110, 110};
    const auto grid = [](float shift, int32_t module_rows, int32_t module_cols, bool transposed) {
        return SymbolGrid{ProjectiveMap{{0, 100, 0, 100, 0, 0, shift, 0, 1}}, 0, 0, module_rows, module_cols, transposed};
    };
    int32_t grey = -1;
    // Module (9, 5): centre row 5 + shift, column 55; the outer points reach 1.25 px up, and
    // their columns 53.75 and 56.25 truncate: (55 + 53 + 56 + 53 + 56) / 5.
    EXPECT_TRUE(SampleModuleReflectance(image, grid(-2.0f, 10, 10, false), 9, 5, &grey));
    EXPECT_EQ(grey, 54);
    EXPECT_FALSE(SampleModuleReflectance(image, grid(-3.5f, 10, 10, false), 9, 5, &grey));
    // The quiet zone beside column 0 lies left of the image.
    EXPECT_FALSE(SampleModuleReflectance(image, grid(0.0f, 10, 10, false), 4, -1, &grey));
    // Transposed: the decoded row runs along u, over module_rows; 8 x 20 decoded, so module
    // (3, 10) sits at u = 3.5 / 8 and v = 1 - 10.5 / 20: columns 43, 42, 45, 42, 45 (52 when
    // read untransposed).
    EXPECT_TRUE(SampleModuleReflectance(image, grid(0.0f, 8, 20, true), 3, 10, &grey));
    EXPECT_EQ(grey, 43);
    // A vanishing denominator: no sample.
    SymbolGrid flat = grid(0.0f, 10, 10, false);
    flat.map.m[8] = 0.0f;
    EXPECT_FALSE(SampleModuleReflectance(image, flat, 0, 0, &grey));
}

}  // namespace
}  // namespace varnix
