/*
 * Reference scalar versions of the block histogram: SampleBinsScalar writes each tile sample's bin
 * and widens the range, then CountBinsScalar counts bins into eight partial histograms and sums
 * them into the caller's count array.
 */
#include "locate/block_sample_bins.h"

#include <algorithm>

namespace varnix {

int64_t SampleBinsScalar(const SampleTile &t, uint8_t *bins, BinRange *range) {
    const int64_t area = TileArea(t);
    if (area == 0) return 0;
    uint8_t low = range->low, high = range->high;
    for (int64_t y = t.y0; y < t.y1; ++y) {
        const uint8_t *a = t.image.Row(y);
        const uint8_t *b = t.image.Row(y + 1);
        for (int64_t x = t.x0; x < t.x1; ++x) {
            // Four greys of 255 sum to 1020, and 1020 / 16 gives bin 63, the top bin.
            const uint8_t bin = static_cast<uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1]) / 16);
            *bins++ = bin;
            low = std::min(low, bin);
            high = std::max(high, bin);
        }
    }
    *range = BinRange{low, high};
    return area;
}

void CountBins(const uint8_t *bins, int64_t n, PartialHistograms *h) {
    int64_t i = 0;
    for (; i + kPartials <= n; i += kPartials) {
        for (int k = 0; k < kPartials; ++k) h->part[k][bins[i + k]] += 1;
    }
    // Bins left over after the last whole group of kPartials all go to partial 0.
    for (; i < n; ++i) h->part[0][bins[i]] += 1;
}

void SumPartials(const PartialHistograms &h, int32_t *bin) {
    for (int32_t i = 0; i < kBins; ++i) {
        int32_t sum = 0;
        for (int k = 0; k < kPartials; ++k) sum += h.part[k][i];
        bin[i] = sum;
    }
}

void CountBinsScalar(const uint8_t *bins, int64_t n, int32_t first, int32_t last, int32_t *count) {
    // Zeroed here, so count is overwritten rather than added to; first and last are not used.
    PartialHistograms counts{};
    CountBins(bins, n, &counts);
    SumPartials(counts, count);
}

}  // namespace varnix
