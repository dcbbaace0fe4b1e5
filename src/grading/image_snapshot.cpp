#include "grading/image_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "grading/line_geometry.h"

namespace varnix {

namespace {

constexpr CornerBox kNothingChanged{1, 1, 0, 0};

// Pixel block and row pointers of rows x stride bytes; false (nothing kept) on failure.
bool AllocPlane(int32_t rows, int32_t stride, uint8_t **pixels, uint8_t ***row_pointers) {
    const int64_t bytes = static_cast<int64_t>(rows) * stride;
    if (bytes > INT32_MAX) return false;  // a size beyond 32 bits counts as a failed allocation
    *pixels = static_cast<uint8_t *>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
    *row_pointers = static_cast<uint8_t **>(std::malloc(sizeof(uint8_t *) * (rows > 0 ? rows : 1)));
    if (*pixels == nullptr || *row_pointers == nullptr) return false;
    for (int32_t i = 0; i < rows; ++i) (*row_pointers)[i] = *pixels + static_cast<size_t>(i) * stride;
    return true;
}

}  // namespace

void SnapshotCallerImage(GradingWorkspace *workspace, const uint8_t *const *rows, int32_t width, int32_t height) {
    if (workspace->snap_taken) return;
    if (width < 0 || height < 0) return;
    if (width > workspace->snap_stride || height > workspace->snap_alloc_rows) {
        FreeImageSnapshot(workspace);
        const int32_t stride = static_cast<int32_t>((static_cast<int64_t>(width) + 3) / 4 * 4);
        workspace->snap_alloc_rows = height;
        workspace->snap_stride = stride;
        if (!AllocPlane(height, stride, &workspace->snap_pixels, &workspace->snap_rows) ||
            !AllocPlane(height, stride, &workspace->scratch_pixels, &workspace->scratch_rows) ||
            !AllocPlane(height, stride, &workspace->working_pixels, &workspace->working_rows)) {
            FreeImageSnapshot(workspace);
            return;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(workspace->snap_rows[y], rows[y], static_cast<size_t>(width));
        std::memcpy(workspace->working_rows[y], rows[y], static_cast<size_t>(width));
    }
    workspace->snap_width = width;
    workspace->snap_height = height;
    workspace->changed_box = kNothingChanged;
    workspace->snap_taken = 1;
}

GreyPlane SnapshotPlane(const GradingWorkspace &workspace) {
    return GreyPlane{workspace.snap_rows, workspace.snap_width, workspace.snap_height};
}

GreyPlane ScratchPlane(const GradingWorkspace &workspace) {
    return GreyPlane{workspace.scratch_rows, workspace.snap_width, workspace.snap_height};
}

GreyPlane WorkingPlane(const GradingWorkspace &workspace) {
    return GreyPlane{workspace.working_rows, workspace.snap_width, workspace.snap_height};
}

void MarkWorkingPlaneChanged(GradingWorkspace *workspace, CornerBox changed) {
    UniteBoxes(&workspace->changed_box, changed);
}

void RestoreWorkingPlane(GradingWorkspace *workspace) {
    const CornerBox box = workspace->changed_box;
    workspace->changed_box = kNothingChanged;
    if (BoxIsEmpty(box) || workspace->snap_rows == nullptr || workspace->working_rows == nullptr) return;
    const PixelRect rect = ClipRectToImage(
        PixelRect{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                  static_cast<int64_t>(box.y_max) - box.y_min + 1},
        workspace->snap_width, workspace->snap_height);
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y)
        std::memcpy(workspace->working_rows[y] + rect.x0, workspace->snap_rows[y] + rect.x0,
                    static_cast<size_t>(rect.width));
}

PixelRect InversionRect(CornerBox box, int32_t g, int32_t width, int32_t height) {
    const int64_t x0 = static_cast<int64_t>(box.x_min) - g < 0 ? 0 : static_cast<int64_t>(box.x_min) - g;
    const int64_t y0 = static_cast<int64_t>(box.y_min) - g < 0 ? 0 : static_cast<int64_t>(box.y_min) - g;
    int64_t x_end = static_cast<int64_t>(box.x_max) + g;  // exclusive
    if (x_end > width - 1) x_end = width - 1;
    int64_t y_last = static_cast<int64_t>(box.y_max) + g;  // inclusive
    if (y_last > height - 1) y_last = height - 1;
    PixelRect rect{x0, y0, x_end - x0, y_last - y0 + 1};
    if (rect.width <= 0 || rect.height <= 0) rect.width = rect.height = 0;
    return rect;
}

void InvertRect(uint8_t *const *rows, PixelRect rect) {
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y) {
        uint8_t *row = rows[y];
        for (int64_t x = rect.x0; x < rect.x0 + rect.width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
}

}  // namespace varnix
