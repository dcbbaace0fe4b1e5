// The second chance of remembered failed candidates: each one's box is re-binarised from the
// pass's unfiltered source rows with thresholds of its own, and the candidate decoded again.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Retries the remembered candidates after the sweeps of a search pass (`strategy_pass` 2 in
// pass 2, else 1); only with retries enabled. Symbols found are stored like those of the
// sweeps. At the end pass 2 empties the list, pass 1 cuts it and leaves the source rows in the
// working image. True when it stored a symbol.
bool RetryRememberedCandidates(DM_Decoder *decoder, int32_t strategy_pass);

}  // namespace varnix
