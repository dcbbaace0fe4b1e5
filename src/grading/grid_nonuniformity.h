// Full grid nonuniformity: the largest distance, in module pitches, between where a module
// really sits in the image and where the ideal, evenly spaced grid between the refined
// corners puts it. The two clock tracks are centred run by run; every interior module is
// measured as the middle of its same-coloured blob.
#pragma once

#include <cstdint>

#include "core/geometry_types.h"
#include "grading/grading_workspace.h"
#include "grading/checked_pixels.h"
#include "grading/line_geometry.h"
#include "grading/module_colours.h"
#include "grading/module_grid.h"

namespace varnix {

// Maps a module centre measured by the sampling (working-image pixels) into the caller's
// frame the way the reported corners are mapped: x' = (x + shift) x scale, with the in-place
// prefilter's shift and scale 2 for the halved image of effort 1 (else 1).
struct CentreFrame {
    int32_t shift;
    int32_t scale;
};

// A module centre of the working frame in the caller's frame.
inline PointXY InCallerFrame(const CentreFrame &frame, PointXY p) {
    return PointXY{static_cast<float>((static_cast<double>(p.x) + frame.shift) * frame.scale),
                   static_cast<float>((static_cast<double>(p.y) + frame.shift) * frame.scale)};
}

// What the measure leaves for the sampling that follows.
struct GridNonuniformity {
    PointXY quad[4];      // grading corners (x, y): refined and rounded when the pitch allows
    CornerBox box;        // rounded bounding box of quad, maxima included
    int32_t box_width;
    int32_t box_height;
    ModuleGrid ideal;     // ideal module centres, from the arena
    float value;          // largest deviation in module pitches; -1 when not measured
    float grade;          // 0..4
};

// Grade of a fully measured grid nonuniformity: <= 0.38 gives 4, <= 0.50 3, <= 0.63 2,
// <= 0.75 1, above 0. Compared on the value itself, unlike the quick ladder (0.384 grades 4
// quick and 3 here).
int32_t FullGridNonuniformityGrade(float value);

// One clock track: the symbol side beside it, the line through its module centres from
// `start` to `end` (the ends on the symbol's sides), the n ideal module centres from the start
// end and the module pitch p along it.
struct ClockTrack {
    LineEq side_line;
    LineEq track_line;
    PointXY start;
    PointXY end;
    const PointXY *ideal;
    int32_t n;
    double p;
};

// The largest deviation, in pitches, of the module centres of a clock track from their ideal
// places, the runs of the track found in a profile of the binarised `plane` from start to end,
// both included (in `profile`, `profile_capacity` bytes), and centred with CentreOnModule on
// modules of `colour`. 1.0 when the track cannot be sampled, its run count is not n, or a
// module lies a full pitch or more away.
float MeasureClockTrackDeviation(const ClockTrack &track, const GreyView &plane, uint8_t *profile,
                                 int32_t profile_capacity, int32_t colour);

// What the grid nonuniformity reads of a symbol: its reported corners ((row, column), P1 the
// finder corner), its two module counts (either order), the module colour (0 for dark
// modules), the sampled module centres (may be null: no interior modules are measured), row i
// from P1 towards P0 and column j from P1 towards P2, in the working frame that `frame` maps
// into the caller's, and the decoded colour of every module in the same order (unknown, or of
// other counts than the grid's: no interior modules are measured).
struct GridNonuniformityInput {
    const PointF *corners;
    int32_t count_a;
    int32_t count_b;
    uint8_t module_colour;
    PointXY *const *refined_centres;
    CentreFrame frame;
    ModuleInk ink;
};

// Measures the grid nonuniformity of a symbol. `source` is the caller's grey image, `scratch`
// a plane of its size that receives the edge-direction map and then the binarised box. An
// interior module is measured only where its blob is its own (no edge neighbour of its decoded
// colour) and from a pixel of its colour: the one the sampling took it at or, when that lies in
// a neighbour, the one under its ideal centre. Every interior module of the sampled centres is
// written back in the caller's frame: its blob centre when measured, else its sampled centre
// rounded to the pixel. False, with value -1 and
// grade 0, for counts outside 1..144, a box wholly outside the image, or an arena without room
// for the grid or the buffers; scratch taken after the grid is given back on success.
bool MeasureGridNonuniformity(const GridNonuniformityInput &in, const GreyView &source, const MutableGreyView &scratch,
                              WorkArena *arena, GridNonuniformity *out);

}  // namespace varnix
