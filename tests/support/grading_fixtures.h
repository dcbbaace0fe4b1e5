// Fixtures of the full-grading tests: grey planes with guard bytes around every row, a work
// arena over a test-owned block, a grid of module centres, and supersampled drawing of filled
// polygons.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/limits.h"
#include "core/work_arena.h"
#include "core/grey_view.h"
#include "grading/checked_pixels.h"
#include "support/renderer.h"

namespace varnix::test {

// A view of a test plane that passes as the read-only or the writable grey view.
struct PlaneView {
    MutableGreyView plane;
    operator GreyView() const { return plane.View(); }
    operator MutableGreyView() const { return plane; }
};

// A grey image whose rows sit between guard bytes (and guard rows above and below), so that
// a write outside the image shows. Its rows are Stride() bytes apart.
struct GradingPlane {
    static constexpr int kGuard = 16;
    static constexpr uint8_t kGuardByte = 0xA5;
    int width, height;
    std::vector<uint8_t> block;

    GradingPlane(int w, int h, uint8_t fill) : width(w), height(h) {
        block.assign(static_cast<size_t>(Stride()) * (h + 2), kGuardByte);
        for (int y = 0; y < h; ++y) std::memset(Row(y), fill, static_cast<size_t>(w));
    }
    // A copy of a rendered image.
    explicit GradingPlane(const RenderedImage &img) : GradingPlane(img.cols, img.rows, 0) {
        for (int y = 0; y < height; ++y) std::memcpy(Row(y), img.pixels.data() + static_cast<size_t>(y) * width, width);
    }
    int Stride() const { return width + 2 * kGuard; }
    uint8_t *Row(int y) { return block.data() + static_cast<size_t>(y + 1) * Stride() + kGuard; }
    const uint8_t *Row(int y) const { return block.data() + static_cast<size_t>(y + 1) * Stride() + kGuard; }
    PlaneView view() const {
        return PlaneView{MutableGreyView{const_cast<uint8_t *>(Row(0)), Stride(), height, width}};
    }
    // The rows as a caller passes them to the decoder.
    std::vector<uint8_t *> RowPointers() {
        std::vector<uint8_t *> rows;
        for (int y = 0; y < height; ++y) rows.push_back(Row(y));
        return rows;
    }
    uint8_t &at(int x, int y) { return Row(y)[x]; }
    uint8_t at(int x, int y) const { return Row(y)[x]; }
    void FillRect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) at(x, y) = v;
    }
    bool GuardsIntact() const {
        const int stride = Stride();
        for (int y = 0; y < height + 2; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = y >= 1 && y <= height && x >= kGuard && x < kGuard + width;
                if (!inside && block[static_cast<size_t>(y) * stride + x] != kGuardByte) return false;
            }
        return true;
    }
};

// A work arena over a block owned by the test.
struct TestArena {
    std::vector<uint64_t> block;
    WorkArena arena{};
    explicit TestArena(int32_t bytes) : block(static_cast<size_t>(bytes) / 8 + 1) {
        uint8_t *base = reinterpret_cast<uint8_t *>(block.data());
        arena = WorkArena{base, bytes, bytes, base};
    }
};

// A kMaxModules x kMaxModules grid of measured module centres, as the sampling stores it. A
// copy's rows point into its own cells, so that changing a copy leaves the original as it was.
struct CentreGrid {
    std::vector<PointXY> cells = std::vector<PointXY>(static_cast<size_t>(kMaxModules) * kMaxModules);
    std::vector<PointXY *> rows = RowsOf(cells);
    CentreGrid() = default;
    CentreGrid(const CentreGrid &other) : cells(other.cells), rows(RowsOf(cells)) {}
    CentreGrid &operator=(const CentreGrid &) = delete;

    static std::vector<PointXY *> RowsOf(std::vector<PointXY> &cells) {
        std::vector<PointXY *> rows;
        for (int i = 0; i < kMaxModules; ++i) rows.push_back(cells.data() + static_cast<size_t>(i) * kMaxModules);
        return rows;
    }
};

// Draws a convex polygon (continuous coordinates, pixel (x, y) covering [x, x+1) x [y, y+1))
// in grey `ink` over the plane, with 8 x 8 supersampled anti-aliasing.
inline void DrawConvexPolygon(GradingPlane *plane, const double (*pts)[2], int count, uint8_t ink) {
    constexpr int kSub = 8;
    auto inside = [&](double x, double y) {
        int sign = 0;
        for (int k = 0; k < count; ++k) {
            const double *a = pts[k], *b = pts[(k + 1) % count];
            const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign) return false;
            if (s != 0) sign = s;
        }
        return true;
    };
    for (int y = 0; y < plane->height; ++y)
        for (int x = 0; x < plane->width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) hits += inside(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
            if (hits == 0) continue;
            const double f = hits / double(kSub * kSub);
            plane->at(x, y) = static_cast<uint8_t>(std::lround(plane->at(x, y) * (1 - f) + ink * f));
        }
}

}  // namespace varnix::test
