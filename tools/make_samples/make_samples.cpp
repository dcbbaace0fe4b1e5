// Generator of Brindle's eight sample images: encodes each sample's text with zint, draws it
// with the test renderer and stores it in the BMP form the sample table names.
//
//   make_samples <folder>     writes <folder>/1.bmp .. <folder>/8.bmp
//
// The output is deterministic: running it again gives the same files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_table.h"
#include "support/renderer.h"

namespace {

using brindle_samples::Storage;
using varnix::test::EncodeText;
using varnix::test::ModuleMatrix;
using varnix::test::RenderedImage;
using varnix::test::RenderSpec;
using varnix::test::RenderSymbol;

// Writes the low 16 bits of v little-endian, low byte first, as BMP stores every multi-byte field;
// higher bits are dropped, so 0x12345 gives 0x45, 0x23.
void Put16(std::vector<uint8_t> &f, uint32_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
}
// Splits v into its low and high halves and writes each with Put16, giving four little-endian
// bytes; e.g. 0x0000FF00 gives 00 FF 00 00.
void Put32(std::vector<uint8_t> &f, uint32_t v) {
    Put16(f, v & 0xFFFF);
    Put16(f, v >> 16);
}

// Blue, green, red of a grey value v with a slight tint whose channel mean is still v.
void Tinted(int v, uint8_t bgr[3]) {
    // t is the distance from v to the nearer end of 0..255, capped at 12, so v - t and v + t stay
    // in range and shift blue and red by equal, opposite amounts; e.g. v = 5 gives channels 0, 5,
    // 10, and v = 128 gives 116, 128, 140.
    int t = v < 255 - v ? v : 255 - v;
    if (t > 12) t = 12;
    bgr[0] = static_cast<uint8_t>(v - t);
    bgr[1] = static_cast<uint8_t>(v);
    bgr[2] = static_cast<uint8_t>(v + t);
}

// Builds a whole BMP file in memory in four steps. It picks the bit depth and header size from the
// storage kind. It packs the pixel rows, each padded to four bytes. It writes the 14-byte file
// header and the info header. It then appends the grey palette and the rows, in the order the
// offsets computed below assume.
std::vector<uint8_t> EncodeBmp(const RenderedImage &image, Storage storage) {
    // Only Palette8Os2 uses the 12-byte header with 16-bit sizes and 3-byte palette entries; only
    // Rgb24TopDown stores rows top-down.
    const bool os2 = storage == Storage::Palette8Os2;
    const bool top_down = storage == Storage::Rgb24TopDown;
    int bits = 8;
    switch (storage) {
        case Storage::Palette1: bits = 1; break;
        case Storage::Palette4: bits = 4; break;
        case Storage::Rgb24:
        case Storage::Rgb24TopDown: bits = 24; break;
        case Storage::Rgb32V4: bits = 32; break;
        // Palette8 and Palette8Os2 reach this default.
        default: bits = 8; break;
    }
    // 12 bytes for the OS/2 header, 108 for the header carrying colour masks and a colour space,
    // 40 otherwise.
    const uint32_t header_size = os2 ? 12 : storage == Storage::Rgb32V4 ? 108 : 40;

    // Palette (greys) and the pixel-to-index mapping.
    int lo = 255, hi = 0;
    // lo and hi are the darkest and lightest pixels; only the 1-bit palette uses them, so a
    // two-colour image keeps its exact two greys. On an empty image they stay 255 and 0.
    for (uint8_t v : image.pixels) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    std::vector<int> palette;
    // The 4-bit palette is 16 evenly spaced greys 0, 17, ..., 255; the 8-bit one maps index k to
    // grey k; 24- and 32-bit files get none.
    if (bits == 1) palette = {lo, hi};
    if (bits == 4)
        for (int k = 0; k < 16; ++k) palette.push_back(k * 17);
    if (bits == 8)
        for (int k = 0; k < 256; ++k) palette.push_back(k);
    // Grey to palette index. The 1-bit case thresholds at the midpoint of lo and hi: with lo 10
    // and hi 245, v 128 gives 256 >= 255, so index 1. The 4-bit case rounds to the nearest
    // multiple of 17: v 100 gives 108 / 17 = 6, grey 102.
    auto index_of = [&](int v) -> int {
        if (bits == 1) return 2 * v >= lo + hi ? 1 : 0;
        if (bits == 4) return (v + 8) / 17;
        return v;
    };

    std::vector<uint8_t> rows;
    for (int k = 0; k < image.rows; ++k) {
        // Without a negative height BMP rows run bottom to top, so file row k holds image row rows
        // - 1 - k.
        const int r = top_down ? k : image.rows - 1 - k;
        std::vector<uint8_t> row;
        for (int c = 0; c < image.cols; ++c) {
            const int v = image.at(r, c);
            uint8_t bgr[3];
            switch (bits) {
                case 1:
                    // Bits are packed most significant first: column 0 lands in bit 7 of a fresh
                    // byte started every eight columns.
                    if (c % 8 == 0) row.push_back(0);
                    row.back() |= static_cast<uint8_t>(index_of(v) << (7 - c % 8));
                    break;
                case 4:
                    // Even columns start a byte with their index in the high nibble; odd columns
                    // fill its low nibble.
                    if (c % 2 == 0) row.push_back(static_cast<uint8_t>(index_of(v) << 4));
                    else row.back() |= static_cast<uint8_t>(index_of(v));
                    break;
                // Palette entry v is grey v, so the grey itself is the index.
                case 8: row.push_back(static_cast<uint8_t>(v)); break;
                default:
                    // Direct-colour pixels are stored blue, green, red with the slight tint;
                    // 32-bit adds an opaque alpha byte of 255.
                    Tinted(v, bgr);
                    row.insert(row.end(), bgr, bgr + 3);
                    if (bits == 32) row.push_back(255);
                    break;
            }
        }
        while (row.size() % 4 != 0) row.push_back(0);
        rows.insert(rows.end(), row.begin(), row.end());
    }

    // Windows palette entries take 4 bytes and OS/2 ones 3. The pixel offset is the 14-byte file
    // header plus info header plus palette, e.g. 14 + 40 + 1024 = 1078 for an 8-bit Windows file.
    const uint32_t palette_bytes = static_cast<uint32_t>(palette.size()) * (os2 ? 3 : 4);
    const uint32_t offset = 14 + header_size + palette_bytes;
    std::vector<uint8_t> f;
    f.push_back('B');
    f.push_back('M');
    // File size, two reserved zero words, then the offset of the pixel rows.
    Put32(f, offset + static_cast<uint32_t>(rows.size()));
    Put16(f, 0);
    Put16(f, 0);
    Put32(f, offset);
    Put32(f, header_size);
    // The OS/2 header holds width, height, planes and bit count as 16-bit fields, so larger
    // dimensions would be cut to 16 bits by Put16.
    if (os2) {
        Put16(f, static_cast<uint32_t>(image.cols));
        Put16(f, static_cast<uint32_t>(image.rows));
        Put16(f, 1);
        Put16(f, static_cast<uint32_t>(bits));
    } else {
        Put32(f, static_cast<uint32_t>(image.cols));
        // A negative height marks top-down rows; the cast keeps its two's-complement bit pattern.
        Put32(f, static_cast<uint32_t>(top_down ? -image.rows : image.rows));
        Put16(f, 1);
        Put16(f, static_cast<uint32_t>(bits));
        Put32(f, 0);                                   // uncompressed
        Put32(f, static_cast<uint32_t>(rows.size()));  // image size
        Put32(f, 2835);                                // 72 dpi
        Put32(f, 2835);
        // 0 here means the full 2^bits palette, so only the 1-bit file states its count; the
        // following 0 marks every colour as important.
        Put32(f, bits == 1 ? 2 : 0);                   // colours used (0: all)
        Put32(f, 0);
        if (header_size == 108) {
            Put32(f, 0x00FF0000);  // red, green, blue, alpha masks
            Put32(f, 0x0000FF00);
            Put32(f, 0x000000FF);
            Put32(f, 0xFF000000);
            Put32(f, 0x73524742);  // colour space "sRGB"
            // Masks (16 bytes) and colour space (4) plus these 48 bytes take the 40-byte header to
            // 108.
            f.resize(f.size() + 36 + 12, 0);  // end points and gamma, unused with sRGB
        }
    }
    // Every entry is a grey with equal blue, green and red, plus a zero reserved byte in Windows
    // headers.
    for (int g : palette) {
        f.push_back(static_cast<uint8_t>(g));
        f.push_back(static_cast<uint8_t>(g));
        f.push_back(static_cast<uint8_t>(g));
        if (!os2) f.push_back(0);
    }
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// The look of each sample; index i belongs to kSamples[i].
RenderedImage RenderSample(int i, const char *data) {
    // Each sample has its own fixed seed, 1000 + i, which together with the fixed specs makes
    // reruns give identical files.
    RenderSpec s;
    s.seed = 1000 + i;
    ModuleMatrix m;
    switch (i) {
        case 0:  // dark on light
            m = EncodeText(data, 0, 0);
            s.module_size = 6, s.canvas_rows = 200, s.canvas_cols = 200, s.rotation_deg = 3;
            s.dark = 25, s.light = 225, s.blur_sigma = 0.8, s.noise_sigma = 3;
            break;
        case 1:  // light on dark
            m = EncodeText(data, 0, 0);
            s.module_size = 5, s.canvas_rows = 150, s.canvas_cols = 150, s.rotation_deg = 8;
            s.dark = 30, s.light = 210, s.invert = true, s.blur_sigma = 0.7, s.noise_sigma = 3;
            break;
        case 2:  // mirrored, stored in two colours
            m = EncodeText(data, 0, 0);
            s.module_size = 6, s.canvas_rows = 200, s.canvas_cols = 200, s.rotation_deg = -4;
            s.mirror = true, s.dark = 10, s.light = 245;
            break;
        case 3:  // rotated, perspective
            m = EncodeText(data, 0, 0);
            s.module_size = 4.5, s.canvas_rows = 150, s.canvas_cols = 150, s.rotation_deg = 20;
            s.perspective_x = 0.12, s.perspective_y = 0.06;
            s.dark = 35, s.light = 215, s.blur_sigma = 0.8, s.noise_sigma = 3;
            break;
        case 4:  // dot-peen
            m = EncodeText(data, 0, 0);
            s.module_size = 8, s.canvas_rows = 200, s.canvas_cols = 200, s.rotation_deg = -12;
            s.dot_diameter = 0.75, s.dot_jitter = 0.05;
            s.dark = 60, s.light = 175, s.blur_sigma = 1.0, s.noise_sigma = 5;
            break;
        case 5:  // rectangle
            // The only call with an explicit symbol size, 16 rows by 36 columns, matching the wide
            // 130 by 240 canvas.
            m = EncodeText(data, 16, 36);
            s.module_size = 5, s.canvas_rows = 130, s.canvas_cols = 240, s.rotation_deg = 2;
            s.dark = 30, s.light = 220, s.blur_sigma = 0.7, s.noise_sigma = 3;
            break;
        case 6:  // damaged: modules flipped in the data region
            m = EncodeText(data, 0, 0);
            s.module_size = 5, s.canvas_rows = 150, s.canvas_cols = 150, s.rotation_deg = -6;
            // Six module positions handed to the renderer to flip, the damage that sample 7 must
            // correct.
            s.flips = {{3, 4}, {5, 13}, {9, 7}, {12, 15}, {15, 5}, {14, 11}};
            s.dark = 25, s.light = 220, s.blur_sigma = 0.7, s.noise_sigma = 3;
            break;
        default:  // low contrast, uneven light
            m = EncodeText(data, 0, 0);
            s.module_size = 6, s.canvas_rows = 220, s.canvas_cols = 220, s.rotation_deg = 14;
            // Index 7 and any higher index take this branch; dark 105 and light 150 leave only 45
            // grey levels of contrast.
            s.dark = 105, s.light = 150, s.illumination = 0.6, s.illumination_deg = 30;
            s.blur_sigma = 1.0, s.noise_sigma = 2;
            break;
    }
    // On an encode failure an empty image is returned; main sees rows == 0 and exits with 1.
    if (!m.ok()) {
        std::fprintf(stderr, "make_samples: cannot encode \"%s\": %s\n", data, m.error.c_str());
        return RenderedImage{};
    }
    return RenderSymbol(m, s);
}

}  // namespace

// Renders and writes the samples in table order into the folder given as the only argument. A
// wrong argument count exits with 2. The first encode or write failure exits with 1, leaving the
// files already written in place.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <folder>\n");
        return 2;
    }
    size_t total = 0;
    for (int i = 0; i < 8; ++i) {
        const brindle_samples::Sample &sample = brindle_samples::kSamples[i];
        const RenderedImage image = RenderSample(i, sample.data);
        if (image.rows == 0) return 1;
        const std::vector<uint8_t> bytes = EncodeBmp(image, sample.storage);
        // The folder must already exist; fopen in "wb" mode does not create directories.
        const std::string path = std::string(argv[1]) + "/" + sample.file;
        FILE *f = std::fopen(path.c_str(), "wb");
        // A failed open and a short write both count as failure; the file is closed in the latter
        // case before exiting.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            if (f != nullptr) std::fclose(f);
            return 1;
        }
        std::fclose(f);
        total += bytes.size();
        // One line per sample: path, image size in pixels, symbol size in modules, byte count and
        // description; the total follows after the loop.
        std::printf("%s  %4d x %-4d  %2d x %-2d modules  %7zu bytes  %s\n", path.c_str(), image.rows, image.cols,
                    image.symbol_rows, image.symbol_cols, bytes.size(), sample.description);
    }
    std::printf("total %zu bytes\n", total);
    return 0;
}
