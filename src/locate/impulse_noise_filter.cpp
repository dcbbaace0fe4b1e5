#include "locate/impulse_noise_filter.h"

#include <cstdlib>

namespace varnix {

namespace {

// |25 p - S| at or above these replaces the pixel by the 5 x 5 mean, first and second sweep.
constexpr int32_t kFirstSweepLimit = 4335;
constexpr int32_t kSecondSweepLimit = 4590;
// |4 p - n| above this flattens a 1-D impulse.
constexpr int32_t kImpulseLimit = 512;
// Columns handled together by the column-impulse step (its carried history lives on the stack).
constexpr int32_t kColumnBlock = 64;

// Sum of the 5 pixels of column x in rows y - 2 .. y + 2.
inline int32_t ColumnSegment(uint8_t *const *rows, int32_t y, int32_t x) {
    return rows[y - 2][x] + rows[y - 1][x] + rows[y][x] + rows[y + 1][x] + rows[y + 2][x];
}

inline uint8_t OutlierValue(int32_t p, int32_t sum, int32_t limit) {
    return static_cast<uint8_t>(std::abs(25 * p - sum) < limit ? p : sum / 25);
}

inline uint8_t ImpulseValue(int32_t p, int32_t n) {
    return static_cast<uint8_t>(std::abs(4 * p - n) > kImpulseLimit ? (n + p) / 5 : p);
}

}  // namespace

// Row-major, top-down and left to right: a centre's window never contains a pixel written by an
// earlier centre (those lie above row y - 2, or in row y - 2 left of column x - 2), so the result
// equals the column-by-column walk. The five column sums of the window are carried; the oldest
// is dropped by its stored value, since its top pixel may already be overwritten.
void DespeckleOutlierSweepUp(uint8_t *const *rows, int32_t image_rows, int32_t image_cols) {
    if (image_cols < 5) return;
    for (int32_t y = 2; y <= image_rows - 3; ++y) {
        int32_t seg[5];
        int32_t sum = 0;
        for (int32_t c = 0; c < 4; ++c) {
            seg[c] = ColumnSegment(rows, y, c);
            sum += seg[c];
        }
        uint8_t *dst = rows[y - 2];
        const uint8_t *centre = rows[y];
        for (int32_t x = 2; x <= image_cols - 3; ++x) {
            const int32_t incoming = ColumnSegment(rows, y, x + 2);
            seg[(x + 2) % 5] = incoming;
            sum += incoming;
            dst[x - 2] = OutlierValue(centre[x], sum, kFirstSweepLimit);
            sum -= seg[(x - 2) % 5];
        }
    }
}

// The mirror image of the first sweep: bottom-up, right to left, written 2 down and 2 right.
void DespeckleOutlierSweepDown(uint8_t *const *rows, int32_t image_rows, int32_t image_cols) {
    if (image_cols < 5) return;
    for (int32_t y = image_rows - 3; y >= 2; --y) {
        int32_t seg[5];
        int32_t sum = 0;
        for (int32_t c = image_cols - 1; c > image_cols - 5; --c) {
            seg[c % 5] = ColumnSegment(rows, y, c);
            sum += seg[c % 5];
        }
        uint8_t *dst = rows[y + 2];
        const uint8_t *centre = rows[y];
        for (int32_t x = image_cols - 3; x >= 2; --x) {
            const int32_t incoming = ColumnSegment(rows, y, x - 2);
            seg[(x - 2) % 5] = incoming;
            sum += incoming;
            dst[x + 2] = OutlierValue(centre[x], sum, kSecondSweepLimit);
            sum -= seg[(x + 2) % 5];
        }
    }
}

void FlattenRowImpulses(uint8_t *const *rows, int32_t image_rows, int32_t image_cols) {
    if (image_cols < 6) return;
    for (int32_t y = 1; y <= image_rows - 2; ++y) {
        uint8_t *p = rows[y];
        // The window as it was before this step.
        int32_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3], a4 = p[4];
        for (int32_t x = 2; x <= image_cols - 4; ++x) {
            p[x] = ImpulseValue(a2, a0 + a1 + a3 + a4);
            a0 = a1;
            a1 = a2;
            a2 = a3;
            a3 = a4;
            a4 = p[x + 3];
        }
    }
}

// Row-major over blocks of columns, carrying the two rows above the centre as they were before
// this step; the rows below are not written yet.
void FlattenColumnImpulses(uint8_t *const *rows, int32_t image_rows, int32_t image_cols) {
    if (image_rows < 6) return;
    for (int32_t x0 = 1; x0 <= image_cols - 2; x0 += kColumnBlock) {
        const int32_t x1 = x0 + kColumnBlock - 1 < image_cols - 2 ? x0 + kColumnBlock - 1 : image_cols - 2;
        uint8_t above2[kColumnBlock];
        uint8_t above1[kColumnBlock];
        for (int32_t x = x0; x <= x1; ++x) {
            above2[x - x0] = rows[0][x];
            above1[x - x0] = rows[1][x];
        }
        for (int32_t y = 2; y <= image_rows - 4; ++y) {
            uint8_t *p = rows[y];
            const uint8_t *b1 = rows[y + 1];
            const uint8_t *b2 = rows[y + 2];
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t k = x - x0;
                const uint8_t original = p[x];
                p[x] = ImpulseValue(original, above2[k] + above1[k] + b1[x] + b2[x]);
                above2[k] = above1[k];
                above1[k] = original;
            }
        }
    }
}

void DespeckleImage(uint8_t *const *rows, int32_t image_rows, int32_t image_cols, int32_t search_mode) {
    if (search_mode != kSearchModeDespeckle) return;
    DespeckleOutlierSweepUp(rows, image_rows, image_cols);
    DespeckleOutlierSweepDown(rows, image_rows, image_cols);
    FlattenRowImpulses(rows, image_rows, image_cols);
    FlattenColumnImpulses(rows, image_rows, image_cols);
}

}  // namespace varnix
