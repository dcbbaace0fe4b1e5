// Pixel indices of the nine sample probes of modules of the plain sampling variants: for each
// module the five row and five column quotients of its mapped centre (the centre, minus and
// plus the cross arm, minus and plus the diagonal arm) by the map denominator, each clamped
// into the image.
//
// The scalar versions are the reference; the AVX2 versions (module_probe_indices_avx2.cpp) give
// identical results. A decoder reaches them through its kernel table (locate/kernels.h).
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

// The map numerators and denominator of the module centre at scaled grid coordinates (fv, fu),
// in 32-bit floats in this order, from the map m and the scale fs.
struct MappedCentre {
    float x, y, lf;
};
inline MappedCentre MapModuleCentre(const float m[9], float fs, float fv, float fu) {
    MappedCentre c;
    c.x = fv * m[3] + fu * m[0] + fs * m[6];
    c.y = fu * m[1] + fv * m[4] + fs * m[7];
    c.lf = fv * m[5] + fu * m[2] + fs * m[8];
    return c;
}

// Fills row, col and den of `in` with the truncated numerators and denominator of the modules
// at fv and fu = u_first + k u_step, k = 0..kProbeBatch - 1 (all u in the int32 range). True
// when every module's three values lie below 2^31 in magnitude and the kernels below may take
// them (numerators not negative, denominator positive); `in` is then complete, else partly
// written.
bool ModuleCentresScalar(const float m[9], float fs, float fv, int32_t u_first, int32_t u_step, ProbeBatchInput *in);

// The reference: integer quotients and remainders module by module.
void ModuleProbeIndicesScalar(const ProbeBatchInput &in, ProbeBatchIndices *out);

#if VARNIX_SIMD
// The same in AVX2 double-precision lanes (every value is a whole number below 2^33, exact in
// a double): one reciprocal of the denominator per module, the quotients set right by their
// remainders. Only for CPUs with AVX2.
VARNIX_TARGET_AVX2 void ModuleProbeIndicesAvx2(const ProbeBatchInput &in, ProbeBatchIndices *out);
// ModuleCentresScalar in float lanes (the same products and sums in the same order).
VARNIX_TARGET_AVX2 bool ModuleCentresAvx2(const float m[9], float fs, float fv, int32_t u_first, int32_t u_step,
                                          ProbeBatchInput *in);
#endif

}  // namespace varnix
