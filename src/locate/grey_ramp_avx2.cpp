// The AVX2 version of the grey ramp (locate/grey_ramp.h). Every function here is compiled for
// AVX2 and reached only through the AVX2 kernel table.
#include "locate/grey_ramp.h"

#if VARNIX_SIMD

#include <immintrin.h>

#include <algorithm>

#include "locate/grey_ramp_constants.h"

namespace varnix {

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
VARNIX_TARGET_AVX2 void RampChunkAvx2(const GreyRect &rect, int64_t x0, int64_t n, const ColumnConstants &c) {
    for (int64_t y = rect.y0; y < rect.y1; ++y) {
        uint8_t *span = rect.image.Row(y) + x0;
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
VARNIX_TARGET_AVX2 void RampSegmentsAvx2(const GreyRect &rect, const RampSegment *segments, int32_t count) {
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
            RampSegmentsSse2(rect, segments + i, end - i);
            i = end;
            continue;
        }
        // Chunk k spans columns width k / chunks .. width (k + 1) / chunks - 1 of the run: each
        // is 256 to 512 columns wide when there are several (a chunk width rounded up could
        // leave a last chunk narrower than a vector).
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
            RampChunkAvx2(rect, cx, n, c);
        }
        i = end;
    }
}

}  // namespace varnix

#endif  // VARNIX_SIMD
