#include "locate/background_normalise.h"

#include <cstring>
#include <initializer_list>


namespace varnix {

namespace {

constexpr int32_t kMinCellsPerSide = 4;
constexpr int32_t kSampleHalfSquare = 5;  // the four corner samples of a cell, +-5 px
constexpr int32_t kRingAxial = 12;        // ring samples straight out, +-12 px
constexpr int32_t kRingDiagonal = 9;      // ring samples along the diagonals, +-9 px
constexpr int32_t kStraddleProduct = -36;

// Whole-image values of the cell statistics.
struct CellStats {
    int32_t lo;  // least sample of the inner cells
    int32_t hi;  // greatest sample of the inner cells
};

// Range and background level of every inner cell; the outer cells copy their neighbours.
CellStats ComputeCellStatistics(const GreyView &image, int32_t cr, int32_t cc, uint8_t *mean, uint8_t *range) {
    // The view in a local: the stores into the planes below cannot then alias it.
    const GreyView p = image;
    const std::size_t cells = static_cast<std::size_t>(cr) * static_cast<std::size_t>(cc);
    std::memset(mean, 0, cells);
    std::memset(range, 0, cells);
    CellStats st{255, 0};
    for (int32_t l = 1; l <= cr - 2; ++l) {
        const int32_t y = kBackgroundCell * l + 6;
        for (int32_t c = 1; c <= cc - 2; ++c) {
            const int32_t x = kBackgroundCell * c + 6;
            const int32_t centre = p.At(y, x);
            const int32_t tl = p.At(y - kSampleHalfSquare, x - kSampleHalfSquare);
            const int32_t tr = p.At(y - kSampleHalfSquare, x + kSampleHalfSquare);
            const int32_t bl = p.At(y + kSampleHalfSquare, x - kSampleHalfSquare);
            const int32_t br = p.At(y + kSampleHalfSquare, x + kSampleHalfSquare);
            int32_t mn = centre, mx = centre;
            for (int32_t v : {tl, tr, bl, br}) {
                if (v < mn) mn = v;
                if (v > mx) mx = v;
            }
            const std::size_t idx = static_cast<std::size_t>(l) * cc + c;
            range[idx] = static_cast<uint8_t>(mx - mn);
            if (mn < st.lo) st.lo = mn;
            if (mx > st.hi) st.hi = mx;
            const bool straddles = (centre - tl) * (centre - br) < kStraddleProduct ||
                                   (centre - tr) * (centre - bl) < kStraddleProduct;
            const int32_t weight = straddles ? 8 : 5;
            const int32_t divisor = straddles ? 24 : 18;
            const int32_t ring = p.At(y - kRingAxial, x) + p.At(y + kRingAxial, x) +
                                 p.At(y - kRingDiagonal, x - kRingDiagonal) + p.At(y - kRingDiagonal, x + kRingDiagonal) +
                                 p.At(y + kRingDiagonal, x - kRingDiagonal) + p.At(y + kRingDiagonal, x + kRingDiagonal) +
                                 p.At(y, x + kRingAxial) + p.At(y, x - kRingAxial);
            mean[idx] = static_cast<uint8_t>((weight * (mn + mx) + ring + 4) / divisor);
        }
        const std::size_t row = static_cast<std::size_t>(l) * cc;
        mean[row] = mean[row + 1];
        range[row] = range[row + 1];
        mean[row + cc - 1] = mean[row + cc - 2];
        range[row + cc - 1] = range[row + cc - 2];
        if (l == 1) {
            std::memcpy(mean, mean + cc, static_cast<std::size_t>(cc));
            std::memcpy(range, range + cc, static_cast<std::size_t>(cc));
        }
        if (l == cr - 2) {
            std::memcpy(mean + row + cc, mean + row, static_cast<std::size_t>(cc));
            std::memcpy(range + row + cc, range + row, static_cast<std::size_t>(cc));
        }
    }
    return st;
}

// Mean range of the textured cells of the central half; 0 when there are too few of them.
int32_t MeanTexturedRange(const uint8_t *range, int32_t cr, int32_t cc) {
    int64_t count = 0;
    int64_t sum = 0;
    for (int32_t l = cr / 4; l <= 3 * cr / 4 - 2; ++l) {
        for (int32_t c = cc / 4; c <= 3 * cc / 4 - 2; ++c) {
            const int32_t r = range[static_cast<std::size_t>(l) * cc + c];
            if (r < kTexturedRange) continue;
            ++count;
            sum += r;
        }
    }
    if (count < static_cast<int64_t>(cr) * cc / 128 + 4) return 0;
    return static_cast<int32_t>(sum / count);
}

// Lists flat cells on sparse lattices with a growing range limit. Returns the number listed;
// *threshold is the limit reached.
int32_t ListBackgroundSeeds(const NormalisationBuffers &pl, int32_t cr, int32_t cc, int32_t g, int32_t *threshold) {
    std::memset(pl.visited, 0, static_cast<std::size_t>(cr) * static_cast<std::size_t>(cc));
    int32_t t = g;
    int32_t step = g;
    int32_t n = 0;
    const int64_t enough = static_cast<int64_t>(cr) * cc / 3;
    for (int32_t m = 0; m < kSeedIterations; ++m) {
        const int32_t before = n;
        for (int32_t l = cr / 8 + m % 3; l < 7 * cr / 8 - 1; l += 3) {
            for (int32_t c = cc / 8 + m % 5; c < 7 * cc / 8 - 1; c += 3) {
                const std::size_t idx = static_cast<std::size_t>(l) * cc + c;
                if (pl.range[idx] >= t || pl.visited[idx] != 0) continue;
                if (n >= pl.list_capacity) continue;  // the list is full: no more seeds
                pl.visited[idx] = 1;
                pl.list_rows[n] = l;
                pl.list_cols[n] = c;
                ++n;
            }
        }
        const int32_t limit = 5 * step < 255 ? 5 * step : 255;
        if (n >= enough || t >= limit) break;
        step = AdaptSeedStep(step, before, n);
        t += step;
    }
    *threshold = t;
    return n;
}

// Spreads the seeds' levels into neighbours within the tolerance, using the list as a stack.
void SmoothBackground(const NormalisationBuffers &pl, int32_t cr, int32_t cc, int32_t listed, int32_t tolerance) {
    const int64_t limit = static_cast<int64_t>(cr) * cc / 2;
    int64_t total = listed;
    int32_t top = listed;  // entries on the stack
    uint8_t *mean = pl.mean;
    while (top > 0 && top - 1 < kSmoothingStackLimit && total <= limit) {
        --top;
        const int32_t r = pl.list_rows[top];
        const int32_t c = pl.list_cols[top];
        const std::size_t x = static_cast<std::size_t>(r) * cc + c;
        const int32_t f = mean[x];
        const int32_t nr[4] = {r + 1, r - 1, r, r};
        const int32_t nc[4] = {c, c, c - 1, c + 1};
        int32_t qualified = 0;
        int32_t level_sum = 0;
        for (int k = 0; k < 4; ++k) {
            if (nr[k] < 0 || nr[k] >= cr || nc[k] < 0 || nc[k] >= cc) continue;
            const std::size_t n = static_cast<std::size_t>(nr[k]) * cc + nc[k];
            const int32_t level = mean[n];
            const int32_t diff = level > f ? level - f : f - level;
            if (diff > tolerance) continue;
            ++qualified;
            level_sum += level;
            mean[n] = static_cast<uint8_t>((level + f + 1) / 2);
            if (pl.visited[n] == 0 && top < pl.list_capacity) {
                pl.visited[n] = 1;
                pl.list_rows[top] = nr[k];
                pl.list_cols[top] = nc[k];
                ++top;
                ++total;
            }
        }
        if (qualified > 0) mean[x] = static_cast<uint8_t>((level_sum / qualified + 3 * f + 3) / 4);
    }
}

// What the remap of the pixels takes: the smoothed background levels of the cr x cc cells, the
// middle of the inner cells' extremes (each cell's ramp centre lies a sixteenth of the way from
// its level towards it) and the ramp's half-band.
struct BackgroundRemap {
    const uint8_t *mean;
    int32_t cr, cc;
    int32_t mid;
    int32_t half_band;
};

// Maps every pixel around the smoothed background level of its cell.
void RemapImage(const MutableGreyView &image, const BackgroundRemap &remap) {
    const int32_t cr = remap.cr, cc = remap.cc, mid = remap.mid;
    const uint8_t *mean = remap.mean;
    uint8_t table[511];
    for (int32_t k = -255; k <= 255; ++k) table[k + 255] = RemapAroundBackground(k, remap.half_band);
    for (int32_t l = 0; l < cr; ++l) {
        const int32_t y0 = kBackgroundCell * l;
        const int32_t y1 = l == cr - 1 ? image.rows : y0 + kBackgroundCell;
        for (int32_t c = 0; c < cc; ++c) {
            int32_t f = 0;
            int32_t sum = 0;
            for (int32_t dl = -1; dl <= 1; ++dl) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    const int32_t nl = l + dl, nc = c + dc;
                    if (nl < 0 || nl >= cr || nc < 0 || nc >= cc) continue;
                    const int32_t w = (dl == 0 && dc == 0) ? 8 : 1;
                    f += w;
                    sum += w * mean[static_cast<std::size_t>(nl) * cc + nc];
                }
            }
            const int32_t level = (f + 2 * sum) / (2 * f);
            const int32_t v = (mid + 15 * level + 8) / 16;
            const int32_t x0 = kBackgroundCell * c;
            const int32_t x1 = c == cc - 1 ? image.cols : x0 + kBackgroundCell;
            const uint8_t *shifted = table + 255 - v;  // shifted[p] = table[p - v + 255]
            for (int32_t y = y0; y < y1; ++y) {
                uint8_t *row = image.Row(y);
                for (int32_t x = x0; x < x1; ++x) row[x] = shifted[row[x]];
            }
        }
    }
}

}  // namespace

int32_t BackgroundHalfBand(int32_t g, int32_t hi, int32_t lo) {
    const int32_t base = g < 4 ? 1 : g / 2;
    const int32_t e = (base + 2 * (hi - lo) / 16) / 3;
    return e < 4 ? 4 : (e > 24 ? 24 : e);
}

uint8_t RemapAroundBackground(int32_t k, int32_t e) {
    if (k < -e) return 0;
    if (k > e) return 255;
    return static_cast<uint8_t>(k * 127 / e + 127);
}

int32_t AdaptSeedStep(int32_t step, int32_t before, int32_t after) {
    if (after > 2 * before + 16) return step - step / 4;
    if (after <= before + 2) return step + step / 3;
    return step;
}

void NormalizeLocalBackground(const MutableGreyView &image, const NormalisationBuffers &pl) {
    const int32_t cr = image.rows / kBackgroundCell;
    const int32_t cc = image.cols / kBackgroundCell;
    // Too small a grid has no central half to judge: the image stays as it is.
    if (cr < kMinCellsPerSide || cc < kMinCellsPerSide) return;
    if (static_cast<int64_t>(cr) * cc > pl.capacity) return;

    const CellStats st = ComputeCellStatistics(image.View(), cr, cc, pl.mean, pl.range);
    const int32_t g = MeanTexturedRange(pl.range, cr, cc);
    if (g == 0) return;  // too flat

    int32_t threshold = 0;
    const int32_t listed = ListBackgroundSeeds(pl, cr, cc, g, &threshold);
    if (listed > 2) {
        const int32_t tolerance = threshold < kMaxSmoothingTolerance ? threshold : kMaxSmoothingTolerance;
        SmoothBackground(pl, cr, cc, listed, tolerance);
    }

    const int32_t mid = (st.hi + st.lo + 1) / 2;
    RemapImage(image, BackgroundRemap{pl.mean, cr, cc, mid, BackgroundHalfBand(g, st.hi, st.lo)});
}

}  // namespace varnix
