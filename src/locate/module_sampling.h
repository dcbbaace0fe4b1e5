// Module grid sampling and binarisation.
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "core/grey_view.h"
#include "core/symbol_matrix.h"

namespace varnix {

struct LocateKernels;  // locate/kernels.h

// Fixed-point scale of the module placement for a rows x cols grid: the largest multiple
// of rows*cols not above 16384, or of cols for grids of 16384 modules or more.
int32_t SamplingScale(int32_t rows, int32_t cols);

// What the sampling reads besides the candidate: the working image, the kernels that place
// modules in batches, and the call's prefilter (after the prefilters that end with the
// two-by-two maximum, 5 and 6, every variant aligns the grid on the clock tracks).
struct SamplingInput {
    GreyView image;
    const LocateKernels *kernels;
    int32_t prefilter;
};

// Samples the candidate's fitted grid (variant 0, 1 or 2) into the matrix: its size,
// module_grey, module_bits and module_centres. Variants 1 and 2 (and every variant after the
// two-by-two maximum) fill the clock offsets of `tables` first; variant 2 also moves outline
// corners onto the edges beside them and fills the side bows. False when the size is unusable
// (7 or less, above 144), the corners lie too close to the border (variants 1 and 2), a module
// leaves the map's valid region, or the share of ink modules is implausible.
bool SampleModuleGrid(const SamplingInput &in, int32_t variant, CandidateGeometry *candidate, SamplingTables *tables,
                      SymbolMatrix *matrix);

}  // namespace varnix
