// The snapshot of the caller's image that full grading measures, its scratch plane, and the
// bookkeeping that puts the caller's rows back exactly as they came.
#pragma once

#include <cstdint>

#include "core/work_arena.h"
#include "grading/grey_plane.h"

namespace varnix {

// Copies the first `width` bytes of `height` caller rows into the snapshot, once per call
// (nothing when `snap_taken` is set). Storage is reused while it is large enough (also with an
// older, wider stride) and otherwise made again for this image, with the stride rounded up to a
// multiple of 4 and a scratch plane of the same size; a failed allocation (or a size beyond 32
// bits) frees everything and leaves `snap_taken` 0.
void SnapshotCallerImage(GradingWorkspace *workspace, const uint8_t *const *rows, int32_t width, int32_t height);

// The snapshot and the scratch plane as images of the snapshot's size.
GreyPlane SnapshotPlane(const GradingWorkspace &workspace);
GreyPlane ScratchPlane(const GradingWorkspace &workspace);

// Records that the rectangle (inclusive bounds) of the caller's rows was changed; the union of
// all such rectangles is restored.
void MarkCallerRowsChanged(GradingWorkspace *workspace, CornerBox changed);

// Copies the snapshot back over the changed rectangle of the caller's rows (limited to the
// snapshot's size) and forgets it.
void RestoreCallerRows(GradingWorkspace *workspace, uint8_t *const *caller_rows);

// The rectangle that a light-on-dark symbol with corner box `box` and rounded pitch `g` is
// inverted over: columns max(0, x_min - g) up to but not including min(x_max + g, width - 1),
// rows max(0, y_min - g) through min(y_max + g, height - 1).
PixelRect InversionRect(CornerBox box, int32_t g, int32_t width, int32_t height);

// Every byte v of the rectangle becomes 255 - v.
void InvertRect(uint8_t *const *rows, PixelRect rect);

}  // namespace varnix
