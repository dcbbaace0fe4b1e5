// The SSE2 version of the block transitions (locate/block_transitions.h): eight walks at once,
// one per 16-bit lane.
#include "locate/block_transitions.h"

#if VARNIX_SIMD

#include <emmintrin.h>

namespace varnix {

namespace {

constexpr int kLanes = kWalkGroup;   // walks at once, one per 16-bit lane
constexpr int64_t kStepChunk = 128;  // samples gathered per lane before walking them

// Counts fit the 16-bit lanes for blocks of up to this many pixels a side.
constexpr int64_t kMaxLaneBlockSize = 16000;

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

// Samples k0 .. k0 + steps - 1 of lane j's walk into samples[.][j]; past its end the lane
// repeats its last sample.
void GatherLaneSamples(const GreyView &image, const DiagonalWalk &walk, int j, int64_t k0, int64_t steps,
                       int16_t (*samples)[kLanes]) {
    const int64_t length = walk.Length();
    const int64_t own = std::clamp<int64_t>(length - k0, 0, steps);
    // The main-diagonal part of this stretch, then the anti-diagonal part.
    const int64_t main_part = std::clamp<int64_t>(walk.main_end - k0, 0, own);
    for (int64_t i = 0; i < main_part; ++i) samples[i][j] = image.At(walk.y0 + k0 + i, walk.x0 + k0 + i);
    const int64_t t0 = walk.anti_begin + (k0 + main_part - walk.main_end);
    const int64_t x_anti = walk.x0 + walk.s - 1;
    for (int64_t i = main_part; i < own; ++i) {
        const int64_t t = t0 + (i - main_part);
        samples[i][j] = image.At(walk.y0 + t, x_anti - t);
    }
    const int16_t last = walk.Sample(image, std::min(k0 + own, length) - 1);
    for (int64_t i = own; i < steps; ++i) samples[i][j] = last;
}

}  // namespace

// Lanes beyond the group's walks repeat the first walk. Groups with a block too large for the
// 16-bit lanes take the scalar walk.
void CountWalkGroupSse2(const WalkGroup &group, int32_t *counts) {
    for (int j = 0; j < group.count; ++j) {
        if (group.walks[j].s > kMaxLaneBlockSize) {
            CountWalkGroupScalar(group, counts);
            return;
        }
    }
    const GreyView &image = group.image;
    DiagonalWalk walks[kLanes];
    alignas(16) int16_t first[kLanes], swing[kLanes];
    int64_t longest = 0;
    for (int j = 0; j < kLanes; ++j) {
        const int from = j < group.count ? j : 0;
        walks[j] = group.walks[from];
        first[j] = image.At(walks[j].y0, walks[j].x0);
        swing[j] = static_cast<int16_t>(group.swing[from]);
        longest = std::max(longest, walks[j].Length());
    }
    LaneWalks w;
    w.lo = w.hi = _mm_load_si128(reinterpret_cast<const __m128i *>(first));
    w.dir = w.last_dir = w.count = _mm_setzero_si128();
    w.swing = _mm_load_si128(reinterpret_cast<const __m128i *>(swing));

    alignas(16) int16_t samples[kStepChunk][kLanes];
    for (int64_t k0 = 1; k0 < longest; k0 += kStepChunk) {
        const int64_t steps = std::min(kStepChunk, longest - k0);
        for (int j = 0; j < kLanes; ++j) GatherLaneSamples(image, walks[j], j, k0, steps, samples);
        for (int64_t i = 0; i < steps; ++i) w.Step(_mm_load_si128(reinterpret_cast<const __m128i *>(samples[i])));
    }
    alignas(16) int16_t count[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(count), w.count);
    for (int j = 0; j < group.count; ++j) counts[j] = count[j];
}

}  // namespace varnix

#endif  // VARNIX_SIMD
