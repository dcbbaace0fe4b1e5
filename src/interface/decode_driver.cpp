#include "interface/decode_driver.h"

namespace varnix {

// The search stages are not built yet: a call reads the image's summary as "nothing found".
int32_t RunDecode(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers) {
    if (options->decoder == nullptr) return 0;
    options->image_info.symbol_count = 0;
    options->image_info.prefilter_choice = 0;
    return 0;
}

}  // namespace varnix
