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
#include "grading/grey_plane.h"
#include "support/renderer.h"

namespace varnix::test {

// A grey image whose rows sit between guard bytes (and guard rows above and below), so that
// a write outside the image shows.
struct GuardedPlane {
    static constexpr int kGuard = 16;
    static constexpr uint8_t kGuardByte = 0xA5;
    int width, height;
    std::vector<uint8_t> block;
    std::vector<uint8_t *> rows;

    GuardedPlane(int w, int h, uint8_t fill) : width(w), height(h) {
        const int stride = w + 2 * kGuard;
        block.assign(static_cast<size_t>(stride) * (h + 2), kGuardByte);
        for (int y = 0; y < h; ++y) {
            uint8_t *row = block.data() + static_cast<size_t>(y + 1) * stride + kGuard;
            std::memset(row, fill, static_cast<size_t>(w));
            rows.push_back(row);
        }
    }
    // A copy of a rendered image.
    explicit GuardedPlane(const RenderedImage &img) : GuardedPlane(img.cols, img.rows, 0) {
        for (int y = 0; y < height; ++y) std::memcpy(rows[y], img.pixels.data() + static_cast<size_t>(y) * width, width);
    }
    GreyPlane view() const { return GreyPlane{rows.data(), width, height}; }
    uint8_t &at(int x, int y) { return rows[y][x]; }
    uint8_t at(int x, int y) const { return rows[y][x]; }
    void FillRect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) at(x, y) = v;
    }
    bool GuardsIntact() const {
        const int stride = width + 2 * kGuard;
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
        arena = WorkArena{base, bytes, bytes, base, base};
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
inline void DrawConvexPolygon(GuardedPlane *plane, const double (*pts)[2], int count, uint8_t ink) {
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
