// The AVX2 versions of the module probe kernels (locate/module_probe_indices.h). Every function
// here is compiled for AVX2 and reached only through the AVX2 kernel table.
#include "locate/module_probe_indices.h"

#if VARNIX_SIMD

#include <immintrin.h>

namespace varnix {

namespace {

typedef double D4 __attribute__((vector_size(4 * sizeof(double))));
typedef int32_t I4 __attribute__((vector_size(4 * sizeof(int32_t))));

// Quotients and remainders of four values by the denominators of the lanes.
struct LaneQuotients {
    D4 quot;
    D4 rem;
};

// The lanes' denominators and the quotients of the two sample arms by them.
struct ArmQuotients {
    D4 den;
    LaneQuotients cross;
    LaneQuotients diag;
};

// Quotient (floor) and remainder of v >= 0 by den > 0 from inv = 1 / den. The product lies
// within v x 2^-52 of v / den, less than the 1 / den by which an inexact quotient stays off
// every integer, so it truncates to the quotient, or to one below when den divides v; the
// remainder then reaches den and sets that right. Products and differences stay whole numbers
// below 2^33, exact in doubles.
VARNIX_TARGET_AVX2 __attribute__((always_inline)) inline LaneQuotients DivideLanes(const D4 &v, const D4 &den,
                                                                                   const D4 &inv) {
    const D4 q = _mm256_round_pd(v * inv, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const D4 r = v - q * den;
    const D4 one = {1.0, 1.0, 1.0, 1.0};
    const D4 zero = {0.0, 0.0, 0.0, 0.0};
    const D4 step = r >= den ? one : zero;
    return LaneQuotients{q + step, r - step * den};
}

// The five clamped quotients of one axis (into 0 .. size - 1) from the quotients of v and of
// the two arms.
VARNIX_TARGET_AVX2 __attribute__((always_inline)) inline void AxisLanes(const LaneQuotients &v, const ArmQuotients &arms,
                                                                        int32_t size,
                                                                        int32_t out[kProbeOffsets][kProbeBatch]) {
    const D4 one = {1.0, 1.0, 1.0, 1.0};
    const D4 zero = {0.0, 0.0, 0.0, 0.0};
    const double top = static_cast<double>(size - 1);
    const D4 hi = {top, top, top, top};
    const D4 &vq = v.quot, &vr = v.rem, &den = arms.den;
    const D4 &cq = arms.cross.quot, &cr = arms.cross.rem, &dq = arms.diag.quot, &dr = arms.diag.rem;
    D4 q[kProbeOffsets];
    q[0] = vq;
    // (v - arm) / den truncated: the floor from the remainders, moved up by one where it is
    // negative and inexact; (v + arm) / den: the sum of the quotients and a carry.
    D4 fl = vq - cq - (vr < cr ? one : zero);
    q[1] = fl + (fl < zero && vr != cr ? one : zero);
    q[2] = vq + cq + (vr + cr >= den ? one : zero);
    fl = vq - dq - (vr < dr ? one : zero);
    q[3] = fl + (fl < zero && vr != dr ? one : zero);
    q[4] = vq + dq + (vr + dr >= den ? one : zero);
    for (int t = 0; t < kProbeOffsets; ++t) {
        D4 c = q[t] < zero ? zero : q[t];
        c = c > hi ? hi : c;
        const I4 idx = __builtin_convertvector(c, I4);
        for (int k = 0; k < kProbeBatch; ++k) out[t][k] = idx[k];
    }
}

VARNIX_TARGET_AVX2 __attribute__((always_inline)) inline void ProbeIndicesLanes(const ProbeBatchInput &in, ProbeBatchIndices *out) {
    I4 row_i, col_i, den_i;
    for (int k = 0; k < kProbeBatch; ++k) {
        row_i[k] = in.row[k];
        col_i[k] = in.col[k];
        den_i[k] = in.den[k];
    }
    const D4 den = __builtin_convertvector(den_i, D4);
    const D4 one = {1.0, 1.0, 1.0, 1.0};
    const D4 inv = one / den;
    const double cross = in.cross, diag = in.diag;
    const D4 cross_v = {cross, cross, cross, cross};
    const D4 diag_v = {diag, diag, diag, diag};
    const ArmQuotients arms{den, DivideLanes(cross_v, den, inv), DivideLanes(diag_v, den, inv)};
    AxisLanes(DivideLanes(__builtin_convertvector(row_i, D4), den, inv), arms, in.image_rows, out->row);
    AxisLanes(DivideLanes(__builtin_convertvector(col_i, D4), den, inv), arms, in.image_cols, out->col);
}

}  // namespace

VARNIX_TARGET_AVX2 void ModuleProbeIndicesAvx2(const ProbeBatchInput &in, ProbeBatchIndices *out) {
    ProbeIndicesLanes(in, out);
}

VARNIX_TARGET_AVX2 bool ModuleCentresAvx2(const float m[9], float fs, float fv, int32_t u_first, int32_t u_step,
                                          ProbeBatchInput *in) {
    typedef float F4 __attribute__((vector_size(4 * sizeof(float))));
    const I4 lane = {0, 1, 2, 3};
    const I4 u = u_first + lane * u_step;
    const F4 fu = __builtin_convertvector(u, F4);
    // Each sum in the scalar order: (first product + second product) + constant product.
    const float x_v = fv * m[3], y_v = fv * m[4], l_v = fv * m[5];
    const float x_k = fs * m[6], y_k = fs * m[7], l_k = fs * m[8];
    const F4 x = (x_v + fu * m[0]) + x_k;
    const F4 y = (fu * m[1] + y_v) + y_k;
    const F4 lf = (l_v + fu * m[2]) + l_k;
    const F4 limit = {2147483648.0f, 2147483648.0f, 2147483648.0f, 2147483648.0f};
    const F4 neg_limit = -limit;
    // Inside (-2^31, 2^31); NaN fails both comparisons.
    const I4 plain = (x < limit) & (x > neg_limit) & (y < limit) & (y > neg_limit) & (lf < limit) & (lf > neg_limit);
    for (int k = 0; k < kProbeBatch; ++k) {
        if (plain[k] == 0) return false;
    }
    const I4 row = __builtin_convertvector(x, I4);
    const I4 col = __builtin_convertvector(y, I4);
    const I4 den = __builtin_convertvector(lf, I4);
    const I4 ok = (row >= 0) & (col >= 0) & (den > 0);
    for (int k = 0; k < kProbeBatch; ++k) {
        in->row[k] = row[k];
        in->col[k] = col[k];
        in->den[k] = den[k];
    }
    for (int k = 0; k < kProbeBatch; ++k) {
        if (ok[k] == 0) return false;
    }
    return true;
}

}  // namespace varnix

#endif  // VARNIX_SIMD
