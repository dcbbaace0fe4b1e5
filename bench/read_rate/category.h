// The images a run reads, with the data of their symbols, grouped in categories.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace read_rate {

struct Sample {
    std::string name;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> pixels;          // rows * cols, contiguous
    std::vector<std::string> expected;    // the data of every symbol in the image
    bool has_box = false;                 // a rendered one-symbol image: the symbol's bounding box
    double box_top = 0.0, box_left = 0.0, box_bottom = 0.0, box_right = 0.0;
};

// The symbols a reader is asked for in the image: those it holds, and one on an image without
// any (where whatever is reported is wrong).
inline int32_t SymbolsToFind(const Sample &s) {
    return std::max<int32_t>(1, static_cast<int32_t>(s.expected.size()));
}

struct Category {
    std::string name;
    std::vector<Sample> samples;
    int32_t search_mode = 0;  // Varnix search mode for this category
    bool normalise = false;   // compare data without control characters (real corpus images)
    bool single = true;       // one symbol per image (takes part in the throughput test)
};

// The largest rows and the largest columns among the images, to size a decoder for all of them.
struct ImageSize {
    int32_t rows = 0;
    int32_t cols = 0;
};

inline ImageSize LargestImage(const std::vector<const Sample *> &images) {
    ImageSize size;
    for (const Sample *s : images) {
        size.rows = std::max(size.rows, s->rows);
        size.cols = std::max(size.cols, s->cols);
    }
    return size;
}

inline ImageSize LargestImage(const std::vector<Sample> &images) {
    std::vector<const Sample *> all;
    for (const Sample &s : images) all.push_back(&s);
    return LargestImage(all);
}

// The image's row pointers, as the readers' interfaces take them.
inline std::vector<uint8_t *> RowPointers(Sample &s) {
    std::vector<uint8_t *> rows(static_cast<size_t>(s.rows));
    for (int32_t r = 0; r < s.rows; ++r)
        rows[static_cast<size_t>(r)] = s.pixels.data() + static_cast<size_t>(r) * s.cols;
    return rows;
}

}  // namespace read_rate
