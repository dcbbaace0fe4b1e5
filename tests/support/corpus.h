// The shared image corpus: its bitmap files, the expected data beside each, and loading them
// as contiguous grey images with the sample program's BMP loader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_loader.h"
#include "support/test_fixtures.h"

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

}  // namespace varnix::test
