// The walk of a straight line of samples over a grey view in 1/64-pixel fixed point: the one
// walk that the locating probes and the print-growth measure share. Both ends are clamped one
// pixel inside the image; sample i of n lies at (n R0 + i (R1 - R0)) / (64 n), R0 and R1 the
// clamped ends in 1/64 pixel (truncated), for i = 0..n-1: the end itself is never sampled.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "core/grey_view.h"
#include "core/numeric.h"

namespace varnix {

// Pixels the ends of a walked line keep from the image border.
constexpr int32_t kLineInset = 1;

// A line's walk from sample `first` on. Every numerator is positive (both clamped ends are at
// least 64), so truncation is floor division, and every position lies between the ends, inside
// the image. Quotient and remainder are stepped instead of divided per sample.
struct FixedPointLine {
    int64_t den;
    int64_t qr, rr, qc, rc;  // position and remainder of the current sample
    int64_t step_qr, step_rr, step_qc, step_rc;
    int32_t row_a, row_b, col_a, col_b;  // pixels of the two ends
};

// The walk of n samples (n at least 1) from `start` to `end` over `image` (more than two rows
// and columns), at sample `first`.
inline FixedPointLine StartFixedPointLine(const GreyView &image, PointF start, PointF end, int32_t n,
                                          int32_t first) {
    const PointF s = ClampPointInside(image, start, kLineInset);
    const PointF e = ClampPointInside(image, end, kLineInset);
    const int64_t r0 = TruncToInt(64.0f * s.row);
    const int64_t c0 = TruncToInt(64.0f * s.col);
    const int64_t r1 = TruncToInt(64.0f * e.row);
    const int64_t c1 = TruncToInt(64.0f * e.col);
    FixedPointLine l;
    l.den = 64 * static_cast<int64_t>(n);
    const int64_t dr = r1 - r0;
    const int64_t dc = c1 - c0;
    const int64_t num_r = n * r0 + first * dr;
    const int64_t num_c = n * c0 + first * dc;
    l.qr = num_r / l.den;
    l.rr = num_r % l.den;
    l.qc = num_c / l.den;
    l.rc = num_c % l.den;
    l.step_qr = FloorDivide(dr, l.den);
    l.step_rr = dr - l.step_qr * l.den;
    l.step_qc = FloorDivide(dc, l.den);
    l.step_rc = dc - l.step_qc * l.den;
    l.row_a = static_cast<int32_t>(r0 / 64);
    l.row_b = static_cast<int32_t>(r1 / 64);
    l.col_a = static_cast<int32_t>(c0 / 64);
    l.col_b = static_cast<int32_t>(c1 / 64);
    return l;
}

// Moves the walk on to the next sample.
inline void StepFixedPointLine(FixedPointLine *l) {
    l->qr += l->step_qr;
    l->rr += l->step_rr;
    if (l->rr >= l->den) {
        l->rr -= l->den;
        ++l->qr;
    }
    l->qc += l->step_qc;
    l->rc += l->step_rc;
    if (l->rc >= l->den) {
        l->rc -= l->den;
        ++l->qc;
    }
}

// Calls `visit(i, row, col)` for the samples i = first..last of the line of n samples, one at
// a time.
template <typename Visit>
inline void WalkFixedPointLine(const GreyView &image, PointF start, PointF end, int32_t n, int32_t first,
                               int32_t last, Visit visit) {
    FixedPointLine l = StartFixedPointLine(image, start, end, n, first);
    for (int32_t i = first; i <= last; ++i) {
        visit(i, static_cast<int32_t>(l.qr), static_cast<int32_t>(l.qc));
        StepFixedPointLine(&l);
    }
}

// Number of the n samples of the line whose grey lies in `range`; 0 for n below 1.
inline int32_t CountInRangeOnLine(const GreyView &image, PointF start, PointF end, GreyRange range, int32_t n) {
    if (n < 1) return 0;
    int32_t count = 0;
    WalkFixedPointLine(image, start, end, n, 0, n - 1, [&](int32_t, int32_t r, int32_t c) {
        const int32_t g = image.At(r, c);
        if (range.low <= g && g <= range.high) ++count;
    });
    return count;
}

}  // namespace varnix
