// Turning a tilted symbol region upright: the smallest turn that makes one of its sides
// horizontal or vertical, and the copy of the region, turned about the crossing of its
// diagonals, into a second image of the same size.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/checked_pixels.h"

namespace varnix {

// A side is turned upright only when its slope magnitude exceeds this (about one degree).
constexpr double kTiltSlopeMin = 0.017;
// Slopes from here on count as vertical (the limit of the line arithmetic).
constexpr double kTiltSlopeLimit = 2000000.0;
// Grey written for a destination pixel whose source lies outside the image.
constexpr uint8_t kRotationOutsideGrey = 127;

// The turn applied by RotateRegion. Direction 0: L = dx cos a + dy sin a, N = dy cos a - dx
// sin a; direction 1: the sine terms change sign. dx = x - centre_x and dy = centre_y - y (y
// counted upwards); the turned point is (centre_x + L, centre_y - N).
struct RotationInfo {
    double rotation_angle;  // radians, 0 when nothing was turned
    uint8_t rotation_dir;
    int32_t centre_x;
    int32_t centre_y;
};

struct Derotation {
    double angle;  // never above pi / 4
    uint8_t direction;
};

// The smallest turn that makes a side of slope s horizontal or vertical.
Derotation DerotationForSlope(double slope);

// True when the side a -> b is tilted enough to be turned upright (a.x != b.x and a slope
// magnitude above 0.017, below the vertical limit); `slope` receives (a.y - b.y) / (a.x - b.x).
bool SideIsTilted(PointXY a, PointXY b, double *slope);

// The point p turned by `rotation` (forward formula), unrounded.
PointXY RotatePointForward(const RotationInfo &rotation, PointXY p);

// Copies the region of `source` inside `corners` turned by `angle` (direction 0 or 1) about
// the rounded crossing of the diagonals into `dest` (a different image of the same size), and
// replaces the corners by their turned, rounded positions. The destination rectangle of the
// turned corners (clipped to the image) is first set to 255; forward-copied pixels of 255 are
// written as 254, so that pixels still at 255 afterwards are holes, which take the source
// pixel under the inverse turn (127 outside the image). The source box is clipped to the
// image. Corners that are not finite turn nothing (angle 0 in the result).
RotationInfo RotateRegion(const GreyView &source, const MutableGreyView &dest, PointXY corners[4], double angle,
                          uint8_t direction);

}  // namespace varnix
