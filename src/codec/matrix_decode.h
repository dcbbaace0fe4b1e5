// The codec's entry: a sampled module matrix to text, in normal and mirrored reading.
#pragma once

#include <cstdint>

struct DM_Decoder;

namespace varnix {

// Decodes the module matrix of the decoder in normal and, where the reading mode allows
// and the normal reading fails, mirrored (transposed) reading. Returns the corrected-error
// count of the accepted reading, or -1. Every outcome after the corner check is reported
// to the best-attempt keeper exactly once.
int32_t DecodeModuleMatrix(DM_Decoder *decoder);

// Transposes module_bits (in place, stride 145) and module_grey (through the codec's
// mapping matrix as scratch) and swaps module_rows and module_cols. transposed is left
// alone. Only for module_rows >= module_cols.
void TransposeModuleMatrix(DM_Decoder *decoder);

// True rejects the 12 x 12 reading just decoded with the given number of corrections.
bool IsDubious12x12Reading(DM_Decoder *decoder, int32_t corrections);

}  // namespace varnix
