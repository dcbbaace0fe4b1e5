// A small grey image owned by a test, its rows `width` bytes apart, with a grey view.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grey_view.h"
#include "grading/checked_pixels.h"

namespace varnix::test {

struct TestPlane {
    int width, height;
    std::vector<uint8_t> pixels;
    TestPlane(int w, int h, uint8_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    TestPlane(const TestPlane &) = delete;
    TestPlane &operator=(const TestPlane &) = delete;
    // Passes as the read-only or the writable view.
    struct View {
        MutableGreyView plane;
        operator GreyView() const { return plane.View(); }
        operator MutableGreyView() const { return plane; }
    };
    View view() const { return View{MutableGreyView{const_cast<uint8_t *>(pixels.data()), width, height, width}}; }
    uint8_t &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

}  // namespace varnix::test
