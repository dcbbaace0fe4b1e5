// What the dot-peen preprocessing learns about the dots of one image.
#pragma once

#include <cstdint>

namespace varnix {

constexpr int32_t kMaxDots = 800;
constexpr int32_t kPitchBins = 100;
constexpr int32_t kDotFillStackLimit = 32000;   // fill stack index bound of one dot
constexpr int32_t kMaxDotCells = 25;            // a blob of more cells is no dot
constexpr int32_t kDotGradientLevel = 25;       // a gradient pixel at or above this counts
constexpr int32_t kDotCellPixels = 4;           // of the 9 pixels of a cell, this many mark it
constexpr int32_t kMaxPairDistanceSquared = 2400;  // nearest dots further apart are no pair
constexpr int32_t kMinDotsForPitch = 21;        // fewer dots give no pitch estimate
constexpr uint8_t kDotCellUnmarked = 0x08;
constexpr uint8_t kDotCellMarked = 0x40;

// One dot: centre in half-size pixels, its size in cells of 3 x 3 pixels, and the truncated
// distance to the dot it was paired with (0 while unpaired).
struct DotRecord {
    int32_t row;
    int32_t col;
    int32_t cell_count;
    int32_t neighbour_distance;
};

// What the preprocessing learns about the dots of one image.
struct DotPeenState {
    int32_t dot_size;   // estimated dot diameter, half-size pixels
    int32_t dot_pitch;  // dot pitch, half-size pixels (0: no estimate)
    int32_t dot_count;  // dots recorded, then the dots that remain after pairing
    DotRecord dots[kMaxDots];
    int32_t pitch_histogram[kPitchBins];
};

}  // namespace varnix
