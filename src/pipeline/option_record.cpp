/*
 * Clamping works on a raw copy of the nine values. TakeCallOptions clamps what the caller wrote
 * and grows the result array and text store to the clamped max_symbols. It adds a half-size image
 * for the dot-peen modes and stores the clamped options back into the record. If a buffer cannot
 * be had, the call's options are lowered instead of the call failing.
 */
#include "pipeline/option_record.h"

#include <cstring>

#include "core/limits.h"
#include "core/numeric.h"

namespace varnix {

DM_OptMode ClampOptMode(const int32_t *values) {
    int32_t in[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With null input all nine values are zero, which clamps to max_symbols 1, polarity 3,
    // reading_mode 1 and zero for the rest.
    if (values != nullptr) std::memcpy(in, values, sizeof(in));
    DM_OptMode m;
    m.max_symbols = in[0] < 1 ? 1 : (in[0] > kMaxSymbolsPerCall ? kMaxSymbolsPerCall : in[0]);
    m.polarity = (in[1] >= 1 && in[1] <= 3) ? in[1] : 3;
    m.reading_mode = (in[2] >= 1 && in[2] <= 3) ? in[2] : 1;
    m.effort = (in[3] >= 0 && in[3] <= 6) ? in[3] : 0;
    m.grading_flags = (in[4] >= 0 && in[4] <= 0xFFFF) ? in[4] : 0;
    m.search_mode = (in[5] >= 0 && in[5] <= 3) ? in[5] : 0;
    // spare and prefilter have no upper bound: 5 stays 5, and -3 becomes 0.
    m.spare = in[6] < 1 ? 0 : in[6];
    m.prefilter = in[7] < 1 ? 0 : in[7];
    m.small_module = (in[8] == 0 || in[8] == 1) ? in[8] : 0;
    return m;
}

void InitResultBuffers(DM_Decoder *decoder, DM_Info *records, int32_t n, uint8_t *text_store) {
    for (int32_t i = 0; i < n; ++i) InitResultRecord(decoder, records + i);
    std::memset(text_store, 0, static_cast<std::size_t>(TextStoreBytes(n)));
}

bool HalfSizeImageBytes(const DM_Decoder &decoder, std::size_t *bytes) {
    std::size_t pixels;
    if (!CheckedMul(static_cast<std::size_t>(decoder.image.alloc_rows),
                    static_cast<std::size_t>(decoder.image.alloc_cols), &pixels))
        return false;
    *bytes = pixels / 4;
    return true;
}

namespace {

// Grows the record's result array and text store to hold `wanted` records; false, with the
// record unchanged, when the heap cannot give them.
bool GrowResults(DM_Options *options, int32_t wanted) {
    void *results = nullptr;
    void *text = nullptr;
    const std::size_t text_bytes = static_cast<std::size_t>(TextStoreBytes(wanted));
    // Both buffers come as a pair, and the old ones are freed only after both exist. A failure
    // therefore leaves the record's buffers and capacity untouched.
    if (!TryAllocBufferPair(sizeof(DM_Info) * static_cast<std::size_t>(wanted), &results, text_bytes, &text))
        return false;
    DM_Info *records = static_cast<DM_Info *>(results);
    InitResultBuffers(options->decoder, records, wanted, static_cast<uint8_t *>(text));
    FreeBuffer(options->results);
    FreeBuffer(options->text_store);
    options->results = records;
    options->text_store = static_cast<uint8_t *>(text);
    options->results_capacity = wanted;
    return true;
}

}  // namespace

DM_OptMode TakeCallOptions(DM_Options *options) {
    static_assert(sizeof(DM_OptMode) == 9 * sizeof(int32_t), "DM_OptMode is nine int32_t");
    int32_t written[9];
    // The fields are copied as plain ints because the caller may have written any value through
    // the options pointer.
    std::memcpy(written, &options->opt_mode, sizeof(written));
    DM_OptMode opt = ClampOptMode(written);
    if (opt.max_symbols > options->results_capacity && !GrowResults(options, opt.max_symbols))
        opt.max_symbols = options->results_capacity;
    // The image is made only once per record. If the size product overflows, half_size_image stays
    // null.
    if (SearchModeUsesHalfSizeImage(opt.search_mode) && options->half_size_image == nullptr) {
        std::size_t bytes;
        if (HalfSizeImageBytes(*options->decoder, &bytes))
            options->half_size_image = static_cast<uint8_t *>(TryAllocBuffer(bytes));
    }
    // The options are written back so that the record shows the values the call actually ran with.
    options->opt_mode = opt;
    return opt;
}

}  // namespace varnix
