// Writes the seed corpora of the three fuzz targets:
//
//   make_fuzz_seeds <folder>     writes <folder>/decode/*, <folder>/codec/*, <folder>/bmp/*
//
// decode: small rendered symbols (dark, light, mirrored, rectangular, binary data holding a
//         zero byte in Base 256, two symbols in one image, marked with dots) under a range of
//         options, among them the dot-peen search modes 1 and 3 and full grading with
//         edge-refined module centres (decoder option 1002), each on a symbol it reads;
// codec:  a clean codeword stream and module matrix, and one symbol of each of the 30 sizes
//         with as many corrupted codewords as each block can correct;
// bmp:    a tiny picture in every stored form the loader reads, and a 16-bit one it refuses.
// The input layouts are described at the top of each target's source. The output is
// deterministic.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "decode_input.h"
#include "codec/codec_workspace.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "pipeline/decoder_record.h"
#include "support/codeword_readout.h"
#include "support/renderer.h"
#include "test_end_to_end_support.h"

namespace {

using namespace varnix;
using Bytes = std::vector<uint8_t>;

void PutLe(Bytes &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Write(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- Decode seeds.

struct DecodeSeed {
    std::string name;
    test::RenderedImage image;
    int8_t margin = 0;
    uint8_t percent = 50;
    int32_t decoder_options[2] = {0, 0};  // 1001, 1002
    int32_t first[9];
    int32_t second[9];
};

// A rendered symbol; with `dots` > 0 each dark module is a round dot of that diameter (modules),
// a little more blurred and noisy.
test::RenderedImage Render(const std::string &data, int rows, int cols, double module, double rotation, bool invert,
                           bool mirror, double dots = 0.0) {
    test::RenderSpec s;
    s.module_size = module;
    s.rotation_deg = rotation;
    s.invert = invert;
    s.mirror = mirror;
    s.dot_diameter = dots;
    s.blur_sigma = dots > 0.0 ? 0.8 : 0.6;
    s.noise_sigma = dots > 0.0 ? 4 : 3;
    s.quiet_zone = 3;
    return test::RenderSymbol(test::EncodeText(data, rows, cols), s);
}

// Two symbols side by side on one canvas.
test::RenderedImage RenderPair() {
    test::RenderedImage left = Render("LEFT 1", 0, 0, 3.0, 0, false, false);
    test::RenderedImage right = Render("RIGHT 2", 0, 0, 3.0, 0, false, false);
    test::RenderedImage both;
    both.rows = std::max(left.rows, right.rows);
    both.cols = left.cols + right.cols;
    both.pixels.assign(static_cast<size_t>(both.rows) * both.cols, 230);
    test::Paste(both.pixels, both.cols, left, 0, 0);
    test::Paste(both.pixels, both.cols, right, 0, left.cols);
    return both;
}

Bytes DecodeInput(const DecodeSeed &seed) {
    using namespace fuzz_decode;
    Bytes out;
    PutLe(out, static_cast<uint32_t>(seed.image.rows - 1), 2);
    PutLe(out, static_cast<uint32_t>(seed.image.cols - 1), 2);
    out.push_back(static_cast<uint8_t>(seed.margin));
    out.push_back(static_cast<uint8_t>(seed.percent - 1));
    out.push_back(ByteFor(kAperture, seed.decoder_options[0]));
    out.push_back(ByteFor(kRefinedCentres, seed.decoder_options[1]));
    for (int i = 0; i < kRecordOptions; ++i) out.push_back(ByteFor(static_cast<Field>(i), seed.first[i]));
    for (int i = 0; i < kRecordOptions; ++i) out.push_back(ByteFor(static_cast<Field>(i), seed.second[i]));
    if (out.size() != kHeaderBytes) std::abort();
    out.insert(out.end(), seed.image.pixels.begin(), seed.image.pixels.end());
    return out;
}

void WriteDecodeSeeds(const std::filesystem::path &dir) {
    const std::string binary("B\0\x01\xfe\xff Base 256", 14);
    std::vector<DecodeSeed> seeds = {
        {"dark_square", Render("Varnix 10", 0, 0, 4.0, 0, false, false), 0, 50, {0, 0},
         {1, 1, 1, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 6, 0xFFFF, 3, 0, 4, 1}},
        {"light_rotated", Render("Light 42", 0, 0, 3.5, 30, true, false), 4, 70, {37, 1},
         {2, 2, 1, 2, 15, 2, 0, 5, 0}, {1, 3, 3, 3, 0, 1, 0, 1, 0}},
        {"mirrored", Render("MIRROR", 0, 0, 4.0, 0, false, true), 0, 90, {101, 0},
         {1, 3, 2, 6, 0xFFFF, 0, 0, 3, 1}, {1, 3, 1, 0, 0, 0, 0, 6, 0}},
        {"rectangle", Render("Rect", 8, 18, 4.0, 0, false, false), 0, 40, {0, 0},
         {1, 1, 3, 1, 0, 0, 0, 0, 0}, {400, 3, 3, 5, 8, 3, 3, 2, 1}},
        {"base256_zero_byte", Render(binary, 0, 0, 4.0, 0, false, false), 0, 50, {0, 0},
         {1, 3, 3, 0, 0, 0, 0, 0, 0}, {2, 1, 1, 4, 1, 0, 0, 0, 0}},
        {"two_symbols", RenderPair(), 0, 60, {50, 1},
         {3, 1, 1, 6, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 0, 0, 0, 0}},
        {"extreme_options", Render("MinMax", 0, 0, 4.0, 0, false, false), -1, 100, {INT32_MIN, INT32_MAX},
         {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
         {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}},
        // Read only by the dot-peen passes: search mode 1, and mode 3 after the normal pass
        // (its second record under full grading with edge-refined centres).
        {"dots_mode1", Render("DOTS 1", 12, 12, 7.0, 7, false, false, 0.7), 0, 80, {0, 0},
         {1, 3, 1, 0, 0, 1, 0, 0, 0}, {2, 1, 3, 6, 15, 1, 0, 4, 1}},
        {"dots_mode3", Render("DOTS 3", 14, 14, 6.0, 30, true, false, 0.45), 0, 80, {0, 1},
         {1, 3, 1, 3, 0, 3, 0, 0, 0}, {3, 3, 1, 2, 0xFFFF, 3, 1, 0, 0}},
        // Full grading with edge-refined module centres on a tilted symbol, in both polarities.
        {"full_grading_refined", Render("Graded 1002", 0, 0, 5.0, 17, false, false), 0, 60, {60, 1},
         {1, 1, 1, 2, 0xFFFF, 0, 0, 0, 0}, {1, 3, 3, 4, 0xFFFF, 2, 0, 1, 1}},
        {"full_grading_refined_light", Render("Light 1002", 0, 0, 5.0, -24, true, false), 0, 60, {100, -1},
         {1, 2, 1, 0, 0xFFFF, 0, 0, 6, 0}, {2, 3, 1, 1, 0xFFFF, 0, 2, 3, 0}},
    };
    for (const DecodeSeed &seed : seeds) Write(dir / seed.name, DecodeInput(seed));
}

// ---- Codec seeds.

void WriteCodecSeeds(const std::filesystem::path &dir) {
    const test::ModuleMatrix sample = test::EncodeText("Codec seed 0123456789", 18, 18);
    const std::unique_ptr<CodecWorkspace> ws = test::ReadOutCodewords(sample);
    const int size_index = 4;  // 18 x 18 in the size table

    Bytes stream = {0, size_index, 1};
    stream.insert(stream.end(), ws->codewords, ws->codewords + ws->codeword_count);
    Write(dir / "stream_18x18", stream);

    Bytes matrix = {1, static_cast<uint8_t>(sample.rows), static_cast<uint8_t>(sample.cols), 3, 0, 0, 0};
    for (size_t i = 0; i < sample.bits.size(); i += 8) {
        uint8_t packed = 0;
        for (size_t k = 0; k < 8 && i + k < sample.bits.size(); ++k) packed |= static_cast<uint8_t>(sample.bits[i + k] << k);
        matrix.push_back(packed);
    }
    Write(dir / "matrix_18x18", matrix);

    for (int i = 0; i < kSymbolSizeCount; ++i) {
        const SymbolSize &s = SymbolSizeTable[i];
        const int32_t total_data = s.rs_block_count * s.data_per_block - (s.rs_block_count == 10 ? 2 : 0);
        std::string data = "Size " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + " ";
        while (static_cast<int32_t>(data.size()) < total_data / 2) data += static_cast<char>('a' + data.size() % 26);
        const uint8_t flags = i % 3 == 1 ? 1 : i % 3 == 2 ? 2 : 0;  // mirrored, both readings, normal
        Bytes input = {2, static_cast<uint8_t>(i), flags};
        PutLe(input, static_cast<uint32_t>(data.size()), 2);
        input.insert(input.end(), data.begin(), data.end());
        // As many corrupted data codewords per block as the block can correct.
        for (int k = 0; k < s.ec_per_block / 2; ++k) {
            for (int b = 0; b < s.rs_block_count; ++b) {
                PutLe(input, static_cast<uint32_t>(k * s.rs_block_count + b), 2);
                input.push_back(static_cast<uint8_t>(0x5A + k + b));
            }
        }
        Write(dir / ("symbol_" + std::to_string(s.rows) + "x" + std::to_string(s.cols)), input);
    }
}

// ---- BMP seeds: a 3 x 5 picture (grey values 0, 40, ..) in each stored form.

enum class BmpForm { Rgb24, Rgb24TopDown, Rgb32V4, Palette8, Palette4, Palette1, Os2Palette1, Bits16 };

Bytes TinyBmp(BmpForm form) {
    constexpr int kWidth = 5, kHeight = 3;
    const bool os2 = form == BmpForm::Os2Palette1;
    int bits = 8;
    if (form == BmpForm::Rgb24 || form == BmpForm::Rgb24TopDown) bits = 24;
    if (form == BmpForm::Rgb32V4) bits = 32;
    if (form == BmpForm::Palette4) bits = 4;
    if (form == BmpForm::Palette1 || form == BmpForm::Os2Palette1) bits = 1;
    if (form == BmpForm::Bits16) bits = 16;
    const uint32_t header = os2 ? 12 : form == BmpForm::Rgb32V4 ? 108 : 40;
    const int palette = bits <= 8 ? 1 << bits : 0;
    const uint32_t offset = 14 + header + static_cast<uint32_t>(palette * (os2 ? 3 : 4));

    Bytes f = {'B', 'M'};
    PutLe(f, 0, 4);
    PutLe(f, 0, 4);
    PutLe(f, offset, 4);
    PutLe(f, header, 4);
    if (os2) {
        PutLe(f, kWidth, 2);
        PutLe(f, kHeight, 2);
        PutLe(f, 1, 2);
        PutLe(f, static_cast<uint32_t>(bits), 2);
    } else {
        PutLe(f, kWidth, 4);
        PutLe(f, static_cast<uint32_t>(form == BmpForm::Rgb24TopDown ? -kHeight : kHeight), 4);
        PutLe(f, 1, 2);
        PutLe(f, static_cast<uint32_t>(bits), 2);
        for (uint32_t i = 16; i < header; i += 4) PutLe(f, 0, 4);  // compression .. and the rest
    }
    for (int i = 0; i < palette; ++i) {
        const uint8_t v = static_cast<uint8_t>(palette == 2 ? i * 255 : i * 255 / (palette - 1));
        f.insert(f.end(), {v, v, v});
        if (!os2) f.push_back(0);
    }
    for (int y = 0; y < kHeight; ++y) {
        Bytes row;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t v = static_cast<uint8_t>((y * kWidth + x) * 40 % 256);
            if (bits >= 24) row.insert(row.end(), {v, v, v});
            if (bits == 32) row.push_back(255);
            if (bits == 16) row.insert(row.end(), {v, v});
            if (bits == 8) row.push_back(v);
            if (bits == 4 && x % 2 == 0) row.push_back(static_cast<uint8_t>(v >> 4 << 4));
            if (bits == 1 && x % 8 == 0) row.push_back(0xA5);
        }
        while (bits != 32 && row.size() % 4 != 0) row.push_back(0);
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

void WriteBmpSeeds(const std::filesystem::path &dir) {
    const std::pair<BmpForm, const char *> forms[] = {
        {BmpForm::Rgb24, "rgb24"},       {BmpForm::Rgb24TopDown, "rgb24_top_down"}, {BmpForm::Rgb32V4, "rgb32_v4"},
        {BmpForm::Palette8, "palette8"}, {BmpForm::Palette4, "palette4"},          {BmpForm::Palette1, "palette1"},
        {BmpForm::Os2Palette1, "os2_palette1"}, {BmpForm::Bits16, "bits16"},
    };
    for (const auto &[form, name] : forms) Write(dir / name, TinyBmp(form));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char *sub : {"decode", "codec", "bmp"}) std::filesystem::create_directories(root / sub);
    WriteDecodeSeeds(root / "decode");
    WriteCodecSeeds(root / "codec");
    WriteBmpSeeds(root / "bmp");
    return 0;
}
