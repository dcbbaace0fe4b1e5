/*
 * Moves the inner measured module centres of a symbol to a fixed distance from the nearest colour
 * edge. RefineModuleCentresByEdges clips the symbol box to the image. With a turn, it makes the
 * region upright in `image` by way of `scratch` and reports both touched boxes in `changed`. It
 * then binarises the region into `scratch` and moves the centres into the upright frame. When row
 * 0 of the grid runs up or down the image, the grid is transposed, WalkModuleEdges shifts the
 * centres and writes one code per module into arena memory, and the transpose is undone.
 */
#include "grading/edge_refined_centres.h"

#include <cmath>
#include <utility>

#include "core/numeric.h"
#include "grading/histogram_tools.h"
#include "grading/line_geometry.h"

namespace varnix {

namespace {

// Distance kept from an edge, as a share of the pitch (plus one pixel).
constexpr double kEdgeStepShare = 0.25;
// Orientation tolerance, as a share of the pitch.
constexpr double kOrientationShare = 0.5;

// The box is inclusive at both ends and is not clipped here; a box with min above max writes
// nothing.
void FillBox(const MutableGreyView &plane, CornerBox box, uint8_t v) {
    for (int64_t y = box.y_min; y <= box.y_max; ++y)
        for (int64_t x = box.x_min; x <= box.x_max; ++x) plane.At(y, x) = v;
}

void CopyBox(const GreyView &from, const MutableGreyView &to, CornerBox box) {
    for (int64_t y = box.y_min; y <= box.y_max; ++y)
        for (int64_t x = box.x_min; x <= box.x_max; ++x) to.At(y, x) = from.At(y, x);
}

// Swaps over an n x n square, where n is the larger count, so the storage must hold n x n. For
// rows 3 and cols 5, n is 5 and [0][4] trades places with [4][0].
void TransposeInPlace(PointXY *const *grid, int32_t rows, int32_t cols) {
    const int32_t n = rows > cols ? rows : cols;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) std::swap(grid[i][j], grid[j][i]);
}

}  // namespace

// Reuses the forward formula with the same angle and the direction flipped.
PointXY RotatePointInverse(const RotationInfo &rotation, PointXY p) {
    RotationInfo back = rotation;
    back.rotation_dir = rotation.rotation_dir == 0 ? 1 : 0;
    return RotatePointForward(back, p);
}

// For example, with tolerance 5, centres (100, 50) and (101, 60) differ by 1 in x and 10 in y, so
// row 0 counts as vertical and the grid is transposed.
bool NormalizeGridOrientation(PointXY *const *grid, int32_t *rows, int32_t *cols, int32_t tolerance) {
    if (*rows < 1 || *cols < 2) return false;
    const PointXY a = grid[0][0], b = grid[0][1];
    if (!(std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) > tolerance)) return false;
    TransposeInPlace(grid, *rows, *cols);
    std::swap(*rows, *cols);
    return true;
}

void WalkModuleEdges(const GreyView &binary, PointXY *const *grid, int32_t rows, int32_t cols, int32_t step,
                     uint8_t *codes, int32_t code_stride) {
    // Row 0 and column 0 are never moved. The code of module l - 1 in the same row steers the
    // choice of direction for module l.
    for (int32_t k = 1; k < rows; ++k) {
        uint8_t *row_codes = codes + static_cast<size_t>(k) * code_stride;
        for (int32_t l = 1; l < cols; ++l) {
            PointXY &c = grid[k][l];
            const int64_t x = RoundToInt(c.x);
            const int64_t y = RoundToInt(c.y);
            // Horizontal.
            const int32_t v = PixelAt(binary, x, y);
            const int32_t a = PixelAt(binary, x - 1, y);
            const int32_t b = PixelAt(binary, x + 1, y);
            // The centre sits on an edge. It steps `step` pixels towards the side the previous
            // module was pushed to; failing that, it steps away from the neighbour whose colour
            // differs from its own.
            if (a != b) {
                const uint8_t p = row_codes[l - 1];
                const bool right = p == kEdgeOnLeft || (p != kEdgeOnRight && a != v);
                c.x += static_cast<float>(right ? step : -step);
                row_codes[l] = right ? kEdgeOnLeft : kEdgeOnRight;
            } else {
                // The search runs left first, so a left edge wins when both are in reach. With
                // step 3 and x 50, a differing pixel at 48 puts c.x at 51.
                bool found = false;
                for (int32_t m = 0; m < step && !found; ++m) {
                    if (PixelAt(binary, x - 1 - m, y) != v) {
                        c.x = static_cast<float>(x - 1 - m + step);
                        row_codes[l] = kEdgeOnLeft;
                        found = true;
                    }
                }
                for (int32_t m = 0; m < step && !found; ++m) {
                    if (PixelAt(binary, x + 1 + m, y) != v) {
                        c.x = static_cast<float>(x + 1 + m - step);
                        row_codes[l] = kEdgeOnRight;
                        found = true;
                    }
                }
            }
            // Vertical, in the column of the new x.
            const int64_t xv = RoundToInt(c.x);
            const int32_t w = PixelAt(binary, xv, y);
            bool found = false;
            for (int32_t m = 0; m < step && !found; ++m) {
                if (PixelAt(binary, xv, y - 1 - m) != w) {
                    c.y = static_cast<float>(y - 1 - m + step);
                    row_codes[l] = kEdgeAbove;
                    found = true;
                }
            }
            for (int32_t m = 0; m < step && !found; ++m) {
                if (PixelAt(binary, xv, y + 1 + m) != w) {
                    c.y = static_cast<float>(y + 1 + m - step);
                    row_codes[l] = kEdgeBelow;
                    found = true;
                }
            }
        }
    }
}

CentreRefinement RefineModuleCentresByEdges(const EdgeRefinementInput &in, const MutableGreyView &image,
                                            const MutableGreyView &scratch, WorkArena *arena, CornerBox *changed) {
    const double pitch = in.pitch;
    const RotationInfo &rotation = in.rotation;
    PointXY *const *centres = in.centres;
    const int32_t n01 = in.counts.n01, n12 = in.counts.n12;
    *changed = CornerBox{1, 1, 0, 0};
    CornerBox region = ClipBoxToImage(in.box, image.cols, image.rows);
    if (BoxIsEmpty(region)) return CentreRefinement::kEmptyRegion;
    // For example, pitch 12 gives round(3) + 1 = 4.
    const int32_t step = RoundToInt(pitch * kEdgeStepShare) + 1;
    const int32_t kernel = TruncToInt(pitch);

    // RotateRegion reads `image` before its old box is whitened. The upright copy is written last,
    // so overlapping boxes keep the turned symbol.
    if (rotation.rotation_angle != 0.0) {
        PointXY turned[4] = {in.quad[0], in.quad[1], in.quad[2], in.quad[3]};
        RotateRegion(image.View(), scratch, turned, rotation.rotation_angle, rotation.rotation_dir);
        FillBox(image, region, 255);
        UniteBoxes(changed, region);
        region = ClipBoxToImage(ComputeCornerBox(turned), image.cols, image.rows);
        if (BoxIsEmpty(region)) return CentreRefinement::kEmptyRegion;
        CopyBox(scratch.View(), image, region);
        UniteBoxes(changed, region);
    }
    const PixelRect binarised{region.x_min, region.y_min, static_cast<int64_t>(region.x_max) - region.x_min + 1,
                              static_cast<int64_t>(region.y_max) - region.y_min + 1};
    // This overwrites `scratch` only after the upright copy has been taken from it.
    BinarizeRegion(image.View(), scratch, binarised, kernel, true);

    if (rotation.rotation_angle != 0.0)
        for (int32_t i = 0; i < n01; ++i)
            for (int32_t j = 0; j < n12; ++j) centres[i][j] = RotatePointForward(rotation, centres[i][j]);

    int32_t rows_count = n01, cols_count = n12;
    const bool transposed =
        NormalizeGridOrientation(centres, &rows_count, &cols_count, RoundToInt(pitch * kOrientationShare));
    // The code rows are padded to a multiple of 4; for example, 5 columns take 8 bytes.
    const int32_t stride = (cols_count + 3) / 4 * 4;
    uint8_t *codes = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(rows_count) * stride));
    CentreRefinement result = CentreRefinement::kNoEdgeCodes;
    if (codes != nullptr) {
        // WalkModuleEdges expects every code to be kEdgeNotMoved on entry.
        for (int64_t k = 0; k < static_cast<int64_t>(rows_count) * stride; ++k) codes[k] = kEdgeNotMoved;
        WalkModuleEdges(scratch.View(), centres, rows_count, cols_count, step, codes, stride);
        result = CentreRefinement::kDone;
    }
    // Module (i, j) back at [i][j] for the samplers.
    if (transposed) TransposeInPlace(centres, rows_count, cols_count);
    return result;
}

}  // namespace varnix
