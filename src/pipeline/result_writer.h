// Writes one DM_Info record from the decoder's current symbol state.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Writes record `index` of the options record in use from the current symbol state: corners in
// the caller's pixels, size, flags, the text entry at `text_offset` of the text store (when
// `result` >= 0), structured-append fields and, as the grading mask asks, quality values and
// grades (the grading driver's).
void StoreSymbolResult(DM_Decoder *decoder, int32_t index, int32_t result, int32_t text_offset);

// True when the current symbol's text entry fits the text store after the entries already stored.
bool DecodedTextFits(const DM_Decoder *decoder);

// Stores the current symbol as the next record of the call at the next text offset and counts
// it. False when nothing was stored (the record array is full).
bool AppendSymbolResult(DM_Decoder *decoder, int32_t result);

}  // namespace varnix
