// Corner refinement: a box around the symbol is binarised and its dark border pixels coded by
// gradient direction (the edge-direction map); one straight line is fitted to each side, and
// each corner is replaced by the nearest crossing of two adjacent side lines.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/checked_pixels.h"
#include "grading/line_geometry.h"

namespace varnix {

// Outcomes of RefineCorners.
enum CornerRefinement : int32_t {
    kCornersRefined = 0,
    kNoSideLines = 1,
    kRefinementRejected = 1000,
};

// Map value of a dark pixel with no light 8-neighbour.
constexpr uint8_t kInnerDarkCode = 254;

// Binarises the rectangle `region` of `source` into `map` (Otsu, smoothing kernel round(r)) and codes
// every dark pixel with a light 8-neighbour inside the rectangle by its Sobel direction on the
// source grey, turned half a turn for light modules (module_colour not 0): code = theta x 252 /
// 6.283185 with theta in [0, 2 pi) pointing from dark to light, y upwards. Dark pixels without
// a light neighbour become 254. The rectangle is clipped one pixel inside the image, so every
// Sobel read lies inside it; nothing of `map` outside the rectangle is read or written.
void BuildEdgeDirectionMap(const GreyView &source, const MutableGreyView &map, PixelRect region, uint8_t module_colour,
                           double r);

// Fits the four side lines of `quad` (lines: top, left, bottom, right of the corners ordered
// for the tracers: the order turning the right way whose top side lies above its bottom side
// and runs flattest, by more than a pixel, or on a tie the one whose top-left corner lies
// furthest left; else one with two corners above the other two) from the map; the point
// buffer is taken from the arena and kept there. 4, or 0 when no order has its top above its
// bottom and none has two corners above the other two, or the arena is full.
// `depth` limits the tracers' scans across each side (0: the margin m).
int32_t FitEdgeLines(const PointXY quad[4], const GreyView &map, LineEq lines[4], WorkArena *arena, int32_t m,
                     int32_t depth = 0);

// Refines the four corners of `quad` (any order, kept) with radius r (the module pitch):
// kCornersRefined with every corner replaced by the nearest side-line crossing, within 2 r of
// where it was and inside the image; kNoSideLines with `quad` unchanged; kRefinementRejected
// with the moved corners left in `quad` (the caller keeps its own copy). The map is built in
// `map`, a plane of the source's size. `depth` limits how far the side tracers scan across
// each side, in pixels across it (0: the margin; the grid nonuniformity passes three quarters
// of the module pitch).
CornerRefinement RefineCorners(PointXY quad[4], const GreyView &source, const MutableGreyView &map, double r,
                               uint8_t module_colour, WorkArena *arena, int32_t depth = 0);

}  // namespace varnix
