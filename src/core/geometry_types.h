// Small geometric records shared by the stages of the decoder.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace varnix {

// A point of the decoder: (row, column) in 32-bit floats.
struct PointF {
    float row;
    float col;
};

// Point operations, in 32-bit floats in the written order.
inline PointF Add(PointF a, PointF b) { return {a.row + b.row, a.col + b.col}; }
inline PointF Sub(PointF a, PointF b) { return {a.row - b.row, a.col - b.col}; }
inline PointF Scale(PointF a, float s) { return {a.row * s, a.col * s}; }
inline PointF Div(PointF a, float s) { return {a.row / s, a.col / s}; }
inline PointF Mid(PointF a, PointF b) { return {(a.row + b.row) / 2.0f, (a.col + b.col) / 2.0f}; }

// Euclidean length of (dr, dc), of a vector, and the distance of two points.
inline float Length(float dr, float dc) { return std::sqrt(dr * dr + dc * dc); }
inline float Length(PointF v) { return Length(v.row, v.col); }
inline float Distance(PointF a, PointF b) { return Length(b.row - a.row, b.col - a.col); }

// Maps unit symbol coordinates (u, v) to working-image pixels (row, column):
// den = m[2] u + m[5] v + m[8]; row = (m[0] u + m[3] v + m[6]) / den;
// col = (m[1] u + m[4] v + m[7]) / den.
struct ProjectiveMap {
    float m[9];
};

// Evaluates the map at (u, v) in 32-bit float, in the written order. The result may be
// infinite or NaN when the denominator vanishes: callers that convert it to integers check it
// first or use the saturating conversions.
inline PointF MapSymbolPoint(const ProjectiveMap &map, float u, float v) {
    const float *m = map.m;
    float den = m[2] * u + m[5] * v + m[8];
    PointF p;
    p.row = (m[0] * u + m[3] * v + m[6]) / den;
    p.col = (m[1] * u + m[4] * v + m[7]) / den;
    return p;
}

// As MapSymbolPoint with the quotients in double precision; false for a zero denominator or a
// point beyond the range of a 32-bit float. A negative denominator (a point beyond the map's
// vanishing line) is mapped like any other.
inline bool MapSymbolPointChecked(const ProjectiveMap &map, float u, float v, PointF *out) {
    const float *m = map.m;
    const float den = m[2] * u + m[5] * v + m[8];
    const float num_r = m[0] * u + m[3] * v + m[6];
    const float num_c = m[1] * u + m[4] * v + m[7];
    if (den == 0.0f) return false;
    const double r = static_cast<double>(num_r) / static_cast<double>(den);
    const double c = static_cast<double>(num_c) / static_cast<double>(den);
    if (!(std::fabs(r) <= FLT_MAX) || !(std::fabs(c) <= FLT_MAX)) return false;
    *out = PointF{static_cast<float>(r), static_cast<float>(c)};
    return true;
}

}  // namespace varnix
