// The codec's entry: normal and mirrored reading of a sampled module matrix.
#include "codec/matrix_decode.h"

#include <cstring>

#include "codec/block_correction.h"
#include "codec/codec_workspace.h"
#include "codec/data_decoding.h"
#include "codec/placement.h"
#include "codec/symbol_sizes.h"

namespace varnix {

namespace {

// One orientation of the sampled matrix: its bits (row stride 145) and size.
struct Orientation {
    const uint8_t *bits;
    int32_t rows;
    int32_t cols;
};

Orientation AsSampled(const SymbolMatrix &m) { return Orientation{m.module_bits, m.module_rows, m.module_cols}; }

// The transposed orientation of `o`, written into the codec's scratch (which `o` is not).
Orientation TransposeInto(Orientation o, CodecWorkspace *ws) {
    if (o.rows < 0 || o.cols < 0 || o.rows > kMaxModules || o.cols > kMaxModules) return Orientation{ws->transposed_bits, 0, 0};
    for (int32_t i = 0; i < o.rows; ++i) {
        for (int32_t j = 0; j < o.cols; ++j) ws->transposed_bits[j * kModuleStride + i] = o.bits[i * kModuleStride + j];
    }
    return Orientation{ws->transposed_bits, o.cols, o.rows};
}

// Layout, read-out and block correction of one orientation.
int32_t ReadAndCorrect(CodecWorkspace *ws, Orientation o) {
    if (!SetupSymbolLayout(ws, o.bits, o.rows, o.cols)) return -1;
    ExtractCodewords(ws);
    return CorrectInterleavedBlocks(ws);
}

inline bool IsAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool IsAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Longest data of a 12 x 12 reading that reaches the cross-check (longer ones are rejected).
constexpr int32_t kMaxCheckedData = 10;

// Decodes the `other` orientation and tells whether it gives a different text than the reading
// the codec holds; then reads `tested` again, so that the codec holds its reading as before.
bool OtherReadingDiffers(CodecWorkspace *ws, Orientation tested, Orientation other) {
    const int32_t length = ws->decoded_length;
    if (length < kIdentifierLength || length > kIdentifierLength + kMaxCheckedData) return true;
    uint8_t tested_text[kIdentifierLength + kMaxCheckedData];
    std::memcpy(tested_text, ws->id_and_text, static_cast<size_t>(length));
    bool differs = false;
    if (ReadAndCorrect(ws, other) >= 0 && DecodeDataCodewords(ws) >= 0) {
        differs =
            ws->decoded_length != length || std::memcmp(ws->id_and_text, tested_text, static_cast<size_t>(length)) != 0;
    }
    ReadAndCorrect(ws, tested);
    DecodeDataCodewords(ws);
    return differs;
}

// The plausibility test of a 12 x 12 reading of `sampled` (of its transposed orientation, the
// one in the codec's scratch, when `tested_transposed`).
bool IsDubiousReading(const SymbolMatrix &sampled, bool tested_transposed, CodecWorkspace *ws, int32_t corrections) {
    if (sampled.module_rows != 12 || sampled.module_cols != 12 || corrections < 3) return false;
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

    if (tested_transposed) {
        return OtherReadingDiffers(ws, Orientation{ws->transposed_bits, 12, 12}, AsSampled(sampled));
    }
    const Orientation tested = AsSampled(sampled);
    return OtherReadingDiffers(ws, tested, TransposeInto(tested, ws));
}

}  // namespace

bool IsDubious12x12Reading(const SymbolMatrix &tested, CodecWorkspace *codec, int32_t corrections) {
    return IsDubiousReading(tested, false, codec, corrections);
}

MatrixReading DecodeModuleMatrix(const SymbolMatrix &matrix, CodecWorkspace *codec, int32_t reading_mode) {
    MatrixReading out{-1, MatrixOutcome::kNoValidSize, false, false};
    const int32_t rows = matrix.module_rows;
    const int32_t cols = matrix.module_cols;
    int32_t result = -1;
    if (rows <= cols && reading_mode != kReadingMirroredOnly && IsValidSymbolSize(rows, cols)) {
        out.outcome = MatrixOutcome::kCorrectionFailed;
        result = ReadAndCorrect(codec, AsSampled(matrix));
    }
    for (;;) {
        if (result < 0) {
            if (rows >= cols && reading_mode != kReadingNormalOnly && IsValidSymbolSize(cols, rows)) {
                out.outcome = MatrixOutcome::kCorrectionFailed;
                out.ended_transposed = true;
                result = ReadAndCorrect(codec, TransposeInto(AsSampled(matrix), codec));
                out.mirrored = result >= 0;
            }
            if (result < 0) return out;
        }
        if (DecodeDataCodewords(codec) < 0) {
            // Data longer than a symbol may carry: a decode failure of this reading.
            const bool was_mirrored = out.mirrored;
            out.mirrored = false;
            out.outcome = MatrixOutcome::kCorrectionFailed;
            result = -1;
            if (!was_mirrored) continue;
            return out;
        }
        if (!IsDubiousReading(matrix, out.ended_transposed, codec, result)) {
            out.result = result;
            out.outcome = MatrixOutcome::kDecoded;
            return out;
        }
        codec->decoded_length = 0;
        out.outcome = MatrixOutcome::kRejected12x12;
        result = -1;
        if (!out.mirrored) continue;
        return out;
    }
}

}  // namespace varnix
