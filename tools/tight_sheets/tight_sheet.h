// Tight sheets: 10 to 50 small symbols (2.5-5 px modules) of random sizes, turns, mirroring and
// polarity, each with a quiet zone of only 1-1.5 modules, packed so that neighbouring quiet zones
// nearly touch. A symbol's render (zint and the test renderer) is copied onto the sheet inside
// its quiet zone's outline, so the symbols are as close as their quiet zones allow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tight {

struct Point {
    double row = 0.0, col = 0.0;
};

struct PlacedSymbol {
    std::string data;
    int rows = 0, cols = 0;  // modules
    double px = 0.0, deg = 0.0, quiet = 0.0;
    bool light = false;   // light modules on a dark quiet zone
    bool mirror = false;
    Point corners[4];     // true outline corners on the sheet (decoder order, P1 the L corner)
    Point zone[4];        // the quiet zone's outline on the sheet
};

struct Sheet {
    int rows = 0, cols = 0;
    std::vector<uint8_t> pixels;
    std::vector<PlacedSymbol> symbols;
    int dropped = 0;  // symbols for which no free place was found
};

// Sheet `index` of `seed`: the same sheet for the same pair, independent of the other sheets.
Sheet ComposeSheet(uint64_t seed, long index);

// The pixels of a box of the sheet (clipped to it), for decoding one symbol alone.
std::vector<uint8_t> Crop(const Sheet &sheet, int top, int left, int rows, int cols);

}  // namespace tight
