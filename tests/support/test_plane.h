// A small grey image owned by a test, with its row pointers and a GreyPlane view.
#pragma once

#include <cstdint>
#include <vector>

#include "grading/grey_plane.h"

namespace varnix::test {

struct TestPlane {
    int width, height;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> rows;
    TestPlane(int w, int h, uint8_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {
        for (int y = 0; y < h; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * w);
    }
    TestPlane(const TestPlane &) = delete;
    TestPlane &operator=(const TestPlane &) = delete;
    GreyPlane view() const { return GreyPlane{rows.data(), width, height}; }
    uint8_t &at(int x, int y) { return rows[y][x]; }
};

}  // namespace varnix::test
