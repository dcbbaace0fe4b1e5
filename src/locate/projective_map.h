// Projective map from unit symbol coordinates (u, v) to working-image pixels (row, column).
#pragma once

#include <cstdint>

#include "locate/candidate_geometry.h"
#include "core/geometry_types.h"

namespace varnix {

// Fits `map` so that the unit square goes onto the quadrilateral q:
// (0, 0) -> q[0], (0, 1) -> q[1] (the L corner), (1, 1) -> q[2], (1, 0) -> q[3].
// False, with `map` unchanged, when |det| of q[1], q[2], q[3] is below 100 square pixels.
bool FitProjectiveMap(const PointF q[4], ProjectiveMap *map);

// Computes the candidate's `projective_map` from its `outline`; false (map unchanged) when the
// outline is degenerate.
bool FitProjectiveMapping(CandidateGeometry *candidate);

}  // namespace varnix
