/*
 * Measures full-grading symbol contrast. SymbolContrastRing builds an outer quadrilateral from the
 * symbol's corners and module pitches. GradeFullSymbolContrast then scans the box around that ring
 * for its lightest and darkest pixel and grades the spread. A tilted ring is first turned upright
 * into the caller's scratch plane, and that plane is read instead of the image.
 */
#include "grading/full_symbol_contrast.h"

#include <cmath>

#include "grading/grade_ladders.h"
#include "grading/line_geometry.h"
#include "grading/module_grid.h"
#include "grading/region_rotation.h"

namespace varnix {

void SymbolContrastRing(const PointXY quad[4], int32_t count_a, int32_t count_b, int32_t width, int32_t height,
                        PointXY ring[4]) {
    const SideCounts counts = AssignSideCounts(quad, count_a, count_b);
    const PointXY &p0 = quad[0], &p1 = quad[1], &p2 = quad[2], &p3 = quad[3];
    // Module pitch along each side is the side length divided by the count AssignSideCounts gives
    // it, so a 200 px side of 20 modules gives 10 px.
    const double p01 = PointDistance(p0, p1) / counts.n01;
    const double p12 = PointDistance(p1, p2) / counts.n12;
    const LineEq l01 = MakeLineThroughPoints(p0, p1);
    const LineEq l03 = MakeLineThroughPoints(p0, p3);

    const PointXY r0 = MoveAlongLineAway(l01, p0, p01, p1);
    const LineEq l03_out = ParallelLineThrough(l03, r0);
    const PointXY q0 = ClampPointToImage(MoveAlongLineAway(l03_out, r0, p12, p3), width, height);

    const PointXY r1 = MoveAlongLineAway(l01, p1, p01, p0);
    const LineEq l12_out = ParallelLineThrough(MakeLineThroughPoints(p1, p2), r1);
    // q1 is built from q0 after q0 has been clamped, so a clamp of q0 carries into q1 and, through
    // q2, into q3.
    const PointXY q1 = ClampPointToImage(IntersectLines(ParallelLineThrough(l01, q0), l12_out), width, height);

    const LineEq l23 = MakeLineThroughPoints(p2, p3);
    const PointXY r2 = MoveAlongLineAway(l23, p2, p01, p3);
    const PointXY q2 = ClampPointToImage(MoveAlongLineAway(l12_out, r2, p12, q1), width, height);

    const PointXY q3 = ClampPointToImage(IntersectLines(ParallelLineThrough(l23, q2), l03_out), width, height);
    ring[0] = q0;
    ring[1] = q1;
    ring[2] = q2;
    ring[3] = q3;
}

ContrastResult GradeFullSymbolContrast(const PointXY quad[4], int32_t count_a, int32_t count_b,
                                       const GreyView &image, const MutableGreyView &scratch) {
    PointXY ring[4];
    SymbolContrastRing(quad, count_a, count_b, image.cols, image.rows, ring);

    GreyView read = image;
    double slope;
    if (SideIsTilted(ring[0], ring[1], &slope)) {
        const Derotation turn = DerotationForSlope(slope);
        // RotateRegion receives ring, and the box below is computed from ring after this call, so
        // the box covers whatever corners the rotation leaves there.
        RotateRegion(image, scratch, ring, turn.angle, turn.direction);
        read = scratch.View();
    }
    // Clipped to the image, so that every read lies inside it.
    const CornerBox box = ClipBoxToImage(ComputeCornerBox(ring), image.cols, image.rows);
    const int64_t x0 = box.x_min, y0 = box.y_min, x1 = box.x_max, y1 = box.y_max;

    // These start values are opposite to the extremes, so the first pixel read sets both, and any
    // records that at least one pixel was read.
    int32_t lightest = 0, darkest = 255;
    bool any = false;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *row = read.Row(static_cast<int32_t>(y));
        for (int64_t x = x0; x < x1; ++x) {
            const int32_t v = row[x];
            if (v > lightest) lightest = v;
            if (v < darkest) darkest = v;
            any = true;
        }
    }
    if (!any) return ContrastResult{0.0f, 0.0f};
    // The spread is scaled by 100/256: lightest 200 and darkest 40 give 160 x 100 / 256 = 62.5,
    // which grades 3.
    const float value = static_cast<float>((lightest - darkest) * 100) * (1.0f / 256.0f);
    return ContrastResult{value, SymbolContrastGrade(value)};
}

}  // namespace varnix
