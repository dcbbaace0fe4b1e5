// One clean render of the grading sweep (its geometry, tones and data), the plans that list
// such renders, and the command line that renders exactly one of them again.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/renderer.h"

namespace sweep {

// Dark on light, light on dark, mirrored dark on light, mirrored light on dark.
constexpr int kVariantCount = 4;
extern const char *const kVariantNames[kVariantCount];
int VariantIndex(const char *name);  // -1 when unknown

struct Case {
    double px = 6.0;   // module pitch, pixels
    double deg = 0.0;  // turn, degrees counter-clockwise
    int rows = 10, cols = 10;
    int variant = 0;
    // false: the canvas just holds the symbol and its quiet zone, symbol centred (the renders
    // of the first sweep); true: an even-sized canvas with a margin of at least one pixel, the
    // symbol's centre moved from the canvas centre by (off_row, off_col) pixels.
    bool placed = false;
    double off_row = 0.0, off_col = 0.0;
    int dark = 20, light = 230;
    double quiet = 3.0;  // modules
    int supersample = 4;
    // Distortions (none by default): a sine warp of the module grid of `warp` modules with a
    // period of `warp_period` modules (0: the symbol's width, so a square's corners stay on the
    // straight grid), and a keystone along the columns and rows.
    double warp = 0.0, warp_period = 0.0;
    double persp_x = 0.0, persp_y = 0.0;
    double growth = 0.0;  // print growth of the dark modules, modules
    std::string data;
};

varnix::test::RenderSpec SpecOf(const Case &c);

// The module matrix of the case's data at its size (a failed matrix when the data does not fit).
varnix::test::ModuleMatrix MatrixOf(const Case &c);

// Flags of grading_sweep that render exactly this case again (without the program name).
std::string CaseFlags(const Case &c);

// A symbol size and the data the fixed plans encode in it.
struct SizeText {
    int rows, cols;
    const char *text;
};

// The sizes of the first sweep, and the wider set of the other plans (squares from 10 x 10 to
// 52 x 52 and all six rectangles).
const std::vector<SizeText> &FirstSizes();
const std::vector<SizeText> &UserSizes();

// Deterministic numbers for the plans: mt19937_64 with the program's own transforms, so the
// draws do not depend on the C++ library.
// Stream `stream` of seed `seed` is independent of the others, so a plan's n-th draw does not
// depend on how many came before it.
class Draw {
public:
    Draw(uint64_t seed, uint64_t stream);
    double Uniform();                 // [0, 1)
    int Int(int lo, int hi);          // [lo, hi], uniform
    double Milli(double lo, double hi);  // a whole number of thousandths in [lo, hi], uniform

private:
    std::mt19937_64 engine_;
};

// Random alphanumeric data that fits rows x cols (at least one character).
std::string RandomData(Draw &draw, int rows, int cols);

}  // namespace sweep
