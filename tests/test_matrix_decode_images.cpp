// Matrix decode seen through the public interface: rendered symbols, normal and mirrored,
// give their text, identifier and mirrored flag; a damaged symbol is reported as the
// call's best failed attempt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/renderer.h"
#include "varnix.h"

using varnix::test::EncodeSpec;
using varnix::test::EncodeSymbol;
using varnix::test::ModuleMatrix;
using varnix::test::RenderedImage;
using varnix::test::RenderSpec;
using varnix::test::RenderSymbol;

namespace {

// Encodes symbols with the test encoder, renders them as images (scaled, with a quiet zone, and
// optionally mirrored, turned or with flipped modules), and decodes them through the public
// decoder calls. DecodeImage connects a decoder sized to the image, creates options with the
// reading mode, decodes the row pointers, and copies record 0 into a Result before it frees the
// options and then the decoder. The tests check the text, identifier, mirrored flag and size. A
// reading that does not match the image, or heavy damage, gives negative rs_errors and empty text.
struct Result {
    int32_t count = 0;
    int32_t status = -1;
    std::string id, text;
    // The defaults stay when there is no record 0, so a mirrored value of -1 shows that no record
    // came back.
    int32_t rs_errors = 0, rows = 0, cols = 0, mirrored = -1;
};

Result DecodeImage(RenderedImage &img, int reading_mode) {
    Result r;
    DM_Decoder *dec = Connect_DM_Decoder(img.rows, img.cols);
    // The third entry is the reading mode: 1 reads the image as printed, 2 reads it mirrored, and
    // 3 tries both, as the tests below use them.
    const int32_t mode[9] = {1, 3, reading_mode, 0, 0, 0, 0, 0, 0};
    DM_Options *opt = Create_DM_Options(dec, mode);
    std::vector<uint8_t *> rows = img.RowPointers();
    r.count = DecodeDM_Bits(opt, img.rows, img.cols, rows.data());
    r.status = GetDM_ImageInfo(opt)->image_status;
    if (DM_Info *info = GetDM_Info(opt, 0)) {
        if (info->text != nullptr && info->rs_errors >= 0) {
            // The three bytes just before the text are the identifier, such as "]d1". They are
            // read only when rs_errors is not negative, so failed attempts leave id and text
            // empty.
            r.id.assign(info->text - 3, 3);
            r.text.assign(info->text, info->text_length);
        }
        // These are copied even for failed attempts, which lets the damage test check the 24 x 24
        // size.
        r.rs_errors = info->rs_errors;
        r.rows = info->symbol_rows;
        r.cols = info->symbol_cols;
        r.mirrored = info->mirrored;
    }
    Delete_DM_Options(&opt);
    Disconnect_DM_Decoder(&dec);
    return r;
}

TEST(MatrixDecodeImages, NormalAndMirrored) {
    EncodeSpec spec;
    spec.data = "Mirror-image 1234";
    spec.rows = 16;
    spec.cols = 48;
    ModuleMatrix m = EncodeSymbol(spec);
    ASSERT_TRUE(m.ok()) << m.error;
    for (bool mirror : {false, true}) {
        RenderSpec rs;
        rs.module_size = 8.0;
        rs.quiet_zone = 4.0;
        rs.mirror = mirror;
        RenderedImage img = RenderSymbol(m, rs);
        ASSERT_GT(img.rows, 0);

        // Mode 3 tries both readings, so a single symbol is expected whether or not the image is
        // mirrored.
        Result both = DecodeImage(img, 3);
        EXPECT_EQ(both.count, 1) << "mirror " << mirror;
        EXPECT_EQ(both.text, spec.data) << "mirror " << mirror;
        EXPECT_EQ(both.id, "]d1");
        EXPECT_EQ(both.mirrored, mirror ? 1 : 0);
        EXPECT_EQ(both.rows, 16);
        EXPECT_EQ(both.cols, 48);

        // The reading that does not match the image decodes nothing.
        Result wrong = DecodeImage(img, mirror ? 1 : 2);
        EXPECT_LT(wrong.rs_errors, 0) << "mirror " << mirror;
        EXPECT_EQ(wrong.text, "");
        Result right = DecodeImage(img, mirror ? 2 : 1);
        EXPECT_EQ(right.text, spec.data) << "mirror " << mirror;
    }
}

TEST(MatrixDecodeImages, GS1AndStructuredAppend) {
    EncodeSpec gs1;
    gs1.data = "[01]09501101530003[10]AB-123[17]140704";
    gs1.gs1 = true;
    EncodeSpec sa;
    sa.data = "PART TWO OF FOUR";
    sa.sa_index = 2;
    sa.sa_count = 4;
    for (const EncodeSpec &spec : {gs1, sa}) {
        ModuleMatrix m = EncodeSymbol(spec);
        ASSERT_TRUE(m.ok()) << m.error;
        RenderSpec rs;
        rs.module_size = 7.0;
        // The 17-degree turn makes the symbol search work on a rotated symbol, not an axis-aligned
        // one.
        rs.rotation_deg = 17.0;
        rs.quiet_zone = 4.0;
        RenderedImage img = RenderSymbol(m, rs);
        Result r = DecodeImage(img, 3);
        if (spec.gs1) {
            EXPECT_EQ(r.id, "]d2");
            // The bracketed AIs become bare digits. Only the variable-length AI 10 is ended by a
            // GS (0x1d) before AI 17.
            EXPECT_EQ(r.text, "0109501101530003" "10AB-123\x1d" "17140704");
        } else {
            EXPECT_EQ(r.id, "]d1");
            EXPECT_EQ(r.text, sa.data);
        }
    }
}

// More damaged codewords than the symbol corrects: record 0 is the best failed attempt,
// of kind 5 with its four corners and size.
TEST(MatrixDecodeImages, UncorrectableSymbolIsReportedAsDecodeFailure) {
    EncodeSpec spec;
    spec.data = "DAMAGED BEYOND REPAIR";
    spec.rows = 24;
    spec.cols = 24;
    ModuleMatrix m = EncodeSymbol(spec);
    ASSERT_TRUE(m.ok());
    RenderSpec rs;
    rs.module_size = 8.0;
    rs.quiet_zone = 4.0;
    // Flip a block of data modules: many codewords at once, clear of the finder and clocks.
    for (int r = 3; r < 21; ++r)
        for (int c = 3; c < 21; ++c)
            if ((r + c) % 2 == 0) rs.flips.emplace_back(r, c);
    RenderedImage img = RenderSymbol(m, rs);
    // Mode 1 matches this unmirrored render, so the failure comes from the flipped modules and not
    // from the reading.
    Result r = DecodeImage(img, 1);
    EXPECT_LT(r.rs_errors, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.rows, 24);
    EXPECT_EQ(r.cols, 24);
}

}  // namespace
