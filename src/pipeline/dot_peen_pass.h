// One search pass for symbols marked with separated dots, on the dot-peen image of the
// half-size image, looking for light modules.
#pragma once

#include <cstdint>

#include "pipeline/decoder_record.h"

namespace varnix {

// Dot-peen pass `pass` (1 or 2): the search pass's result; 0 when the running option record has
// no half-size image. Pass 1 thresholds the dot-peen image by blocks, pass 2 (retries enabled)
// normalises its background. The caller's polarity is kept and restored on every way out.
int32_t RunDotPeenPass(DM_Decoder *decoder, int32_t pass);

}  // namespace varnix
