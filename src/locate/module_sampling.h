// Module grid sampling and binarisation.
#pragma once

#include <cstdint>

struct DM_Decoder;

namespace varnix {

// Fixed-point scale of the module placement for a rows x cols grid: the largest multiple
// of rows*cols not above 16384, or of cols for grids of 16384 modules or more.
int32_t SamplingScale(int32_t rows, int32_t cols);

// Samples the fitted grid (variant 0, 1 or 2) into `module_grey`, `module_bits` and the
// grading centre grid. False when the size is unusable (7 or less, above 144), the corners
// lie too close to the border (variants 1 and 2), a module leaves the map's valid region,
// or the share of ink modules is implausible.
bool SampleModuleGrid(DM_Decoder *decoder, int32_t variant);

}  // namespace varnix
