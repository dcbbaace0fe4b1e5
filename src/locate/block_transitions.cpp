#include "locate/block_transitions.h"

#include <algorithm>

#include "core/decoder_context.h"
#include "locate/block_threshold.h"

#if VARNIX_SIMD
#include <emmintrin.h>
#endif

namespace varnix {

namespace {

// The diagonal samples of one block that lie inside the image, in walk order: main-diagonal
// steps t = 0..main_end-1 at (y0 + t, x0 + t), then anti-diagonal steps t = anti_begin..anti_end-1
// at (y0 + t, x0 + s - 1 - t). Either part may be cut short by the image edge; the parts stay
// contiguous, since the rows and the main diagonal's columns grow with t and the
// anti-diagonal's columns shrink.
struct DiagonalWalk {
    int64_t y0, x0, s;
    int64_t main_end, anti_begin, anti_end;
    int64_t Length() const { return main_end + std::max<int64_t>(anti_end - anti_begin, 0); }
    // Sample k of the walk, 0 <= k < Length().
    uint8_t Sample(uint8_t *const *rows, int64_t k) const {
        if (k < main_end) return rows[y0 + k][x0 + k];
        const int64_t t = anti_begin + (k - main_end);
        return rows[y0 + t][x0 + s - 1 - t];
    }
};

DiagonalWalk WalkOfBlock(const DM_Decoder *decoder, int32_t br, int32_t bc) {
    DiagonalWalk w;
    w.s = decoder->blocks.block_size;
    w.y0 = static_cast<int64_t>(br) * w.s;
    w.x0 = static_cast<int64_t>(bc) * w.s;
    const int64_t rows_left = decoder->image.image_rows - w.y0;
    const int64_t cols_left = decoder->image.image_cols - w.x0;
    w.main_end = std::max<int64_t>(std::min({w.s, rows_left, cols_left}), 0);
    // Anti-diagonal column x0 + s - 1 - t lies inside when t >= s - cols_left.
    w.anti_begin = std::max<int64_t>(1, w.s - cols_left);
    w.anti_end = std::min(w.s, rows_left);
    return w;
}

int32_t SwingOfBlock(const DM_Decoder *decoder, int32_t idx) {
    return (decoder->blocks.block_bright[idx] - decoder->blocks.block_dark[idx] + 5) / 8;
}

void StoreTransitions(DM_Decoder *decoder, int32_t idx, int32_t count) {
    decoder->blocks.block_transitions[idx] = static_cast<int16_t>(count);
    if (count > decoder->blocks.max_block_transitions) decoder->blocks.max_block_transitions = count;
}

// The reference walk of one block: the first sample sets the range; a new extreme sets the
// direction; a direction that differs from the last counted one, with the range above the
// swing, counts a reversal (not the first) and restarts the range at the sample.
int32_t CountWalkTransitions(const DiagonalWalk &walk, uint8_t *const *rows, int32_t swing) {
    const int64_t n = walk.Length();
    if (n == 0) return 0;
    int32_t lo = rows[walk.y0][walk.x0], hi = lo, dir = 0, last_dir = 0, count = 0;
    for (int64_t k = 1; k < n; ++k) {
        const int32_t v = walk.Sample(rows, k);
        if (v < lo) {
            lo = v;
            dir = -1;
        } else if (v > hi) {
            hi = v;
            dir = 1;
        }
        if (dir != last_dir && hi - lo > swing) {
            if (last_dir != 0) ++count;
            lo = hi = v;
            last_dir = dir;
        }
    }
    return count;
}

}  // namespace

void CountBlockTransitionsScalar(DM_Decoder *decoder) {
    for (int32_t br = 0; br < decoder->blocks.block_rows; ++br) {
        for (int32_t bc = 0; bc < decoder->blocks.block_cols; ++bc) {
            const int32_t idx = br * decoder->blocks.block_cols + bc;
            if (decoder->blocks.block_threshold[idx] <= 0) continue;
            const int32_t count =
                CountWalkTransitions(WalkOfBlock(decoder, br, bc), decoder->image.work_rows, SwingOfBlock(decoder, idx));
            StoreTransitions(decoder, idx, count);
        }
    }
}

#if VARNIX_SIMD

namespace {

constexpr int kLanes = 8;          // blocks walked at once, one per 16-bit lane
constexpr int64_t kStepChunk = 128;  // samples gathered per lane before walking them

// The walk state of eight blocks. Every step is the reference step written with lane masks;
// a lane whose walk has ended repeats its last sample, which changes nothing: after any step
// the sample lies within [lo, hi], and either the direction equals the last counted one or the
// range is at most the swing, and a repeat keeps all of that.
struct LaneWalks {
    __m128i lo, hi, dir, last_dir, count, swing;

    void Step(__m128i v) {
        const __m128i below = _mm_cmpgt_epi16(lo, v);
        const __m128i above = _mm_cmpgt_epi16(v, hi);  // never with `below`, as lo <= hi
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
        // below: -1 (all bits); above: +1; otherwise the direction stays.
        dir = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(below, above), dir),
                           _mm_or_si128(below, _mm_and_si128(above, _mm_set1_epi16(1))));
        const __m128i turn = _mm_andnot_si128(_mm_cmpeq_epi16(dir, last_dir), _mm_cmpgt_epi16(_mm_sub_epi16(hi, lo), swing));
        const __m128i counted = _mm_andnot_si128(_mm_cmpeq_epi16(last_dir, _mm_setzero_si128()), turn);
        count = _mm_sub_epi16(count, counted);  // a mask lane is -1
        lo = _mm_or_si128(_mm_and_si128(turn, v), _mm_andnot_si128(turn, lo));
        hi = _mm_or_si128(_mm_and_si128(turn, v), _mm_andnot_si128(turn, hi));
        last_dir = _mm_or_si128(_mm_and_si128(turn, dir), _mm_andnot_si128(turn, last_dir));
    }
};

// Walks `lanes` blocks (1..8, each with at least one sample) at once; lanes beyond them repeat
// the first block.
void WalkLaneBlocks(DM_Decoder *decoder, const int32_t *blocks, int lanes) {
    uint8_t *const *rows = decoder->image.work_rows;
    DiagonalWalk walks[kLanes];
    int64_t length[kLanes];
    alignas(16) int16_t first[kLanes], swing[kLanes];
    int64_t longest = 0;
    for (int j = 0; j < kLanes; ++j) {
        const int32_t idx = blocks[j < lanes ? j : 0];
        walks[j] = WalkOfBlock(decoder, idx / decoder->blocks.block_cols, idx % decoder->blocks.block_cols);
        length[j] = walks[j].Length();
        first[j] = rows[walks[j].y0][walks[j].x0];
        swing[j] = static_cast<int16_t>(SwingOfBlock(decoder, idx));
        longest = std::max(longest, length[j]);
    }
    LaneWalks w;
    w.lo = w.hi = _mm_load_si128(reinterpret_cast<const __m128i *>(first));
    w.dir = w.last_dir = w.count = _mm_setzero_si128();
    w.swing = _mm_load_si128(reinterpret_cast<const __m128i *>(swing));

    alignas(16) int16_t samples[kStepChunk][kLanes];
    for (int64_t k0 = 1; k0 < longest; k0 += kStepChunk) {
        const int64_t steps = std::min(kStepChunk, longest - k0);
        for (int j = 0; j < kLanes; ++j) {
            const DiagonalWalk &walk = walks[j];
            const int64_t own = std::clamp<int64_t>(length[j] - k0, 0, steps);
            // The main-diagonal part of this stretch, then the anti-diagonal part.
            const int64_t main_part = std::clamp<int64_t>(walk.main_end - k0, 0, own);
            for (int64_t i = 0; i < main_part; ++i) samples[i][j] = rows[walk.y0 + k0 + i][walk.x0 + k0 + i];
            const int64_t t0 = walk.anti_begin + (k0 + main_part - walk.main_end);
            const int64_t x_anti = walk.x0 + walk.s - 1;
            for (int64_t i = main_part; i < own; ++i) {
                const int64_t t = t0 + (i - main_part);
                samples[i][j] = rows[walk.y0 + t][x_anti - t];
            }
            const int16_t last = walk.Sample(rows, std::min(k0 + own, length[j]) - 1);
            for (int64_t i = own; i < steps; ++i) samples[i][j] = last;
        }
        for (int64_t i = 0; i < steps; ++i) w.Step(_mm_load_si128(reinterpret_cast<const __m128i *>(samples[i])));
    }
    alignas(16) int16_t count[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(count), w.count);
    for (int j = 0; j < lanes; ++j) StoreTransitions(decoder, blocks[j], count[j]);
}

}  // namespace

// Blocks with a threshold go to the lanes in groups of eight. Counts fit the 16-bit lanes for
// any block of up to 16,000 pixels a side; larger blocks take the scalar walk.
void CountBlockTransitionsSse2(DM_Decoder *decoder) {
    if (decoder->blocks.block_size > 16000) {
        CountBlockTransitionsScalar(decoder);
        return;
    }
    const int32_t total = decoder->blocks.block_rows * decoder->blocks.block_cols;
    int32_t group[kLanes];
    int lanes = 0;
    for (int32_t idx = 0; idx < total; ++idx) {
        if (decoder->blocks.block_threshold[idx] <= 0) continue;
        const DiagonalWalk walk =
            WalkOfBlock(decoder, idx / decoder->blocks.block_cols, idx % decoder->blocks.block_cols);
        if (walk.Length() == 0) {  // a block past the image edge: nothing to walk
            StoreTransitions(decoder, idx, 0);
            continue;
        }
        group[lanes++] = idx;
        if (lanes == kLanes) {
            WalkLaneBlocks(decoder, group, lanes);
            lanes = 0;
        }
    }
    if (lanes > 0) WalkLaneBlocks(decoder, group, lanes);
}

#endif  // VARNIX_SIMD

void CountBlockTransitions(DM_Decoder *decoder) {
#if VARNIX_SIMD
    CountBlockTransitionsSse2(decoder);
#else
    CountBlockTransitionsScalar(decoder);
#endif
}

}  // namespace varnix
