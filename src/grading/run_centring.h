// Run centring along lines of a binarised image: byte profiles along a segment, and the
// centring of a point on the run of same-coloured pixels it lies in, along a line and then
// along its perpendicular, so that the point lands on the middle of its module.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/checked_pixels.h"
#include "grading/line_geometry.h"

namespace varnix {

// Sample of a profile position outside the image.
constexpr uint8_t kProfileOutside = 127;

// Whether the profile of a sloped segment takes the end's column (row) too.
enum class SegmentEnd { kLeftOut, kIncluded };

// Reads the pixels along the segment a -> b of `line` into `profile`, one sample per step
// (127 outside the image). Vertical lines walk the rows from a to b (both included), lines of
// slope 0 the columns (both included); other lines step along the axis of the larger span and
// stop before the end's column (row), or with SegmentEnd::kIncluded take it as their last step.
// Writes at most `capacity` samples and returns their number, or capacity + 1 when the segment
// has more samples than fit.
int32_t SampleSegmentProfile(const GreyView &plane, const LineEq &line, PointXY a, PointXY b, uint8_t *profile,
                             int32_t capacity, SegmentEnd end_step = SegmentEnd::kLeftOut);

// How a run is walked: its colour, how far each walk may go from the point (pixels), the
// longest run that passes (pixels besides the start), and whether the side line stops the
// walks.
struct RunLimits {
    int32_t colour;
    int32_t reach;
    int32_t longest_run;
    bool use_side_limit;
};

// Centres `point` on the run of the limits' colour it lies in, walking rows along a steep
// `walk_line` (vertical) or columns along a flat one (horizontal), at most `reach` pixels each
// way and, with `use_side_limit`, not across `side_line`. False, with the point unchanged, when
// the run is too long (`longest_run` pixels or more, measured from the start pixel to the end
// of the first walk; more than `longest_run` from end to end after the second) or reaches its
// limit on the colour. Lengths are distances between the line's pixels, so on an axis-aligned
// line they are step counts.
bool CentreRunVertical(const GreyView &plane, const LineEq &side_line, const LineEq &walk_line, const RunLimits &limits,
                       PointXY *point);
bool CentreRunHorizontal(const GreyView &plane, const LineEq &side_line, const LineEq &walk_line,
                         const RunLimits &limits, PointXY *point);

// Centres `point` on its module of `colour` (pitch p): along `walk_line`, then along the
// perpendicular through the moved point (which replaces `walk_line`), the second pass stopped
// at `side_line`. Lines of slope 0 and vertical lines centre along the image rows and columns
// instead. A failed step gives back the point as far as it got.
PointXY CentreOnModule(const GreyView &plane, const LineEq &side_line, LineEq *walk_line, double p, int32_t colour,
                       PointXY point);

}  // namespace varnix
