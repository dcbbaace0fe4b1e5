// Full grading when its heap memory cannot be had: the grading snapshot of the caller's image or
// the work arena fails to allocate during a decode call. The symbol is still reported (with its
// quick grades), the caller's rows come back unchanged, later calls grade in full again, and
// nothing leaks (the leak check of the sanitizer build runs at exit).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

// The next malloc of exactly g_fail_size bytes returns null; every other one goes to the
// allocator this one stands in front of (the sanitizer's or the C library's).
namespace {
std::size_t g_fail_size = 0;
int g_failed = 0;
using MallocFn = void *(*)(std::size_t);
MallocFn g_next_malloc = nullptr;
}  // namespace

extern "C" void *malloc(std::size_t n) {
    if (g_next_malloc == nullptr) g_next_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    if (g_fail_size != 0 && n == g_fail_size) {
        g_fail_size = 0;
        ++g_failed;
        return nullptr;
    }
    return g_next_malloc(n);
}

namespace varnix {
namespace {

using test::DefaultOpts;
using test::EncodeText;
using test::Opts;
using test::RenderSpec;

constexpr std::size_t kArenaBytes = 1u << 20;

test::RenderedImage Symbol(int canvas) {
    RenderSpec spec;
    spec.module_size = 6.0;
    spec.quiet_zone = 3.0;
    spec.canvas_rows = canvas;
    spec.canvas_cols = canvas + 11;  // a width that is no multiple of 4, so no copy of the image has the snapshot's size
    return test::RenderSymbol(EncodeText("FULL GRADING 0123", 18, 18), spec);
}

// Snapshot storage for an image: rows of the width rounded up to a multiple of 4.
std::size_t SnapshotBytes(const test::RenderedImage &img) {
    return static_cast<std::size_t>(img.rows) * ((static_cast<std::size_t>(img.cols) + 3) / 4 * 4);
}

struct Call {
    int32_t ret;
    int32_t count;
    std::string text;
    QualityGrades quality;
    bool rows_unchanged;
};

Call Decode(DM_Options *opt, test::RenderedImage &img) {
    const std::vector<uint8_t> before = img.pixels;
    std::vector<uint8_t *> rows = img.RowPointers();
    Call c{};
    c.ret = DecodeDM_Bits(opt, img.rows, img.cols, rows.data());
    c.count = GetDM_ImageInfo(opt)->symbol_count;
    if (c.count > 0) {
        c.text = GetDM_Info(opt, 0)->text;
        c.quality = GetDM_Info(opt, 0)->quality;
    }
    c.rows_unchanged = img.pixels == before;
    return c;
}

// Full grading's own symbol contrast of the clean symbol: darkest 20, lightest 230.
constexpr float kFullContrast = 82.03125f;

void ExpectReportedWithQuickGrades(const Call &c, const char *what) {
    EXPECT_EQ(c.ret, 1) << what;
    ASSERT_EQ(c.count, 1) << what;
    EXPECT_EQ(c.text, "FULL GRADING 0123") << what;
    EXPECT_TRUE(c.rows_unchanged) << what;
    EXPECT_NE(c.quality.symbol_contrast, kFullContrast) << what;
    EXPECT_GE(c.quality.modulation_grade, 0.0f) << what;
    EXPECT_GE(c.quality.overall_grade, 0.0f) << what;
}

void ExpectGradedInFull(const Call &c, const char *what) {
    EXPECT_EQ(c.ret, 1) << what;
    ASSERT_EQ(c.count, 1) << what;
    EXPECT_TRUE(c.rows_unchanged) << what;
    EXPECT_EQ(c.quality.symbol_contrast, kFullContrast) << what;
    EXPECT_EQ(c.quality.overall_grade, 4.0f) << what;
}

// The first call's snapshot fails, then the grown snapshot of a larger image; the next calls
// allocate them and grade in full.
TEST(GradingAllocationFailure, SnapshotFailureKeepsTheSymbol) {
    test::RenderedImage small = Symbol(150), large = Symbol(190);
    Opts opts = DefaultOpts();
    opts[4] = 0xFFFF;
    DM_Decoder *dec = Connect_DM_Decoder(large.rows, large.cols);
    DM_Options *opt = Create_DM_Options(dec, opts.data());
    g_failed = 0;
    g_fail_size = SnapshotBytes(small);
    ExpectReportedWithQuickGrades(Decode(opt, small), "snapshot");
    EXPECT_EQ(g_failed, 1);
    ExpectGradedInFull(Decode(opt, small), "after the failure");
    g_fail_size = SnapshotBytes(large);
    ExpectReportedWithQuickGrades(Decode(opt, large), "grown snapshot");
    EXPECT_EQ(g_failed, 2);
    ExpectGradedInFull(Decode(opt, large), "grown after the failure");
    ExpectGradedInFull(Decode(opt, small), "small again");
    g_fail_size = 0;
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
}

// The work arena cannot be had at its first need; the next call makes it and grades in full.
TEST(GradingAllocationFailure, ArenaFailureKeepsTheSymbol) {
    test::RenderedImage img = Symbol(150);
    Opts opts = DefaultOpts();
    opts[4] = 0xFFFF;
    DM_Decoder *dec = Connect_DM_Decoder(img.rows, img.cols);
    DM_Options *opt = Create_DM_Options(dec, opts.data());
    g_failed = 0;
    g_fail_size = kArenaBytes;
    ExpectReportedWithQuickGrades(Decode(opt, img), "arena");
    EXPECT_EQ(g_failed, 1);
    ExpectGradedInFull(Decode(opt, img), "after the failure");
    g_fail_size = 0;
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
}

}  // namespace
}  // namespace varnix
