/*
 * Keeps the caller's greys once per grading pass and lets the grading change a second copy freely.
 * SnapshotCallerImage fills the snapshot and working planes and only allocates the scratch plane.
 * The grading marks what it writes with MarkWorkingPlaneChanged, and RestoreWorkingPlane copies
 * just that accumulated box back from the snapshot. All three planes share one stride and size, so
 * one byte offset addresses the same pixel in each.
 */
#include "grading/image_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "grading/line_geometry.h"

namespace varnix {

namespace {

// Minima above maxima, so BoxIsEmpty is true and UniteBoxes replaces it with the first real box.
constexpr CornerBox kNothingChanged{1, 1, 0, 0};

// Pixel block of rows x stride bytes; false on failure.
bool AllocPlane(int32_t rows, int32_t stride, uint8_t **pixels) {
    // The product is taken in 64 bits so that rows x stride cannot wrap before the size check.
    const int64_t bytes = static_cast<int64_t>(rows) * stride;
    if (bytes > INT32_MAX) return false;  // a size beyond 32 bits counts as a failed allocation
    *pixels = static_cast<uint8_t *>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
    return *pixels != nullptr;
}

// A plane of the snapshot's size and stride over `pixels`.
MutableGreyView PlaneOf(const GradingWorkspace &workspace, uint8_t *pixels) {
    return MutableGreyView{pixels, workspace.snap_stride, workspace.snap_height, workspace.snap_width};
}

}  // namespace

void SnapshotCallerImage(GradingWorkspace *workspace, const uint8_t *const *rows, int32_t width, int32_t height) {
    if (workspace->snap_taken) return;
    if (width < 0 || height < 0) return;
    // Planes are made again only when the image is wider than the current stride or taller than
    // the allocated rows; a narrower or shorter image keeps the old stride.
    if (width > workspace->snap_stride || height > workspace->snap_alloc_rows) {
        FreeImageSnapshot(workspace);
        // Width rounded up to a multiple of 4 in 64 bits: 10 gives 12, and 12 stays 12.
        const int32_t stride = static_cast<int32_t>((static_cast<int64_t>(width) + 3) / 4 * 4);
        workspace->snap_alloc_rows = height;
        workspace->snap_stride = stride;
        // All three planes must succeed. On any failure everything is freed and snap_taken stays
        // 0, so a later call tries again.
        if (!AllocPlane(height, stride, &workspace->snap_pixels) ||
            !AllocPlane(height, stride, &workspace->scratch_pixels) ||
            !AllocPlane(height, stride, &workspace->working_pixels)) {
            FreeImageSnapshot(workspace);
            return;
        }
    }
    const int64_t stride = workspace->snap_stride;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(workspace->snap_pixels + y * stride, rows[y], static_cast<size_t>(width));
        std::memcpy(workspace->working_pixels + y * stride, rows[y], static_cast<size_t>(width));
    }
    workspace->snap_width = width;
    workspace->snap_height = height;
    // Marks left from an earlier image are dropped, because both planes have just been filled with
    // the same greys.
    workspace->changed_box = kNothingChanged;
    workspace->snap_taken = 1;
}

GreyView SnapshotPlane(const GradingWorkspace &workspace) { return PlaneOf(workspace, workspace.snap_pixels).View(); }

MutableGreyView ScratchPlane(const GradingWorkspace &workspace) { return PlaneOf(workspace, workspace.scratch_pixels); }

MutableGreyView WorkingPlane(const GradingWorkspace &workspace) { return PlaneOf(workspace, workspace.working_pixels); }

void MarkWorkingPlaneChanged(GradingWorkspace *workspace, CornerBox changed) {
    UniteBoxes(&workspace->changed_box, changed);
}

void RestoreWorkingPlane(GradingWorkspace *workspace) {
    if (workspace->snap_pixels == nullptr || workspace->working_pixels == nullptr) {
        workspace->changed_box = kNothingChanged;
        return;
    }
    RestorePlane(SnapshotPlane(*workspace), WorkingPlane(*workspace), &workspace->changed_box);
}

void RestorePlane(const GreyView &source, const MutableGreyView &target, CornerBox *changed) {
    // The box is read and emptied before any check, so the caller's box is empty afterwards even
    // when nothing is copied.
    const CornerBox box = *changed;
    *changed = kNothingChanged;
    if (BoxIsEmpty(box)) return;
    // Inclusive corners become a width and height in 64 bits: x_min 3 and x_max 7 give width 5.
    const PixelRect rect = ClipRectToImage(
        PixelRect{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                  static_cast<int64_t>(box.y_max) - box.y_min + 1},
        target.cols, target.rows);
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y)
        std::memcpy(target.Row(y) + rect.x0, source.Row(y) + rect.x0, static_cast<size_t>(rect.width));
}

PixelRect InversionRect(CornerBox box, int32_t g, int32_t width, int32_t height) {
    const int64_t x0 = static_cast<int64_t>(box.x_min) - g < 0 ? 0 : static_cast<int64_t>(box.x_min) - g;
    const int64_t y0 = static_cast<int64_t>(box.y_min) - g < 0 ? 0 : static_cast<int64_t>(box.y_min) - g;
    // Example: x 10..20, g 3, width 100 gives x0 7 and x_end 23, so columns 7 through 22.
    int64_t x_end = static_cast<int64_t>(box.x_max) + g;  // exclusive
    if (x_end > width - 1) x_end = width - 1;
    int64_t y_last = static_cast<int64_t>(box.y_max) + g;  // inclusive
    if (y_last > height - 1) y_last = height - 1;
    PixelRect rect{x0, y0, x_end - x0, y_last - y0 + 1};
    // A box beyond the image gives a zero-sized rectangle, which InvertRect leaves alone.
    if (rect.width <= 0 || rect.height <= 0) rect.width = rect.height = 0;
    return rect;
}

void InvertRect(const MutableGreyView &plane, PixelRect rect) {
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y) {
        uint8_t *row = plane.Row(static_cast<int32_t>(y));
        for (int64_t x = rect.x0; x < rect.x0 + rect.width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
}

}  // namespace varnix
