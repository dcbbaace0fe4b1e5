// Edge-refined module centres (decoder option 1002): every inner measured module centre is
// moved to a fixed distance from the nearest colour edge of the binarised, upright symbol
// region, so that the module sample sits inside the module even where the print has grown or
// shrunk.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"
#include "grading/checked_pixels.h"
#include "grading/module_grid.h"
#include "grading/region_rotation.h"

namespace varnix {

// Codes of the edge walk: how a centre was placed.
constexpr uint8_t kEdgeNotMoved = 8;
constexpr uint8_t kEdgeOnLeft = 0;   // placed to the right of an edge on its left
constexpr uint8_t kEdgeOnRight = 4;  // placed to the left of an edge on its right
constexpr uint8_t kEdgeAbove = 6;    // placed below an edge above it
constexpr uint8_t kEdgeBelow = 2;    // placed above an edge below it

// Transposes the rows x cols grid of centres in place (pairs swapped within the 144 x 144
// storage, counts swapped) when row 0 runs up or down the image: its first two centres lie
// less than `tolerance` apart in x and more than that in y. True when it transposed.
bool NormalizeGridOrientation(PointXY *const *grid, int32_t *rows, int32_t *cols, int32_t tolerance);

// The edge walk over the binarised image `binary` (0 / 255; outside counts as neither): for
// every inner module (row 1.., column 1..) of the rows x cols grid, the centre moves
// horizontally and then vertically to `step` pixels from the nearest edge within reach, and
// its code is written to `codes` (rows of `code_stride` bytes, all kEdgeNotMoved on entry).
void WalkModuleEdges(const GreyView &binary, PointXY *const *grid, int32_t rows, int32_t cols, int32_t step,
                     uint8_t *codes, int32_t code_stride);

// The symbol whose module centres are refined: its corners and box, the n01 x n12 centres
// (caller frame, [i][j] = module (i, j) of the grading grid), the module pitch and the turn that
// makes the symbol upright (none: angle 0).
struct EdgeRefinementInput {
    const PointXY *quad;  // four corners
    CornerBox box;
    PointXY *const *centres;
    SideCounts counts;
    double pitch;
    RotationInfo rotation;
};

// The refinement of the centres of `in`. With a turn the symbol region of `image` is first made
// upright (the old box whitened, the upright copy
// written over the new box; both rectangles are reported in `changed` for the restore) and the
// centres move into the upright frame. The region is binarised into `scratch`. The grid keeps
// its [i][j] layout.
enum class CentreRefinement {
    kDone,
    kNoEdgeCodes,   // the arena cannot give the edge codes: centres turned but not moved
    kEmptyRegion,   // the region holds no pixel: centres unchanged
};
CentreRefinement RefineModuleCentresByEdges(const EdgeRefinementInput &in, const MutableGreyView &image,
                                            const MutableGreyView &scratch, WorkArena *arena, CornerBox *changed);

// The point p turned back by `rotation` (inverse formula), unrounded.
PointXY RotatePointInverse(const RotationInfo &rotation, PointXY p);

}  // namespace varnix
