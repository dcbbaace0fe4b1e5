// One search pass over the prepared working image: cell map sweeps, candidates, result records.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Search pass `pass` (1 or 2). -1 when the working image has 36 rows or columns or fewer than
// that (image_rows / 3 or image_cols / 3 is 11 or less); otherwise stored_count when above 0;
// 0 when no failed attempt is pending; else 1 or 0 after writing the best failed attempt as
// record 0 (1 when it had four corners).
int32_t SearchSymbols(DM_Decoder *decoder, int32_t pass);

}  // namespace varnix
