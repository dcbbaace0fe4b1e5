#include "locate/block_threshold.h"

#include <algorithm>
#include <cstdlib>

#include "core/numeric.h"
#include "locate/block_sample_bins.h"
#include "locate/kernels.h"

namespace varnix {

namespace {


inline int32_t BlockIndex(const ThresholdBlocks &blocks, int32_t r, int32_t c) { return r * blocks.block_cols + c; }

inline bool InGrid(const ThresholdBlocks &blocks, int32_t r, int32_t c) {
    return r >= 0 && r < blocks.block_rows && c >= 0 && c < blocks.block_cols;
}

// The 3 x 3 window of blocks around (r, c), clipped to the grid.
struct Window {
    int32_t r0, r1, c0, c1;  // inclusive
};

inline Window WindowAround(const ThresholdBlocks &blocks, int32_t r, int32_t c) {
    return Window{std::max(r - 1, 0), std::min(r + 1, blocks.block_rows - 1), std::max(c - 1, 0),
                  std::min(c + 1, blocks.block_cols - 1)};
}

// The walk for a peak of a block histogram: its bins and the first and last occupied ones
// (lo, hi); the sum of samples passed at which the walk gives up (limit); the height and the
// mass of four bins that a peak needs (h, m); and the marks, counted in bins from lo, at which
// these loosen as the walk goes on: the height limit halves at mark m1, height and mass limits
// both halve at mark m2.
struct PeakWalk {
    const int32_t *bin;
    int32_t lo, hi;
    int32_t limit;
    int32_t h, m;
    int32_t m1, m2;

    void LowerLimits(int32_t from_lo) {
        if (from_lo == m1) {
            h /= 2;
        } else if (from_lo == m2) {
            m /= 2;
            h /= 2;
        }
    }
};

// Dark peak, walking up from the darkest occupied bin: the upper edge of the peak bin, or -1.
int32_t FindDarkLevel(PeakWalk w) {
    const int32_t *bin = w.bin;
    int32_t sum = bin[w.lo] + bin[w.lo + 1] + bin[w.lo + 2] + bin[w.lo + 3];
    for (int32_t pos = w.lo; pos <= w.hi - 3; ++pos) {
        if (sum >= w.limit) return -1;
        const int32_t b = bin[pos];
        if (b > bin[pos + 1] && b > bin[pos + 2] && b > bin[pos + 3] && sum >= w.m && b >= w.h) return 4 * pos + 4;
        // The last step would add a bin past the top of the histogram; its sum is never used.
        if (pos + 4 < kBins) sum += bin[pos + 4];
        w.LowerLimits(pos - w.lo);
    }
    return -1;
}

// Bright peak, walking down from the brightest occupied bin: the lower edge of the peak bin,
// or -1. The halving marks stay measured from lo.
int32_t FindBrightLevel(PeakWalk w) {
    const int32_t *bin = w.bin;
    int32_t sum = bin[w.hi - 3] + bin[w.hi - 2] + bin[w.hi - 1] + bin[w.hi];
    for (int32_t pos = w.hi; pos >= w.lo + 3; --pos) {
        if (sum >= w.limit) return -1;
        const int32_t b = bin[pos];
        if (b > bin[pos - 1] && b > bin[pos - 2] && b > bin[pos - 3] && sum >= w.m && b >= w.h) return 4 * pos;
        if (pos - 4 >= 0) sum += bin[pos - 4];
        w.LowerLimits(pos - w.lo);
    }
    return -1;
}

}  // namespace

void ResetBlockArrays(ThresholdBlocks *blocks) {
    const int32_t n = blocks->block_rows * blocks->block_cols;
    for (int32_t i = 0; i < n; ++i) {
        blocks->block_transitions[i] = 0;
        blocks->block_score[i] = -100;
        blocks->block_bright[i] = -1;
        blocks->block_dark[i] = -1;
        blocks->block_threshold[i] = -1;
        blocks->block_accepted[i] = 0;
        blocks->block_min_grey[i] = 255;
        blocks->block_max_grey[i] = 0;
        blocks->block_bright_raw[i] = 0;
        blocks->block_dark_raw[i] = 255;
    }
    blocks->max_block_transitions = 1;
}

namespace {

// Bytes of bins one histogram pass holds; a block of up to 64 x 64 samples is binned whole.
constexpr int64_t kBinBufferBytes = 4096;

// lo and hi from the lowest and highest occupied bin: the first occupied bin among 0..59 (63
// when none) and the last among 4..63 (0 when none). False for a flat or empty block.
bool SetOccupiedEnds(BinRange range, BlockHistogram *out) {
    out->lo = range.low <= 59 ? range.low : 63;
    out->hi = range.high >= 4 ? range.high : 0;
    return out->lo + 3 <= out->hi;
}

}  // namespace

bool CountBlockHistogram(const ThresholdInput &input, int32_t block_size, int32_t br, int32_t bc,
                         BlockHistogram *out) {
    const GreyView &image = input.image;
    const int32_t s = block_size;
    // Histogram area; each sample also reads the pixel below and to the right, so the area
    // stops one short of the last image row and column. A block past the image is empty.
    const int64_t y0 = static_cast<int64_t>(br) * s;
    const int64_t x0 = static_cast<int64_t>(bc) * s;
    const int64_t y1 = std::min<int64_t>(y0 + s, image.rows - 1);
    const int64_t x1 = std::min<int64_t>(x0 + s, image.cols - 1);
    const bool has_area = y0 < y1 && x0 < x1;
    const int64_t area = has_area ? (y1 - y0) * (x1 - x0) : 0;
    out->samples = static_cast<int32_t>(area);

    // The lowest and highest occupied bins decide whether the block is flat before any bin is
    // counted: a flat block (most of a plain background) needs no histogram. A block larger
    // than the bin buffer is binned and counted tile by tile.
    const LocateKernels &kernels = *input.kernels;
    uint8_t bins[kBinBufferBytes + kBinScratchBytes];
    BinRange range{255, 0};
    if (has_area && area <= kBinBufferBytes) {
        kernels.sample_bins(SampleTile{image, y0, y1, x0, x1, image.cols}, bins,
                            &range);
        if (!SetOccupiedEnds(range, out)) return false;
        kernels.count_bins(bins, area, out->lo, out->hi, out->bin);
        return true;
    }
    PartialHistograms counts{};
    if (has_area) {
        const int64_t chunk = std::min<int64_t>(x1 - x0, kBinBufferBytes);
        const int64_t strip = kBinBufferBytes / chunk;
        for (int64_t ys = y0; ys < y1; ys += strip) {
            for (int64_t xs = x0; xs < x1; xs += chunk) {
                const SampleTile tile{image, ys, std::min(ys + strip, y1), xs, std::min(xs + chunk, x1)};
                CountBins(bins, kernels.sample_bins(tile, bins, &range), &counts);
            }
        }
    }
    if (!SetOccupiedEnds(range, out)) return false;
    SumPartials(counts, out->bin);
    return true;
}

void AnalyseBlockHistogram(const ThresholdInput &input, int32_t br, int32_t bc, ThresholdBlocks *blocks) {
    const int32_t idx = BlockIndex(*blocks, br, bc);
    BlockHistogram histogram;
    const bool peaked = CountBlockHistogram(input, blocks->block_size, br, bc, &histogram);
    const int32_t lo = histogram.lo;
    const int32_t hi = histogram.hi;
    const int32_t n = histogram.samples;
    const int32_t *bin = histogram.bin;
    blocks->block_min_grey[idx] = static_cast<uint8_t>(4 * lo);
    blocks->block_max_grey[idx] = static_cast<uint8_t>(4 * hi);
    blocks->block_bright[idx] = -1;
    blocks->block_dark[idx] = -1;
    blocks->block_threshold[idx] = -1;
    if (!peaked) return;  // flat or empty

    const float samples = static_cast<float>(n);
    const int32_t limit = TruncToInt((1.0f - input.tolerance_fraction) * samples);
    const int32_t h = TruncToInt(samples * 1.5f * 4.0f * 0.00390625f);
    const int32_t m = 2 * h;
    const int32_t spread = hi - lo;
    const int32_t m1 = std::max(spread / 6, 2);
    const int32_t m2 = std::max(spread / 4, 3);

    const PeakWalk walk{bin, lo, hi, limit, h, m, m1, m2};
    int32_t dark = FindDarkLevel(walk);
    int32_t bright = FindBrightLevel(walk);
    if (dark >= 0 && bright >= 0) {
        if (bright < dark) bright = dark = (bright + dark) / 2;
    } else if (dark >= 0) {
        bright = dark;
    } else if (bright >= 0) {
        dark = bright;
    }
    blocks->block_bright[idx] = blocks->block_bright_raw[idx] = static_cast<int16_t>(bright);
    blocks->block_dark[idx] = blocks->block_dark_raw[idx] = static_cast<int16_t>(dark);
    if (bright >= 0 && dark >= 0 && bright - dark >= 5) {
        blocks->block_threshold[idx] = static_cast<int16_t>(std::min(255, (bright + 1 + dark) / 2));
    }
}

void ScoreThresholdBlocks(ThresholdBlocks *blocks) {
    const int32_t total = blocks->block_rows * blocks->block_cols;
    for (int32_t i = 0; i < total; ++i) blocks->block_score[i] = -50;
    for (int32_t br = 0; br < blocks->block_rows; ++br) {
        for (int32_t bc = 0; bc < blocks->block_cols; ++bc) {
            const int32_t idx = BlockIndex(*blocks, br, bc);
            const int32_t e = blocks->block_threshold[idx];
            const int32_t g = blocks->block_transitions[idx];
            if (e < 0 || g < 2) continue;
            const int32_t o = TruncToInt(
                0.18f * static_cast<float>(blocks->block_max_grey[idx] - blocks->block_min_grey[idx]) +
                static_cast<float>(blocks->block_size));
            const Window w = WindowAround(*blocks, br, bc);
            int32_t cells = 0, peaks = 0, agree = 0, disagree = 0;
            int32_t agree_trans = 0, disagree_trans = 0, agree_sum = 0;
            for (int32_t r = w.r0; r <= w.r1; ++r) {
                for (int32_t c = w.c0; c <= w.c1; ++c) {
                    const int32_t n = BlockIndex(*blocks, r, c);
                    ++cells;
                    if (blocks->block_bright[n] >= 0) ++peaks;
                    if (n == idx || blocks->block_threshold[n] < 0) continue;
                    if (std::abs(blocks->block_threshold[n] - e) > o) {
                        ++disagree;
                        disagree_trans += blocks->block_transitions[n];
                    } else {
                        ++agree;
                        agree_trans += blocks->block_transitions[n];
                        agree_sum += blocks->block_threshold[n];
                    }
                }
            }
            const int32_t t = (g + agree_trans - disagree_trans) / blocks->max_block_transitions;
            int32_t u = 0;
            if (disagree_trans <= 2 * disagree && 2 * peaks > cells) {
                if (agree >= 4 && g * (agree + disagree) >= g + agree_trans + disagree_trans + 1) {
                    u = 21;
                } else {
                    u = disagree == 0 ? 20 : 0;
                }
            }
            const int32_t bonus = agree >= 3 ? 32 : agree == 2 ? 27 : agree == 1 ? 16 : 0;
            int32_t a = -(16 * std::abs(agree * e - agree_sum)) / o;
            a = (a + bonus) / 4;
            blocks->block_score[idx] = static_cast<int16_t>(4 * (a + u + t));
        }
    }
}

int32_t SelectThresholdSeeds(ThresholdBlocks *blocks, FloodLists *flood) {
    // Blocks with a positive score, best first, row-major order among equal scores: the order
    // in which repeatedly taking the best remaining block would find them.
    const int32_t total = blocks->block_rows * blocks->block_cols;
    int32_t candidates = 0;
    for (int32_t i = 0; i < total; ++i) {
        if (blocks->block_score[i] > 0) blocks->seed_order[candidates++] = i;
    }
    const int16_t *score = blocks->block_score;
    std::sort(blocks->seed_order, blocks->seed_order + candidates,
              [score](int32_t a, int32_t b) { return score[a] != score[b] ? score[a] > score[b] : a < b; });

    int32_t seeds = 0;
    int32_t bar = 100;
    int32_t n = 8;
    for (int32_t k = 0; k < candidates; ++k) {
        const int32_t idx = blocks->seed_order[k];
        const int32_t c = blocks->block_score[idx];
        blocks->block_score[idx] = -101;
        if (!(c >= bar || seeds <= n)) {
            if (total < 64) break;
            n = std::min(23, std::max(n, total / 32 + 8));
            if (seeds > n + 1) break;
            if (c < bar) bar = c - 10;
            if (bar < 60) break;
        }
        blocks->block_accepted[idx] = 1;
        flood->flood_rows[seeds] = idx / blocks->block_cols;
        flood->flood_cols[seeds] = idx % blocks->block_cols;
        ++seeds;
    }
    return seeds;
}

namespace {

// What a block's accepted neighbours say about its levels: their number (with the block itself
// when it has a threshold of its own) and level sums, the widest bright and dark levels around,
// and how many accepted neighbours agree with the block's own threshold.
struct NeighbourLevels {
    int32_t b0, d0, t0;  // the block's own bright and dark levels and threshold
    int32_t w;           // weight: accepted neighbours, plus 1 for a block with a threshold
    int32_t sum_b, sum_d;
    int32_t hi_b, lo_d;  // brightest bright level and darkest dark level around
    int32_t agree, disagree;
};

NeighbourLevels GatherNeighbourLevels(const ThresholdBlocks &blocks, int32_t nr, int32_t nc, int32_t ni) {
    NeighbourLevels n{};
    n.b0 = blocks.block_bright[ni];
    n.d0 = blocks.block_dark[ni];
    n.t0 = blocks.block_threshold[ni];
    if (n.t0 > 0) {
        n.w = 1;
        n.sum_b = n.b0;
        n.sum_d = n.d0;
    }
    n.hi_b = 0;
    n.lo_d = 255;
    if (n.d0 >= 0) {
        n.hi_b = n.b0;
        n.lo_d = n.d0;
    }
    const int32_t k = TruncToInt(0.18f * static_cast<float>(n.b0 - n.d0));
    const Window win = WindowAround(blocks, nr, nc);
    for (int32_t r = win.r0; r <= win.r1; ++r) {
        for (int32_t c = win.c0; c <= win.c1; ++c) {
            const int32_t m = BlockIndex(blocks, r, c);
            const int32_t bm = blocks.block_bright[m];
            const int32_t dm = blocks.block_dark[m];
            if (blocks.block_accepted[m]) {
                ++n.w;
                n.sum_b += bm;
                n.sum_d += dm;
                if (n.t0 > 0) {
                    if (std::abs(n.t0 - blocks.block_threshold[m]) < k) {
                        ++n.agree;
                    } else {
                        ++n.disagree;
                    }
                }
            }
            if (bm >= 0 && dm >= 0) {
                n.hi_b = std::max(n.hi_b, bm);
                n.lo_d = std::min(n.lo_d, dm);
            }
        }
    }
    return n;
}

// Levels a block takes from its neighbourhood, or none (deferred: it keeps its own levels and
// may be reached again). `count` is the region's size so far; the second pass also takes the
// fallback levels that the first defers.
struct TakenLevels {
    bool take;
    int32_t bright;
    int32_t dark;
};

TakenLevels ChooseBlockLevels(const NeighbourLevels &n, int32_t count, int32_t pass) {
    const int32_t mb = n.sum_b / n.w;
    const int32_t md = n.sum_d / n.w + 1;
    TakenLevels t{false, 0, 0};
    bool fallback = false;
    if (n.agree >= 6) {
        t = {true, n.b0, n.d0};
    } else if (count <= 15) {
        t = {true, mb, md};
    } else if (n.w < 2) {
        t.take = false;
    } else if (n.d0 >= 0 && n.t0 == -1) {
        if (9 * n.b0 >= md + 8 * mb) {
            t.bright = (mb + n.b0) / 2;
            t.dark = md;
        } else if (9 * n.d0 <= mb + 8 * md) {
            t.bright = mb;
            t.dark = (n.d0 + 1 + md) / 2;
        } else {
            t.bright = n.b0;
            t.dark = n.d0;
        }
        if (t.bright - t.dark >= 5) {
            t.take = true;
        } else {
            fallback = true;
        }
    } else {
        if (n.w >= 3 && n.hi_b - n.lo_d > 7 * (mb - md) / 4) {
            t = {true, (mb + n.hi_b) / 2, (md + 1 + n.lo_d) / 2};
        } else if (n.d0 < md || n.b0 > mb) {
            fallback = true;
        } else if (n.agree < 2 || n.disagree > 1) {
            t = {true, mb, md};
        } else {
            t = {true, n.b0, n.d0};
        }
    }
    if (fallback && pass == 2) {
        t = {true, (n.hi_b + n.sum_b) / (n.w + 1), (n.lo_d + n.sum_d) / (n.w + 1) + 1};
    }
    return t;
}

}  // namespace

int32_t GrowThresholdRegion(ThresholdBlocks *blocks, FloodLists *flood, int32_t count) {
    static constexpr int32_t kOffsets[8][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    for (int32_t pass = 1; pass <= 2; ++pass) {
        for (int32_t entry = 0; entry < count; ++entry) {
            const int32_t er = flood->flood_rows[entry];
            const int32_t ec = flood->flood_cols[entry];
            for (const auto &off : kOffsets) {
                const int32_t nr = er + off[0];
                const int32_t nc = ec + off[1];
                if (!InGrid(*blocks, nr, nc)) continue;
                const int32_t ni = BlockIndex(*blocks, nr, nc);
                if (blocks->block_accepted[ni]) continue;
                const TakenLevels t = ChooseBlockLevels(GatherNeighbourLevels(*blocks, nr, nc, ni), count, pass);
                if (!t.take) continue;
                blocks->block_accepted[ni] = 1;
                blocks->block_threshold[ni] = static_cast<int16_t>((t.dark + t.bright) / 2);
                blocks->block_bright[ni] = static_cast<int16_t>(t.bright);
                blocks->block_dark[ni] = static_cast<int16_t>(t.dark);
                flood->flood_rows[count] = nr;
                flood->flood_cols[count] = nc;
                ++count;
            }
        }
    }
    return count;
}

void EstimateBlockThresholds(const ThresholdInput &input, ThresholdBlocks *blocks, FloodLists *flood) {
    if (TooSmallToThreshold(input.image)) return;
    if (blocks->block_rows <= 0 || blocks->block_cols <= 0) return;
    if (blocks->block_rows * blocks->block_cols > kMaxBlocks) return;  // never from the set-up grid
    ResetBlockArrays(blocks);
    for (int32_t r = 0; r < blocks->block_rows; ++r) {
        for (int32_t c = 0; c < blocks->block_cols; ++c) AnalyseBlockHistogram(input, r, c, blocks);
    }
    CountBlockTransitions(input.image, *input.kernels, blocks);
    ScoreThresholdBlocks(blocks);
    const int32_t seeds = SelectThresholdSeeds(blocks, flood);
    GrowThresholdRegion(blocks, flood, seeds);
}

}  // namespace varnix
