// The options of an option record: their clamping, and what a decode call takes from them.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// The nine option values (in DM_OptMode's field order; all 0 for null) clamped into range:
// max_symbols 1..400, polarity 1..3 (else 3), reading_mode 1..3 (else 1), effort 0..6 (else
// 0), grading_flags 0..0xFFFF (else 0), search_mode 0..3 (else 0), spare and prefilter below 1
// to 0, small_module 0 or 1 (else 0).
DM_OptMode ClampOptMode(const int32_t *values);

// Whether a search mode runs the dot-peen passes, which need the record's half-size image.
inline bool SearchModeUsesHalfSizeImage(int32_t search_mode) { return search_mode == 1 || search_mode == 3; }

// The initial contents of `n` result records and of their text store of TextStoreBytes(n) bytes.
void InitResultBuffers(DM_Decoder *decoder, DM_Info *records, int32_t n, uint8_t *text_store);

// Bytes of the half-size image of the dot-peen passes on `decoder`: a quarter of the pixels of
// its maxima. False when the product does not fit a size_t.
bool HalfSizeImageBytes(const DM_Decoder &decoder, std::size_t *bytes);

// The options a decode call on `options` (with a decoder) runs with. The caller may have
// written the record's options through the pointer GetDM_OptMode gives: they are clamped again
// as at creation, and the record's buffers are fitted to them. A max_symbols above the records
// the result array holds grows the array and the text store; a dot-peen search mode on a record
// made without the half-size image gets that image. When the heap cannot give a buffer, the
// call goes on without it: max_symbols is lowered to the records held, and the dot-peen passes
// do not run. The options taken are written back into the record.
DM_OptMode TakeCallOptions(DM_Options *options);

}  // namespace varnix
