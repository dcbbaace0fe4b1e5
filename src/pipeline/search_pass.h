// One search pass over the prepared working image: cell map sweeps, candidates, result records.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// The result of a pass, and of a call, whose image has fewer than kMinSearchedSide rows or
// columns.
constexpr int32_t kTooSmallToSearch = -1;

// Search pass `pass` (1 or 2). kTooSmallToSearch when the working image has fewer than
// kMinSearchedSide rows or columns; otherwise stored_count when above 0; 0 when no failed
// attempt is pending; else 1 or 0 after writing the best failed attempt as record 0 (1 when it
// had four corners).
int32_t SearchSymbols(DM_Decoder *decoder, int32_t pass);

}  // namespace varnix
