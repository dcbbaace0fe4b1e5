/*
 * Turns a batch of modules into truncated map numerators and denominators, then divides them into
 * clamped probe pixel indices, one module at a time. These are the reference forms that the AVX2
 * versions match. ModuleCentresScalar fills the input that ModuleProbeIndicesScalar reads.
 */
#include "locate/module_probe_indices.h"

#include <cmath>

#include "core/pixel_access.h"

namespace varnix {

bool ModuleCentresScalar(const float m[9], float fs, float fv, int32_t u_first, int32_t u_step, ProbeBatchInput *in) {
    for (int k = 0; k < kProbeBatch; ++k) {
        const float fu = static_cast<float>(u_first + k * u_step);
        const MappedCentre c = MapModuleCentre(m, fs, fv, fu);
        // Below 2^31 in magnitude (which leaves out NaN and the infinities) a plain conversion
        // truncates.
        if (!(std::fabs(c.x) < 2147483648.0f && std::fabs(c.y) < 2147483648.0f && std::fabs(c.lf) < 2147483648.0f)) {
            return false;
        }
        in->row[k] = static_cast<int32_t>(c.x);
        in->col[k] = static_cast<int32_t>(c.y);
        in->den[k] = static_cast<int32_t>(c.lf);
        // The values are stored before this test, so a failing module still leaves them in `in`.
        // The divisions below need den > 0.
        if (in->row[k] < 0 || in->col[k] < 0 || in->den[k] <= 0) return false;
    }
    return true;
}

void ModuleProbeIndicesScalar(const ProbeBatchInput &in, ProbeBatchIndices *out) {
    // The offsets are 64-bit so that sums near the int32 limit, such as row 2^31 - 1 plus diag, do
    // not overflow before the division.
    const int64_t offsets[kProbeOffsets] = {0, -int64_t{in.cross}, in.cross, -int64_t{in.diag}, in.diag};
    for (int k = 0; k < kProbeBatch; ++k) {
        for (int t = 0; t < kProbeOffsets; ++t) {
            // The quotient truncates toward zero and may fall outside the image. For example, row
            // 3 minus cross 10 by den 4 gives -1, which the clamp moves to 0.
            out->row[t][k] = static_cast<int32_t>(ClampIndex((in.row[k] + offsets[t]) / in.den[k], in.image_rows));
            out->col[t][k] = static_cast<int32_t>(ClampIndex((in.col[k] + offsets[t]) / in.den[k], in.image_cols));
        }
    }
}

}  // namespace varnix
