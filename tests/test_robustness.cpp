// Hostile and degenerate images through the public interface, under many option combinations
// (noise, stripes, checkerboards, damaged and clipped symbols, extreme sizes): every call
// returns what it filled and the summary agrees, patterns decode nothing, a damaged symbol
// decodes only to its own data, and the caller's rows stay as they were (no grading or
// dot-peen pass runs in these option sets).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "varnix.h"

namespace {

struct Image {
    int rows = 0;
    int cols = 0;
    std::vector<uint8_t> pixels;
};

Image Pattern(int kind, int rows, int cols, uint32_t seed) {
    Image im;
    im.rows = rows;
    im.cols = cols;
    im.pixels.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    std::mt19937 rng(seed);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            uint8_t v = 0;
            switch (kind) {
                case 0: v = static_cast<uint8_t>(rng()); break;                     // white noise
                case 1: v = (rng() & 1) ? 255 : 0; break;                           // binary noise
                case 2: v = ((r / 3 + c / 3) & 1) ? 240 : 15; break;                // fine checkerboard
                case 3: v = ((c / 5) & 1) ? 230 : 20; break;                        // stripes
                case 4: v = static_cast<uint8_t>((r * 7 + c * 13) & 255); break;    // ramps
                case 5: v = ((r / 9) % 2 == 0 || (c / 9) % 2 == 0) ? 10 : 245; break;  // grid of L shapes
                default: v = 128; break;
            }
            im.pixels[static_cast<size_t>(r) * cols + c] = v;
        }
    }
    return im;
}

// Decodes `im` under every option set. Each call returns what it filled: -1 (too small an image
// after halving) or 0 or 1 records, the summary counting the same; a record that decoded holds
// `expected` (with no `expected`, nothing may decode) and the summary's status is 0 exactly
// when one did. Returns the number of option sets that decoded the symbol.
int DecodeAllOptions(Image &im, const std::string *expected) {
    DM_Decoder *d = Connect_DM_Decoder(im.rows, im.cols);
    std::vector<uint8_t *> rows(static_cast<size_t>(im.rows));
    for (int r = 0; r < im.rows; ++r) rows[r] = im.pixels.data() + static_cast<size_t>(r) * im.cols;
    const std::vector<uint8_t> before = im.pixels;
    int read = 0;
    for (int polarity = 1; polarity <= 3; ++polarity) {
        for (int effort : {0, 1, 2, 3, 6}) {
            for (int prefilter : {0, 5}) {
                for (int small : {0, 1}) {
                    const int32_t mode[9] = {3, polarity, 3, effort, 0, effort % 3 == 0 ? 2 : 0, 0, prefilter, small};
                    SCOPED_TRACE(testing::Message() << "polarity " << polarity << " effort " << effort << " prefilter "
                                                    << prefilter << " small " << small);
                    DM_Options *o = Create_DM_Options(d, mode);
                    const int32_t n = DecodeDM_Bits(o, im.rows, im.cols, rows.data());
                    EXPECT_GE(n, -1);
                    EXPECT_LE(n, 1);
                    const DM_ImageInfo *info = GetDM_ImageInfo(o);
                    EXPECT_EQ(info->symbol_count, n > 0 ? n : 0);
                    bool decoded = false;
                    for (int i = 0; i < info->symbol_count; ++i) {
                        const DM_Info *rec = GetDM_Info(o, i);
                        if (rec == nullptr) {
                            ADD_FAILURE() << "no record " << i;
                            continue;
                        }
                        const std::string text(rec->text, static_cast<size_t>(rec->text_length));
                        EXPECT_EQ(std::strlen(rec->text), static_cast<size_t>(rec->text_length));
                        if (rec->rs_errors < 0) {
                            EXPECT_EQ(rec->text_length, 0);
                            continue;
                        }
                        decoded = true;
                        if (expected == nullptr) {
                            ADD_FAILURE() << "decoded \"" << text << "\" from a pattern";
                        } else {
                            EXPECT_EQ(text, *expected);
                        }
                    }
                    EXPECT_EQ(info->image_status == 0, decoded) << "status " << info->image_status;
                    read += decoded;
                    Delete_DM_Options(&o);
                }
            }
        }
    }
    EXPECT_EQ(im.pixels, before);
    Disconnect_DM_Decoder(&d);
    return read;
}

TEST(Robustness, SyntheticPatternsUnderEveryOption) {
    const int sizes[][2] = {{36, 36}, {37, 200}, {200, 37}, {97, 131}, {150, 150}};
    for (int kind = 0; kind < 6; ++kind) {
        for (const auto &s : sizes) {
            Image im = Pattern(kind, s[0], s[1], static_cast<uint32_t>(kind * 31 + s[0]));
            SCOPED_TRACE("pattern " + std::to_string(kind) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
            EXPECT_EQ(DecodeAllOptions(im, nullptr), 0);
        }
    }
}

TEST(Robustness, DamagedAndClippedSymbols) {
    using namespace varnix::test;
    std::mt19937 rng(7);
    int cases = 0, cases_read = 0, calls_read = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string data = "Robust " + std::to_string(i * 7919);
        ModuleMatrix m = EncodeText(data, 0, 0);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec s;
        s.module_size = 2.0 + (rng() % 60) / 10.0;
        s.rotation_deg = static_cast<double>(rng() % 360);
        s.quiet_zone = static_cast<double>(rng() % 3);
        s.noise_sigma = static_cast<double>(rng() % 20);
        s.blur_sigma = (rng() % 15) / 10.0;
        s.invert = (i % 3) == 0;
        s.mirror = (i % 4) == 1;
        s.seed = static_cast<uint32_t>(i);
        // Shift the symbol partly off the canvas, and cover part of it.
        s.canvas_rows = 60 + static_cast<int>(rng() % 80);
        s.canvas_cols = 60 + static_cast<int>(rng() % 80);
        s.offset_row = static_cast<double>(static_cast<int>(rng() % 60) - 30);
        s.offset_col = static_cast<double>(static_cast<int>(rng() % 60) - 30);
        if (i % 2) s.occlusions.push_back({0.0, 0.0, 3.0 + i % 5, 6.0, 128, true});
        RenderedImage img = RenderSymbol(m, s);
        if (img.rows < 36 || img.cols < 36) continue;
        Image im{img.rows, img.cols, img.pixels};
        SCOPED_TRACE("case " + std::to_string(i));
        const int read = DecodeAllOptions(im, &data);
        ++cases;
        cases_read += read > 0;
        calls_read += read;
    }
    std::printf("damaged and clipped symbols: %d of %d read under some options; %d reads\n", cases_read, cases,
                calls_read);
    // Enough reads for the data check above to mean something (today 5 cases, 102 reads).
    EXPECT_GE(calls_read, 50);
}

// Images too small for a search pass (fewer than 36 rows or columns, at effort 1 after halving
// to (side / 8) x 4) return -1; the others are searched and fill at most the best attempt's
// record. An image past the maxima is refused with 0 and keeps the previous status.
TEST(Robustness, DegenerateSizes) {
    const int sizes[][2] = {{0, 0},    {1, 1},   {1, 500},  {500, 1}, {2, 2},
                            {35, 300}, {300, 35}, {36, 36}, {71, 300}, {72, 72}};
    for (const auto &s : sizes) {
        Image im = Pattern(1, s[0], s[1], 3);
        DM_Decoder *d = Connect_DM_Decoder(s[0], s[1]);
        std::vector<uint8_t *> rows(static_cast<size_t>(s[0]) + 1);
        for (int r = 0; r < s[0]; ++r) rows[r] = im.pixels.data() + static_cast<size_t>(r) * s[1];
        for (int effort : {0, 1, 6}) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " effort " << effort);
            const int searched_rows = effort == 1 ? s[0] / 8 * 4 : s[0];
            const int searched_cols = effort == 1 ? s[1] / 8 * 4 : s[1];
            const bool too_small = searched_rows < 36 || searched_cols < 36;
            DM_Options *o = Create_DM_OptionsP(d, 2, 3, 3, effort, 0, 0, 0, 5, 1);
            const int32_t n = DecodeDM_Bits(o, s[0], s[1], rows.data());
            const DM_ImageInfo *info = GetDM_ImageInfo(o);
            if (too_small) {
                EXPECT_EQ(n, -1);
                EXPECT_EQ(info->symbol_count, 0);
            } else {
                EXPECT_GE(n, 0);
                EXPECT_LE(n, 1);
                EXPECT_EQ(info->symbol_count, n);
                EXPECT_NE(info->image_status, 0);
                if (n == 1) {
                    EXPECT_LT(GetDM_Info(o, 0)->rs_errors, 0);
                }
            }
            // Larger than the maxima: refused.
            const int32_t status = info->image_status;
            EXPECT_EQ(DecodeDM_Bits(o, s[0] + 1, s[1], rows.data()), 0);
            EXPECT_EQ(info->symbol_count, 0);
            EXPECT_EQ(info->image_status, status);
            Delete_DM_Options(&o);
        }
        Disconnect_DM_Decoder(&d);
    }
}

}  // namespace
