// Options written through the pointer GetDM_OptMode gives, between decode calls: each call runs
// with them clamped as at creation, on buffers fitted to them, and decodes exactly as a record
// created with those clamped options.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

// A sheet of `n` x `n` different 10 x 10 symbols of 4 px modules, one per 84 px cell, and one
// dot-peen symbol of 7 px modules below them (read by the dot-peen search modes).
struct Sheet {
    int rows = 0, cols = 0;
    std::vector<uint8_t> pixels;
};

Sheet ManySymbolSheet(int n) {
    const int dots = 240;
    std::vector<std::string> texts;
    const std::vector<uint8_t> grid = TenByTenSymbolGrid(n, &texts);
    Sheet s;
    s.cols = n * 84;
    s.rows = n * 84 + dots;
    s.pixels.assign(static_cast<size_t>(s.rows) * s.cols, 235);
    std::copy(grid.begin(), grid.end(), s.pixels.begin());  // the grid's rows are the sheet's first
    ModuleMatrix m = EncodeText("DOTS", 16, 16);
    EXPECT_TRUE(m.ok()) << m.error;
    RenderSpec spec;
    spec.module_size = 7.0;
    spec.dot_diameter = 0.8;
    spec.canvas_rows = dots;
    spec.canvas_cols = dots;
    Paste(s.pixels, s.cols, RenderSymbol(m, spec), n * 84, 0);
    return s;
}

Opts ClampedAsAtCreation(const Opts &written) {
    DM_Decoder *d = Connect_DM_Decoder(40, 40);
    DM_Options *o = Create_DM_Options(d, written.data());
    const DM_OptMode *m = GetDM_OptMode(o);
    const Opts clamped = {m->max_symbols, m->polarity,    m->reading_mode, m->effort,      m->grading_flags,
                          m->search_mode, m->spare,       m->prefilter,    m->small_module};
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
    return clamped;
}

void ExpectSameOutcome(const Outcome &got, const Outcome &want) {
    EXPECT_EQ(got.ret, want.ret);
    EXPECT_EQ(got.summary.symbol_count, want.summary.symbol_count);
    EXPECT_EQ(got.summary.image_status, want.summary.image_status);
    ASSERT_EQ(got.records.size(), want.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
        EXPECT_EQ(got.records[i].text, want.records[i].text) << i;
        EXPECT_EQ(got.records[i].info.rs_errors, want.records[i].info.rs_errors) << i;
        EXPECT_EQ(got.records[i].info.half_resolution, want.records[i].info.half_resolution) << i;
        EXPECT_EQ(QualityFields(got.records[i].info.quality), QualityFields(want.records[i].info.quality)) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(got.records[i].info.corners[k].row, want.records[i].info.corners[k].row) << i;
            EXPECT_EQ(got.records[i].info.corners[k].col, want.records[i].info.corners[k].col) << i;
        }
    }
}

// Each field written in range, out of range and (max_symbols) beyond what the record was created
// for, on a record created with one symbol, normal search and no grading: the next call decodes
// as a fresh record with the clamped options does, and the pointer then reads the clamped values.
TEST(OptionWrites, EachFieldTakesEffectClampedAtTheNextCall) {
    struct Case {
        int field;
        int32_t value;
    };
    const Case cases[] = {
        {0, 400},    {0, 25},     {0, 0},      {0, 100000}, {0, -3},     {1, 2},      {1, 0},   {2, 2},
        {2, 7},      {3, 6},      {3, 99},     {3, -1},     {4, 15},     {4, 0xFFFF}, {4, -2},  {4, 0x10000},
        {5, 1},      {5, 3},      {5, 2},      {5, 9},      {6, 5},      {6, -8},     {7, 4},   {7, 5},
        {7, 2},      {7, 11},     {7, -4},     {8, 1},      {8, 2},
    };
    Sheet sheet = ManySymbolSheet(6);
    const Opts base = {1, 3, 1, 0, 0, 0, 0, 0, 0};
    DM_Decoder *d = Connect_DM_Decoder(sheet.rows, sheet.cols);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
        DM_Options *o = Create_DM_Options(d, base.data());
        DecodeWith(o, sheet.pixels, sheet.rows, sheet.cols);  // a call before the write
        Opts written = base;
        written[static_cast<size_t>(c.field)] = c.value;
        std::memcpy(GetDM_OptMode(o), written.data(), sizeof(DM_OptMode));
        const Outcome got = DecodeWith(o, sheet.pixels, sheet.rows, sheet.cols);
        const Opts clamped = ClampedAsAtCreation(written);
        EXPECT_EQ(0, std::memcmp(GetDM_OptMode(o), clamped.data(), sizeof(DM_OptMode)));
        ExpectSameOutcome(got, DecodePixels(sheet.pixels, sheet.rows, sheet.cols, clamped, d));
        Delete_DM_Options(&o);
    }
    Disconnect_DM_Decoder(&d);
}

// Every field written at once, up and down again: a record grown to 400 symbols reads the whole
// sheet, then back at 2 it reports 2, and the dot-peen search written onto a record made without
// its half-size image reads the dot-peen symbol.
TEST(OptionWrites, RecordGrowsAndShrinksWithTheWrittenOptions) {
    const int n = 6;
    Sheet sheet = ManySymbolSheet(n);
    DM_Decoder *d = Connect_DM_Decoder(sheet.rows, sheet.cols);
    const Opts small = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    DM_Options *o = Create_DM_Options(d, small.data());
    const Opts steps[] = {{400, 3, 3, 6, 0xFFFF, 3, 0, 4, 1}, {2, 1, 1, 0, 15, 0, 0, 0, 0}, {50, 1, 3, 2, 0, 1, 0, 0, 0}};
    for (const Opts &step : steps) {
        std::memcpy(GetDM_OptMode(o), step.data(), sizeof(DM_OptMode));
        const Outcome got = DecodeWith(o, sheet.pixels, sheet.rows, sheet.cols);
        ExpectSameOutcome(got, DecodePixels(sheet.pixels, sheet.rows, sheet.cols, step, d));
    }
    std::memcpy(GetDM_OptMode(o), steps[0].data(), sizeof(DM_OptMode));
    const Outcome all = DecodeWith(o, sheet.pixels, sheet.rows, sheet.cols);
    EXPECT_EQ(all.ret, n * n + 1);
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
}

}  // namespace
}  // namespace varnix::test
