// Golden records: a fixed set of rendered images and the bundled samples, decoded with many
// option sets, must give exactly the records written in tests/golden/records.txt (every field of
// every record and of the summary, floats as exact hexadecimal). It guards restructurings and
// speed work, which must not change a single result. The records are made once with the locate
// kernels of every instruction-set level this build and CPU offer (scalar, SSE2, AVX2), and
// each level must give the same file.
//
// After a change that is meant to change results, rewrite the file with
//   VARNIX_UPDATE_GOLDEN=1 ./build-test/tests/test_golden
// (the scalar level writes it, the others compare with it) and check its diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "locate/kernels.h"
#include "pipeline/decoder_record.h"
#include "support/corpus.h"
#include "support/simd_levels.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// An image under the name that opens its header line in the records; the decodes read `pixels` as
// `rows` by `cols` bytes, which is how the sheet below builds them.
struct NamedImage {
    std::string name;
    int rows = 0;
    int cols = 0;
    std::vector<uint8_t> pixels;
};

// The name and the nine values both go into each decode's header line, so renaming a set or
// changing any value gives a new key: the old block then shows as "not produced" and the new one
// as "not in the file".
struct NamedOptions {
    const char *name;
    Opts opts;  // max_symbols, polarity, reading_mode, effort, grading_flags, search_mode, spare, prefilter, small_module
};

// The order of this table is the order of each image's blocks in the golden file. 0xFFFF sets all
// sixteen low grading-flag bits; 7 sets the lowest three. The last two sets change several options
// at once, so options that act together are pinned as well.
const NamedOptions kOptionSets[] = {
    {"base", {1, 3, 3, 0, 0, 0, 0, 0, 0}},
    {"effort1", {1, 3, 3, 1, 0, 0, 0, 0, 0}},
    {"effort2", {1, 3, 3, 2, 0, 0, 0, 0, 0}},
    {"effort3", {1, 3, 3, 3, 0, 0, 0, 0, 0}},
    {"effort5", {1, 3, 3, 5, 0, 0, 0, 0, 0}},
    {"effort6", {1, 3, 3, 6, 0, 0, 0, 0, 0}},
    {"dark", {1, 1, 3, 0, 0, 0, 0, 0, 0}},
    {"light", {1, 2, 3, 0, 0, 0, 0, 0, 0}},
    {"normal-only", {1, 3, 1, 0, 0, 0, 0, 0, 0}},
    {"grading7", {1, 3, 3, 0, 7, 0, 0, 0, 0}},
    {"grading-full", {1, 3, 3, 0, 0xFFFF, 0, 0, 0, 0}},
    {"prefilter4", {1, 3, 3, 0, 0, 0, 0, 4, 0}},
    {"prefilter5", {1, 3, 3, 0, 0, 0, 0, 5, 0}},
    {"search1", {1, 3, 3, 0, 0, 1, 0, 0, 0}},
    {"search2", {1, 3, 3, 0, 0, 2, 0, 0, 0}},
    {"search3", {1, 3, 3, 0, 0, 3, 0, 0, 0}},
    {"small-module", {1, 3, 3, 0, 0, 0, 0, 0, 1}},
    {"max9", {9, 3, 3, 0, 0, 0, 0, 0, 0}},
    {"max9-effort3-full", {9, 3, 3, 3, 0xFFFF, 3, 0, 4, 0}},
    {"max9-dark-normal-effort6", {9, 1, 1, 6, 7, 2, 0, 5, 1}},
};

// A render with no rows records a failure but still returns the image, so its decodes run and
// their lines reach the file, where any change shows up.
NamedImage FromRendered(const std::string &name, const RenderedImage &img) {
    EXPECT_GT(img.rows, 0) << name;
    return NamedImage{name, img.rows, img.cols, img.pixels};
}

// The failure message carries the encoder's error text, so an encoding that stops working is named
// here rather than only as changed records.
NamedImage Rendered(const std::string &name, const ModuleMatrix &m, const RenderSpec &s) {
    EXPECT_TRUE(m.ok()) << name << ": " << m.error;
    return FromRendered(name, RenderSymbol(m, s));
}

// The rendered images: fixed data, geometry, degradations and seeds.
std::vector<NamedImage> RenderedImages() {
    // Fixed encode inputs: a GS1 symbol and part 2 of a 3-part structured append, both limited to
    // square sizes.
    EncodeSpec gs1;
    gs1.data = "[01]09501101530003[17]261231[10]ABC123";
    gs1.gs1 = true;
    gs1.square_only = true;
    EncodeSpec append;
    append.data = "part two of three";
    append.sa_index = 2;
    append.sa_count = 3;
    append.sa_id = "17042";
    append.square_only = true;
    std::string printable, bytes;
    // 250 printable characters, 32 + (7i mod 95), for example 32, 39, 46 for i = 0, 1, 2. The 1500
    // bytes follow (37i + 11) mod 256 (11, 48, 85, ...). Because 37 is odd, every 256 steps cover
    // all byte values.
    for (int i = 0; i < 250; ++i) printable.push_back(static_cast<char>(32 + (i * 7) % 95));
    for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) % 256));
    struct Case {
        const char *name;
        ModuleMatrix matrix;
        // Captureless lambdas convert to this plain function pointer. Each one fills in a default
        // spec, and each gives its own seed so its noise is reproducible.
        void (*shape)(RenderSpec &);  // geometry, degradations and seed
    };
    // The order of the cases is the order of their blocks in the file.
    const Case cases[] = {
        {"clean-10x10", EncodeText("123456", 10, 10),
         [](RenderSpec &s) { s.module_size = 5.0; s.quiet_zone = 6.0; s.seed = 11; }},
        {"rotated-24x24", EncodeText("Varnix golden records, rotated"),
         [](RenderSpec &s) { s.module_size = 4.5; s.rotation_deg = 33.0; s.blur_sigma = 0.8; s.noise_sigma = 4.0;
             s.seed = 12; }},
        {"perspective-32x32", EncodeText(std::string(60, 'P') + "erspective", 32, 32),
         [](RenderSpec &s) { s.module_size = 5.0; s.rotation_deg = -12.0; s.perspective_x = 0.25;
             s.perspective_y = 0.15; s.noise_sigma = 3.0; s.seed = 13; }},
        {"rectangle-12x36", EncodeText("RECT 12x36", 12, 36),
         [](RenderSpec &s) { s.module_size = 4.0; s.rotation_deg = 90.0; s.quiet_zone = 5.0; s.seed = 14; }},
        {"light-on-dark-16x16", EncodeText("light modules", 16, 16),
         [](RenderSpec &s) { s.module_size = 5.0; s.rotation_deg = 15.0; s.invert = true; s.noise_sigma = 3.0;
             s.seed = 15; }},
        {"mirrored-20x20", EncodeText("mirror image 0123", 20, 20),
         [](RenderSpec &s) { s.module_size = 5.0; s.rotation_deg = 200.0; s.mirror = true; s.seed = 16; }},
        {"blur-noise-18x18", EncodeText("blurred and noisy", 18, 18),
         [](RenderSpec &s) { s.module_size = 6.0; s.rotation_deg = 7.0; s.illumination = 0.5;
             s.illumination_deg = 30.0; s.blur_sigma = 1.6; s.noise_sigma = 9.0; s.seed = 17; }},
        {"small-modules-22x22", EncodeText("two pixels a module", 22, 22),
         [](RenderSpec &s) { s.module_size = 2.2; s.rotation_deg = 4.0; s.quiet_zone = 12.0; s.seed = 18; }},
        {"growth-salt-pepper-48x48", EncodeText(std::string(150, 'g'), 48, 48),
         [](RenderSpec &s) { s.module_size = 3.0; s.rotation_deg = -25.0; s.print_growth = 0.2; s.salt_pepper = 0.01;
             s.seed = 19; }},
        {"dots-16x16", EncodeText("dot peen 16", 16, 16),
         [](RenderSpec &s) { s.module_size = 6.0; s.rotation_deg = 10.0; s.dot_diameter = 0.85; s.dot_jitter = 0.1;
             s.seed = 20; }},
        {"gs1", EncodeSymbol(gs1), [](RenderSpec &s) { s.module_size = 4.0; s.rotation_deg = 48.0; s.seed = 21; }},
        {"structured-append", EncodeSymbol(append),
         [](RenderSpec &s) { s.module_size = 4.0; s.rotation_deg = -60.0; s.seed = 22; }},
        {"large-64x64", EncodeText(printable, 64, 64),
         [](RenderSpec &s) { s.module_size = 3.0; s.rotation_deg = 3.0; s.noise_sigma = 2.0; s.seed = 25; }},
        {"largest-144x144", EncodeText(bytes, 144, 144), [](RenderSpec &s) { s.module_size = 2.0; s.seed = 26; }},
        // Readable finder, but a third of the data area covered: found, not decoded.
        {"damaged-20x20", EncodeText("this one cannot be read", 20, 20),
         [](RenderSpec &s) { s.module_size = 5.0; s.rotation_deg = 20.0;
             s.occlusions.push_back(Occlusion{6.0, 4.0, 19.0, 17.0, 230, true}); s.seed = 23; }},
    };
    std::vector<NamedImage> out;
    for (const Case &c : cases) {
        // A fresh default spec for each case, so a field set by one lambda never carries over to
        // the next.
        RenderSpec s;
        c.shape(s);
        out.push_back(Rendered(c.name, c.matrix, s));
    }
    {
        // Several symbols on one canvas: dark, light-on-dark, mirrored and rotated.
        const int rows = 240, cols = 320;
        // A 240 x 320 canvas of grey 225 holding a 2 x 2 grid of 120 x 160 cells. Symbol i goes at
        // row (i/2)*120 and column (i%2)*160; for example i = 3 lands at 120,160. Rotations are 0,
        // 25, 50 and 75 degrees.
        NamedImage sheet{"four-symbols", rows, cols, std::vector<uint8_t>(static_cast<size_t>(rows) * cols, 225)};
        const char *texts[4] = {"first", "second symbol", "third 333", "fourth and last"};
        for (int i = 0; i < 4; ++i) {
            RenderSpec s;
            s.module_size = 4.0;
            s.rotation_deg = 25.0 * i;
            s.invert = i == 1;
            s.mirror = i == 2;
            s.canvas_rows = 120;
            s.canvas_cols = 160;
            s.noise_sigma = 2.0;
            s.seed = static_cast<uint32_t>(30 + i);
            RenderedImage img = RenderSymbol(EncodeText(texts[i], 16, 16), s);
            EXPECT_EQ(img.rows, 120);
            // A symbol is pasted only when its render exactly fills its cell. Otherwise that cell
            // stays background grey, and the expectation above has already recorded the failure.
            if (img.rows == 120 && img.cols == 160) Paste(sheet.pixels, cols, img, (i / 2) * 120, (i % 2) * 160);
        }
        out.push_back(sheet);
    }
    {
        // A blank frame with noise and uneven light: a matrix with no dark module draws nothing.
        ModuleMatrix empty;
        empty.rows = empty.cols = 10;
        empty.bits.assign(100, 0);
        RenderSpec s;
        s.canvas_rows = 120;
        s.canvas_cols = 160;
        s.noise_sigma = 5.0;
        s.illumination = 0.3;
        s.seed = 24;
        out.push_back(Rendered("blank", empty, s));
    }
    return out;
}

// Samples 1.bmp to 8.bmp from the source tree. A load failure is recorded, but the image is still
// added, so the set of blocks stays the same.
std::vector<NamedImage> SampleImages() {
    std::vector<NamedImage> out;
    for (int i = 1; i <= 8; ++i) {
        const fs::path path = fs::path(VARNIX_SOURCE_DIR) / "samples" / (std::to_string(i) + ".bmp");
        GreyImage grey;
        EXPECT_EQ(LoadGreyBitmap(path, 1024, &grey), kBmpLoaded) << path;
        out.push_back(NamedImage{"sample-" + std::to_string(i), grey.rows, grey.cols, std::move(grey.pixels)});
    }
    return out;
}

// Output is cut at 255 characters. Callers format short pieces, such as one float or a prefix, and
// join them as strings, so long texts and many-field lines are never cut.
std::string Format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Bytes with printable ASCII as they are, backslash and everything else as \xHH.
std::string Escaped(const std::string &bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out.push_back(static_cast<char>(ch));
        } else {
            out += Format("\\x%02X", ch);
        }
    }
    return out;
}


// One decode as text lines: the call's result and summary, then every record.
void Describe(const NamedImage &image, const NamedOptions &set, const Outcome &out, std::vector<std::string> *lines) {
    // The header lists all nine option values and is the key that DecodeBlocks and
    // FirstDifferences match blocks on.
    const Opts &o = set.opts;
    lines->push_back(Format("== %s / %s {%d %d %d %d %d %d %d %d %d}", image.name.c_str(), set.name, o[0], o[1], o[2],
                            o[3], o[4], o[5], o[6], o[7], o[8]));
    lines->push_back(Format("return %d count %d status %d reserved %d prefilter %d", out.ret, out.summary.symbol_count,
                            out.summary.image_status, out.summary.reserved, out.summary.prefilter_choice));
    for (size_t i = 0; i < out.records.size(); ++i) {
        const DM_Info &r = out.records[i].info;
        std::string corners;
        // %a prints the exact binary value of a float, so even a last-bit change in a corner or
        // grade changes the line. Each point is written as row,col.
        for (const DM_Point &p : r.corners) corners += Format(" %a,%a", static_cast<double>(p.row), static_cast<double>(p.col));
        lines->push_back(Format("  #%zu corners", i) + corners);
        lines->push_back(Format("  #%zu size %dx%d errors %d append %d/%d id %d,%d mirrored %d half %d ink %d", i,
                                r.symbol_rows, r.symbol_cols, r.rs_errors, r.append_position, r.append_total,
                                r.append_file_id1, r.append_file_id2, r.mirrored, r.half_resolution, r.ink_value));
        lines->push_back(Format("  #%zu text %d [", i, r.text_length) + Escaped(out.records[i].identifier) + "] " +
                         Escaped(out.records[i].text));
        const QualityGrades &q = r.quality;
        // The order of this array fixes the order of fields on every quality line; reordering it
        // rewrites every record.
        const float values[] = {q.symbol_contrast,       q.axial_nonuniformity,       q.grid_nonuniformity,
                                q.fixed_patt_damage,     q.unused_error_corr,         q.print_growth_vert,
                                q.print_growth_horiz,    q.symbol_contrast_grade,     q.axial_nonuniformity_grade,
                                q.grid_nonuniformity_grade, q.fixed_patt_damage_grade, q.unused_error_corr_grade,
                                q.modulation_grade,      q.decode_grade,              q.overall_grade};
        std::string quality;
        for (float v : values) quality += Format(" %a", static_cast<double>(v));
        lines->push_back(Format("  #%zu quality", i) + quality);
    }
}

// Rendered images come first, then the samples, and each image runs through every option set in
// table order. These lines are compared one by one with the file.
std::vector<std::string> GoldenLines(SimdLevel level) {
    std::vector<NamedImage> images = RenderedImages();
    for (NamedImage &s : SampleImages()) images.push_back(std::move(s));
    std::vector<std::string> lines;
    for (NamedImage &image : images) {
        // One decoder per image, reused by every option set, as a caller reading many frames would.
        DM_Decoder *decoder = Connect_DM_Decoder(image.rows, image.cols);
        EXPECT_NE(decoder, nullptr);
        if (decoder == nullptr) continue;
        // Levels the build or CPU lack are skipped before this point, so the decoder should run at
        // exactly the level requested; otherwise two instances would compare the same kernels.
        EXPECT_EQ(SetDecoderSimdLevel(decoder, level), level);
        // The copy is compared after every decode: decoding must leave the caller's pixels as they
        // were, at every option set.
        const std::vector<uint8_t> original = image.pixels;
        for (const NamedOptions &set : kOptionSets) {
            Outcome out = DecodePixels(image.pixels, image.rows, image.cols, set.opts, decoder);
            Describe(image, set, out, &lines);
            EXPECT_TRUE(image.pixels == original) << image.name << " / " << set.name << ": the image was changed";
        }
        Disconnect_DM_Decoder(&decoder);
    }
    return lines;
}

// The path is in the source tree rather than the build tree, so an update rewrites the checked-in
// file.
fs::path GoldenPath() { return fs::path(VARNIX_SOURCE_DIR) / "tests" / "golden" / "records.txt"; }

// getline drops the newline that each written line ends with, so read lines compare equal to
// produced ones. An unreadable file yields no lines.
std::vector<std::string> ReadLines(const fs::path &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of each decode, keyed by its header line ("== image / options ...").
std::map<std::string, std::vector<std::string>> DecodeBlocks(const std::vector<std::string> &lines,
                                                             std::vector<std::string> *order) {
    std::map<std::string, std::vector<std::string>> blocks;
    std::vector<std::string> *current = nullptr;
    for (const std::string &line : lines) {
        if (line.rfind("==", 0) == 0) {
            current = &blocks[line];
            order->push_back(line);
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return blocks;
}

// The first decodes whose lines differ, each with its differing lines, and the decodes found
// on one side only.
std::string FirstDifferences(const std::vector<std::string> &want, const std::vector<std::string> &got) {
    std::vector<std::string> want_order, got_order;
    const auto want_blocks = DecodeBlocks(want, &want_order);
    const auto got_blocks = DecodeBlocks(got, &got_order);
    std::ostringstream os;
    int shown = 0;
    const int kMaxShown = 8;
    for (const std::string &header : got_order) {
        if (shown == kMaxShown) break;
        const auto it = want_blocks.find(header);
        if (it == want_blocks.end()) {
            os << "not in the file: " << header << "\n";
            ++shown;
            continue;
        }
        const std::vector<std::string> &w = it->second, &g = got_blocks.at(header);
        if (w == g) continue;
        os << header << "\n";
        for (size_t i = 0; i < std::max(w.size(), g.size()); ++i) {
            const std::string wl = i < w.size() ? w[i] : "(none)", gl = i < g.size() ? g[i] : "(none)";
            if (wl != gl) os << "  expected: " << wl << "\n  actual:   " << gl << "\n";
        }
        ++shown;
    }
    for (const std::string &header : want_order) {
        if (shown == kMaxShown) break;
        if (got_blocks.count(header) == 0) {
            os << "not produced: " << header << "\n";
            ++shown;
        }
    }
    return os.str();
}

// One instance per SIMD level; the test body is the same for each.
class GoldenRecords : public testing::TestWithParam<SimdLevel> {};

TEST_P(GoldenRecords, EveryFieldOfEveryRecordUnchanged) {
    const SimdLevel level = GetParam();
    // Relies on the levels being ordered scalar < SSE2 < AVX2, so every level above the supported
    // one is skipped instead of failing.
    if (level > SupportedSimdLevel()) GTEST_SKIP() << SimdLevelName(level) << " is not in this build or on this CPU";
    const std::vector<std::string> got = GoldenLines(level);
    const fs::path path = GoldenPath();
    const char *update = std::getenv("VARNIX_UPDATE_GOLDEN");
    // Only the scalar level writes the file. It is listed first below, so in a run in that order
    // the other levels compare with the file it has just written.
    if (update != nullptr && std::string(update) == "1" && level == SimdLevel::kScalar) {
        fs::create_directories(path.parent_path());
        // Binary mode with "\n" gives the same line endings on every platform; trunc replaces the
        // old content.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string &line : got) out << line << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::printf("wrote %zu lines to %s\n", got.size(), path.string().c_str());
        return;
    }
    // A missing file is a fatal failure whose message shows how to create it.
    ASSERT_TRUE(fs::exists(path)) << path << " is missing; create it with VARNIX_UPDATE_GOLDEN=1";
    const std::vector<std::string> want = ReadLines(path);
    // ADD_FAILURE keeps the test running, so the full message with its first differences and the
    // update hint is printed.
    if (want != got) {
        ADD_FAILURE() << SimdLevelName(level) << " records differ from " << path << " (" << want.size()
                      << " lines expected, " << got.size() << " produced); first differences:\n"
                      << FirstDifferences(want, got)
                      << "If the change is meant to change results, rerun with VARNIX_UPDATE_GOLDEN=1 and review the "
                         "diff of the file.";
    }
}

// The name generator uses SimdLevelName, so each instance is reported by its level's name.
INSTANTIATE_TEST_SUITE_P(Levels, GoldenRecords,
                         testing::Values(SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2),
                         [](const testing::TestParamInfo<SimdLevel> &info) { return SimdLevelName(info.param); });

}  // namespace
}  // namespace varnix::test
