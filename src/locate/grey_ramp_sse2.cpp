// The SSE2 version of the grey ramp (locate/grey_ramp.h).
#include "locate/grey_ramp.h"

#if VARNIX_SIMD

#include <emmintrin.h>

#include <cstring>

#include "locate/grey_ramp_constants.h"

namespace varnix {

namespace {

struct RampVectors {
    __m128i high_minus_1, low_plus_1, step, offset, all_255;
};

RampVectors MakeRampVectors(const RampConstants &c) {
    return RampVectors{_mm_set1_epi16(c.high_minus_1), _mm_set1_epi16(c.low_plus_1), _mm_set1_epi16(c.step),
                       _mm_set1_epi16(c.offset), _mm_set1_epi16(255)};
}

// Eight greys in 16-bit lanes; the bright end wins where both ends hold (w = 0, v = T).
inline __m128i Ramp8(__m128i v, const RampVectors &k) {
    const __m128i ramp = _mm_add_epi16(_mm_mullo_epi16(v, k.step), k.offset);
    const __m128i bright = _mm_cmpgt_epi16(v, k.high_minus_1);
    const __m128i dark = _mm_cmpgt_epi16(k.low_plus_1, v);
    return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(bright, dark), ramp), _mm_and_si128(bright, k.all_255));
}

inline __m128i Ramp16Greys(__m128i greys, const RampVectors &k) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(Ramp8(_mm_unpacklo_epi8(greys, zero), k), Ramp8(_mm_unpackhi_epi8(greys, zero), k));
}

// One row of a segment of n pixels. At least 16: whole vectors from the left and a last one that
// ends at the segment's end and overlaps the one before it; that last one is read and mapped
// before any store, so the overlap gets the same values twice and no pixel is mapped twice.
// Narrower segments go pixel by pixel.
void RampSpanSse2(uint8_t *span, int64_t n, const RampSegment &seg, const RampVectors &k) {
    if (n < 16) {
        if (seg.fill >= 0) {
            std::memset(span, seg.fill, static_cast<size_t>(n));
            return;
        }
        const Ramp16 r = MakeRamp16(seg.level, seg.half_width);
        for (int64_t x = 0; x < n; ++x) RampChunk<1>(span + x, r);
        return;
    }
    __m128i *last = reinterpret_cast<__m128i *>(span + n - 16);
    const __m128i last_mapped = Ramp16Greys(_mm_loadu_si128(last), k);
    for (int64_t x = 0; x + 16 <= n; x += 16) {
        __m128i *p = reinterpret_cast<__m128i *>(span + x);
        _mm_storeu_si128(p, Ramp16Greys(_mm_loadu_si128(p), k));
    }
    _mm_storeu_si128(last, last_mapped);
}

}  // namespace

void RampSegmentsSse2(const GreyRect &rect, const RampSegment *segments, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const RampSegment &seg = segments[i];
        const int64_t n = seg.x1 - seg.x0;
        if (n <= 0) continue;
        const RampVectors k = MakeRampVectors(MakeRampConstants(seg));
        for (int64_t y = rect.y0; y < rect.y1; ++y) RampSpanSse2(rect.image.Row(y) + seg.x0, n, seg, k);
    }
}

}  // namespace varnix

#endif  // VARNIX_SIMD
