// The shared image corpus: its bitmap files, the expected data beside each, and loading them
// as contiguous grey images with the sample program's BMP loader.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_loader.h"
#include "support/corpus_folder.h"
#include "support/read_file.h"

namespace varnix::test {

// The .bmp files in `dir` (and below it when `recursive`), sorted by path; none when `dir`
// does not exist.
inline std::vector<std::filesystem::path> CorpusBitmaps(const std::filesystem::path &dir, bool recursive) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    if (!fs::exists(dir)) return files;
    if (recursive) {
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".bmp") files.push_back(e.path());
    } else {
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".bmp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The expected data of a corpus image: its .txt file (UTF-8 text), else its .bin file (raw
// bytes). False, with `expected` cleared, when it has neither.
inline bool ReadExpectedData(const std::filesystem::path &image, std::string *expected) {
    std::filesystem::path txt = image, bin = image;
    txt.replace_extension(".txt");
    bin.replace_extension(".bin");
    expected->clear();
    if (std::filesystem::exists(txt)) {
        *expected = ReadFile(txt);
    } else if (std::filesystem::exists(bin)) {
        *expected = ReadFile(bin);
    } else {
        return false;
    }
    return true;
}

// Readers differ in how they show GS1 separators, macro headers and ECI: the data of corpus
// images is compared without control characters (so without trailing line ends either).
inline std::string Normalise(const std::string &s) {
    std::string out;
    for (unsigned char ch : s)
        if (ch >= 0x20) out.push_back(static_cast<char>(ch));
    return out;
}

struct GreyImage {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> pixels;  // rows * cols, contiguous
};

// Loads a bitmap of at most max_side x max_side pixels; returns the loader's code (kBmpLoaded
// on success, `out` untouched otherwise).
inline int32_t LoadGreyBitmap(const std::filesystem::path &path, int32_t max_side, GreyImage *out) {
    std::vector<uint8_t> buf(static_cast<size_t>(max_side) * max_side);
    std::vector<uint8_t *> rows(static_cast<size_t>(max_side));
    for (int32_t r = 0; r < max_side; ++r) rows[r] = buf.data() + static_cast<size_t>(r) * max_side;
    int32_t nr = max_side, nc = max_side;
    const int32_t code = LoadBmpGrey(path.string().c_str(), rows.data(), &nr, &nc);
    if (code != kBmpLoaded) return code;
    out->rows = nr;
    out->cols = nc;
    out->pixels.resize(static_cast<size_t>(nr) * nc);
    for (int32_t r = 0; r < nr; ++r)
        std::copy(rows[r], rows[r] + nc, out->pixels.begin() + static_cast<size_t>(r) * nc);
    return code;
}

// Loads a bitmap the project's loader refuses (the corpus holds a few RLE8-compressed files)
// through ImageMagick's `convert`, as 8-bit grey PGM. False when convert is missing or fails.
inline bool LoadGreyWithImageMagick(const std::filesystem::path &path, GreyImage *out) {
    const std::string cmd = "convert '" + path.string() + "' -colorspace Gray -depth 8 pgm:- 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) data.append(chunk, n);
    if (pclose(p) != 0) return false;
    // P5 header: magic, width, height, maxval, each followed by white space.
    size_t pos = 0;
    auto next_token = [&](std::string *tok) {
        while (pos < data.size() && (std::isspace(static_cast<unsigned char>(data[pos])) || data[pos] == '#')) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else {
                ++pos;
            }
        }
        tok->clear();
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) tok->push_back(data[pos++]);
        return !tok->empty();
    };
    std::string magic, w, h, maxval;
    if (!next_token(&magic) || magic != "P5" || !next_token(&w) || !next_token(&h) || !next_token(&maxval)) return false;
    ++pos;  // the single white-space byte before the pixels
    const long cols = std::stol(w), rows = std::stol(h);
    if (maxval != "255" || cols <= 0 || rows <= 0 || data.size() - pos < static_cast<size_t>(rows * cols)) return false;
    out->rows = static_cast<int32_t>(rows);
    out->cols = static_cast<int32_t>(cols);
    out->pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<size_t>(rows * cols)));
    return true;
}

// Loads a corpus image of at most 4096 x 4096 pixels: through the project's loader, else (for
// the RLE8-compressed files it refuses) through ImageMagick. kBmpLoaded when either loaded it,
// else the project loader's code.
inline int32_t LoadCorpusImage(const std::filesystem::path &path, GreyImage *out) {
    const int32_t code = LoadGreyBitmap(path, 4096, out);
    return code == kBmpLoaded || LoadGreyWithImageMagick(path, out) ? kBmpLoaded : code;
}

}  // namespace varnix::test
