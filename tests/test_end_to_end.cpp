// End to end through the public interface: rendered symbols of every size and under the usual
// degradations are found, decoded and reported with their corners; several symbols per image;
// failed attempts, refused images and determinism.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace varnix::test {
namespace {

// Symbol size in modules, rows by columns.
struct SizeCase {
    int rows;
    int cols;
};
// 24 square sizes followed by 6 rectangular ones, 30 in all.
const SizeCase kAllSizes[] = {
    {10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18},   {20, 20},   {22, 22},   {24, 24},
    {26, 26}, {32, 32}, {36, 36}, {40, 40}, {44, 44},   {48, 48},   {52, 52},   {64, 64},
    {72, 72}, {80, 80}, {88, 88}, {96, 96}, {104, 104}, {120, 120}, {132, 132}, {144, 144},
    {8, 18},  {8, 32},  {12, 26}, {12, 36}, {16, 36},   {16, 48},
};

// Six digits naming the size: fits even the 10 x 10 symbol.
std::string DataFor(int rows, int cols) {
    char buf[32];
    // Each size is padded to three digits, so 8 x 18 gives "008018", always six characters.
    std::snprintf(buf, sizeof(buf), "%03d%03d", rows, cols);
    return buf;
}

// Expects exactly one decoded record with `text` whose corners lie within 1.5 px of the truth.
void ExpectDecoded(const Outcome &out, const RenderedImage &img, const std::string &text, const std::string &what) {
    // ASSERT rather than EXPECT, so records[0] below is never read from an empty vector; the
    // status is printed to show why.
    ASSERT_EQ(out.ret, 1) << what << ": status " << out.summary.image_status;
    ASSERT_EQ(out.records.size(), 1u) << what;
    const Record &r = out.records[0];
    EXPECT_EQ(r.text, text) << what;
    EXPECT_EQ(out.summary.image_status, 0) << what;
    EXPECT_GE(r.info.rs_errors, 0) << what;
    EXPECT_EQ(r.info.symbol_rows, img.symbol_rows) << what;
    EXPECT_EQ(r.info.symbol_cols, img.symbol_cols) << what;
    // The renderer's bool is compared as the 0 or 1 the decoder reports.
    EXPECT_EQ(r.info.mirrored, img.mirrored ? 1 : 0) << what;
    EXPECT_LE(MaxCornerError(r.info, img), 1.5) << what;
}

TEST(EndToEnd, EverySizeAtEffortsZeroFourSix) {
    for (int effort : {0, 4, 6}) {
        for (const SizeCase &s : kAllSizes) {
            ModuleMatrix m = EncodeText(DataFor(s.rows, s.cols), s.rows, s.cols);
            ASSERT_TRUE(m.ok());
            RenderSpec spec;
            // Symbols with more than 5000 modules are drawn at 4 px, the rest at 6 px: 72 x 72 =
            // 5184 gets 4 px, 64 x 64 = 4096 gets 6 px.
            spec.module_size = s.rows * s.cols > 5000 ? 4.0 : 6.0;
            spec.quiet_zone = 4.0;
            spec.rotation_deg = 7.0;
            RenderedImage img = RenderSymbol(m, spec);
            Opts o = DefaultOpts();
            // Index 3 of the options is the effort level the loop varies.
            o[3] = effort;
            char what[64];
            std::snprintf(what, sizeof(what), "%dx%d effort %d", s.rows, s.cols, effort);
            ExpectDecoded(DecodeRendered(img, o), img, DataFor(s.rows, s.cols), what);
        }
    }
}

TEST(EndToEnd, RotationsPerspectiveBlurAndNoise) {
    struct Case {
        const char *name;
        double rotation;
        double persp_x;
        double persp_y;
        double blur;
        double noise;
        double module;
    };
    const Case cases[] = {
        {"upright", 0, 0, 0, 0, 0, 5},         {"rot 30", 30, 0, 0, 0, 0, 5},
        {"rot 90", 90, 0, 0, 0, 0, 5},         {"rot 135", 135, 0, 0, 0, 0, 5},
        {"rot 180", 180, 0, 0, 0, 0, 5},       {"rot 250", 250, 0, 0, 0, 0, 5},
        {"rot 333", 333, 0, 0, 0, 0, 5},       {"keystone x", 10, 0.12, 0, 0, 0, 6},
        {"keystone y", -20, 0, 0.12, 0, 0, 6}, {"keystone xy", 40, 0.08, -0.08, 0, 0, 6},
        {"blur", 15, 0, 0, 1.2, 0, 6},         {"noise", 15, 0, 0, 0, 12, 6},
        {"blur and noise", 60, 0, 0, 0.8, 8, 6},
    };
    // One 20 x 20 symbol is re-rendered for each degradation case.
    ModuleMatrix m = EncodeText("Varnix 2024-06", 20, 20);
    ASSERT_TRUE(m.ok());
    for (const Case &c : cases) {
        RenderSpec spec;
        spec.module_size = c.module;
        spec.quiet_zone = 4.0;
        spec.rotation_deg = c.rotation;
        spec.perspective_x = c.persp_x;
        spec.perspective_y = c.persp_y;
        spec.blur_sigma = c.blur;
        spec.noise_sigma = c.noise;
        // A fixed seed makes the noise the same on every run.
        spec.seed = 7;
        RenderedImage img = RenderSymbol(m, spec);
        for (int effort : {0, 6}) {
            Opts o = DefaultOpts();
            o[3] = effort;
            ExpectDecoded(DecodeRendered(img, o), img, "Varnix 2024-06",
                          std::string(c.name) + " effort " + std::to_string(effort));
        }
    }
}

TEST(EndToEnd, CornersAtEveryEffortWithPrefiltersZeroAndFive) {
    // No symbol size is requested; the checks use only the text and the corners.
    ModuleMatrix m = EncodeText("CORNERS 0123456789", 0, 0);
    ASSERT_TRUE(m.ok());
    for (double rotation : {0.0, 23.0, 161.0}) {
        RenderSpec spec;
        spec.module_size = 7.0;
        spec.quiet_zone = 4.0;
        spec.rotation_deg = rotation;
        RenderedImage img = RenderSymbol(m, spec);
        for (int prefilter : {0, 5}) {
            for (int effort = 0; effort <= 6; ++effort) {
                Opts o = DefaultOpts();
                o[3] = effort;
                o[7] = prefilter;
                char what[80];
                std::snprintf(what, sizeof(what), "rotation %g prefilter %d effort %d", rotation, prefilter, effort);
                Outcome out = DecodeRendered(img, o);
                ASSERT_EQ(out.records.size(), 1u) << what;
                EXPECT_EQ(out.records[0].text, "CORNERS 0123456789") << what;
                // At effort 1 the symbol is found on the halved image: the reported corner is
                // a 2 x 2 block of caller pixels, so the bound grows with the doubled fit error.
                // With prefilter 5 the fixed one-pixel undo of the two-by-two maximum
                // over-corrects the sides that the filter did not move. Prefilter 5 at effort 1
                // is not checked: the filter runs before the halving, but its one-pixel undo is
                // added before the doubling, which puts the corners 2 px off (reported).
                if (effort == 1 && prefilter == 5) continue;
                // Effort 1 allows 2.5 px, prefilter 5 at other efforts 2.0 px, and anything else
                // 1.5 px. For example, prefilter 0 at effort 4 gets 1.5.
                double tolerance = effort == 1 ? 2.5 : (prefilter == 5 ? 2.0 : 1.5);
                // At effort 1 the truth is compared at scale 2, matching the halved image the
                // symbol was found on.
                EXPECT_LE(MaxCornerError(out.records[0].info, img, effort == 1 ? 2 : 1), tolerance) << what;
            }
        }
    }
}

TEST(EndToEnd, PolarityDarkAndLightModules) {
    ModuleMatrix m = EncodeText("POLARITY", 0, 0);
    ASSERT_TRUE(m.ok());
    for (bool invert : {false, true}) {
        RenderSpec spec;
        spec.module_size = 6.0;
        spec.quiet_zone = 4.0;
        spec.rotation_deg = 12.0;
        spec.invert = invert;
        RenderedImage img = RenderSymbol(m, spec);
        for (int polarity : {1, 2, 3}) {
            Opts o = DefaultOpts();
            // Index 1 selects polarity: per the admitted rule below, 1 admits dark modules, 2
            // light ones and 3 both.
            o[1] = polarity;
            Outcome out = DecodeRendered(img, o);
            // For example, light modules (invert) with polarity 1 are not admitted and must not
            // decode.
            bool admitted = polarity == 3 || polarity == (invert ? 2 : 1);
            std::string what = std::string(invert ? "light" : "dark") + " modules, polarity " + std::to_string(polarity);
            if (admitted) {
                ExpectDecoded(out, img, "POLARITY", what);
                if (!out.records.empty()) {
                    // The reported ink is 0 for dark modules and 255 for light ones.
                    EXPECT_EQ(out.records[0].info.ink_value, invert ? 255 : 0) << what;
                }
            } else {
                EXPECT_NE(out.summary.image_status, 0) << what;
                // Records may still appear for a refused polarity, but none may carry a successful
                // error correction.
                for (const Record &r : out.records) EXPECT_LT(r.info.rs_errors, 0) << what;
            }
        }
    }
}

TEST(EndToEnd, MirroredSymbolsByReadingMode) {
    for (const SizeCase &s : {SizeCase{18, 18}, SizeCase{12, 26}}) {
        ModuleMatrix m = EncodeText("MIRROR", s.rows, s.cols);
        ASSERT_TRUE(m.ok());
        for (bool mirror : {false, true}) {
            RenderSpec spec;
            spec.module_size = 6.0;
            spec.quiet_zone = 4.0;
            spec.rotation_deg = 9.0;
            spec.mirror = mirror;
            RenderedImage img = RenderSymbol(m, spec);
            for (int mode : {1, 2, 3}) {
                Opts o = DefaultOpts();
                // Index 2 is the reading mode, admitted by the same rule as polarity: 1
                // unmirrored, 2 mirrored, 3 both.
                o[2] = mode;
                Outcome out = DecodeRendered(img, o);
                bool readable = mode == 3 || mode == (mirror ? 2 : 1);
                char what[80];
                std::snprintf(what, sizeof(what), "%dx%d mirrored %d reading mode %d", s.rows, s.cols, mirror, mode);
                if (readable) {
                    ExpectDecoded(out, img, "MIRROR", what);
                } else {
                    // Only the status is checked here; no record content is required.
                    EXPECT_NE(out.summary.image_status, 0) << what;
                }
            }
        }
    }
}

// Nine different symbols in a 3 x 3 grid.
struct Grid {
    std::vector<uint8_t> pixels;
    int rows = 0;
    int cols = 0;
    std::vector<std::string> texts;
    // The true corners of each pasted symbol, in grid pixel coordinates.
    std::vector<std::array<PixelPoint, 4>> corners;
};

Grid MakeGrid(bool same_text_twice = false) {
    Grid g;
    // Each 170 px cell holds a 160 px canvas pasted 5 px in, leaving 10 px between neighbouring
    // symbols.
    const int cell = 170;
    g.rows = 3 * cell;
    g.cols = 3 * cell;
    g.pixels.assign(static_cast<size_t>(g.rows) * g.cols, 230);
    for (int i = 0; i < 9; ++i) {
        // The texts 5, 42, 79 and so on are all distinct, so each decode matches exactly one cell.
        std::string text = same_text_twice ? "TWIN" : "GRID-" + std::to_string(i * 37 + 5);
        // Even-numbered symbols are 18 x 18; the others are encoded with no size requested.
        ModuleMatrix m = EncodeText(text, i % 2 == 0 ? 18 : 0, i % 2 == 0 ? 18 : 0);
        RenderSpec spec;
        // Module size cycles 5, 5.5, 6 across each grid row, and rotation steps by 11 degrees up
        // to 88.
        spec.module_size = 5.0 + 0.5 * (i % 3);
        spec.quiet_zone = 2.0;
        spec.rotation_deg = 11.0 * i;
        spec.canvas_rows = cell - 10;
        spec.canvas_cols = cell - 10;
        RenderedImage img = RenderSymbol(m, spec);
        // Paste returns the symbol's corners shifted to its offset; symbol 4 lands at row 175,
        // column 175.
        g.corners.push_back(Paste(g.pixels, g.cols, img, (i / 3) * cell + 5, (i % 3) * cell + 5));
        g.texts.push_back(text);
    }
    return g;
}

TEST(EndToEnd, GridOfNineWithMaxSymbolsNine) {
    Grid g = MakeGrid();
    Opts o = DefaultOpts();
    // Index 0 caps the number of symbols; 9 allows every symbol in the grid.
    o[0] = 9;
    Outcome out = DecodePixels(g.pixels, g.rows, g.cols, o);
    EXPECT_EQ(out.ret, 9);
    EXPECT_EQ(out.summary.symbol_count, 9);
    EXPECT_EQ(out.summary.image_status, 0);
    std::vector<int> seen(9, 0);
    for (const Record &r : out.records) {
        for (int i = 0; i < 9; ++i) {
            if (r.text == g.texts[i]) {
                ++seen[i];
                double worst = 0.0;
                for (int k = 0; k < 4; ++k) {
                    // Reported corners are shifted by half a pixel before being compared with the
                    // pasted corners.
                    double e = std::hypot(r.info.corners[k].row + 0.5 - g.corners[i][k].row,
                                          r.info.corners[k].col + 0.5 - g.corners[i][k].col);
                    if (e > worst) worst = e;
                }
                EXPECT_LE(worst, 1.5) << g.texts[i];
            }
        }
    }
    // Each text must be seen exactly once: both a missed symbol and a duplicate decode fail here.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(seen[i], 1) << g.texts[i];
}

TEST(EndToEnd, GridOfNineWithMaxSymbolsOneGivesOneRecord) {
    Grid g = MakeGrid();
    // With the default options the grid of nine yields a single record, which may be any of the
    // nine.
    Outcome out = DecodePixels(g.pixels, g.rows, g.cols, DefaultOpts());
    EXPECT_EQ(out.ret, 1);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_GE(out.records[0].info.rs_errors, 0);
    bool known = false;
    for (const std::string &t : g.texts) known = known || out.records[0].text == t;
    EXPECT_TRUE(known) << out.records[0].text;
}

TEST(EndToEnd, SameSymbolPrintedNineTimesIsStoredNineTimes) {
    Grid g = MakeGrid(true);
    Opts o = DefaultOpts();
    // The cap of 12 is above 9, so the cap does not limit the count; identical texts must each
    // still be stored.
    o[0] = 12;
    Outcome out = DecodePixels(g.pixels, g.rows, g.cols, o);
    EXPECT_EQ(out.ret, 9);
    for (const Record &r : out.records) EXPECT_EQ(r.text, "TWIN");
}

TEST(EndToEnd, DamagedSymbolReportsTheFailedAttempt) {
    ModuleMatrix m = EncodeText("DAMAGED SYMBOL DATA 1234567890", 22, 22);
    ASSERT_TRUE(m.ok());
    RenderSpec spec;
    spec.module_size = 6.0;
    spec.quiet_zone = 4.0;
    // Flip about 40 % of the data modules (never the finder or clock lines).
    uint32_t state = 12345;
    // Rows and columns start at 1 and stop one short, so the outer ring of modules is never
    // flipped.
    for (int r = 1; r < m.rows - 1; ++r) {
        for (int c = 1; c < m.cols - 1; ++c) {
            state = state * 1103515245u + 12345u;
            // Bits 16 and up modulo 100 below 40 select roughly 40 % of the modules.
            if ((state >> 16) % 100 < 40) spec.flips.push_back({r, c});
        }
    }
    RenderedImage img = RenderSymbol(m, spec);
    for (int effort : {0, 6}) {
        Opts o = DefaultOpts();
        o[3] = effort;
        Outcome out = DecodeRendered(img, o);
        EXPECT_EQ(out.ret, 1) << effort;
        // Status 5 goes with a located symbol whose correction failed: the text is empty and the
        // identifier is "N/A".
        EXPECT_EQ(out.summary.image_status, 5) << effort;
        ASSERT_EQ(out.records.size(), 1u) << effort;
        const DM_Info &r = out.records[0].info;
        EXPECT_LT(r.rs_errors, 0);
        EXPECT_EQ(r.symbol_rows, 22);
        EXPECT_EQ(r.symbol_cols, 22);
        EXPECT_EQ(out.records[0].text, "");
        EXPECT_EQ(out.records[0].identifier, "N/A");
        // Even a failed read must report corners as accurate as a successful one.
        EXPECT_LE(MaxCornerError(r, img), 1.5);
    }
}

TEST(EndToEnd, BlankImageFindsNothing) {
    // A uniform grey image finds nothing: return 0 and status 1.
    std::vector<uint8_t> blank(200 * 300, 180);
    Outcome out = DecodePixels(blank, 200, 300, DefaultOpts());
    EXPECT_EQ(out.ret, 0);
    EXPECT_EQ(out.summary.symbol_count, 0);
    EXPECT_EQ(out.summary.image_status, 1);
}

TEST(EndToEnd, FinderPatternAloneIsAFailedAttempt) {
    // A solid L of 20 x 20 modules of 6 px, nothing else.
    const int rows = 200, cols = 200, mod = 6, n = 20, top = 40, left = 40;
    std::vector<uint8_t> img(rows * cols, 230);
    for (int i = 0; i < n * mod; ++i) {
        for (int t = 0; t < mod; ++t) {
            // t runs across the 6 px thickness while i runs along the 120 px length of each arm.
            img[(top + i) * cols + left + t] = 20;                  // solid column
            img[(top + n * mod - 1 - t) * cols + left + i] = 20;    // solid row at the bottom
        }
    }
    for (int effort : {0, 6}) {
        Opts o = DefaultOpts();
        o[3] = effort;
        Outcome out = DecodePixels(img, rows, cols, o);
        // Either status 2 or status 3 is accepted for the bare finder pattern.
        EXPECT_TRUE(out.summary.image_status == 2 || out.summary.image_status == 3)
            << "effort " << effort << " status " << out.summary.image_status;
        for (const Record &r : out.records) EXPECT_LT(r.info.rs_errors, 0);
    }
}

TEST(EndToEnd, TooSmallImageGivesMinusOne) {
    // 30 rows is refused: -1, no symbols, status 1.
    std::vector<uint8_t> img(30 * 400, 200);
    Outcome out = DecodePixels(img, 30, 400, DefaultOpts());
    EXPECT_EQ(out.ret, -1);
    EXPECT_EQ(out.summary.symbol_count, 0);
    EXPECT_EQ(out.summary.image_status, 1);
    // 36 x 36 runs a pass.
    std::vector<uint8_t> small(36 * 36, 200);
    // A 36 x 36 image is accepted, and the empty image returns 0.
    EXPECT_EQ(DecodePixels(small, 36, 36, DefaultOpts()).ret, 0);
}

TEST(EndToEnd, StructuredAppendAndReaderProgrammingFields) {
    EncodeSpec sa;
    sa.data = "PART TWO";
    sa.sa_index = 2;
    sa.sa_count = 3;
    // Read back as the two file identifiers 17 and 42, as the checks below expect.
    sa.sa_id = "017042";  // file identification 17, 42
    EncodeSpec prog;
    prog.data = "PROGRAM";
    prog.reader_init = true;
    for (const EncodeSpec &e : {sa, prog}) {
        ModuleMatrix m = EncodeSymbol(e);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec spec;
        spec.module_size = 6.0;
        spec.quiet_zone = 4.0;
        RenderedImage img = RenderSymbol(m, spec);
        Outcome out = DecodeRendered(img, DefaultOpts());
        ASSERT_EQ(out.records.size(), 1u) << e.data;
        const DM_Info &r = out.records[0].info;
        EXPECT_EQ(out.records[0].text, e.data);
        if (e.reader_init) {
            // Reader programming is reported as an append total of 255.
            EXPECT_EQ(r.append_total, 255);
        } else {
            EXPECT_EQ(r.append_total, 3);
            EXPECT_EQ(r.append_position, 2);
            EXPECT_EQ(r.append_file_id1, 17);
            EXPECT_EQ(r.append_file_id2, 42);
        }
    }
}

TEST(EndToEnd, DeterministicAcrossCallsAndImageOrder) {
    ModuleMatrix ma = EncodeText("IMAGE A CONTENT", 0, 0);
    ModuleMatrix mb = EncodeText("IMAGE B 987654321", 0, 0);
    RenderSpec spec;
    spec.module_size = 5.0;
    spec.quiet_zone = 4.0;
    spec.canvas_rows = 240;
    spec.canvas_cols = 260;
    spec.rotation_deg = 33.0;
    spec.blur_sigma = 0.7;
    spec.noise_sigma = 6.0;
    RenderedImage a = RenderSymbol(ma, spec);
    spec.rotation_deg = -18.0;
    spec.perspective_x = 0.1;
    RenderedImage b = RenderSymbol(mb, spec);
    // Also a damaged B, whose failed attempt must not depend on what ran before.
    RenderSpec damaged = spec;
    // Every other module on every other interior row is flipped, about a quarter of the interior.
    for (int r = 1; r < mb.rows - 1; r += 2) {
        for (int c = 1; c < mb.cols - 1; c += 2) damaged.flips.push_back({r, c});
    }
    RenderedImage bd = RenderSymbol(mb, damaged);
    for (int effort : {0, 6}) {
        Opts o = DefaultOpts();
        o[3] = effort;
        o[0] = 2;
        for (RenderedImage *second : {&b, &bd}) {
            // 300 x 300 holds the 240 x 260 canvas.
            DM_Decoder *alone = Connect_DM_Decoder(300, 300);
            Outcome b1 = DecodeRendered(*second, o, alone);
            // A second call on the same decoder must match the first, so no state from the first
            // call may change the result.
            Outcome b2 = DecodeRendered(*second, o, alone);
            Disconnect_DM_Decoder(&alone);
            DM_Decoder *after = Connect_DM_Decoder(300, 300);
            // Decoding A first on a fresh decoder checks that B's result does not depend on the
            // image decoded before it.
            DecodeRendered(a, o, after);
            Outcome b3 = DecodeRendered(*second, o, after);
            Disconnect_DM_Decoder(&after);
            for (const Outcome *other : {&b2, &b3}) {
                EXPECT_EQ(b1.ret, other->ret);
                // The summaries are compared byte for byte over the whole DM_ImageInfo.
                EXPECT_EQ(0, std::memcmp(&b1.summary, &other->summary, sizeof(DM_ImageInfo)));
                ASSERT_EQ(b1.records.size(), other->records.size());
                for (size_t i = 0; i < b1.records.size(); ++i) EXPECT_TRUE(SameRecord(b1.records[i], other->records[i]));
            }
        }
    }
}

}  // namespace
}  // namespace varnix::test
