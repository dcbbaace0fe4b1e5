/*
 * Fits a projective map taking the unit square onto a four-corner outline, refusing outlines whose
 * corners q[1], q[2], q[3] are nearly collinear.
 */
#include "locate/projective_map.h"

#include <cmath>


namespace varnix {

bool FitProjectiveMap(const PointF q[4], ProjectiveMap *map) {
    const float r0 = q[0].row, c0 = q[0].col;
    const float r1 = q[1].row, c1 = q[1].col;
    const float r2 = q[2].row, c2 = q[2].col;
    const float r3 = q[3].row, c3 = q[3].col;
    // Cross product of the edges q[1] to q[2] and q[2] to q[3], twice that triangle's signed area,
    // so |det| >= 100 asks for at least 50 square pixels.
    const float det = (r3 - r2) * (c2 - c1) - (c3 - c2) * (r2 - r1);
    // Written so that a NaN determinant is refused as degenerate.
    if (!(std::fabs(det) >= 100.0f)) return false;
    const float m2 = ((c3 - c0) * (r2 - r1) - (r3 - r0) * (c2 - c1)) / det;
    const float m5 = ((c1 - c0) * (r3 - r2) - (r1 - r0) * (c3 - c2)) / det;
    float *m = map->m;
    m[0] = m2 * r3 + (r3 - r0);
    m[1] = m2 * c3 + (c3 - c0);
    m[2] = m2;
    m[3] = m5 * r1 + (r1 - r0);
    m[4] = m5 * c1 + (c1 - c0);
    m[5] = m5;
    m[6] = r0;
    m[7] = c0;
    m[8] = 1.0f;
    return true;
}

bool FitProjectiveMapping(CandidateGeometry *candidate) {
    return FitProjectiveMap(candidate->outline, &candidate->projective_map);
}

}  // namespace varnix
