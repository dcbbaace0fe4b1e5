/*
 * Turns a tilted symbol region upright. DerotationForSlope picks the smallest turn that levels a
 * side whose slope SideIsTilted accepts. RotateRegion copies the region into a second image,
 * turned by that angle about the rounded crossing of its diagonals, and returns the turn as a
 * RotationInfo. RotatePointForward applies that stored turn to further points. Every offset passes
 * through TurnOffset with y counted upwards, so the image row is flipped on the way in and on the
 * way out.
 */
#include "grading/region_rotation.h"

#include <cmath>

#include "core/numeric.h"
#include "grading/line_geometry.h"
#include "grading/six_place_angles.h"

namespace varnix {

namespace {

// Cosine and signed sine of one turn, computed once so that the per-pixel loops only multiply.
struct Turn {
    double cos_a;
    double sin_a;  // signed for the direction: the forward formula of direction 0 adds dy sin a
};

// Turned offsets (L, N) of the pixel offset (dx, dy), dy counted upwards.
inline void TurnOffset(const Turn &t, double dx, double dy, double *l, double *n) {
    *l = dx * t.cos_a + dy * t.sin_a;
    *n = dy * t.cos_a - dx * t.sin_a;
}

bool Finite(PointXY p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Levels the side towards whichever axis is nearer. For slope 0.5, atan gives about 0.464, which
// is under pi/4, so the turn is 0.464 in direction 1. For slope -2, a is about 1.107, which is
// over pi/4, so the turn is pi/2 - 1.107, about 0.464, also in direction 1.
Derotation DerotationForSlope(double slope) {
    const double theta = std::atan(slope);
    if (theta < 0.0) {
        const double a = -theta;
        if (a > kSixPlaceQuarterPi) return Derotation{kSixPlaceHalfPi - a, 1};
        return Derotation{a, 0};
    }
    if (theta > kSixPlaceQuarterPi) return Derotation{kSixPlaceHalfPi - theta, 0};
    return Derotation{theta, 1};
}

bool SideIsTilted(PointXY a, PointXY b, double *slope) {
    const double dx = static_cast<double>(a.x - b.x);
    // A zero or non-finite x difference returns false before *slope is written, so the caller's
    // value is left as it was.
    if (dx == 0.0 || !std::isfinite(dx)) return false;
    const double s = static_cast<double>(a.y - b.y) / dx;
    *slope = s;
    // A NaN slope fails the first test and so counts as not tilted.
    return std::fabs(s) > kTiltSlopeMin && s >= -kTiltSlopeLimit && s < kTiltSlopeLimit;
}

PointXY RotatePointForward(const RotationInfo &rotation, PointXY p) {
    // Uses the same formula and the stored rounded centre as RotateRegion, but leaves the result
    // unrounded, so it can differ from the corners RotateRegion wrote by up to half a pixel on
    // each axis.
    const double sign = rotation.rotation_dir == 0 ? 1.0 : -1.0;
    const Turn t{std::cos(rotation.rotation_angle), sign * std::sin(rotation.rotation_angle)};
    double l, n;
    TurnOffset(t, static_cast<double>(p.x) - rotation.centre_x, rotation.centre_y - static_cast<double>(p.y), &l, &n);
    return PointXY{static_cast<float>(rotation.centre_x + l), static_cast<float>(rotation.centre_y - n)};
}

RotationInfo RotateRegion(const GreyView &source, const MutableGreyView &dest, PointXY corners[4], double angle,
                          uint8_t direction) {
    // Angle 0 in the result means nothing was turned and dest was not written.
    RotationInfo info{0.0, direction, 0, 0};
    for (int k = 0; k < 4; ++k)
        if (!Finite(corners[k])) return info;
    const int32_t width = source.cols;
    const int32_t height = source.rows;
    const double sign = direction == 0 ? 1.0 : -1.0;
    const Turn forward{std::cos(angle), sign * std::sin(angle)};
    // Negating the sine gives the reverse turn by the same angle, which maps a destination pixel
    // back to its source.
    const Turn inverse{forward.cos_a, -forward.sin_a};

    const CornerBox src_box = ComputeCornerBox(corners);
    const PointXY centre = IntersectLines(MakeLineThroughPoints(corners[0], corners[2]),
                                          MakeLineThroughPoints(corners[1], corners[3]));
    const int32_t cx = RoundToInt(centre.x);
    const int32_t cy = RoundToInt(centre.y);
    info = RotationInfo{angle, direction, cx, cy};

    double l_max = 0.0, n_max = 0.0;
    double l_min = width, n_min = height;
    for (int k = 0; k < 4; ++k) {
        double l, n;
        TurnOffset(forward, static_cast<double>(corners[k].x) - cx, cy - static_cast<double>(corners[k].y), &l, &n);
        // The caller's corners are replaced in place by their rounded, turned positions.
        corners[k] = PointXY{static_cast<float>(cx + RoundToInt(l)), static_cast<float>(cy - RoundToInt(n))};
        if (l > l_max) l_max = l;
        if (l < l_min) l_min = l;
        if (n > n_max) n_max = n;
        if (n < n_min) n_min = n;
    }

    // Destination rectangle, bounds inclusive, raised to 0 and then limited to the image.
    auto limit = [](int64_t v, int32_t size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); };
    const int64_t dx0 = limit(static_cast<int64_t>(cx) + RoundToInt(l_min), width);
    const int64_t dx1 = limit(static_cast<int64_t>(cx) + RoundToInt(l_max), width);
    const int64_t dy0 = limit(static_cast<int64_t>(cy) - RoundToInt(n_max), height);
    const int64_t dy1 = limit(static_cast<int64_t>(cy) - RoundToInt(n_min), height);
    // 255 marks destination pixels that nothing has written yet.
    for (int64_t y = dy0; y <= dy1; ++y)
        for (int64_t x = dx0; x <= dx1; ++x) dest.At(y, x) = 255;

    // Forward copy of the source box (clipped to the image).
    const CornerBox src_clip = ClipBoxToImage(src_box, width, height);
    // Rounding in the forward mapping can send two source pixels to one destination pixel and
    // reach none at others; those unreached pixels keep 255 and are filled in the next loop.
    for (int64_t y = src_clip.y_min; y <= src_clip.y_max; ++y) {
        for (int64_t x = src_clip.x_min; x <= src_clip.x_max; ++x) {
            double l, n;
            TurnOffset(forward, static_cast<double>(x - cx), static_cast<double>(cy - y), &l, &n);
            const int64_t tx = static_cast<int64_t>(cx) + RoundToInt(l);
            const int64_t ty = static_cast<int64_t>(cy) - RoundToInt(n);
            if (!InsidePlane(dest.View(), tx, ty)) continue;
            const uint8_t v = source.At(y, x);
            // True white is stored as 254 so it cannot be mistaken for the unwritten marker.
            dest.At(ty, tx) = v == 255 ? 254 : v;
        }
    }

    // Holes: pixels of the rectangle still at 255 take the source pixel under the inverse turn.
    for (int64_t y = dy0; y <= dy1; ++y) {
        for (int64_t x = dx0; x <= dx1; ++x) {
            if (dest.At(y, x) != 255) continue;
            double l, n;
            TurnOffset(inverse, static_cast<double>(x - cx), static_cast<double>(cy - y), &l, &n);
            const int64_t sx = static_cast<int64_t>(cx) + RoundToInt(l);
            const int64_t sy = static_cast<int64_t>(cy) - RoundToInt(n);
            // Where the inverse turn lands off the source image, the pixel gets
            // kRotationOutsideGrey.
            dest.At(y, x) = InsidePlane(source, sx, sy) ? source.At(sy, sx) : kRotationOutsideGrey;
        }
    }
    return info;
}

}  // namespace varnix
