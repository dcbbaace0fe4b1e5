// The codec's entry: a sampled module matrix to text, in normal and mirrored reading.
#pragma once

#include <cstdint>

#include "core/best_attempt.h"

struct DM_Decoder;

namespace varnix {

// Outcome of a matrix decode, for its caller to act on and report to the best-attempt keeper.
struct MatrixReading {
    int32_t result;        // corrected-error count of the accepted reading, or -1
    BestAttemptKind kind;  // kAttemptNone when decoded, else the kind of the failure
    uint8_t transposed;    // 1 when the accepted reading is the mirrored (transposed) one
    bool attempted;        // false when there was nothing to decode (no corners): nothing to report
};

// Decodes the module matrix of the decoder in normal and, where the reading mode allows
// and the normal reading fails, mirrored (transposed) reading. The matrix is left as it was
// last read (transposed after a mirrored attempt) and the codec holds that reading; the
// decoder's `transposed` flag is the caller's to set from the outcome.
MatrixReading DecodeModuleMatrix(DM_Decoder *decoder);

// Transposes module_bits (in place, stride 145) and module_grey (through the codec's
// mapping matrix as scratch) and swaps module_rows and module_cols. transposed is left
// alone. Only for module_rows >= module_cols.
void TransposeModuleMatrix(DM_Decoder *decoder);

// True rejects the 12 x 12 reading just decoded with the given number of corrections. The
// cross-check against the transposed reading puts the matrix back and reads the normal reading
// again, so the codec holds that reading afterwards.
bool IsDubious12x12Reading(DM_Decoder *decoder, int32_t corrections);

}  // namespace varnix
