// BMP loader of the sample program: every stored form against known greys, the error
// codes, and hostile headers (these run under ASan/UBSan in the sanitizer build).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_loader.h"
#include "support/corpus_folder.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// A BMP writer with every field under the test's control.

struct BmpForm {
    // Bit counts of 8 or less get a palette; any other value falls to the one-byte-per-pixel
    // branch of the row writer, while its expected grey is taken from the blue, green and red
    // channels.
    int bits = 8;               // 1, 4, 8, 24, 32 (others write 8-bit style pixel bytes)
    int width = 4;
    int height = 3;
    // Negates the height in a Windows header and flips the row order of the pixel data; an OS/2
    // header has no way to say this, so callers never combine it with header_size 12.
    bool top_down = false;      // Windows headers only
    uint32_t header_size = 40;  // 12 (OS/2), 40, 108, ...
    // Zero means a full palette of 1 << bits entries, none for 24 or 32 bits; any other value is
    // written as the entry count, even above 1 << bits or for a depth with no palette.
    uint32_t colours_used = 0;  // Windows headers only; palette entries written
};

// Each palette index gets its own colour, wrapped to a byte by the cast; for index 2 these give
// blue 17, green 76, red 158.
uint8_t PaletteBlue(int i) { return static_cast<uint8_t>(i * 7 + 3); }
uint8_t PaletteGreen(int i) { return static_cast<uint8_t>(i * 13 + 50); }
uint8_t PaletteRed(int i) { return static_cast<uint8_t>(i * 29 + 100); }
// The sum is taken in int before dividing, so three channels cannot overflow a byte, and the
// division truncates: index 2 gives 251 / 3 = 83.
uint8_t PaletteGrey(int i) { return static_cast<uint8_t>((PaletteBlue(i) + PaletteGreen(i) + PaletteRed(i)) / 3); }

// Pixel of image row y (top row 0), column x: a palette index for palette forms, else b, g, r.
int PixelIndex(int x, int y, int bits) { return (x * 5 + y * 3 + x * y + 1) % (1 << bits); }
// Channel values for the 24- and 32-bit forms, wrapped to a byte; at x 1, y 2 they are blue 45,
// green 134 and red 405 wrapped to 149.
uint8_t PixelBlue(int x, int y) { return static_cast<uint8_t>(x * 31 + y * 7); }
uint8_t PixelGreen(int x, int y) { return static_cast<uint8_t>(x * 11 + y * 57 + 9); }
uint8_t PixelRed(int x, int y) { return static_cast<uint8_t>(x * 3 + y * 101 + 200); }

// Writes little-endian, low byte first; the vector must already reach at + 1, because operator[]
// does not grow it.
void Put16(std::vector<uint8_t> &f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Two 16-bit halves, low half first, give the 32-bit little-endian layout of BMP fields.
void Put32(std::vector<uint8_t> &f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}

// palette_at and pixels_at are byte offsets into bytes; pixels_at is also the value written into
// the data-offset field.
struct BmpFile {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> grey;  // expected image, height x width, top row first
    size_t palette_at = 0;
    size_t pixels_at = 0;
    // Set anew for each row, so it ends up holding the final row's pad; tests use it to find the
    // lengths whose only loss is pad bytes.
    size_t last_pad = 0;        // pad bytes at the very end of the file
};

// Builds the file header, info header and palette into a zero-filled prefix, computes the expected
// greys, appends the padded rows in file order, and patches the file size last, once the length is
// known.
BmpFile MakeBmp(const BmpForm &form) {
    BmpFile out;
    // Only size 12 selects the OS/2 layout with 16-bit fields; any other size, such as 40, 108 or
    // 2100, uses the Windows field offsets, with the rest of its header left zero.
    const bool os2 = form.header_size == 12;
    const int palette_bits = form.bits <= 8 ? form.bits : 0;
    // OS/2 palettes are always full size; Windows uses colours_used when it is nonzero. An 8-bit
    // form with colours_used 0 gets 256 entries; a 24-bit form with colours_used 3 gets 3 entries
    // that no pixel uses.
    const int entries = os2 ? (palette_bits ? 1 << palette_bits : 0)
                            : (form.colours_used ? static_cast<int>(form.colours_used) : (palette_bits ? 1 << palette_bits : 0));
    const int entry_bytes = os2 ? 3 : 4;
    // The palette starts right after the 14-byte file header and the info header, so a 40-byte
    // header puts it at 54.
    out.palette_at = 14 + form.header_size;
    out.pixels_at = out.palette_at + static_cast<size_t>(entries) * entry_bytes;

    std::vector<uint8_t> &f = out.bytes;
    // Zero filling leaves every header field that is not set here at zero, so compression is 0
    // unless a test patches offset 30.
    f.assign(out.pixels_at, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 10, static_cast<uint32_t>(out.pixels_at));
    Put32(f, 14, form.header_size);
    if (os2) {
        Put16(f, 18, form.width);
        Put16(f, 20, form.height);
        Put16(f, 22, 1);
        Put16(f, 24, form.bits);
    } else {
        Put32(f, 18, static_cast<uint32_t>(form.width));
        // A negative int cast to uint32_t keeps its two's-complement bits, which is how a top-down
        // height is stored.
        Put32(f, 22, static_cast<uint32_t>(form.top_down ? -form.height : form.height));
        Put16(f, 26, 1);
        Put16(f, 28, form.bits);
        Put32(f, 46, form.colours_used);
    }
    for (int i = 0; i < entries; ++i) {
        size_t at = out.palette_at + static_cast<size_t>(i) * entry_bytes;
        f[at] = PaletteBlue(i);
        f[at + 1] = PaletteGreen(i);
        f[at + 2] = PaletteRed(i);
        // The fourth byte of a Windows entry is nonzero filler; the expected grey ignores it, so a
        // loader that read it as a colour would fail.
        if (!os2) f[at + 3] = 0xA5;
    }

    // The expected image is always stored top row first, whatever order the file rows take.
    out.grey.assign(static_cast<size_t>(form.width) * form.height, 0);
    for (int y = 0; y < form.height; ++y) {
        for (int x = 0; x < form.width; ++x) {
            uint8_t g;
            if (palette_bits) {
                // For 4 bits at x 1, y 2 the index is (5 + 6 + 2 + 1) % 16 = 14.
                const int i = PixelIndex(x, y, palette_bits);
                // An index past the written entries is expected to load as grey 0; a 3-entry
                // palette relies on this.
                g = i < entries ? PaletteGrey(i) : 0;
            } else {
                // At x 1, y 2 this is (45 + 134 + 149) / 3 = 109.
                g = static_cast<uint8_t>((PixelBlue(x, y) + PixelGreen(x, y) + PixelRed(x, y)) / 3);
            }
            out.grey[static_cast<size_t>(y) * form.width + x] = g;
        }
    }

    for (int k = 0; k < form.height; ++k) {
        // Bottom-up files store the last image row first: with height 3, file row 0 holds image
        // row 2.
        const int y = form.top_down ? k : form.height - 1 - k;  // image row of file row k
        std::vector<uint8_t> row;
        for (int x = 0; x < form.width; ++x) {
            switch (form.bits) {
                case 32:
                case 24:
                    row.push_back(PixelBlue(x, y));
                    row.push_back(PixelGreen(x, y));
                    row.push_back(PixelRed(x, y));
                    // The fourth byte of a 32-bit pixel is nonzero filler that the expected grey
                    // leaves out.
                    if (form.bits == 32) row.push_back(0x77);
                    break;
                case 4:
                    // An even column starts a new byte in its high nibble, and the odd column
                    // after it fills the low nibble, so width 3 takes 2 bytes.
                    if (x % 2 == 0) row.push_back(static_cast<uint8_t>(PixelIndex(x, y, 4) << 4));
                    else row.back() |= static_cast<uint8_t>(PixelIndex(x, y, 4));
                    break;
                case 1:
                    if (x % 8 == 0) row.push_back(0);
                    // The leftmost pixel goes in the most significant bit, and every eighth column
                    // starts a new byte, so width 9 takes 2 bytes.
                    row.back() |= static_cast<uint8_t>(PixelIndex(x, y, 1) << (7 - x % 8));
                    break;
                default: row.push_back(static_cast<uint8_t>(PixelIndex(x, y, 8))); break;
            }
        }
        // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits is 15 bytes plus 1, and at
        // 8 bits 5 plus 3. A 32-bit row is always a multiple of 4 already.
        out.last_pad = form.bits == 32 ? 0 : (4 - row.size() % 4) % 4;
        row.resize(row.size() + out.last_pad, 0);
        f.insert(f.end(), row.begin(), row.end());
    }
    // Written only after the rows are appended, because only then is the length known.
    Put32(f, 2, static_cast<uint32_t>(f.size()));
    return out;
}

// ---------------------------------------------------------------------------------------
// Files and destination rows.

class BmpLoaderTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's of the writable template in place, which gives each test its own
    // folder; a failing ASSERT here stops the test before it runs.
    void SetUp() override {
        char tmpl[] = "/tmp/varnix_bmp_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A second call with the same name overwrites the first file, so tests that keep several files
    // at once pass distinct names.
    std::string Write(const std::vector<uint8_t> &bytes, const std::string &name = "t.bmp") {
        std::string path = dir_ + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // An empty vector writes nothing, which leaves a zero-length file for the truncation
        // cases.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    // Rows of exactly `cols` bytes each, every one its own allocation so that a write past
    // a row's end is caught by ASan; filled with a marker to see what was written.
    void MakeRows(int rows, int cols) {
        // Each row is a separate vector of exactly cols bytes, and pointers_ holds their data
        // pointers in row order for the loader.
        storage_.assign(rows, std::vector<uint8_t>(cols, kMarker));
        pointers_.clear();
        for (auto &r : storage_) pointers_.push_back(r.data());
    }

    // rows and cols go in as the capacity of the row pointers and come back as the loaded height
    // and width.
    int32_t Load(const std::string &path, int32_t &rows, int32_t &cols) {
        return LoadBmpGrey(path.c_str(), pointers_.data(), &rows, &cols);
    }

    // Loads into rows of the given capacity and returns the result code; on success the
    // loaded image must be exactly `expected` (height x width) and nothing else written.
    void ExpectLoads(const std::string &path, const std::vector<uint8_t> &expected, int width, int height,
                     int cap_rows = 12, int cap_cols = 12) {
        MakeRows(cap_rows, cap_cols);
        int32_t rows = cap_rows, cols = cap_cols;
        ASSERT_EQ(Load(path, rows, cols), 0);
        ASSERT_EQ(rows, height);
        ASSERT_EQ(cols, width);
        for (int y = 0; y < cap_rows; ++y) {
            for (int x = 0; x < cap_cols; ++x) {
                // Cells outside the loaded image must still hold the marker, which catches writes
                // past the image's width or height that stay inside the capacity.
                const uint8_t want = (y < height && x < width) ? expected[static_cast<size_t>(y) * width + x] : kMarker;
                ASSERT_EQ(storage_[y][x], want) << "row " << y << " col " << x;
            }
        }
    }

    // EXPECT rather than ASSERT, so each case in a loop is reported even when an earlier one
    // fails.
    void ExpectFails(const std::string &path, int32_t code, int cap_rows = 12, int cap_cols = 12) {
        MakeRows(cap_rows, cap_cols);
        int32_t rows = cap_rows, cols = cap_cols;
        EXPECT_EQ(Load(path, rows, cols), code);
        EXPECT_EQ(rows, cap_rows);  // unchanged on failure
        EXPECT_EQ(cols, cap_cols);
    }

    // Any cell still holding this value after a load was not written.
    static constexpr uint8_t kMarker = 0xEE;
    std::string dir_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<uint8_t *> pointers_;
};

// ---------------------------------------------------------------------------------------

TEST_F(BmpLoaderTest, EveryDepthWidthOrderAndHeaderGivesExactGreys) {
    // 5 depths times 5 header and order pairs times widths 1 to 9 give 225 files; these widths
    // cover every pad length and every partial byte of 1- and 4-bit rows.
    for (int bits : {1, 4, 8, 24, 32}) {
        for (uint32_t header : {12u, 40u, 108u}) {
            for (bool top_down : {false, true}) {
                if (header == 12 && top_down) continue;  // OS/2 rows are always bottom-up
                for (int width = 1; width <= 9; ++width) {
                    SCOPED_TRACE(testing::Message() << "bits " << bits << " header " << header << " top_down "
                                                    << top_down << " width " << width);
                    BmpForm form;
                    form.bits = bits;
                    form.width = width;
                    form.height = 3;
                    form.top_down = top_down;
                    form.header_size = header;
                    BmpFile bmp = MakeBmp(form);
                    ExpectLoads(Write(bmp.bytes), bmp.grey, width, 3);
                }
            }
        }
    }
}

TEST_F(BmpLoaderTest, HandMadeFilesGiveTheDocumentedGreys) {
    // One 32-bit pixel: blue 30, green 60, red 90, reserved 255 -> 60.
    BmpForm form;
    form.bits = 32;
    form.width = 1;
    form.height = 1;
    BmpFile bmp = MakeBmp(form);
    // With no palette the pixel starts at 54. (30 + 60 + 90) / 3 = 60, and the reserved 255 must
    // not count.
    bmp.bytes[54] = 30, bmp.bytes[55] = 60, bmp.bytes[56] = 90, bmp.bytes[57] = 255;
    ExpectLoads(Write(bmp.bytes), {60}, 1, 1);

    // 24-bit, width 5, bottom-up: 15 bytes + 1 pad per row; the last file row is row 0.
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B', f[1] = 'M';
    // No palette, so the data offset is 54; the file size field at 2 stays zero in this file.
    Put32(f, 10, 54), Put32(f, 14, 40), Put32(f, 18, 5), Put32(f, 22, 2), Put16(f, 26, 1), Put16(f, 28, 24);
    for (int k = 0; k < 2; ++k) {
        for (int x = 0; x < 5; ++x) {
            // Blue and green are v and red is v + 3, so the grey is (3v + 3) / 3 = v + 1. File row
            // 0 is the bottom image row, giving 1 to 5, and file row 1 the top row, giving 11 to
            // 15.
            const uint8_t v = static_cast<uint8_t>(10 * k + x);
            f.push_back(v), f.push_back(v), f.push_back(static_cast<uint8_t>(v + 3));  // grey v + 1
        }
        // A nonzero pad byte shows up in the output if it is read as a pixel.
        f.push_back(0xFF);  // pad
    }
    ExpectLoads(Write(f), {11, 12, 13, 14, 15, 1, 2, 3, 4, 5}, 5, 2);
}

// Compression 3 and 6 on a 32-bit file whose 108-byte header leaves every colour mask zero; the
// test expects the pixels to be read as plain blue, green, red and filler.
TEST_F(BmpLoaderTest, BitFieldFilesLoadAsPlainPixels) {
    for (uint32_t compression : {3u, 6u}) {
        BmpForm form;
        form.bits = 32;
        form.header_size = 108;
        BmpFile bmp = MakeBmp(form);
        Put32(bmp.bytes, 30, compression);
        ExpectLoads(Write(bmp.bytes), bmp.grey, form.width, form.height);
    }
}

TEST_F(BmpLoaderTest, SizeLimitsAreInclusive) {
    BmpForm form;
    form.width = 7;
    form.height = 5;
    BmpFile bmp = MakeBmp(form);
    const std::string path = Write(bmp.bytes);
    // Capacity arguments are rows then columns, so 5 by 7 exactly fits the 5-row, 7-column image.
    ExpectLoads(path, bmp.grey, 7, 5, 5, 7);  // exactly the capacity
    ExpectFails(path, kBmpTooLarge, 5, 6);    // one column more than the rows take
    ExpectFails(path, kBmpTooLarge, 4, 7);    // one row more
    // storage_ now holds the 4-row buffer of the last failed load; its first column still holding
    // the marker shows the size check ran before any pixel was stored.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(storage_[y][0], kMarker);  // no pixel written
}

// Each case patches one field of the default 8-bit 4 by 3 file with a 40-byte header and a
// 256-entry palette, at its byte offset: 1 is the second signature byte, 6 and 8 the reserved
// words, 14 the header size, 18 and 22 width and height, 26 planes, 28 bits, 30 compression.
TEST_F(BmpLoaderTest, ResultCodes) {
    BmpForm form;
    const BmpFile good = MakeBmp(form);
    struct Case {
        const char *name;
        size_t at;
        int width;  // 1: byte, 2: u16, 4: u32
        uint32_t value;
        int32_t code;
    };
    const Case cases[] = {
        {"signature", 1, 1, 'X', kBmpNotBitmap},
        {"reserved 1", 6, 2, 1, kBmpNotBitmap},
        {"reserved 2", 8, 2, 0x8000, kBmpNotBitmap},
        {"header size 20", 14, 4, 20, kBmpUnknownHeader},
        {"header size 0", 14, 4, 0, kBmpUnknownHeader},
        {"planes 2", 26, 2, 2, kBmpUnsupported},
        {"16 bits", 28, 2, 16, kBmpUnsupported},
        {"0 bits", 28, 2, 0, kBmpUnsupported},
        {"2 bits", 28, 2, 2, kBmpUnsupported},
        {"width -1", 18, 4, 0xFFFFFFFF, kBmpUnsupported},
        {"width -2^31", 18, 4, 0x80000000, kBmpUnsupported},
        {"height -2^31", 22, 4, 0x80000000, kBmpTooLarge},
        {"height 2^31-1", 22, 4, 0x7FFFFFFF, kBmpTooLarge},
        {"run-length 8", 30, 4, 1, kBmpUnsupported},
        {"run-length 4", 30, 4, 2, kBmpUnsupported},
        {"PNG", 30, 4, 5, kBmpUnsupported},
        {"bit fields at 8 bits", 30, 4, 3, kBmpUnsupported},  // OS/2 2.x: Huffman-coded
        {"bit fields 6 at 8 bits", 30, 4, 6, kBmpUnsupported},
    };
    // A negative width is unsupported, while a negative height means top-down, so both height
    // extremes go on to the size check against the 12-row capacity.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = good.bytes;
        // The patch is written at the width of the field it replaces.
        if (c.width == 1) f[c.at] = static_cast<uint8_t>(c.value);
        else if (c.width == 2) Put16(f, c.at, c.value);
        else Put32(f, c.at, c.value);
        ExpectFails(Write(f), c.code);
    }
    // This name is never written, so the file does not exist.
    ExpectFails(dir_ + "/missing.bmp", kBmpNotFound);
    ExpectFails(Write({}), kBmpTruncated);  // empty file
    // The signature is judged byte by byte: a short file that is no bitmap says so.
    ExpectFails(Write({'P'}), kBmpNotBitmap);
    ExpectFails(Write({'B', 'X'}), kBmpNotBitmap);
    // A lone 'B' matches as far as it goes, so the file counts as short rather than as not a
    // bitmap.
    ExpectFails(Write({'B'}), kBmpTruncated);
}

TEST_F(BmpLoaderTest, SixteenBitsFailsOnlyAfterItsPalette) {
    // A 16-bit file with a palette that the file cuts short is truncated, not unsupported:
    // the bit count is judged only once the header and palette are read.
    BmpForm form;
    // Four palette entries take 16 bytes; the pixel rows written after them stay 8-bit style.
    form.colours_used = 4;
    BmpFile bmp = MakeBmp(form);
    Put16(bmp.bytes, 28, 16);
    ExpectFails(Write(bmp.bytes), kBmpUnsupported);
    // Six bytes into the palette, the first entry is whole and the second cut short.
    bmp.bytes.resize(bmp.palette_at + 6);
    ExpectFails(Write(bmp.bytes), kBmpTruncated);
}

TEST_F(BmpLoaderTest, DataOffsetInsideThePaletteReReadsThoseBytes) {
    BmpForm form;
    form.width = 4;
    form.height = 2;
    BmpFile bmp = MakeBmp(form);
    // Windows entries are 4 bytes, so palette_at + 8 is the first byte of entry 2.
    const size_t offset = bmp.palette_at + 8;  // third palette entry
    Put32(bmp.bytes, 10, static_cast<uint32_t>(offset));
    // Pixels are the bytes at the offset, bottom-up, each mapped through the palette.
    std::vector<uint8_t> want(8);
    for (int k = 0; k < 2; ++k)
        for (int x = 0; x < 4; ++x) want[static_cast<size_t>(1 - k) * 4 + x] = PaletteGrey(bmp.bytes[offset + 4 * k + x]);
    ExpectLoads(Write(bmp.bytes), want, 4, 2);
}

TEST_F(BmpLoaderTest, OffsetsTheForwardReadCannotReachAreSought) {
    // A 2100-byte info header puts the palette after the first 2048-byte block, so an
    // offset behind it can no longer be found in the buffer.
    BmpForm form;
    form.width = 4;
    form.height = 2;
    // The palette then starts at 2114 and holds 1024 bytes, and the pixel data ends the file at
    // 3146.
    form.header_size = 2100;
    BmpFile bmp = MakeBmp(form);
    // The offsets land in the file header, in the info header, on both sides of the 2048 boundary
    // and twice inside the palette; each leaves 8 bytes before the file's end.
    for (size_t offset : {size_t{0}, size_t{54}, size_t{2047}, size_t{2048}, size_t{2200}, bmp.palette_at + 1000}) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> f = bmp.bytes;
        // MakeBmp left the header's tail zero, so varied filler makes each offset read different
        // indices; the cast wraps i * 7 to a byte.
        for (size_t i = 54; i < bmp.palette_at; ++i) f[i] = static_cast<uint8_t>(i * 7);  // header filler
        Put32(f, 10, static_cast<uint32_t>(offset));
        // want is built from f after the offset is patched, so offsets whose pixels cover the
        // header fields themselves still match.
        std::vector<uint8_t> want(8);
        for (int k = 0; k < 2; ++k)
            for (int x = 0; x < 4; ++x) want[static_cast<size_t>(1 - k) * 4 + x] = PaletteGrey(f[offset + 4 * k + x]);
        ExpectLoads(Write(f), want, 4, 2);
    }
}

TEST_F(BmpLoaderTest, PaletteIsCappedAndClearedOnEveryLoad) {
    // Colours used of a million: 256 entries are kept; the pixel data follows them.
    BmpForm form;
    form.width = 9;
    form.height = 4;
    BmpFile full = MakeBmp(form);
    // MakeBmp built a 256-entry palette; only the field is raised afterwards, and the data offset
    // still points right after 256 entries.
    Put32(full.bytes, 46, 1000000);
    ExpectLoads(Write(full.bytes, "a.bmp"), full.grey, 9, 4);
    // The same file whose offset lies behind all million entries is truncated.
    Put32(full.bytes, 10, static_cast<uint32_t>(full.palette_at + 4000000));
    ExpectFails(Write(full.bytes, "b.bmp"), kBmpTruncated);

    // A palette of 3 entries: indices 3..255 are grey 0, not what an earlier file left.
    form.colours_used = 3;
    BmpFile small = MakeBmp(form);
    ExpectLoads(Write(small.bytes, "d.bmp"), small.grey, 9, 4);
    // At least one zero grey shows that some pixel uses an index of 3 or more, so the test really
    // checks the cleared entries.
    int zeros = 0;
    for (uint8_t g : small.grey) zeros += g == 0;
    EXPECT_GT(zeros, 0);
}

TEST_F(BmpLoaderTest, TruncationAtEveryByteIsAnError) {
    BmpForm forms[4];
    // The four forms differ in depth, header type and row order, and every one leaves pad at the
    // end: 3, 2, 2 and 2 bytes.
    forms[0].bits = 8, forms[0].width = 5, forms[0].height = 3;
    forms[1].bits = 4, forms[1].width = 3, forms[1].height = 2, forms[1].header_size = 12;
    forms[2].bits = 24, forms[2].width = 2, forms[2].height = 2, forms[2].header_size = 108;
    forms[3].bits = 1, forms[3].width = 9, forms[3].height = 2, forms[3].top_down = true, forms[3].colours_used = 2;
    for (const BmpForm &form : forms) {
        const BmpFile bmp = MakeBmp(form);
        for (size_t length = 0; length < bmp.bytes.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "bits " << form.bits << " length " << length);
            // Each prefix, from the empty file up to one byte short, is written as its own file.
            std::vector<uint8_t> f(bmp.bytes.begin(), bmp.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            const std::string path = Write(f);
            // Losing only some of the final row's pad bytes must still load, because no pixel is
            // missing.
            if (length >= bmp.bytes.size() - bmp.last_pad) {
                ExpectLoads(path, bmp.grey, form.width, form.height);  // only the last pad missing
            } else {
                ExpectFails(path, kBmpTruncated);
            }
        }
    }
}

TEST_F(BmpLoaderTest, HostileHeadersReturnErrors) {
    BmpForm form;
    const BmpFile good = MakeBmp(form);
    {
        SCOPED_TRACE("header size 0xFFFFFFF0");
        std::vector<uint8_t> f = good.bytes;
        // A header size this large runs far past the file's end, and the test expects truncated
        // rather than unknown header.
        Put32(f, 14, 0xFFFFFFF0u);
        ExpectFails(Write(f), kBmpTruncated);
    }
    {
        SCOPED_TRACE("data offset 0xFFFFFFFF");
        std::vector<uint8_t> f = good.bytes;
        Put32(f, 10, 0xFFFFFFFFu);
        ExpectFails(Write(f), kBmpTruncated);
    }
    {
        SCOPED_TRACE("OS/2 65535 x 65535");
        // form is changed in place here and set back to 40 in the next block.
        form.header_size = 12;
        std::vector<uint8_t> f = MakeBmp(form).bytes;
        Put16(f, 18, 0xFFFF), Put16(f, 20, 0xFFFF);
        ExpectFails(Write(f), kBmpTooLarge);
    }
    {
        SCOPED_TRACE("1000 rows claimed, 3 stored");
        form.header_size = 40;
        std::vector<uint8_t> f = MakeBmp(form).bytes;
        Put32(f, 22, 1000);
        // With 1000 rows of capacity the size check passes, so the load reaches the missing rows
        // and reports truncation.
        ExpectFails(Write(f), kBmpTruncated, 1000, 12);
    }
}

// The texts are compared exactly, trailing spaces included; codes outside the listed set give "?".
TEST_F(BmpLoaderTest, DescribeBmpResultTexts) {
    EXPECT_STREQ(DescribeBmpResult(-1), "file - not bitmap ");
    EXPECT_STREQ(DescribeBmpResult(-2), "unsupported format");
    EXPECT_STREQ(DescribeBmpResult(-3), "file truncated    ");
    EXPECT_STREQ(DescribeBmpResult(-4), "not Windows or OS/2 Bitmap");
    EXPECT_STREQ(DescribeBmpResult(-5), "too large image   ");
    EXPECT_STREQ(DescribeBmpResult(-10), "impossible maloc ");
    EXPECT_STREQ(DescribeBmpResult(-100), "file not found    ");
    EXPECT_STREQ(DescribeBmpResult(-6), "?");
    EXPECT_STREQ(DescribeBmpResult(7), "?");
}

// ---------------------------------------------------------------------------------------
// Files written by ImageMagick's BMP writers.

TEST_F(BmpLoaderTest, ImageMagickFilesLoadWithTheRightGreys) {
    // system returns nonzero when convert is missing, and the test is then skipped rather than
    // failed.
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick convert not installed";
    const int width = 13, height = 5;
    struct Source {
        const char *name;
        int levels;  // grey levels used: 256, 16 or 2
    };
    // Each level count gives a pattern that survives its depth unchanged: 2 levels use only 0 and
    // 255, 16 levels use multiples of 17 (x 1, y 1 gives 8 * 17 = 136), and 256 levels use any
    // byte.
    auto grey_of = [](int x, int y, int levels) -> uint8_t {
        if (levels == 2) return (x + 2 * y) % 3 ? 255 : 0;
        if (levels == 16) return static_cast<uint8_t>(((x * 3 + y * 5) % 16) * 17);
        return static_cast<uint8_t>((x * 19 + y * 41) % 256);
    };
    for (int levels : {256, 16, 2}) {
        std::vector<uint8_t> pgm;
        // A binary PGM header, width then height, then maxval 255; the grey bytes follow straight
        // after it.
        const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        pgm.assign(header.begin(), header.end());
        std::vector<uint8_t> want;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) want.push_back(grey_of(x, y, levels)), pgm.push_back(want.back());
        Write(pgm, "src" + std::to_string(levels) + ".pgm");
    }
    struct Conversion {
        int levels;
        const char *options;  // convert options and output format
        int bits;             // bit count the file must have
        uint32_t header;      // info header size it must have
    };
    // Each conversion names the bit count and header size its output must have, which is checked
    // before loading so that a different writer default does not pass as the case.
    const Conversion conversions[] = {
        {256, "+dither -type Palette -compress none BMP3:", 8, 40},
        {256, "+dither -type Palette -compress none BMP:", 8, 124},
        {256, "-type TrueColor BMP3:", 24, 40},
        {256, "-type TrueColor BMP2:", 24, 12},
        {256, "-alpha set -type TrueColorAlpha BMP:", 32, 124},
        {16, "+dither -type Palette -compress none BMP3:", 4, 40},
        {16, "+dither -type Palette BMP2:", 4, 12},
        {2, "-type Bilevel BMP3:", 1, 40},
        {2, "-type Bilevel BMP2:", 1, 12},
    };
    int n = 0;
    for (const Conversion &c : conversions) {
        SCOPED_TRACE(c.options);
        const std::string out = dir_ + "/im" + std::to_string(n++) + ".bmp";
        const std::string cmd = "convert " + dir_ + "/src" + std::to_string(c.levels) + ".pgm " + c.options + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // Make sure the conversion gave the form this case is about.
        FILE *f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t h[30] = {};
        ASSERT_EQ(std::fread(h, 1, 30, f), 30u);
        std::fclose(f);
        // h[17] is cast before the 24-bit shift so that the shift does not reach the sign bit of
        // an int.
        const uint32_t header_size = h[14] | h[15] << 8 | h[16] << 16 | static_cast<uint32_t>(h[17]) << 24;
        // The bit count sits at 24 in an OS/2 header and at 28 in a Windows one.
        const int bits = header_size == 12 ? h[24] | h[25] << 8 : h[28] | h[29] << 8;
        EXPECT_EQ(header_size, c.header);
        EXPECT_EQ(bits, c.bits);
        std::vector<uint8_t> want;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) want.push_back(grey_of(x, y, c.levels));
        // Capacity of 8 rows by 16 columns is larger than the 5 by 13 image, so any write outside
        // it is seen.
        ExpectLoads(out, want, width, height, 8, 16);
    }
}

}  // namespace

namespace {

// The real images of the test corpus load, and give the greys of the colours ImageMagick
// reads from them.
TEST(BmpLoaderCorpus, CorpusImagesLoadAsImageMagickReadsThem) {
    const fs::path corpus = VARNIX_CORPUS_DIR;
    VARNIX_SKIP_WITHOUT_CORPUS(corpus);
    const bool have_convert = std::system("convert -version > /dev/null 2>&1") == 0;
    // One contiguous block, unlike the fixture's rows, so a write past a row's end lands in the
    // next row rather than outside an allocation.
    constexpr int kRows = 5000, kCols = 8192;
    std::vector<uint8_t> block(static_cast<size_t>(kRows) * kCols);
    std::vector<uint8_t *> rows(kRows);
    for (int i = 0; i < kRows; ++i) rows[i] = block.data() + static_cast<size_t>(i) * kCols;
    char tmpl[] = "/tmp/varnix_corpus_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string ppm = std::string(tmpl) + "/x.ppm";
    int files = 0;
    for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        // Compressed files are refused, not loaded as garbage.
        uint8_t header[34] = {};
        FILE *bmp = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(bmp, nullptr);
        ASSERT_EQ(std::fread(header, 1, sizeof header, bmp), sizeof header);
        std::fclose(bmp);
        // Only the low bytes are tested: a Windows-size header with compression 1 or 2, the
        // run-length codes that the result-code cases call unsupported.
        const bool compressed = header[14] >= 40 && (header[30] == 1 || header[30] == 2);
        int32_t height = kRows, width = kCols;
        // The capacity goes in height first, then width, and comes back as the image size.
        const int32_t result = LoadBmpGrey(entry.path().c_str(), rows.data(), &height, &width);
        if (compressed) {
            EXPECT_EQ(result, kBmpUnsupported);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_GT(height, 0);
        EXPECT_GT(width, 0);
        if (!have_convert) continue;
        // ImageMagick's colours, turned into the loader's grey: (blue + green + red) / 3.
        const std::string cmd = "convert '" + entry.path().string() + "' -depth 8 " + ppm;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        FILE *f = std::fopen(ppm.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int w = 0, h = 0, maxval = 0;
        // fscanf stops at maxval, and the single whitespace byte before the binary data is then
        // consumed by fgetc.
        ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval), 3);
        std::fgetc(f);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
        std::fclose(f);
        int differing = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                // PPM stores red, green, blue; the sum over three is the same whatever the channel
                // order.
                differing += rows[y][x] != (p[0] + p[1] + p[2]) / 3;
            }
        }
        EXPECT_EQ(differing, 0);
    }
    fs::remove_all(tmpl);
    EXPECT_GT(files, 0);
}

}  // namespace
