// The codec's entry: normal and mirrored reading of a sampled module matrix.
#include "codec/matrix_decode.h"

#include <cstring>

#include "codec/block_correction.h"
#include "core/codec_workspace.h"
#include "codec/data_decoding.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"
#include "core/best_attempt.h"
#include "core/decoder_context.h"

namespace varnix {

namespace {

constexpr int32_t kReadingNormalOnly = 1;
constexpr int32_t kReadingMirroredOnly = 2;

// Layout, read-out and block correction of the matrix as it stands.
int32_t ReadAndCorrect(DM_Decoder *decoder) {
    CodecWorkspace *ws = decoder->codec;
    if (!SetupSymbolLayout(ws, decoder->matrix.module_bits, decoder->matrix.module_rows, decoder->matrix.module_cols))
        return -1;
    ExtractCodewords(ws);
    return CorrectInterleavedBlocks(ws);
}

inline bool IsAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool IsAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Longest data of a 12 x 12 reading that reaches the cross-check (longer ones are rejected).
constexpr int32_t kMaxCheckedData = 10;

// Decodes the transposed matrix and tells whether it gives a different text. The matrix is
// transposed back (a square transposition undoes itself) and the normal reading is read again,
// so the codec and the matrix are as they were.
bool TransposedReadingDiffers(DM_Decoder *decoder) {
    CodecWorkspace *ws = decoder->codec;
    const int32_t length = ws->decoded_length;
    if (length < kIdentifierLength || length > kIdentifierLength + kMaxCheckedData) return true;
    uint8_t normal_text[kIdentifierLength + kMaxCheckedData];
    std::memcpy(normal_text, ws->id_and_text, static_cast<size_t>(length));
    bool differs = false;
    TransposeModuleMatrix(decoder);
    if (ReadAndCorrect(decoder) >= 0 && DecodeDataCodewords(ws) >= 0) {
        differs =
            ws->decoded_length != length || std::memcmp(ws->id_and_text, normal_text, static_cast<size_t>(length)) != 0;
    }
    TransposeModuleMatrix(decoder);
    ReadAndCorrect(decoder);
    DecodeDataCodewords(ws);
    return differs;
}

}  // namespace

void TransposeModuleMatrix(DM_Decoder *decoder) {
    const int32_t r = decoder->matrix.module_rows;
    const int32_t c = decoder->matrix.module_cols;
    if (r < c || r < 0 || c < 0 || r > kMaxModules || c > kMaxModules) return;
    uint8_t *bits = decoder->matrix.module_bits;
    for (int32_t i = 0; i < r; ++i) {
        const int32_t limit = i < c ? i : c;
        for (int32_t j = 0; j < limit; ++j) {
            const uint8_t t = bits[i * kModuleStride + j];
            bits[i * kModuleStride + j] = bits[j * kModuleStride + i];
            bits[j * kModuleStride + i] = t;
        }
    }
    // Grey grid: old (i, j) at i * c + j becomes new (j, i) at j * r + i.
    uint8_t *scratch = decoder->codec->mapping_matrix;
    for (int32_t i = 0; i < r; ++i) {
        for (int32_t j = 0; j < c; ++j) scratch[j * kMappingSide + i] = decoder->matrix.module_grey[i * c + j];
    }
    for (int32_t j = 0; j < c; ++j) {
        std::memcpy(decoder->matrix.module_grey + j * r, scratch + j * kMappingSide, static_cast<size_t>(r));
    }
    decoder->matrix.module_rows = c;
    decoder->matrix.module_cols = r;
}

bool IsDubious12x12Reading(DM_Decoder *decoder, int32_t corrections) {
    if (decoder->matrix.module_rows != 12 || decoder->matrix.module_cols != 12 || corrections < 3) return false;
    const CodecWorkspace *ws = decoder->codec;
    const int32_t length = ws->decoded_length - kIdentifierLength;
    if (length < 0) return true;
    const uint8_t *text = DecodedText(ws);

    // The identifier's two characters after "]" and every data byte must be letters or digits.
    for (int i = 1; i < kIdentifierLength; ++i) {
        const uint8_t b = ws->id_and_text[i];
        if (!IsAsciiLetter(b) && !IsAsciiDigit(b)) return true;
    }
    bool all_digits = true;
    for (int32_t i = 0; i < length; ++i) {
        if (IsAsciiDigit(text[i])) continue;
        if (!IsAsciiLetter(text[i])) return true;
        all_digits = false;
    }
    if (length > 10) return true;
    if (all_digits && length < 7) return true;
    if (!all_digits && length >= 7) return true;

    return TransposedReadingDiffers(decoder);
}

MatrixReading DecodeModuleMatrix(DM_Decoder *decoder) {
    MatrixReading out{-1, kAttemptGridError, 0, true};
    if (decoder->candidate.corner_count == 0) {
        out.attempted = false;
        return out;
    }
    CodecWorkspace *ws = decoder->codec;
    SymbolMatrix &m = decoder->matrix;
    const int32_t reading_mode = decoder->call.active_opt_mode.reading_mode;
    int32_t result = -1;
    if (m.module_rows <= m.module_cols && reading_mode != kReadingMirroredOnly &&
        IsValidSymbolSize(m.module_rows, m.module_cols)) {
        out.kind = kAttemptDecodeFailure;
        result = ReadAndCorrect(decoder);
    }
    for (;;) {
        if (result < 0) {
            if (m.module_rows >= m.module_cols && reading_mode != kReadingNormalOnly &&
                IsValidSymbolSize(m.module_cols, m.module_rows)) {
                out.kind = kAttemptDecodeFailure;
                TransposeModuleMatrix(decoder);
                result = ReadAndCorrect(decoder);
                out.transposed = result >= 0 ? 1 : 0;
            }
            if (result < 0) return out;
        }
        if (DecodeDataCodewords(ws) < 0) {
            // Data longer than a symbol may carry: a decode failure of this reading.
            const bool was_mirrored = out.transposed != 0;
            out.transposed = 0;
            out.kind = kAttemptDecodeFailure;
            result = -1;
            if (!was_mirrored) continue;
            return out;
        }
        if (!IsDubious12x12Reading(decoder, result)) {
            out.result = result;
            out.kind = kAttemptNone;
            return out;
        }
        ws->decoded_length = 0;
        out.kind = kAttemptGeometry;
        result = -1;
        if (out.transposed == 0) continue;
        return out;
    }
}

}  // namespace varnix
