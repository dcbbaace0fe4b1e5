// Sheets of several clean symbols: 4 to 40 symbols of 3-5 px, each turned its own way, with its
// own data, quiet zone and ink, placed at random on one light page without overlapping.
#pragma once

#include <cstdint>
#include <vector>

#include "sweep_case.h"

namespace sweep {

struct PlacedSymbol {
    Case symbol;       // renders alone exactly as it appears on the sheet
    int top = 0, left = 0;  // where its render's canvas lies on the sheet
};

struct Sheet {
    int rows = 0, cols = 0;
    std::vector<uint8_t> pixels;
    std::vector<PlacedSymbol> symbols;
    int dropped = 0;  // symbols for which no free place was found
};

// Sheet `index` of `seed` (independent of the other sheets).
Sheet ComposeSheet(uint64_t seed, long index, int supersample);

}  // namespace sweep
