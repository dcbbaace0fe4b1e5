// The codec's entry: a sampled module matrix to text, in normal and mirrored reading.
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"
#include "core/symbol_matrix.h"

namespace varnix {

// Reading modes of the options: normal only, mirrored only, both.
constexpr int32_t kReadingNormalOnly = 1;
constexpr int32_t kReadingMirroredOnly = 2;
constexpr int32_t kReadingBoth = 3;

// How a matrix decode ended.
enum class MatrixOutcome {
    kDecoded,           // a reading was accepted
    kNoValidSize,       // neither allowed reading has an ECC200 size
    kCorrectionFailed,  // a reading of a valid size failed in the block correction or the data
    kRejected12x12,     // the 12 x 12 reading failed the plausibility test
};

struct MatrixReading {
    int32_t result;         // corrected-error count of the accepted reading, or -1
    MatrixOutcome outcome;
    bool mirrored;          // the accepted reading is the mirrored (transposed) one
    bool ended_transposed;  // the last reading tried was of the transposed matrix: a caller
                            // that keeps the matrix beside the codec's state transposes it
};

// Decodes `matrix` in normal and, where `reading_mode` allows and the normal reading fails,
// mirrored reading (the matrix transposed). The codec holds the last reading tried: its layout,
// codewords with their module positions (in that reading's orientation), corrections, text and
// unused error correction. The matrix itself is only read.
MatrixReading DecodeModuleMatrix(const SymbolMatrix &matrix, CodecWorkspace *codec, int32_t reading_mode);

// True rejects the 12 x 12 reading just decoded from `tested` (module_bits and size; the
// orientation the codec holds) with the given number of corrections. The cross-check against
// the transposed reading reads the tested orientation again afterwards, so the codec holds that
// reading as before.
bool IsDubious12x12Reading(const SymbolMatrix &tested, CodecWorkspace *codec, int32_t corrections);

}  // namespace varnix
