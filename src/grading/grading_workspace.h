// The grading's workspace: its work arena, the snapshot of the caller's image with the scratch
// and working planes made with it, and the measures of the symbol being graded.
#pragma once

#include <cstdint>

#include "core/work_arena.h"

namespace varnix {

// Bytes of the grading's work arena.
constexpr int32_t kArenaBytes = 1048576;

// Default grading sample aperture, a fraction of the module pitch (decoder option 1001 changes it).
constexpr double kDefaultSampleAperture = 0.78;

// Rounded bounding box of a quadrilateral, in (x = column, y = row).
struct CornerBox {
    int32_t x_min;
    int32_t y_min;
    int32_t x_max;
    int32_t y_max;
};

// A grid of module centres carved from the work arena: n01 rows (from the finder corner P1
// towards P0) of n12 points (from P1 towards P2). The counts stay with the grid so that a
// rebuild in place can refuse different ones; `centres` is null when there is no grid.
struct ModuleGrid {
    PointXY **centres;
    int32_t n01;
    int32_t n12;
};

// What the grading keeps in the decoder: the measures and corners of the symbol being graded,
// the arena its scratch and grids come from, the options of the sampling, and the snapshot of the
// caller's image with its scratch and working planes (strided blocks of the snapshot's size,
// read and written through grey views).
struct GradingWorkspace {
    PointXY quad[4];
    CornerBox box;
    WorkArena arena;
    double sample_aperture;  // a fraction of the module pitch; kDefaultSampleAperture until option 1001
    uint8_t use_refined_centres;
    int32_t snap_width;
    int32_t snap_height;
    int32_t snap_stride;
    int32_t snap_alloc_rows;
    // The snapshot's pixel block, snap_alloc_rows rows of snap_stride bytes: allocated with
    // std::malloc and freed with std::free (ReleaseGradingWorkspace), as the arena's block is.
    uint8_t *snap_pixels;
    uint8_t snap_taken;
    // The grading's scratch plane (binarised boxes, upright copies), made with the snapshot in
    // its size and stride, so that full grading never writes into the search's working image.
    uint8_t *scratch_pixels;
    // The grading's working plane, made with the snapshot in its size and stride and filled with
    // the same greys: a light-on-dark symbol's box is inverted here, and an upright copy of a
    // tilted symbol written here, so that the caller's rows are only ever read.
    uint8_t *working_pixels;
    // Rectangle of the working plane that the grading of the current symbol changed (inclusive
    // bounds; empty when x_max < x_min): the restore copies the snapshot back over it only.
    CornerBox changed_box;
    // Three planes of the enlarged region that symbols with small modules are graded on (greys,
    // scratch, working greys), region_plane_bytes each, allocated with std::malloc when a first
    // such symbol needs them and grown when a later one needs more.
    uint8_t *region_pixels;
    int64_t region_plane_bytes;
};

// Makes the work arena when there is none; false when it cannot be allocated.
bool EnsureGradingWorkspace(GradingWorkspace *workspace);
// Empties the arena: nothing carved from it before stays valid.
void ResetArena(GradingWorkspace *workspace);
// Frees the snapshot, the enlarged region's planes and the arena.
void ReleaseGradingWorkspace(GradingWorkspace *workspace);
// Frees the caller-image snapshot, its scratch plane and its working plane (each only when
// present); the storage sizes become 0.
void FreeImageSnapshot(GradingWorkspace *workspace);

}  // namespace varnix
