// The symbol region that small modules are graded on: the snapshot around a symbol enlarged two
// times, so that a module of 2 to 5 pixels covers 4 to 10. At 2-3 px a turned module has hardly
// a pixel that is not mixed with its neighbours: the binarised clock tracks lose modules, the
// blobs of the interior modules fall apart and the fixed patterns sample mixed greys. Up to 5 px
// the corners, rounded to whole pixels, and the quiet-zone samples half a module out lie a
// sizeable part of a module off: turned near 45 degrees a quiet-zone sample reaches the symbol's
// edge pixels, and a side fitted a pixel off reads a finder side or clock track wrong. Enlarged,
// the same measures find the module edges between the pixels. The enlargement keeps every pixel
// of the region at an even position (pixel (x, y) of the region goes to (2 x, 2 y)) and puts the
// mean of its neighbours between them, so grey extremes and the symbol's contrast are those of
// the snapshot.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "grading/checked_pixels.h"
#include "grading/grading_workspace.h"

namespace varnix {

// Symbols whose mean module pitch (pixels, between the reported corners) lies below this are
// graded on the enlarged region: from 5 px on the image's own pixels suffice, and every full
// grade but the symbol contrast of a clean symbol is 3 or better. Enlarged, the grading costs
// about 2.5 times as much.
constexpr double kUpsampledBelowPitch = 5.0;
// Enlargement factor of the region.
constexpr int32_t kUpsampleFactor = 2;
// Margin of the region around the corners' bounding box, in module pitches plus pixels: the
// grading reads the quiet zone a module or two out (corner refinement, inversion, the side
// pushes and the clock tracks' start), and a clean region edge must lie beyond all of them.
constexpr double kRegionMarginModules = 5.0;
constexpr int32_t kRegionMarginPixels = 8;
// Largest side of an enlarged region in pixels: a bigger one is graded on the snapshot itself.
constexpr int32_t kMaxUpsampledSide = 2048;

// The enlarged region and where it lies: region pixel (X, Y) stands for the snapshot position
// (origin_x + X / 2, origin_y + Y / 2).
struct UpsampledRegion {
    GreyView snapshot;        // the enlarged greys
    MutableGreyView scratch;  // planes of the same size for the grading's binarised and upright copies
    MutableGreyView working;  // the enlarged greys again, changed in place by the grading
    int64_t origin_x;
    int64_t origin_y;
};

// Rectangle of `snapshot` that a symbol with corners `quad` (x, y) and mean module pitch `pitch`
// is graded in: the corners' bounding box with the margin, clipped to the snapshot (empty when
// nothing of it lies inside).
PixelRect UpsampledSourceRect(const PointXY quad[4], double pitch, const GreyView &snapshot);

// Enlarges `rect` of `snapshot` into the workspace's region planes (made or grown as needed and
// kept for later symbols). False, with nothing enlarged, when the rectangle is empty, the
// enlarged side would exceed kMaxUpsampledSide, or the planes cannot be allocated.
bool MakeUpsampledRegion(GradingWorkspace *workspace, const GreyView &snapshot, PixelRect rect,
                         UpsampledRegion *region);

// A snapshot position (x, y) in the region's frame.
PointXY ToRegion(const UpsampledRegion &region, PointXY p);

// Writes the two-fold enlargement of `rect` of `source` into `target`, which holds
// 2 width - 1 columns and 2 height - 1 rows: even positions copy the source pixel, odd ones the
// rounded mean of the two (or four) source pixels around them.
void UpsampleRect(const GreyView &source, PixelRect rect, const MutableGreyView &target);

}  // namespace varnix
