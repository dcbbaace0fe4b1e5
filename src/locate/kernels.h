// The locate stages' kernels as a table of function pointers, one constant table per
// instruction-set level: scalar (the reference), SSE2 and AVX2. Each kernel family keeps its
// versions in files of their own beside its stage (`*_sse2.cpp`, `*_avx2.cpp`). A decoder
// points at one table, chosen when it is connected from what the CPU offers; the stages read
// the kernels from it, so one test binary can run the same decoder at every level. No table
// is ever written: the library keeps no state outside its decoders.
//
// In a build without vector kernels (VARNIX_PORTABLE, or not x86-64) every level gives the
// scalar table.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"
#include "locate/block_sample_bins.h"
#include "locate/block_transitions.h"
#include "locate/cell_map_kernels.h"
#include "locate/grey_ramp.h"
#include "locate/module_probe_indices.h"
#include "locate/probe_line_kernels.h"

namespace varnix {

struct LocateKernels {
    SimdLevel level;

    // Block thresholding (locate/block_sample_bins.h, locate/block_transitions.h).
    int64_t (*sample_bins)(const SampleTile &tile, uint8_t *bins, BinRange *range);
    void (*count_bins)(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count);
    void (*count_walk_group)(const WalkGroup &group, int32_t *counts);

    // Contrast maps and box re-binarisation (locate/grey_ramp.h).
    void (*ramp_segments)(const GreyRect &rect, const RampSegment *segments, int32_t count);

    // Cell map (locate/cell_map_kernels.h): the columns form, then the row form on every row.
    int32_t (*cell_columns)(const CellWindow &window);
    void (*cell_row)(const CellRule &rule, const RowSamples &s, int32_t first, int32_t last, int32_t last_x,
                     uint8_t *cells);

    // Module sampling (locate/module_probe_indices.h): whether the plain variants take modules in
    // batches (which pays only where the batch kernels run in vector lanes), and the kernels.
    bool batch_probe_indices;
    bool (*module_centres)(const float m[9], float fs, float fv, int32_t u_first, int32_t u_step,
                           ProbeBatchInput *in);
    void (*module_probe_indices)(const ProbeBatchInput &in, ProbeBatchIndices *out);

    // Probe lines (locate/probe_line_kernels.h).
    ProbeLineKernels probe_lines;
};

// The table of `level`, or of the widest level below it that this build and the CPU support.
const LocateKernels &LocateKernelsAt(SimdLevel level);

}  // namespace varnix
