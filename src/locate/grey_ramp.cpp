#include "locate/grey_ramp.h"

#include <algorithm>

#if VARNIX_SIMD
#include <emmintrin.h>
#endif

namespace varnix {

uint8_t RampValue(int32_t v, int32_t level, int32_t half_width) {
    if (v >= level + half_width) return 255;
    if (v <= level - half_width) return 0;
    // Here level - w < v < level + w, so w > 0 and the value lies within 1..255.
    return static_cast<uint8_t>(128 + (v - level) * (127 / half_width));
}

namespace {

// The ramp in 16-bit lanes: bounds clamped to [-1, 256], beyond which no grey meets them, and
// the level to [-512, 512], which changes no ramp value (a ramp with a level beyond has a step
// of 0). The product may wrap in lanes outside the ramp, whose value is not taken; inside it
// |v - level| < w and the product stays below 127.
struct Ramp16 {
    int16_t high, low, base, step;
};

Ramp16 MakeRamp16(int32_t level, int32_t half_width) {
    Ramp16 r;
    r.high = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(level) + half_width, -1, 256));
    r.low = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(level) - half_width, -1, 256));
    r.base = static_cast<int16_t>(std::clamp<int32_t>(level, -512, 512));
    r.step = static_cast<int16_t>(half_width > 0 ? 127 / half_width : 0);
    return r;
}

// N greys at once; a loop of fixed length, which the compiler turns into vector code.
template <int N>
inline void RampChunk(uint8_t *__restrict p, Ramp16 r) {
    for (int i = 0; i < N; ++i) {
        const int16_t v = p[i];
        const int16_t ramp = static_cast<int16_t>(128 + static_cast<int16_t>(static_cast<int16_t>(v - r.base) * r.step));
        p[i] = v >= r.high ? uint8_t{255} : (v <= r.low ? uint8_t{0} : static_cast<uint8_t>(ramp));
    }
}

}  // namespace

void RampRectScalar(const GreyRect &rect, int32_t level, int32_t half_width) {
    const Ramp16 r = MakeRamp16(level, half_width);
    const int64_t n = rect.x1 - rect.x0;
    for (int64_t y = rect.y0; y < rect.y1; ++y) {
        uint8_t *span = rect.rows[y] + rect.x0;
        int64_t x = 0;
        for (; x + 16 <= n; x += 16) RampChunk<16>(span + x, r);
        if (x + 8 <= n) {
            RampChunk<8>(span + x, r);
            x += 8;
        }
        for (; x < n; ++x) RampChunk<1>(span + x, r);
    }
}

#if VARNIX_SIMD

namespace {

// The ramp's constants as vectors: the ramp is v * step + offset (offset = 128 - base * step,
// both wrapping alike in 16 bits), 255 where v > high - 1, 0 where v < low + 1.
struct RampVectors {
    __m128i high_minus_1, low_plus_1, step, offset, all_255;
};

RampVectors MakeRampVectors(const Ramp16 &r) {
    const int32_t offset = 128 - static_cast<int32_t>(r.base) * r.step;
    return RampVectors{_mm_set1_epi16(static_cast<int16_t>(r.high - 1)), _mm_set1_epi16(static_cast<int16_t>(r.low + 1)),
                       _mm_set1_epi16(r.step), _mm_set1_epi16(static_cast<int16_t>(offset)), _mm_set1_epi16(255)};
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

}  // namespace

// Each row in whole vectors from the left; the last vector ends at the row's end and overlaps
// the one before it. It is read and mapped before any store, so the overlap gets the same
// values twice and no pixel is mapped twice. Rows narrower than a vector go pixel by pixel.
void RampRectSse2(const GreyRect &rect, int32_t level, int32_t half_width) {
    const int64_t n = rect.x1 - rect.x0;
    if (n <= 0) return;
    const Ramp16 r = MakeRamp16(level, half_width);
    const RampVectors k = MakeRampVectors(r);
    for (int64_t y = rect.y0; y < rect.y1; ++y) {
        uint8_t *span = rect.rows[y] + rect.x0;
        if (n < 16) {
            for (int64_t x = 0; x < n; ++x) RampChunk<1>(span + x, r);
            continue;
        }
        __m128i *last = reinterpret_cast<__m128i *>(span + n - 16);
        const __m128i last_mapped = Ramp16Greys(_mm_loadu_si128(last), k);
        for (int64_t x = 0; x + 16 <= n; x += 16) {
            __m128i *p = reinterpret_cast<__m128i *>(span + x);
            _mm_storeu_si128(p, Ramp16Greys(_mm_loadu_si128(p), k));
        }
        _mm_storeu_si128(last, last_mapped);
    }
}

#endif  // VARNIX_SIMD

void RampRect(const GreyRect &rect, int32_t level, int32_t half_width) {
#if VARNIX_SIMD
    RampRectSse2(rect, level, half_width);
#else
    RampRectScalar(rect, level, half_width);
#endif
}

}  // namespace varnix
