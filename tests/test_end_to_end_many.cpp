// Many symbols in one image: every one is stored once, up to max_symbols, and the shared text
// store bounds how many texts one call keeps.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

// A grid of `n` x `n` different 10 x 10 symbols at 4 px per module, each in an 84 px cell.
std::vector<uint8_t> SymbolGrid(int n, std::vector<std::string> *texts) {
    const int cell = 84;
    std::vector<uint8_t> canvas(static_cast<size_t>(n * cell) * (n * cell), 235);
    for (int i = 0; i < n * n; ++i) {
        std::string text = std::to_string(1000 + i);  // four digits fit a 10 x 10 symbol
        ModuleMatrix m = EncodeText(text, 10, 10);
        EXPECT_TRUE(m.ok()) << m.error;
        RenderSpec s;
        s.module_size = 4.0;
        s.rotation_deg = (i * 37) % 360;
        s.canvas_rows = cell;
        s.canvas_cols = cell;
        s.noise_sigma = 3;
        s.seed = static_cast<uint32_t>(i);
        RenderedImage img = RenderSymbol(m, s);
        Paste(canvas, n * cell, img, (i / n) * cell, (i % n) * cell);
        texts->push_back(text);
    }
    return canvas;
}

TEST(EndToEndMany, HundredSymbolsEachStoredOnce) {
    std::vector<std::string> texts;
    const int n = 10;
    std::vector<uint8_t> canvas = SymbolGrid(n, &texts);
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

}  // namespace
}  // namespace varnix::test
