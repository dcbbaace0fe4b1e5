#include "locate/grey_ramp.h"

#include <algorithm>
#include <cstring>

#if VARNIX_SIMD
#include <immintrin.h>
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

void RampSegmentsScalar(const GreyRect &rows, const RampSegment *segments, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const RampSegment &seg = segments[i];
        const int64_t n = seg.x1 - seg.x0;
        if (n <= 0) continue;
        const Ramp16 r = MakeRamp16(seg.level, seg.half_width);
        for (int64_t y = rows.y0; y < rows.y1; ++y) {
            uint8_t *span = rows.rows[y] + seg.x0;
            if (seg.fill >= 0) {
                std::memset(span, seg.fill, static_cast<size_t>(n));
                continue;
            }
            int64_t x = 0;
            for (; x + 16 <= n; x += 16) RampChunk<16>(span + x, r);
            if (x + 8 <= n) {
                RampChunk<8>(span + x, r);
                x += 8;
            }
            for (; x < n; ++x) RampChunk<1>(span + x, r);
        }
    }
}

#if VARNIX_SIMD

namespace {

// The ramp's constants as vectors: the ramp is v * step + offset (offset = 128 - base * step,
// both wrapping alike in 16 bits), 255 where v > high - 1, 0 where v < low + 1. A fill is the
// ramp with step 0, offset the fill value and ends that no grey reaches.
struct RampConstants {
    int16_t high_minus_1, low_plus_1, step, offset;
};

RampConstants MakeRampConstants(const RampSegment &seg) {
    if (seg.fill >= 0) return RampConstants{INT16_MAX, INT16_MIN, 0, static_cast<int16_t>(seg.fill)};
    const Ramp16 r = MakeRamp16(seg.level, seg.half_width);
    const int32_t offset = 128 - static_cast<int32_t>(r.base) * r.step;
    return RampConstants{static_cast<int16_t>(r.high - 1), static_cast<int16_t>(r.low + 1), r.step,
                         static_cast<int16_t>(offset)};
}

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

void RampSegmentsSse2(const GreyRect &rows, const RampSegment *segments, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const RampSegment &seg = segments[i];
        const int64_t n = seg.x1 - seg.x0;
        if (n <= 0) continue;
        const RampVectors k = MakeRampVectors(MakeRampConstants(seg));
        for (int64_t y = rows.y0; y < rows.y1; ++y) RampSpanSse2(rows.rows[y] + seg.x0, n, seg, k);
    }
}

namespace {

// Columns of one stretch whose constants are laid out at once (four 16-bit arrays on the stack).
constexpr int64_t kColumnChunk = 512;

struct ColumnConstants {
    alignas(32) int16_t high_minus_1[kColumnChunk];
    alignas(32) int16_t low_plus_1[kColumnChunk];
    alignas(32) int16_t step[kColumnChunk];
    alignas(32) int16_t offset[kColumnChunk];
};

// Sixteen greys (in 16-bit lanes) through the constants of their sixteen columns.
VARNIX_TARGET_AVX2 inline __m256i Ramp16Columns(__m256i v, const ColumnConstants &c, int64_t j) {
    const __m256i step = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.step + j));
    const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.offset + j));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.high_minus_1 + j));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.low_plus_1 + j));
    const __m256i ramp = _mm256_add_epi16(_mm256_mullo_epi16(v, step), offset);
    const __m256i bright = _mm256_cmpgt_epi16(v, high);
    const __m256i dark = _mm256_cmpgt_epi16(low, v);
    return _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(bright, dark), ramp),
                           _mm256_and_si256(bright, _mm256_set1_epi16(255)));
}

// Thirty-two greys at p through the constants of columns j..j+31.
VARNIX_TARGET_AVX2 inline __m256i Ramp32Columns(const uint8_t *p, const ColumnConstants &c, int64_t j) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
    // The pack interleaves the 128-bit halves of its two inputs; the permute puts them back.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(Ramp16Columns(a, c, j), Ramp16Columns(b, c, j + 16)), 0xD8);
}

// Columns from..to-1 of one constant array set to `value`: whole vectors and an overlapping
// last one when there are 16 columns or more.
VARNIX_TARGET_AVX2 inline void FillColumns(int16_t *column, int64_t from, int64_t to, int16_t value) {
    const int64_t n = to - from;
    if (n < 16) {
        for (int64_t j = from; j < to; ++j) column[j] = value;
        return;
    }
    const __m256i v = _mm256_set1_epi16(value);
    for (int64_t j = from; j + 16 <= to; j += 16) _mm256_storeu_si256(reinterpret_cast<__m256i *>(column + j), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(column + to - 16), v);
}

// Columns x0..x0+n-1 (32 <= n <= kColumnChunk) of the rows, each row as in the SSE2 version:
// whole vectors, then an overlapping last one read and mapped before any store.
VARNIX_TARGET_AVX2 void RampChunkAvx2(const GreyRect &rows, int64_t x0, int64_t n, const ColumnConstants &c) {
    for (int64_t y = rows.y0; y < rows.y1; ++y) {
        uint8_t *span = rows.rows[y] + x0;
        __m256i *last = reinterpret_cast<__m256i *>(span + n - 32);
        const __m256i last_mapped = Ramp32Columns(span + n - 32, c, n - 32);
        for (int64_t x = 0; x + 32 <= n; x += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(span + x), Ramp32Columns(span + x, c, x));
        }
        _mm256_storeu_si256(last, last_mapped);
    }
}

}  // namespace

// Runs of adjacent segments at least 32 columns wide go in chunks of up to kColumnChunk
// columns (equal chunks, so none is narrower than a vector) with per-column constants; other
// segments take the SSE2 version.
VARNIX_TARGET_AVX2 void RampSegmentsAvx2(const GreyRect &rows, const RampSegment *segments, int32_t count) {
    ColumnConstants c;
    int32_t i = 0;
    while (i < count) {
        if (segments[i].x1 <= segments[i].x0) {
            ++i;
            continue;
        }
        int32_t end = i + 1;  // the run is segments i..end-1
        while (end < count && segments[end].x0 == segments[end - 1].x1 && segments[end].x1 > segments[end].x0) ++end;
        const int64_t run_x0 = segments[i].x0;
        const int64_t width = segments[end - 1].x1 - run_x0;
        if (width < 32) {
            RampSegmentsSse2(rows, segments + i, end - i);
            i = end;
            continue;
        }
        // Chunk k spans columns width k / chunks .. width (k + 1) / chunks - 1 of the run: each is 256 to 512 columns
        // wide when there are several (a chunk width rounded up could leave a last chunk
        // narrower than a vector).
        const int64_t chunks = (width + kColumnChunk - 1) / kColumnChunk;
        int32_t seg = i;  // the first segment that reaches into the chunk
        for (int64_t chunk = 0; chunk < chunks; ++chunk) {
            const int64_t cx = run_x0 + width * chunk / chunks;
            const int64_t n = run_x0 + width * (chunk + 1) / chunks - cx;
            while (segments[seg].x1 <= cx) ++seg;
            for (int32_t t = seg; t < end && segments[t].x0 < cx + n; ++t) {
                const int64_t from = std::max(segments[t].x0, cx) - cx;
                const int64_t to = std::min(segments[t].x1, cx + n) - cx;
                const RampConstants k = MakeRampConstants(segments[t]);
                FillColumns(c.high_minus_1, from, to, k.high_minus_1);
                FillColumns(c.low_plus_1, from, to, k.low_plus_1);
                FillColumns(c.step, from, to, k.step);
                FillColumns(c.offset, from, to, k.offset);
            }
            RampChunkAvx2(rows, cx, n, c);
        }
        i = end;
    }
}

#endif  // VARNIX_SIMD

void RampSegments(const GreyRect &rows, const RampSegment *segments, int32_t count) {
#if VARNIX_SIMD
    if (SimdLevelInUse() >= SimdLevel::kAvx2) {
        RampSegmentsAvx2(rows, segments, count);
        return;
    }
    RampSegmentsSse2(rows, segments, count);
#else
    RampSegmentsScalar(rows, segments, count);
#endif
}

void RampRect(const GreyRect &rect, int32_t level, int32_t half_width) {
    const RampSegment segment{rect.x0, rect.x1, level, half_width, -1};
    RampSegments(rect, &segment, 1);
}

}  // namespace varnix
