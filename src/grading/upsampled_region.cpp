/*
 * Builds an enlarged copy of the image region around a symbol. The source rectangle is the quad's
 * bounding box, grown by a margin and clipped to the image. Its greys are upsampled into the first
 * plane of a three-plane workspace buffer, and a working plane starts as a copy of them. Each
 * source pixel keeps an even position, and the pixels between take rounded means of their
 * neighbours. ToRegion maps image points into the coordinates of the enlarged planes.
 */
#include "grading/upsampled_region.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"
#include "grading/line_geometry.h"

namespace varnix {

namespace {

// Number of region planes: the enlarged greys, the scratch plane and the working plane.
constexpr int64_t kRegionPlanes = 3;

// Makes sure the workspace holds three region planes of at least `bytes` each.
bool EnsureRegionPlanes(GradingWorkspace *workspace, int64_t bytes) {
    // An existing buffer is reused when each plane is big enough, so region_plane_bytes can exceed
    // what the current region needs.
    if (workspace->region_pixels != nullptr && workspace->region_plane_bytes >= bytes) return true;
    std::free(workspace->region_pixels);
    // The fields are reset before allocating, so a failed allocation leaves a null pointer and
    // size 0 rather than a freed pointer.
    workspace->region_pixels = nullptr;
    workspace->region_plane_bytes = 0;
    std::size_t total = 0;
    // An overflowing product of three planes fails instead of allocating a wrapped size.
    if (!CheckedMul(static_cast<std::size_t>(bytes), static_cast<std::size_t>(kRegionPlanes), &total)) return false;
    workspace->region_pixels = static_cast<uint8_t *>(std::malloc(total));
    if (workspace->region_pixels == nullptr) return false;
    workspace->region_plane_bytes = bytes;
    return true;
}

// Rounded mean of two and of four greys.
inline uint8_t Mean2(int32_t a, int32_t b) { return static_cast<uint8_t>((a + b + 1) / 2); }
// Adding 1 (or 2) before dividing rounds halves up: Mean2(3, 4) is 4.
inline uint8_t Mean4(int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<uint8_t>((a + b + c + d + 2) / 4);
}

// One source row enlarged along x into a target row of 2 width - 1 pixels.
void UpsampleRow(const uint8_t *source, int64_t width, uint8_t *target) {
    // Example: source 10, 20, 40 gives 10, 15, 20, 30, 40. Width must be at least 1.
    for (int64_t x = 0; x + 1 < width; ++x) {
        target[2 * x] = source[x];
        target[2 * x + 1] = Mean2(source[x], source[x + 1]);
    }
    target[2 * (width - 1)] = source[width - 1];
}

// The row between two source rows, enlarged along x.
void UpsampleRowBetween(const uint8_t *above, const uint8_t *below, int64_t width, uint8_t *target) {
    for (int64_t x = 0; x + 1 < width; ++x) {
        target[2 * x] = Mean2(above[x], below[x]);
        // Odd positions lie between four source pixels and take their rounded mean.
        target[2 * x + 1] = Mean4(above[x], above[x + 1], below[x], below[x + 1]);
    }
    target[2 * (width - 1)] = Mean2(above[width - 1], below[width - 1]);
}

}  // namespace

PixelRect UpsampledSourceRect(const PointXY quad[4], double pitch, const GreyView &snapshot) {
    const CornerBox box = ComputeCornerBox(quad);
    // The margin is added on every side before clipping: ceil(kRegionMarginModules * pitch) pixels
    // plus kRegionMarginPixels.
    const int64_t margin = TruncToInt(std::ceil(kRegionMarginModules * pitch)) + kRegionMarginPixels;
    // Box bounds are inclusive, hence the +1. Widening to int64 before subtracting keeps the span
    // from overflowing int.
    const PixelRect rect{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                         static_cast<int64_t>(box.y_max) - box.y_min + 1};
    return ClipRectToImage(GrowRect(rect, margin), snapshot.cols, snapshot.rows);
}

bool MakeUpsampledRegion(GradingWorkspace *workspace, const GreyView &snapshot, PixelRect rect,
                         UpsampledRegion *region) {
    if (rect.width <= 0 || rect.height <= 0) return false;
    const int64_t cols = kUpsampleFactor * rect.width - 1;
    const int64_t rows = kUpsampleFactor * rect.height - 1;
    // Sizes are checked before anything is allocated.
    if (cols > kMaxUpsampledSide || rows > kMaxUpsampledSide) return false;
    if (!EnsureRegionPlanes(workspace, rows * cols)) return false;
    uint8_t *const base = workspace->region_pixels;
    // Planes are spaced by the workspace plane size rather than rows * cols, since a reused buffer
    // may be larger. Every view uses cols as its stride.
    const int64_t plane = workspace->region_plane_bytes;
    const MutableGreyView greys{base, cols, static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
    UpsampleRect(snapshot, rect, greys);
    // The working plane is copied only after UpsampleRect fills the greys, so it starts identical.
    // The scratch plane at base + plane is left as it was.
    const MutableGreyView working{base + 2 * plane, cols, greys.rows, greys.cols};
    std::memcpy(working.base, greys.base, static_cast<size_t>(rows * cols));
    *region = UpsampledRegion{greys.View(), MutableGreyView{base + plane, cols, greys.rows, greys.cols}, working,
                              rect.x0, rect.y0};
    return true;
}

PointXY ToRegion(const UpsampledRegion &region, PointXY p) {
    const double x = static_cast<double>(p.x) - static_cast<double>(region.origin_x);
    const double y = static_cast<double>(p.y) - static_cast<double>(region.origin_y);
    // Example: origin (100, 50) and p (103.5, 52) give offsets (3.5, 2), which are then scaled by
    // kUpsampleFactor.
    return PointXY{static_cast<float>(kUpsampleFactor * x), static_cast<float>(kUpsampleFactor * y)};
}

void UpsampleRect(const GreyView &source, PixelRect rect, const MutableGreyView &target) {
    for (int64_t y = 0; y < rect.height; ++y) {
        const uint8_t *row = source.Row(rect.y0 + y) + rect.x0;
        UpsampleRow(row, rect.width, target.Row(2 * y));
        // The last source row has no row below it, so the target ends at row 2 height - 2, giving
        // 2 height - 1 rows.
        if (y + 1 < rect.height)
            UpsampleRowBetween(row, source.Row(rect.y0 + y + 1) + rect.x0, rect.width, target.Row(2 * y + 1));
    }
}

}  // namespace varnix
