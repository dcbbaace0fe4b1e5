/*
 * Turns folders of corpus images into categories and reshapes images before a run.
 * AddCorpusFolders makes one category for each subfolder and one for loose images at the top
 * level, all compared with normalised data. CropToSymbol and AddBorder rewrite a sample's pixels,
 * rows and cols in place.
 */
#include "real_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "support/corpus.h"

namespace read_rate {
namespace {

namespace fs = std::filesystem;

// Every image with expected data in `dir` (and below), one category for the folder.
Category CorpusFolder(const fs::path &dir) {
    Category cat;
    cat.name = dir.filename().string();
    cat.normalise = true;
    for (const fs::path &p : varnix::test::CorpusBitmaps(dir, true)) {
        std::string expected;
        if (!varnix::test::ReadExpectedData(p, &expected)) continue;
        varnix::test::GreyImage grey;
        // Images without expected data are skipped silently; images that fail to load are reported
        // on stderr and skipped.
        if (varnix::test::LoadCorpusImage(p, &grey) != kBmpLoaded) {
            std::fprintf(stderr, "not loaded: %s\n", p.string().c_str());
            continue;
        }
        Sample s;
        // The name is relative to dir, so an image inside a nested folder gets a name with a
        // slash.
        s.name = fs::relative(p, dir).string();
        s.rows = grey.rows;
        s.cols = grey.cols;
        s.pixels = std::move(grey.pixels);
        s.expected.push_back(expected);
        cat.samples.push_back(std::move(s));
    }
    return cat;
}

}  // namespace

bool AddCorpusFolders(const std::vector<std::string> &dirs, std::vector<Category> *cats) {
    for (const std::string &dir : dirs) {
        if (!fs::is_directory(dir)) {
            std::fprintf(stderr, "not a folder: %s\n", dir.c_str());
            return false;
        }
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_directory()) {
                Category c = CorpusFolder(e.path());
                if (!c.samples.empty()) cats->push_back(std::move(c));
            }
        // Scanning dir itself finds the subfolder images again; the filter below keeps only names
        // without '/', so none is counted twice.
        Category top = CorpusFolder(dir);  // images directly in the folder, if any
        top.samples.erase(std::remove_if(top.samples.begin(), top.samples.end(),
                                         [](const Sample &s) { return s.name.find('/') != std::string::npos; }),
                          top.samples.end());
        if (!top.samples.empty()) cats->push_back(std::move(top));
    }
    return true;
}

void CropToSymbol(Sample &s, int margin) {
    if (!s.has_box || margin < 0) return;
    // For example, box_top 10.4 with margin 2 gives top 8; negative results clamp to 0, and bottom
    // and right clamp to the image size.
    const int32_t top = std::max(0, static_cast<int32_t>(std::floor(s.box_top)) - margin);
    const int32_t left = std::max(0, static_cast<int32_t>(std::floor(s.box_left)) - margin);
    const int32_t bottom = std::min(s.rows, static_cast<int32_t>(std::ceil(s.box_bottom)) + margin);
    const int32_t right = std::min(s.cols, static_cast<int32_t>(std::ceil(s.box_right)) + margin);
    // A box that lies wholly outside the image after clamping leaves the sample unchanged.
    if (bottom <= top || right <= left) return;
    const int32_t rows = bottom - top, cols = right - left;
    std::vector<uint8_t> out(static_cast<size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(top + r) * s.cols + left, cols,
                    out.begin() + static_cast<std::ptrdiff_t>(r) * cols);
    s.rows = rows;
    s.cols = cols;
    s.pixels = std::move(out);
}

void AddBorder(Sample &s, int pad, uint8_t grey) {
    // The new image is filled with grey, then each old row is copied in at offset pad; a 20x30
    // image with pad 4 becomes 28x38.
    if (pad <= 0) return;
    const int32_t rows = s.rows + 2 * pad, cols = s.cols + 2 * pad;
    std::vector<uint8_t> out(static_cast<size_t>(rows) * cols, grey);
    for (int32_t r = 0; r < s.rows; ++r)
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(r) * s.cols, s.cols,
                    out.begin() + static_cast<std::ptrdiff_t>(r + pad) * cols + pad);
    s.rows = rows;
    s.cols = cols;
    s.pixels = std::move(out);
}

}  // namespace read_rate
