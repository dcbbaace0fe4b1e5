// Small geometric records shared by the stages of the decoder.
#pragma once

#include <cstdint>

namespace varnix {

// A point of the decoder: (row, column) in 32-bit floats.
struct PointF {
    float row;
    float col;
};

// Maps unit symbol coordinates (u, v) to working-image pixels (row, column):
// den = m[2] u + m[5] v + m[8]; row = (m[0] u + m[3] v + m[6]) / den;
// col = (m[1] u + m[4] v + m[7]) / den.
struct ProjectiveMap {
    float m[9];
};

}  // namespace varnix
