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

// The five rows y - 2 .. y + 2 of an image around row y.
struct FiveRows {
    const uint8_t *row[5];
    FiveRows(const MutableGreyView &image, int32_t y) {
        for (int32_t k = 0; k < 5; ++k) row[k] = image.Row(y - 2 + k);
    }
    // Sum of the 5 pixels of column x.
    int32_t ColumnSum(int32_t x) const { return row[0][x] + row[1][x] + row[2][x] + row[3][x] + row[4][x]; }
};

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
void DespeckleOutlierSweepUp(const MutableGreyView &image) {
    if (image.cols < 5) return;
    for (int32_t y = 2; y <= image.rows - 3; ++y) {
        const FiveRows window(image, y);
        int32_t seg[5];
        int32_t sum = 0;
        for (int32_t c = 0; c < 4; ++c) {
            seg[c] = window.ColumnSum(c);
            sum += seg[c];
        }
        uint8_t *dst = image.Row(y - 2);
        const uint8_t *centre = image.Row(y);
        for (int32_t x = 2; x <= image.cols - 3; ++x) {
            const int32_t incoming = window.ColumnSum(x + 2);
            seg[(x + 2) % 5] = incoming;
            sum += incoming;
            dst[x - 2] = OutlierValue(centre[x], sum, kFirstSweepLimit);
            sum -= seg[(x - 2) % 5];
        }
    }
}

// The mirror image of the first sweep: bottom-up, right to left, written 2 down and 2 right.
void DespeckleOutlierSweepDown(const MutableGreyView &image) {
    if (image.cols < 5) return;
    for (int32_t y = image.rows - 3; y >= 2; --y) {
        const FiveRows window(image, y);
        int32_t seg[5];
        int32_t sum = 0;
        for (int32_t c = image.cols - 1; c > image.cols - 5; --c) {
            seg[c % 5] = window.ColumnSum(c);
            sum += seg[c % 5];
        }
        uint8_t *dst = image.Row(y + 2);
        const uint8_t *centre = image.Row(y);
        for (int32_t x = image.cols - 3; x >= 2; --x) {
            const int32_t incoming = window.ColumnSum(x - 2);
            seg[(x - 2) % 5] = incoming;
            sum += incoming;
            dst[x + 2] = OutlierValue(centre[x], sum, kSecondSweepLimit);
            sum -= seg[(x + 2) % 5];
        }
    }
}

void FlattenRowImpulses(const MutableGreyView &image) {
    if (image.cols < 6) return;
    for (int32_t y = 1; y <= image.rows - 2; ++y) {
        uint8_t *p = image.Row(y);
        // The window as it was before this step.
        int32_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3], a4 = p[4];
        for (int32_t x = 2; x <= image.cols - 4; ++x) {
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
void FlattenColumnImpulses(const MutableGreyView &image) {
    if (image.rows < 6) return;
    for (int32_t x0 = 1; x0 <= image.cols - 2; x0 += kColumnBlock) {
        const int32_t x1 = x0 + kColumnBlock - 1 < image.cols - 2 ? x0 + kColumnBlock - 1 : image.cols - 2;
        uint8_t above2[kColumnBlock];
        uint8_t above1[kColumnBlock];
        for (int32_t x = x0; x <= x1; ++x) {
            above2[x - x0] = image.At(0, x);
            above1[x - x0] = image.At(1, x);
        }
        for (int32_t y = 2; y <= image.rows - 4; ++y) {
            uint8_t *p = image.Row(y);
            const uint8_t *b1 = image.Row(y + 1);
            const uint8_t *b2 = image.Row(y + 2);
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

void DespeckleImage(const MutableGreyView &image) {
    DespeckleOutlierSweepUp(image);
    DespeckleOutlierSweepDown(image);
    FlattenRowImpulses(image);
    FlattenColumnImpulses(image);
}

}  // namespace varnix
