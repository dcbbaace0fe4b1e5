// The exported interface: option clamping, the option-record registry, lifetimes,
// decoder options, accessors, the work arena and allocation failures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "codec/codec_workspace.h"
#include "pipeline/decoder_record.h"
#include "grading/grading_workspace.h"
#include "support/renderer.h"
#include "varnix.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations made through operator new and the blocks still held (so that a leak
// shows in every build, not only under LeakSanitizer); once armed, the n-th allocation fails.
namespace {
long g_fail_countdown = -1;
long g_new_calls = 0;
std::size_t g_new_bytes = 0;
long g_live_blocks = 0;
}

void *operator new(std::size_t n) {
    ++g_new_calls;
    g_new_bytes += n;
    if (g_fail_countdown > 0 && --g_fail_countdown == 0) throw std::bad_alloc();
    if (void *p = std::malloc(n == 0 ? 1 : n)) {
        ++g_live_blocks;
        return p;
    }
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept {
    if (p != nullptr) --g_live_blocks;
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }

extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using OptArray = std::array<int32_t, 9>;

OptArray ReadOpt(DM_Options *o) {
    OptArray out;
    std::memcpy(out.data(), GetDM_OptMode(o), sizeof(out));
    return out;
}

TEST(Interface, VersionAndRecordLayout) {
    EXPECT_STREQ(GetDMVersion(), "18.01.14.1");
    EXPECT_EQ(sizeof(DM_Info), 152u);
    EXPECT_EQ(offsetof(DM_Info, text), 40u);
    EXPECT_EQ(offsetof(DM_Info, quality), 88u);
}

TEST(Interface, OptionsAreClampedAndCallerArrayUnchanged) {
    struct Case {
        OptArray in;
        OptArray want;
    };
    const Case cases[] = {
        {{0, 9, 9, 9, 0x10000, 4, -5, -1, 2}, {1, 3, 1, 0, 0, 0, 0, 0, 0}},
        {{500, 2, 2, 6, 0xFFFF, 3, 7, 9, 1}, {400, 2, 2, 6, 0xFFFF, 3, 7, 9, 1}},
        {{400, 1, 3, 0, 0, 0, 1, 1, 0}, {400, 1, 3, 0, 0, 0, 1, 1, 0}},
        {{401, 0, 0, -1, -1, -1, 0, 0, -1}, {400, 3, 1, 0, 0, 0, 0, 0, 0}},
        {{1, 4, 4, 7, 8, 2, 2147483647, 2147483647, 1}, {1, 3, 1, 0, 8, 2, 2147483647, 2147483647, 1}},
    };
    DM_Decoder *d = Connect_DM_Decoder(100, 100);
    for (const Case &c : cases) {
        OptArray in = c.in;
        DM_Options *o = Create_DM_Options(d, in.data());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(ReadOpt(o), c.want);
        EXPECT_EQ(in, c.in);
        DM_ImageInfo *info = GetDM_ImageInfo(o);
        EXPECT_EQ(info->symbol_count, 0);
        EXPECT_EQ(info->image_status, 1);
        Delete_DM_Options(&o);
        EXPECT_EQ(o, nullptr);
    }
    // A null array counts as nine zeros.
    DM_Options *o = Create_DM_Options(d, nullptr);
    EXPECT_EQ(ReadOpt(o), (OptArray{1, 3, 1, 0, 0, 0, 0, 0, 0}));
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
    EXPECT_EQ(d, nullptr);
}

TEST(Interface, FreshRecordsReadAsUndecoded) {
    DM_Decoder *d = Connect_DM_Decoder(50, 50);
    DM_Options *o = Create_DM_OptionsP(d, 3, 1, 1, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        DM_Info *r = GetDM_Info(o, 0) + i;
        EXPECT_EQ(r->rs_errors, -1);
        EXPECT_EQ(r->ink_value, 127);
        EXPECT_EQ(r->text_length, 0);
        EXPECT_STREQ(r->text, "");
        EXPECT_EQ(std::string(r->text - 3, 3), "N/A");
        EXPECT_EQ(r->quality.overall_grade, -1.0f);
        EXPECT_EQ(r->corners[2].col, 0.0f);
    }
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, InfoIndexRule) {
    DM_Decoder *d = Connect_DM_Decoder(50, 50);
    DM_Options *o = Create_DM_OptionsP(d, 5, 3, 1, 0, 0, 0, 0, 0, 0);
    DM_Info *first = GetDM_Info(o, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetDM_Info(o, -7), first);
    EXPECT_EQ(GetDM_Info(o, 1), nullptr);  // symbol_count is 0
    GetDM_ImageInfo(o)->symbol_count = 3;
    EXPECT_EQ(GetDM_Info(o, 2), first + 2);
    EXPECT_EQ(GetDM_Info(o, 3), nullptr);
    EXPECT_EQ(GetDM_Info(nullptr, 0), nullptr);
    EXPECT_EQ(GetDM_ImageInfo(nullptr), nullptr);
    EXPECT_EQ(GetDM_OptMode(nullptr), nullptr);
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, NullHandles) {
    EXPECT_EQ(SetDM_DecoderOption(nullptr, 1001, 50), 201);
    EXPECT_EQ(Create_DM_OptionsP(nullptr, 1, 1, 1, 1, 1, 1, 1, 1, 1), nullptr);
    const int32_t mode[9] = {5, 1, 1, 1, 1, 1, 1, 1, 1};
    DM_Options *o = Create_DM_Options(nullptr, mode);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(ReadOpt(o), (OptArray{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetDM_ImageInfo(o)->image_status, 0);
    EXPECT_EQ(GetDM_Info(o, 0), nullptr);
    uint8_t row[40] = {};
    uint8_t *rows[1] = {row};
    EXPECT_EQ(DecodeDM_Bits(o, 1, 40, rows), 0);
    EXPECT_EQ(DecodeDM_Bits(nullptr, 1, 40, rows), -1);
    Delete_DM_Options(&o);
    DM_Options *none = nullptr;
    Delete_DM_Options(&none);
    DM_Decoder *nd = nullptr;
    Disconnect_DM_Decoder(&nd);
}

TEST(Interface, ImageSizeAndRowsDecideTheResult) {
    // One rule for every image: larger than a maximum, refused (0, the status of the previous
    // call kept); under 36 rows or columns, never searched and its rows never read (-1, status 1),
    // whatever the row pointers; otherwise missing rows are refused like an oversized image.
    using namespace varnix::test;
    const ModuleMatrix m = EncodeText("size rule", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    RenderSpec spec;
    spec.module_size = 5.0;
    spec.canvas_rows = 120;
    spec.canvas_cols = 120;
    RenderedImage img = RenderSymbol(m, spec);
    ASSERT_EQ(img.rows, 120);
    ASSERT_EQ(img.cols, 120);
    std::vector<uint8_t *> all = img.RowPointers();
    std::vector<uint8_t *> holed = all;
    holed[100] = nullptr;
    enum RowsGiven { kNone, kAll, kHoled };
    struct Case {
        int32_t rows, cols;
        RowsGiven given;
        int32_t result, symbol_count, image_status;  // image_status -2: kept from the previous call
    };
    constexpr int32_t kKept = -2;
    const Case cases[] = {
        {40, 0, kNone, -1, 0, 1},       {40, 0, kAll, -1, 0, 1},        {0, 0, kNone, -1, 0, 1},
        {-5, 60, kNone, -1, 0, 1},      {35, 120, kNone, -1, 0, 1},     {120, 35, kHoled, -1, 0, 1},
        {36, 36, kNone, 0, 0, kKept},   {120, 120, kNone, 0, 0, kKept}, {120, 120, kHoled, 0, 0, kKept},
        {121, 10, kAll, 0, 0, kKept},   {10, 1 << 20, kNone, 0, 0, kKept},
        {1 << 20, 40, kAll, 0, 0, kKept},  // refused before more row pointers are read than exist
        {120, 120, kAll, 1, 1, 0},
    };
    DM_Decoder *d = Connect_DM_Decoder(120, 120);
    DM_Options *o = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 4, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " rows " << c.given);
        // A decoded symbol first: status 0, count 1, to be overwritten or kept.
        ASSERT_EQ(DecodeDM_Bits(o, 120, 120, all.data()), 1);
        ASSERT_EQ(GetDM_ImageInfo(o)->image_status, 0);
        uint8_t **given = c.given == kNone ? nullptr : (c.given == kAll ? all.data() : holed.data());
        EXPECT_EQ(DecodeDM_Bits(o, c.rows, c.cols, given), c.result);
        const DM_ImageInfo *info = GetDM_ImageInfo(o);
        EXPECT_EQ(info->symbol_count, c.symbol_count);
        EXPECT_EQ(info->image_status, c.image_status == kKept ? 0 : c.image_status);
        // The automatic prefilter runs only on an image that is searched.
        if (c.result <= 0) {
            EXPECT_EQ(info->prefilter_choice, 0);
        }
    }
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, DecoderOptions) {
    DM_Decoder *d = Connect_DM_Decoder(10, 10);
    EXPECT_DOUBLE_EQ(d->grading_ws.sample_aperture, 0.78);
    struct Case {
        int32_t code, value, result;
        double aperture;
    };
    const Case cases[] = {{1001, 37, 0, 0.37}, {1001, 0, 0, 0.78}, {1001, 100, 0, 1.0},
                          {1001, 101, 0, 0.78}, {1001, 1, 0, 0.01}, {1003, 50, 201, 0.01}};
    for (const Case &c : cases) {
        EXPECT_EQ(SetDM_DecoderOption(d, c.code, c.value), c.result);
        EXPECT_DOUBLE_EQ(d->grading_ws.sample_aperture, c.aperture);
    }
    EXPECT_EQ(SetDM_DecoderOption(d, 1002, 5), 0);
    EXPECT_EQ(d->grading_ws.use_refined_centres, 1);
    EXPECT_EQ(SetDM_DecoderOption(d, 1002, 0), 0);
    EXPECT_EQ(d->grading_ws.use_refined_centres, 0);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, RegistryHoldsThirtyTwo) {
    std::vector<DM_Options *> made;
    made.reserve(32);
    const long live = g_live_blocks;
    DM_Decoder *d = Connect_DM_Decoder(20, 20);
    for (int i = 0; i < 32; ++i) {
        DM_Options *o = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, i % 2 ? 1 : 0, 0, 0, 0);
        ASSERT_NE(o, nullptr);
        made.push_back(o);
    }
    EXPECT_EQ(d->registry.options_count, 32);
    EXPECT_EQ(Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 0, 0), nullptr);
    const int32_t mode[9] = {2, 3, 1, 0, 0, 0, 0, 0, 0};
    DM_Options *extra = Create_DM_Options(d, mode);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(d->registry.options_count, 32);
    EXPECT_EQ(ReadOpt(extra)[0], 2);
    Delete_DM_Options(&extra);  // unregistered: the caller deletes it before disconnecting
    EXPECT_EQ(d->registry.options_count, 32);
    Disconnect_DM_Decoder(&d);  // deletes the 32 registered records
    EXPECT_EQ(g_live_blocks, live);
}

TEST(Interface, DeletingTheMiddleRecordKeepsOrder) {
    DM_Decoder *d = Connect_DM_Decoder(20, 20);
    DM_Options *a = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 0, 0);
    DM_Options *b = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 0, 0);
    DM_Options *c = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 0, 0);
    Delete_DM_Options(&b);
    ASSERT_EQ(d->registry.options_count, 2);
    EXPECT_EQ(d->registry.options_list[0], a);
    EXPECT_EQ(d->registry.options_list[1], c);
    // A freed slot is taken again by the next record.
    DM_Options *e = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(d->registry.options_list[2], e);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, ContextSizesFollowTheMaxima) {
    DM_Decoder *d = Connect_DM_Decoder(100, 100);
    EXPECT_EQ(d->cells.cell_map_rows_cap, 56);
    EXPECT_EQ(d->cells.cell_map_cols_cap, 56);
    EXPECT_EQ(d->cells.cell_map_rows[55], d->cells.cell_map_storage + 55 * 56);
    Disconnect_DM_Decoder(&d);
    d = Connect_DM_Decoder(-5, 640);
    EXPECT_EQ(d->image.max_rows, 0);
    EXPECT_EQ(d->image.max_cols, 640);
    Disconnect_DM_Decoder(&d);
    // The half-size image of the dot-peen passes: search modes 1 and 3 only.
    d = Connect_DM_Decoder(101, 203);
    DM_Options *dot = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 3, 0, 0, 0);
    DM_Options *plain = Create_DM_OptionsP(d, 1, 3, 1, 0, 0, 2, 0, 0, 0);
    EXPECT_NE(dot->half_size_image, nullptr);
    EXPECT_EQ(plain->half_size_image, nullptr);
    Disconnect_DM_Decoder(&d);
}

TEST(Interface, ConnectCreateDeleteLoopsAreClean) {
    const long live = g_live_blocks;
    for (int i = 0; i < 20; ++i) {
        DM_Decoder *d = Connect_DM_Decoder(64 + i, 48 + 3 * i);
        for (int j = 0; j < 5; ++j) {
            DM_Options *o = Create_DM_OptionsP(d, 400, 3, 3, 6, 0xFFFF, 3, 0, 4, 1);
            if (j % 2) Delete_DM_Options(&o);
        }
        Disconnect_DM_Decoder(&d);  // deletes the records left registered
        EXPECT_EQ(g_live_blocks, live) << i;
    }
}

TEST(Interface, AllocationFailureLeaksNothing) {
    const long live = g_live_blocks;
    const auto connect_and_create = [] {
        DM_Decoder *d = Connect_DM_Decoder(60, 60);
        try {
            Create_DM_OptionsP(d, 20, 3, 1, 0, 0, 3, 0, 0, 0);
        } catch (const std::bad_alloc &) {
            Disconnect_DM_Decoder(&d);
            throw;
        }
        return d;
    };
    const long calls = g_new_calls;
    DM_Decoder *whole = connect_and_create();
    const long allocations = g_new_calls - calls;
    Disconnect_DM_Decoder(&whole);
    EXPECT_EQ(g_live_blocks, live);
    ASSERT_GT(allocations, 1);
    // Fail each allocation in turn: every failure raises std::bad_alloc and leaves nothing behind.
    for (long n = 1; n <= allocations; ++n) {
        g_fail_countdown = n;
        bool failed = false;
        try {
            DM_Decoder *d = connect_and_create();
            Disconnect_DM_Decoder(&d);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
        g_fail_countdown = -1;
        EXPECT_TRUE(failed) << "allocation " << n << " of " << allocations;
        EXPECT_EQ(g_live_blocks, live) << "allocation " << n << " of " << allocations;
    }
    // Sizes whose product overflows, or that no heap holds, are allocation failures too.
    EXPECT_THROW(Connect_DM_Decoder(1 << 20, 1 << 20), std::bad_alloc);
    EXPECT_THROW(Connect_DM_Decoder(2147483647, 2147483647), std::bad_alloc);
}

// Options written through GetDM_OptMode that need more than the record holds: when the heap
// cannot give the larger result array and text store, the call runs with the records held and
// says so in the options; without the half-size image the dot-peen search does not run. The
// next call with memory grows the record. Nothing leaks, and nothing is thrown.
TEST(Interface, WrittenOptionsWithoutMemoryRunWithWhatTheRecordHolds) {
    std::vector<uint8_t> pixels(100 * 100, 200);
    std::vector<uint8_t *> rows(100);
    for (int r = 0; r < 100; ++r) rows[r] = pixels.data() + r * 100;
    const long live = g_live_blocks;
    DM_Decoder *d = Connect_DM_Decoder(100, 100);
    DM_Options *o = Create_DM_OptionsP(d, 2, 3, 1, 0, 0, 0, 0, 0, 0);
    GetDM_OptMode(o)->max_symbols = 50;
    GetDM_OptMode(o)->search_mode = 3;
    g_fail_countdown = 1;  // the first allocation of the call: the larger result array
    EXPECT_EQ(DecodeDM_Bits(o, 100, 100, rows.data()), 0);
    g_fail_countdown = -1;
    EXPECT_EQ(ReadOpt(o), (OptArray{2, 3, 1, 0, 0, 3, 0, 0, 0}));
    GetDM_OptMode(o)->max_symbols = 50;
    EXPECT_EQ(DecodeDM_Bits(o, 100, 100, rows.data()), 0);
    EXPECT_EQ(ReadOpt(o), (OptArray{50, 3, 1, 0, 0, 3, 0, 0, 0}));
    Delete_DM_Options(&o);
    Disconnect_DM_Decoder(&d);
    EXPECT_EQ(g_live_blocks, live);
}

TEST(Interface, MaximumUnderThirtySixAllocatesOnlyTheContext) {
    // A decoder with a maximum under 36 (zero and negative included) searches no image: connecting
    // and creating an option record with a half-size image take no buffer sized by the other
    // maximum, and every image it accepts ends as too small to search without a row being read.
    struct Case {
        int32_t max_rows, max_cols;
    };
    const Case cases[] = {{INT32_MAX, 0}, {0, INT32_MAX},  {INT32_MAX, -7},  {-1, -1},
                          {INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MAX, 35}, {35, 35}};
    std::vector<uint8_t> pixels(40 * 40, 200);
    std::vector<uint8_t *> rows(40);
    for (int r = 0; r < 40; ++r) rows[r] = pixels.data() + r * 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_rows << " x " << c.max_cols);
        const std::size_t before = g_new_bytes;
        DM_Decoder *d = Connect_DM_Decoder(c.max_rows, c.max_cols);
        DM_Options *o = Create_DM_OptionsP(d, 3, 3, 3, 6, 0xFFFF, 3, 0, 4, 1);
        EXPECT_LT(g_new_bytes - before, sizeof(DM_Decoder) + sizeof(varnix::CodecWorkspace) + 64 * 1024);
        EXPECT_EQ(DecodeDM_Bits(o, 40, 40, rows.data()), 0);  // refused: larger than a maximum
        const int32_t fit_rows = std::clamp(c.max_rows, 0, 40);
        const int32_t fit_cols = std::clamp(c.max_cols, 0, 40);
        EXPECT_EQ(DecodeDM_Bits(o, fit_rows, fit_cols, rows.data()), -1);  // too small to search
        EXPECT_EQ(DecodeDM_Bits(o, fit_rows, fit_cols, nullptr), -1);
        EXPECT_EQ(GetDM_ImageInfo(o)->symbol_count, 0);
        Delete_DM_Options(&o);
        Disconnect_DM_Decoder(&d);
    }
}

TEST(WorkArena, CarvesAndRounds) {
    varnix::GradingWorkspace ws{};
    varnix::WorkArena &a = ws.arena;
    EXPECT_EQ(varnix::ArenaAlloc(&a, 8), nullptr);  // no block yet
    ASSERT_TRUE(varnix::EnsureGradingWorkspace(&ws));
    EXPECT_EQ(a.arena_capacity, 1048576);
    EXPECT_EQ(a.arena_free, 1048576);
    // A grid of 144 x 144 points: the row table, then rows of 144 points.
    void **grid = varnix::ArenaAllocRows(&a, sizeof(varnix::PointXY), 144, 144);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(a.arena_free, 1048576 - 167040);
    EXPECT_EQ(static_cast<uint8_t *>(grid[1]) - static_cast<uint8_t *>(grid[0]), 1152);
    static_cast<varnix::PointXY *>(grid[143])[143] = {1.0f, 2.0f};  // the last entry lies inside the block
    uint8_t *before = a.arena_cur;
    ASSERT_TRUE(varnix::EnsureGradingWorkspace(&ws));  // the block is made once
    EXPECT_EQ(a.arena_cur, before);

    const int32_t free0 = a.arena_free;
    EXPECT_EQ(varnix::ArenaAlloc(&a, 0), before);
    EXPECT_EQ(a.arena_free, free0);
    EXPECT_EQ(varnix::ArenaAlloc(&a, 5), before);
    EXPECT_EQ(a.arena_free, free0 - 8);
    uint8_t *cur = a.arena_cur;
    void **rows = varnix::ArenaAllocRows(&a, 1, 3, 5);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(a.arena_cur - cur, 48);
    EXPECT_EQ(static_cast<uint8_t *>(rows[2]) - static_cast<uint8_t *>(rows[0]), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rows) % 8, 0u);

    cur = a.arena_cur;
    const int32_t free1 = a.arena_free;
    EXPECT_EQ(varnix::ArenaAlloc(&a, static_cast<std::size_t>(free1) + 1), nullptr);
    EXPECT_EQ(varnix::ArenaAllocRows(&a, SIZE_MAX / 2, 4, 4), nullptr);
    EXPECT_EQ(a.arena_cur, cur);
    EXPECT_EQ(a.arena_free, free1);

    varnix::ResetArena(&ws);
    EXPECT_EQ(a.arena_free, 1048576);
    EXPECT_EQ(a.arena_cur, a.arena_base);
    varnix::ReleaseGradingWorkspace(&ws);
    EXPECT_EQ(a.arena_base, nullptr);
    EXPECT_EQ(a.arena_capacity, 0);
}

TEST(Interface, ExportsExactlyThePublicNames) {
    std::string cmd = std::string("nm -D --defined-only ") + VARNIX_LIBRARY_PATH;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        if (sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && (type[0] == 'T' || type[0] == 'D' ||
                                                                    type[0] == 'B' || type[0] == 'W'))
            names.insert(name);
    }
    pclose(p);
    const std::set<std::string> want = {"GetDMVersion",      "Connect_DM_Decoder", "Disconnect_DM_Decoder",
                                        "SetDM_DecoderOption", "Create_DM_Options", "Create_DM_OptionsP",
                                        "Delete_DM_Options", "DecodeDM_Bits",      "DecodeBitsF",
                                        "GetDM_ImageInfo",   "GetDM_OptMode",      "GetDM_Info"};
    EXPECT_EQ(names, want);
    void *lib = dlopen(VARNIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib, "DecodeBitsF"), dlsym(lib, "DecodeDM_Bits"));
    dlclose(lib);
}

TEST(Interface, DecodeCallsTakeNoHeapMemory) {
    // Every buffer of the search comes at connect and creation time: a decode call,
    // with any number of candidates, allocates nothing.
    using namespace varnix::test;
    ModuleMatrix m = EncodeText("No allocation 0123456789", 0, 0);
    ASSERT_TRUE(m.ok()) << m.error;
    RenderSpec spec;
    spec.module_size = 4.5;
    spec.rotation_deg = 21;
    spec.canvas_rows = 300;
    spec.canvas_cols = 360;
    spec.noise_sigma = 8;
    spec.seed = 11;
    RenderedImage img = RenderSymbol(m, spec);
    std::vector<uint8_t *> rows = img.RowPointers();
    DM_Decoder *d = Connect_DM_Decoder(img.rows, img.cols);
    for (int effort : {0, 1, 6}) {
        DM_Options *o = Create_DM_OptionsP(d, 4, 3, 3, effort, 0, 0, 0, effort == 6 ? 5 : 0, 1);
        const long before = g_new_calls;
        int32_t n = DecodeDM_Bits(o, img.rows, img.cols, rows.data());
        EXPECT_EQ(g_new_calls, before) << "effort " << effort;
        EXPECT_EQ(n, 1) << "effort " << effort;
        Delete_DM_Options(&o);
    }
    Disconnect_DM_Decoder(&d);
}

}  // namespace
