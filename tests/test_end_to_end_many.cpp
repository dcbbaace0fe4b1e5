// Many symbols in one image: every one is stored once, up to max_symbols, and the shared text
// store bounds how many texts one call keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

TEST(EndToEndMany, HundredSymbolsEachStoredOnce) {
    std::vector<std::string> texts;
    const int n = 10;
    std::vector<uint8_t> canvas = TenByTenSymbolGrid(n, &texts);
    for (int max_symbols : {400, 100, 37}) {
        Opts o = DefaultOpts();
        o[0] = max_symbols;
        Outcome out = DecodePixels(canvas, n * 84, n * 84, o);
        const int want = max_symbols < n * n ? max_symbols : n * n;
        EXPECT_EQ(out.ret, want) << "max_symbols " << max_symbols;
        EXPECT_EQ(out.summary.symbol_count, want);
        EXPECT_EQ(out.summary.image_status, 0);
        std::set<std::string> seen;
        for (const Record &r : out.records) {
            EXPECT_GE(r.info.rs_errors, 0);
            EXPECT_EQ(r.identifier, "]d1");
            EXPECT_TRUE(seen.insert(r.text).second) << "stored twice: " << r.text;
        }
        for (const std::string &t : seen) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    }
}

// A sheet of large symbols, `per_row` to a row of `cell` x `cell` pixel cells at 3 px per
// module, one for each text.
struct Sheet {
    int rows = 0;
    int cols = 0;
    std::vector<uint8_t> pixels;
};

Sheet LargeSymbolSheet(const std::vector<std::string> &texts, int cell, int per_row) {
    Sheet sheet;
    const int lines = (static_cast<int>(texts.size()) + per_row - 1) / per_row;
    sheet.rows = lines * cell;
    sheet.cols = per_row * cell;
    sheet.pixels.assign(static_cast<size_t>(sheet.rows) * sheet.cols, 235);
    for (size_t i = 0; i < texts.size(); ++i) {
        ModuleMatrix m = EncodeText(texts[i], 0, 0);
        EXPECT_TRUE(m.ok()) << m.error;
        RenderSpec s;
        s.module_size = 3.0;
        s.canvas_rows = cell;
        s.canvas_cols = cell;
        s.seed = static_cast<uint32_t>(i);
        RenderedImage img = RenderSymbol(m, s);
        EXPECT_EQ(img.rows, cell);
        if (img.rows != cell || img.cols != cell) continue;
        const int at = static_cast<int>(i);
        Paste(sheet.pixels, sheet.cols, img, (at / per_row) * cell, (at % per_row) * cell);
    }
    return sheet;
}

TEST(EndToEndMany, TextStoreBoundsTheTextsOfOneCall) {
    // Ten symbols of 1500 data bytes: with max_symbols 20 the store holds 10 x 3200 bytes,
    // room for every text here, each stored with its identifier and terminating zero.
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.emplace_back(1500, static_cast<char>('0' + i));
    Sheet sheet = LargeSymbolSheet(texts, 420, 4);
    Opts o = DefaultOpts();
    o[0] = 20;
    Outcome out = DecodePixels(sheet.pixels, sheet.rows, sheet.cols, o);
    EXPECT_EQ(out.summary.symbol_count, 10);
    std::set<std::string> seen;
    for (const Record &r : out.records) {
        EXPECT_EQ(r.text.size(), 1500u);
        seen.insert(r.text);
    }
    EXPECT_EQ(seen.size(), out.records.size());
}

TEST(EndToEndMany, FullTextStoreEndsThePass) {
    // Twelve symbols of 3000 digits each and max_symbols 12: the store holds 10 x 3200 bytes,
    // so after ten texts of 3004 bytes the next one no longer fits and the pass ends.
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) {
        std::string text(3000, static_cast<char>('0' + i % 10));
        text[0] = static_cast<char>('0' + i / 10);
        texts.push_back(text);
    }
    Sheet sheet = LargeSymbolSheet(texts, 450, 4);
    Opts o = DefaultOpts();
    o[0] = 12;
    Outcome out = DecodePixels(sheet.pixels, sheet.rows, sheet.cols, o);
    EXPECT_EQ(out.summary.symbol_count, 10);
    EXPECT_EQ(out.ret, 10);
    std::set<std::string> seen;
    for (const Record &r : out.records) {
        EXPECT_EQ(r.text.size(), 3000u);
        seen.insert(r.text);
    }
    EXPECT_EQ(seen.size(), out.records.size());
}

// Two symbols of the same size turned alike, side by side with quiet zones of one module that
// touch: the module areas are two modules apart across one side of the first (side 0..3, the
// turn's directions). Both are read. The first symbol read erases its region from the cell map;
// an erase reaching several modules past its side cut the second symbol's blob, whose corners
// then traced a cut shape.
TEST(EndToEndMany, SymbolsPackedWithQuietZonesOfOneModuleAreBothRead) {
    struct PairCase {
        int size;
        double px, deg;
        int side;
    };
    const PairCase cases[] = {{16, 3.0, 30.0, 0}, {16, 3.5, 20.0, 0}, {12, 4.0, 20.0, 1}, {12, 3.0, 65.0, 0}};
    for (const PairCase &pc : cases) {
        const int n = 400;
        std::vector<uint8_t> canvas(static_cast<size_t>(n) * n, 255);
        const std::string texts[2] = {"PAIR" + std::to_string(pc.size), "MATE" + std::to_string(pc.size)};
        const double turn = (pc.deg + 90.0 * pc.side) * std::acos(-1.0) / 180.0;
        // Centre to centre: two half sides and two quiet zones, along the side's outward normal.
        const double apart = (pc.size + 2.0) * pc.px;
        const double offsets[2][2] = {{0.0, 0.0}, {-std::sin(turn) * apart, std::cos(turn) * apart}};
        for (int k = 0; k < 2; ++k) {
            RenderSpec s;
            s.module_size = pc.px;
            s.rotation_deg = pc.deg;
            s.quiet_zone = 1.0;
            s.canvas_rows = s.canvas_cols = n;
            s.offset_row = offsets[k][0];
            s.offset_col = offsets[k][1];
            s.blur_sigma = 0.4;
            const RenderedImage img = RenderSymbol(EncodeText(texts[k], pc.size, pc.size), s);
            ASSERT_EQ(img.rows, n);
            // Dark on white: the darker of the two renders is the pair.
            for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = std::min(canvas[i], img.pixels[i]);
        }
        Opts o = DefaultOpts();
        o[0] = 2;
        o[1] = 1;
        const Outcome out = DecodePixels(canvas, n, n, o);
        for (const std::string &text : texts)
            EXPECT_TRUE(ReadsText(out, text))
                << text << ": " << pc.size << " modules of " << pc.px << " px turned " << pc.deg << " deg, side " << pc.side;
    }
}

}  // namespace
}  // namespace varnix::test
