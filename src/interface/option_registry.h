// The option records of a decoder and the registry that lists them.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Fills a zero-filled record from the options (clamped copy); registers it when the registry
// has room. With a null decoder the record is returned unchanged.
DM_Options *InitDecodeOptions(DM_Options *options, DM_Decoder *decoder, const int32_t *opt_mode);
// A new record set up by InitDecodeOptions. Throws std::bad_alloc when the heap is exhausted.
DM_Options *CreateOptions(DM_Decoder *decoder, const int32_t *opt_mode);
// Frees an option record's buffers, removes it from its decoder's registry, frees it.
void DeleteOptionsRecord(DM_Options *options);
// Deletes every registered record, the last registered first, and empties the registry.
void ReleaseOptionRegistry(DM_Decoder *decoder);

}  // namespace varnix
