// Pixel indices of the nine sample probes of modules of the plain sampling variants: for each
// module the five row and five column quotients of its mapped centre (the centre, minus and
// plus the cross arm, minus and plus the diagonal arm) by the map denominator, each clamped
// into the image.
#pragma once

#include <cstdint>

#include "core/cpu_features.h"

namespace varnix {

// Modules handled by one call of the batch kernels.
constexpr int kProbeBatch = 4;

// The five probe offsets along one axis, in the order above.
constexpr int kProbeOffsets = 5;

// Input of one batch: per module the truncated row and column numerators and the denominator
// of the map, and the arm lengths shared by all. The kernels need 0 <= row, col, cross, diag
// and 0 < den, all below 2^31.
struct ProbeBatchInput {
    int32_t row[kProbeBatch];
    int32_t col[kProbeBatch];
    int32_t den[kProbeBatch];
    int32_t cross;
    int32_t diag;
    int32_t image_rows;
    int32_t image_cols;
};

// Clamped probe quotients: row[t][k] and col[t][k] for offset t of module k.
struct ProbeBatchIndices {
    int32_t row[kProbeOffsets][kProbeBatch];
    int32_t col[kProbeOffsets][kProbeBatch];
};

// The reference: integer quotients and remainders module by module.
void ModuleProbeIndicesScalar(const ProbeBatchInput &in, ProbeBatchIndices *out);

#if VARNIX_SIMD
// The same in AVX2 double-precision lanes (every value is a whole number below 2^33, exact in
// a double): one reciprocal of the denominator per module, the quotients set right by their
// remainders. Only for CPUs with AVX2.
VARNIX_TARGET_AVX2 void ModuleProbeIndicesAvx2(const ProbeBatchInput &in, ProbeBatchIndices *out);
#endif

}  // namespace varnix
