// The body of DecodeDM_Bits: set-up, search passes and the per-image summary of one call.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Runs one decode call for a non-null option record. 0 when the record has no decoder or when
// set-up refuses the image; -1 (kTooSmallToSearch) for an image within the maxima with fewer
// than kMinSearchedSide rows or columns, whose rows are never read; otherwise the result of the
// last pass that ran (records filled, -1 when a pass's image is too small).
int32_t RunDecode(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers);

// The start of a call: clears the record's summary count and prefilter choice and hands the
// record's options and buffers to its decoder (not null), marking the call as not yet decoded.
void BeginDecodeCall(DM_Options *options);

enum class SetupOutcome {
    kPrepared,  // the working image is ready for the passes
    kTooSmall,  // fewer rows or columns than any pass searches: nothing is read or prepared
    kRefused,   // larger than the decoder's maxima, no rows to read, or too little contrast
};

// The set-up of a call on the caller's image, once its options are handed over: the per-call
// resets (all of them only once the image is accepted), the state that the options set
// (retries, tolerance), the working image with its block grid and the half-size image.
SetupOutcome SetUpCall(DM_Decoder *decoder, int32_t rows, int32_t cols, const uint8_t *const *row_pointers);

}  // namespace varnix
