/*
 * Derives retry grey levels, or a locally stretched image, for a remembered candidate's box, each
 * path answering with a RetryStep. BlockRetryLevels averages the levels of the blocks inside the
 * box; HistogramRetryLevels takes quartiles of edge-weighted greys from the box's central half.
 * The tile path needs its calls in order: ComputeTileGrid sizes an n x n grid, MeasureTileExtremes
 * fills the min and max planes, SmoothTilePlanes evens them, and StretchTiles rewrites each tile's
 * pixels through them.
 */
#include "locate/retry_thresholds.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "core/numeric.h"

namespace varnix {

namespace {

constexpr int32_t kSmallTile = 12;
constexpr int32_t kMediumTile = 16;
constexpr int32_t kLargeTile = 24;
constexpr int32_t kSmallBoxSide = 64;    // both sides below: small tiles
constexpr int32_t kLargeBoxSide = 320;   // a side above: large tiles
constexpr int32_t kTileBand = 3;         // initial band around a tile's first pixel
// Under strategy 2 a mean tile range above this stops before stretching.
constexpr int32_t kMaxMeanTileRange = 250;
// A grid whose extremes lie closer than 20 greys gives up the slot; each stretch range is widened
// to at least 4, so the table never divides by zero.
constexpr int32_t kMinGreyRange = 20;
constexpr int32_t kMinStretchRange = 4;
constexpr int32_t kHistogramSteps = 26;  // about this many samples per side of the central half
// Gradients outside 4..253 never vote; at least 11 votes and quartile gaps of 8 are needed.
constexpr int32_t kMinEdge = 4;
constexpr int32_t kMaxEdge = 253;
constexpr int32_t kMinVotes = 11;
constexpr int32_t kMinQuartileGap = 8;

inline uint8_t &At(uint8_t *plane, int32_t stride, int32_t r, int32_t c) {
    return plane[static_cast<std::size_t>(r) * stride + c];
}

// Border smoothing of one line of tiles (count entries, `step` apart): first from the far end
// with the next tile, then from the near end with the previous one.
void SmoothTileLine(uint8_t *first, int32_t count, std::ptrdiff_t step) {
    // The second pass reads neighbours the first already changed: 80, 0 becomes 70, 0 ((560 + 0 +
    // 4) / 8), then 70, 9 ((0 + 70 + 4) / 8).
    for (int32_t k = count - 2; k >= 0; --k) {
        uint8_t &t = first[k * step];
        t = static_cast<uint8_t>((7 * t + first[(k + 1) * step] + 4) / 8);
    }
    for (int32_t k = 1; k < count; ++k) {
        uint8_t &t = first[k * step];
        t = static_cast<uint8_t>((7 * t + first[(k - 1) * step] + 4) / 8);
    }
}

// Sum of the eight neighbours; callers keep 1 <= r, c <= n - 2 so every read stays in the plane.
int32_t NeighbourSum(const uint8_t *plane, int32_t stride, int32_t r, int32_t c) {
    int32_t s = 0;
    for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
            if (dr != 0 || dc != 0) s += plane[static_cast<std::size_t>(r + dr) * stride + (c + dc)];
        }
    }
    return s;
}

// The vote of one accepted edge sample of strength g (-1 when it does not vote), given the
// running mean m, the strongest J and weakest K edge seen so far.
int64_t EdgeVote(int32_t g, int32_t m, int32_t strongest, int32_t weakest) {
    // m drops by an eighth when the edge extremes sit wide around it, and rises by an eighth when
    // they sit tightly around it.
    if (weakest + strongest > 5 * m) {
        m = 7 * m / 8;
    } else if (weakest > m / 2 && m < strongest && strongest < 2 * m) {
        m = 9 * m / 8;
    }
    const int32_t low = std::max(m / 6, weakest);
    const int32_t high = std::min(strongest, 2 * m);
    if (g < low || g > high) return -1;
    const int32_t half = (high - low) / 2;
    // The weight peaks at m: the linear parts x (high - m) below and x (m - low) above both reach
    // (m - low)(high - m) there, and c1..c3 add 18 to 54 times half. Example: m = 40, weakest 5,
    // strongest 100 give low 6, high 80, half 37; g = 40 votes 34 x 40 + 37 x 52 = 3284, g = 6
    // votes 37 x 18 = 666.
    if (g <= m) {
        if (m - low <= 2) return -1;
        const int32_t x = g - low;
        const int32_t span = m - low;
        const int32_t c1 = x > 7 * span / 8 ? 16 : 18;
        const int32_t c2 = x > 5 * span / 8 ? 17 : 0;
        const int32_t c3 = x > 3 * span / 8 ? 19 : 0;
        return static_cast<int64_t>(x) * (high - m) + static_cast<int64_t>(half) * (c1 + c2 + c3);
    }
    if (high - m <= 3) return -1;
    const int32_t x = high - g;
    const int32_t span = high - m;
    const int32_t c1 = x < 6 * span / 8 ? 17 : 0;
    const int32_t c2 = x < 4 * span / 8 ? 19 : 0;
    const int32_t c3 = x < span / 8 ? 16 : 18;
    return static_cast<int64_t>(x) * (m - low) + static_cast<int64_t>(half) * (c1 + c2 + c3);
}

}  // namespace

RetryStep BlockRetryLevels(const BlockLevels &b, const RetryBox &box, int32_t strategy, RetryLevels *out) {
    const int32_t v = b.block_size;
    if (v <= 0) return RetryStep::kNextSlot;
    // Only blocks one block in from each side count: v = 16, top 40, bottom 120 give rows 3..6.
    const int32_t r0 = box.top / v + 1;
    const int32_t r1 = std::min(box.bottom / v - 1, b.block_rows - 1);
    const int32_t c0 = box.left / v + 1;
    const int32_t c1 = std::min(box.right / v - 1, b.block_cols - 1);
    int64_t sum_dark = 0;
    int64_t sum_bright = 0;
    int32_t count = 0;
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            const std::size_t idx = static_cast<std::size_t>(r) * b.block_cols + c;
            const int32_t dark = b.dark_raw[idx];
            const int32_t bright = b.bright_raw[idx];
            if (dark < 0 || dark > bright) continue;
            sum_dark += dark;
            sum_bright += bright;
            ++count;
        }
    }
    if (count == 0) {
        const int64_t area = static_cast<int64_t>(box.bottom - box.top) * (box.right - box.left);
        // With no usable block, a box under 4.5 block areas gets kNextTry, a larger one kNextSlot.
        return area < static_cast<int64_t>(9) * v * v / 2 ? RetryStep::kNextTry : RetryStep::kNextSlot;
    }
    const int32_t dark = static_cast<int32_t>(sum_dark / count);
    const int32_t bright = static_cast<int32_t>(sum_bright / count);
    if (bright - dark < 6) return RetryStep::kNextTry;
    if (strategy <= 1) {
        out->lo = dark;
        out->hi = bright;
        // A wide, bright range has its top pulled down: dark 30, bright 220 pass the 152 spread,
        // so g = 182 and hi = max(182, min(220, 192)) = 192.
        if (bright > 153 && bright > dark + 102) {
            const int32_t g = bright > dark + 152 ? dark + 152 : (bright + dark + 103) / 2;
            out->hi = std::max(g, std::min(bright, 192));
        }
    } else {
        // Example: dark 40, bright 200 give lo = (200 + 120) / 4 = 80 and hi = (80 + 600) / 4 =
        // 170.
        out->lo = (bright + 3 * dark) / 4;
        out->hi = (out->lo + 3 * bright) / 4;
    }
    out->level = -1;
    return RetryStep::kUse;
}

TileGrid ComputeTileGrid(const RetryBox &box, int32_t image_rows, int32_t image_cols) {
    TileGrid g{};
    const int32_t h = box.bottom - box.top;
    const int32_t w = box.right - box.left;
    if (h <= 0 || w <= 0) return g;
    if (h < kSmallBoxSide && w < kSmallBoxSide) {
        g.tile_size = kSmallTile;
    } else if (h > kLargeBoxSide || w > kLargeBoxSide) {
        g.tile_size = kLargeTile;
    } else {
        g.tile_size = kMediumTile;
    }
    const int32_t s = g.tile_size;
    // The longer side's margin grows with the aspect: a 100 x 50 box (h x w) with 16-pixel tiles
    // gets a row margin of 100 x 16 / 50 = 32 and a column margin of 16.
    if (h > w) {
        g.row_margin = static_cast<int32_t>(static_cast<int64_t>(h) * s / w);
        g.col_margin = s;
    } else {
        g.row_margin = s;
        g.col_margin = static_cast<int32_t>(static_cast<int64_t>(w) * s / h);
    }
    g.top = std::max(0, box.top - g.row_margin - kTileGridPad);
    g.left = std::max(0, box.left - g.col_margin - kTileGridPad);
    // The box widened by margin and pad, clipped to the image, less 10 pixels; tiles is how many
    // whole tiles fit the shorter side.
    g.height = std::min(image_rows - 1, box.bottom + g.row_margin + kTileGridPad) - g.top - 10;
    g.width = std::min(image_cols - 1, box.right + g.col_margin + kTileGridPad) - g.left - 10;
    g.tiles = std::min(g.height, g.width) / s;
    return g;
}

// Tiles are at least 12 pixels, so planes this many tiles wide fit any grid for an image up to
// max_rows x max_cols.
int32_t MaxTilesPerSide(int32_t max_rows, int32_t max_cols) { return std::min(std::max(max_rows, 0), std::max(max_cols, 0)) / kSmallTile + 1; }

TileExtremes MeasureTileExtremes(const GreyView &image, const TileGrid &g, uint8_t ink, const TilePlanes &p) {
    const int32_t n = g.tiles;
    TileExtremes ex{image.At(g.top, g.left), image.At(g.top, g.left), 0, 0};
    for (int32_t k = 0; k < n; ++k) {
        const int32_t y0 = TileStart(g.top, g.height, n, k);
        const int32_t y1 = TileEnd(g.top, g.height, n, k);
        for (int32_t l = 0; l < n; ++l) {
            const int32_t x0 = TileStart(g.left, g.width, n, l);
            const int32_t x1 = TileEnd(g.left, g.width, n, l);
            const int32_t q = image.At(y0, x0);
            // Each tile starts from a band of 3 around its top-left pixel and samples every second
            // pixel of every second row; a tile whose samples never leave the band is flat.
            int32_t lo = q - kTileBand;
            int32_t hi = q + kTileBand;
            bool moved = false;
            for (int32_t y = y0; y <= y1; y += 2) {
                const uint8_t *row = image.Row(y);
                for (int32_t x = x0; x <= x1; x += 2) {
                    const int32_t v = row[x];
                    if (v < lo) {
                        lo = v;
                        moved = true;
                    } else if (v > hi) {
                        hi = v;
                        moved = true;
                    }
                }
            }
            ex.grey_min = std::min(ex.grey_min, lo);
            ex.grey_max = std::max(ex.grey_max, hi);
            ex.sum_lo += lo;
            ex.sum_hi += hi;
            // Flat tiles get a fixed narrow range at the far end from the ink, yet the totals
            // above still counted their band.
            if (!moved) {
                lo = ink == 0 ? 249 : 0;
                hi = ink == 0 ? 255 : 6;
            }
            At(p.min, p.stride, k, l) = static_cast<uint8_t>(std::max(lo, 0));
            At(p.max, p.stride, k, l) = static_cast<uint8_t>(std::min(hi, 255));
        }
    }
    return ex;
}

void SmoothTilePlanes(const TilePlanes &p, int32_t n) {
    // Border lines go first, then interior tiles from the bottom right back, each reading already
    // updated neighbours below and right.
    if (n >= 2) {
        for (uint8_t *plane : {p.min, p.max}) {
            SmoothTileLine(plane, n, p.stride);                  // first column
            SmoothTileLine(plane + (n - 1), n, p.stride);        // last column
            SmoothTileLine(plane, n, 1);                          // first row
            SmoothTileLine(plane + static_cast<std::size_t>(n - 1) * p.stride, n, 1);  // last row
        }
    }
    for (int32_t r = n - 2; r >= 1; --r) {
        for (int32_t c = n - 2; c >= 1; --c) {
            int32_t sums[2];
            int32_t values[2];
            uint8_t *planes[2] = {p.min, p.max};
            for (int k = 0; k < 2; ++k) {
                const int32_t s = NeighbourSum(planes[k], p.stride, r, c);
                // The tile's own value weighs 24/32 and each neighbour 1/32, clamped between a
                // quarter and four times the neighbour mean.
                int32_t t = (24 * At(planes[k], p.stride, r, c) + s + 15) / 32;
                t = std::max(t, s / 32);
                t = std::min(t, s / 2);
                sums[k] = s;
                values[k] = t;
            }
            int32_t mn = values[0];
            int32_t mx = values[1];
            // A range wider than about twice the neighbours' mean range narrows to it around its
            // midpoint: min 50, max 200, neighbour sums 640 and 960 give g = 80 and 85..166.
            const int32_t g = 2 * ((sums[1] - sums[0]) / 8);
            if (mx - mn > g + 1) {
                const int32_t new_max = (mx + g + mn + 2) / 2;
                const int32_t new_min = (mx + mn - g) / 2;
                mx = new_max;
                mn = new_min;
            }
            At(p.min, p.stride, r, c) = ClampGrey(mn);
            At(p.max, p.stride, r, c) = ClampGrey(mx);
        }
    }
}

void StretchTiles(const MutableGreyView &image, const TileGrid &g, const TilePlanes &p) {
    const int32_t n = g.tiles;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t y0 = TileStart(g.top, g.height, n, k);
        const int32_t y1 = TileEnd(g.top, g.height, n, k);
        for (int32_t l = 0; l < n; ++l) {
            uint8_t &tmin = At(p.min, p.stride, k, l);
            uint8_t &tmax = At(p.max, p.stride, k, l);
            // Interior tiles are smoothed again, in row-major order, so tiles above and left have
            // already changed.
            if (k >= 1 && k <= n - 2 && l >= 1 && l <= n - 2) {
                tmin = static_cast<uint8_t>((24 * tmin + NeighbourSum(p.min, p.stride, k, l) + 15) / 32);
                tmax = static_cast<uint8_t>((24 * tmax + NeighbourSum(p.max, p.stride, k, l) + 15) / 32);
            }
            const int32_t lo = tmin;
            const int32_t hi = tmax;
            const int32_t range = std::max(hi - lo, kMinStretchRange);
            uint8_t table[256];
            for (int32_t v = 0; v < 256; ++v) {
                // Maps lo..hi linearly onto 0..255: lo 50, hi 150 send 50 to 0, 100 to 127 and 150
                // to 255; greys beyond saturate.
                const int32_t s = ((2 * v - hi - lo) * 255 / range + 255) / 2;
                table[v] = ClampGrey(s);
            }
            const int32_t x0 = TileStart(g.left, g.width, n, l);
            const int32_t x1 = TileEnd(g.left, g.width, n, l);
            for (int32_t y = y0; y <= y1; ++y) {
                uint8_t *row = image.Row(y);
                for (int32_t x = x0; x <= x1; ++x) row[x] = table[row[x]];
            }
        }
    }
}

RetryStep FinishTileStretch(const MutableGreyView &image, const TileGrid &g, const TileExtremes &ex,
                            const TilePlanes &p) {
    if (ex.grey_max - ex.grey_min < kMinGreyRange) return RetryStep::kNextSlot;
    SmoothTilePlanes(p, g.tiles);
    StretchTiles(image, g, p);
    return RetryStep::kUse;
}

TileStretch RunTileStretch(const MutableGreyView &image, const TileGrid &g, uint8_t ink, int32_t strategy,
                           const TilePlanes &p) {
    TileStretch out{RetryStep::kUse, MeasureTileExtremes(image.View(), g, ink, p), false};
    const int64_t tiles = static_cast<int64_t>(g.tiles) * g.tiles;
    // Stops before the image changes, though the planes are already filled.
    if (strategy == 2 && (out.extremes.sum_hi - out.extremes.sum_lo) / tiles > kMaxMeanTileRange) {
        out.stopped = true;
        return out;
    }
    out.step = FinishTileStretch(image, g, out.extremes, p);
    return out;
}

RetryStep HistogramRetryLevels(const GreyView &image, const RetryBox &box, RetryLevels *out) {
    // The central half of the box: top 40, bottom 120 give rows 60..99.
    const int32_t y0 = (box.bottom + 3 * box.top) / 4;
    const int32_t y1 = (3 * box.bottom + box.top) / 4 - 1;
    const int32_t x0 = (box.right + 3 * box.left) / 4;
    const int32_t x1 = (3 * box.right + box.left) / 4 - 1;
    const int32_t row_span = y1 - y0 + 1;
    const int32_t col_span = x1 - x0 + 1;
    if (row_span < 1 || col_span < 1) return RetryStep::kNextSlot;
    // About 26 samples per side; the first min_samples accepted edges only feed the running mean,
    // strongest and weakest. Example: a 100 x 100 half steps by 3 and warms up on 99 x 99 / 288 +
    // 5 = 39 samples.
    const int32_t row_step = std::max(1, (row_span - 1) / kHistogramSteps);
    const int32_t col_step = std::max(1, (col_span - 1) / kHistogramSteps);
    const int64_t min_samples =
        static_cast<int64_t>(col_span - 1) * (row_span - 1) / (static_cast<int64_t>(row_step) * col_step * 32) + 5;

    int64_t histogram[256] = {};
    int64_t accepted = 0;
    int64_t sum_g = 0;
    int32_t strongest = 0;
    int32_t weakest = 256;
    int32_t votes = 0;
    for (int32_t y = y0; y <= y1; y += row_step) {
        const uint8_t *row = image.Row(y);
        const uint8_t *below = image.Row(y + 1);
        for (int32_t x = x0; x <= x1; x += col_step) {
            const int32_t a = row[x];
            // Strength is the larger difference to the right or lower pixel; the vote goes to the
            // pixel's own grey.
            const int32_t right = std::abs(a - row[x + 1]);
            const int32_t down = std::abs(a - below[x]);
            const int32_t g = right >= down ? right : down;
            if (g < kMinEdge || g > kMaxEdge) continue;
            ++accepted;
            sum_g += g;
            strongest = std::max(strongest, g);
            weakest = std::min(weakest, g);
            if (accepted <= min_samples) continue;
            const int64_t weight = EdgeVote(g, static_cast<int32_t>(sum_g / accepted), strongest, weakest);
            if (weight < 0) continue;
            histogram[a] += weight;
            ++votes;
        }
    }
    if (votes < kMinVotes) return RetryStep::kNextSlot;
    int64_t total = 0;
    for (int64_t w : histogram) total += w;
    // q25 and q50 are the first greys where the running weight reaches a quarter and a half; q75
    // is searched from 255 down to q25, the first grey with a quarter at or above it.
    const int64_t quarter = (total / 2) / 2;
    const int64_t half = total / 2;
    int32_t q25 = -1, q50 = -1, q75 = -1;
    int64_t cumulative = 0;
    for (int32_t v = 0; v < 256; ++v) {
        cumulative += histogram[v];
        if (q25 < 0 && cumulative >= quarter) q25 = v;
        if (q50 < 0 && cumulative >= half) q50 = v;
    }
    cumulative = 0;
    for (int32_t v = 255; v >= q25; --v) {
        cumulative += histogram[v];
        if (cumulative >= quarter) {
            q75 = v;
            break;
        }
    }
    if (q50 - q25 < kMinQuartileGap || q75 - q50 < kMinQuartileGap) return RetryStep::kNextSlot;
    out->lo = q25;
    out->hi = q75;
    out->level = q50;
    return RetryStep::kUse;
}

}  // namespace varnix
