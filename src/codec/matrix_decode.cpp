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
    if (!SetupSymbolLayout(ws, decoder->module_bits, decoder->module_rows, decoder->module_cols)) return -1;
    ExtractCodewords(ws);
    return CorrectInterleavedBlocks(ws);
}

inline bool IsAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool IsAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Decodes the transposed matrix and tells whether it gives a different text. Everything
// the check changes is put back byte for byte afterwards: the whole codec workspace (kept
// in the decoder's codec_backup) and the part of the module matrix and grey grid that a
// 12 x 12 transposition touches (the first 12 rows of bits, the first 144 grey values).
bool TransposedReadingDiffers(DM_Decoder *decoder) {
    CodecWorkspace *ws = decoder->codec;
    CodecWorkspace *backup = decoder->codec_backup;
    // Without room to keep the tested reading the check cannot run; such a reading is not
    // trusted.
    if (backup == nullptr) return true;
    uint8_t bits[12 * kModuleStride];
    uint8_t grey[12 * 12];
    std::memcpy(backup, ws, sizeof(CodecWorkspace));
    std::memcpy(bits, decoder->module_bits, sizeof(bits));
    std::memcpy(grey, decoder->module_grey, sizeof(grey));
    const int32_t rows = decoder->module_rows;
    const int32_t cols = decoder->module_cols;

    bool differs = false;
    TransposeModuleMatrix(decoder);
    if (ReadAndCorrect(decoder) >= 0 && DecodeDataCodewords(ws) >= 0) {
        differs = ws->decoded_length != backup->decoded_length ||
                  std::memcmp(ws->symbology_id, backup->symbology_id, static_cast<size_t>(ws->decoded_length)) != 0;
    }

    std::memcpy(ws, backup, sizeof(CodecWorkspace));
    std::memcpy(decoder->module_bits, bits, sizeof(bits));
    std::memcpy(decoder->module_grey, grey, sizeof(grey));
    decoder->module_rows = rows;
    decoder->module_cols = cols;
    return differs;
}

}  // namespace

void TransposeModuleMatrix(DM_Decoder *decoder) {
    const int32_t r = decoder->module_rows;
    const int32_t c = decoder->module_cols;
    if (r < c || r < 0 || c < 0 || r > kMaxModules || c > kMaxModules) return;
    uint8_t *bits = decoder->module_bits;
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
        for (int32_t j = 0; j < c; ++j) scratch[j * kMappingSide + i] = decoder->module_grey[i * c + j];
    }
    for (int32_t j = 0; j < c; ++j) {
        std::memcpy(decoder->module_grey + j * r, scratch + j * kMappingSide, static_cast<size_t>(r));
    }
    decoder->module_rows = c;
    decoder->module_cols = r;
}

bool IsDubious12x12Reading(DM_Decoder *decoder, int32_t corrections) {
    if (decoder->module_rows != 12 || decoder->module_cols != 12 || corrections < 3) return false;
    const CodecWorkspace *ws = decoder->codec;
    const int32_t length = ws->decoded_length - kIdentifierLength;
    if (length < 0) return true;
    const uint8_t *text = DecodedText(ws);

    // The identifier's two characters after "]" and every data byte must be letters or digits.
    for (int i = 1; i < kIdentifierLength; ++i) {
        const uint8_t b = ws->symbology_id[i];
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

int32_t DecodeModuleMatrix(DM_Decoder *decoder) {
    if (decoder->corner_count == 0) return -1;
    CodecWorkspace *ws = decoder->codec;
    const int32_t reading_mode = decoder->active_opt_mode.reading_mode;

    decoder->transposed = 0;
    BestAttemptKind kind = kAttemptGridError;
    int32_t result = -1;

    if (decoder->module_rows <= decoder->module_cols && reading_mode != kReadingMirroredOnly &&
        IsValidSymbolSize(decoder->module_rows, decoder->module_cols)) {
        kind = kAttemptDecodeFailure;
        result = ReadAndCorrect(decoder);
    }

    for (;;) {
        if (result < 0) {
            if (decoder->module_rows >= decoder->module_cols && reading_mode != kReadingNormalOnly &&
                IsValidSymbolSize(decoder->module_cols, decoder->module_rows)) {
                kind = kAttemptDecodeFailure;
                TransposeModuleMatrix(decoder);
                result = ReadAndCorrect(decoder);
                decoder->transposed = result >= 0 ? 1 : 0;
            }
            if (result < 0) {
                RecordBestAttempt(decoder, kind);
                return -1;
            }
        }

        if (DecodeDataCodewords(ws) < 0) {
            // Data longer than a symbol may carry: a decode failure of this reading.
            const bool was_mirrored = decoder->transposed != 0;
            decoder->transposed = 0;
            kind = kAttemptDecodeFailure;
            result = -1;
            if (!was_mirrored) continue;
            RecordBestAttempt(decoder, kind);
            return -1;
        }

        if (!IsDubious12x12Reading(decoder, result)) {
            RecordBestAttempt(decoder, kAttemptNone);
            return result;
        }

        ws->decoded_length = 0;
        kind = kAttemptGeometry;
        result = -1;
        if (decoder->transposed == 0) continue;
        RecordBestAttempt(decoder, kAttemptGeometry);
        return -1;
    }
}

}  // namespace varnix
