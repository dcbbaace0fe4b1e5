// The snapshot of the caller's image that full grading measures, its scratch plane, its working
// plane (the greys the grading changes in place), and the bookkeeping that puts the working
// plane back to the snapshot's greys after each symbol. The caller's rows are only read.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"
#include "grading/checked_pixels.h"

namespace varnix {

// Copies the first `width` bytes of `height` caller rows into the snapshot and the working
// plane, once per call (nothing when `snap_taken` is set). Storage is reused while it is large
// enough (also with an older, wider stride) and otherwise made again for this image, with the
// stride rounded up to a multiple of 4 and a scratch and a working plane of the same size; a
// failed allocation (or a size beyond 32 bits) frees everything and leaves `snap_taken` 0.
void SnapshotCallerImage(GradingWorkspace *workspace, const uint8_t *const *rows, int32_t width, int32_t height);

// The snapshot, the scratch plane and the working plane as images of the snapshot's size.
GreyView SnapshotPlane(const GradingWorkspace &workspace);
MutableGreyView ScratchPlane(const GradingWorkspace &workspace);
MutableGreyView WorkingPlane(const GradingWorkspace &workspace);

// Records that the rectangle (inclusive bounds) of the working plane was changed; the union of
// all such rectangles is restored.
void MarkWorkingPlaneChanged(GradingWorkspace *workspace, CornerBox changed);

// Copies the snapshot back over the changed rectangle of the working plane (limited to the
// snapshot's size) and forgets it.
void RestoreWorkingPlane(GradingWorkspace *workspace);

// Copies `source` back over the rectangle `*changed` of `target` (an image of the same size;
// limited to it) and empties `*changed`.
void RestorePlane(const GreyView &source, const MutableGreyView &target, CornerBox *changed);

// The rectangle that a light-on-dark symbol with corner box `box` and rounded pitch `g` is
// inverted over: columns max(0, x_min - g) up to but not including min(x_max + g, width - 1),
// rows max(0, y_min - g) through min(y_max + g, height - 1).
PixelRect InversionRect(CornerBox box, int32_t g, int32_t width, int32_t height);

// Every byte v of the rectangle becomes 255 - v.
void InvertRect(const MutableGreyView &plane, PixelRect rect);

}  // namespace varnix
