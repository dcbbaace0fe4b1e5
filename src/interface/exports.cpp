// The exported functions of the library.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pipeline/decode_driver.h"
#include "pipeline/decoder_record.h"
#include "interface/option_registry.h"
#include "locate/kernels.h"
#include "varnix.h"
#include "varnix_version.h"

// The exported records' size and field offsets are checked when compiling, so any change to these
// structures that would move a field the caller reads stops the build.
static_assert(sizeof(DM_Info) == 152, "DM_Info layout is part of the interface");
static_assert(offsetof(DM_Info, text) == 40, "DM_Info layout is part of the interface");
static_assert(offsetof(DM_Info, quality) == 88, "DM_Info layout is part of the interface");
static_assert(sizeof(DM_OptMode) == 36 && sizeof(DM_ImageInfo) == 16 && sizeof(QualityGrades) == 60,
              "public records have fixed layouts");

using namespace varnix;

extern "C" {

VARNIX_API const char *GetDMVersion(void) { return VARNIX_VERSION_TEXT; }

VARNIX_API DM_Decoder *Connect_DM_Decoder(int32_t max_rows, int32_t max_cols) {
    // The decoder record is large (hundreds of kB): heap only.
    void *raw = AllocBuffer(sizeof(DM_Decoder));
    DM_Decoder *decoder = static_cast<DM_Decoder *>(raw);
    // If setting up the record or its kernels throws, the raw block is freed before the exception
    // passes on, so a failed connect keeps no decoder memory.
    try {
        InitDecoderRecord(decoder, max_rows, max_cols);
        // The locate kernels of the widest instruction set this build and the CPU support.
        SetDecoderSimdLevel(decoder, SupportedSimdLevel());
    } catch (...) {
        FreeBuffer(raw);
        throw;
    }
    return decoder;
}

// A null handle, or one already cleared, returns at once, and the caller's pointer is set to null
// at the end, so a second call does nothing.
VARNIX_API void Disconnect_DM_Decoder(DM_Decoder **decoder) {
    if (decoder == nullptr || *decoder == nullptr) return;
    // The registered option records are deleted while the decoder record they point to still
    // exists.
    ReleaseOptionRegistry(*decoder);
    ReleaseDecoderRecord(*decoder);
    FreeBuffer(*decoder);
    *decoder = nullptr;
}

// Any unknown code, or a null decoder, answers 201.
VARNIX_API int32_t SetDM_DecoderOption(DM_Decoder *decoder, int32_t code, int32_t value) {
    if (decoder == nullptr) return 201;
    if (code == 1001) {
        // A value of 1 to 100 is a percentage: 35 sets an aperture of 0.35. Any other value
        // restores kDefaultSampleAperture.
        decoder->grading_ws.sample_aperture = (value >= 1 && value <= 100) ? value / 100.0 : kDefaultSampleAperture;
        return 0;
    }
    if (code == 1002) {
        // Any nonzero value is stored as 1.
        decoder->grading_ws.use_refined_centres = value != 0 ? 1 : 0;
        return 0;
    }
    return 201;
}

VARNIX_API DM_Options *Create_DM_Options(DM_Decoder *decoder, const int32_t *opt_mode) {
    return CreateOptions(decoder, opt_mode);
}

VARNIX_API DM_Options *Create_DM_OptionsP(DM_Decoder *decoder, int32_t max_symbols, int32_t polarity,
                                          int32_t reading_mode, int32_t effort, int32_t grading_flags,
                                          int32_t search_mode, int32_t spare, int32_t prefilter,
                                          int32_t small_module) {
    // The nine parameters go, in their order here, into the array that CreateOptions takes as
    // opt_mode. A full registry gives null here.
    if (decoder == nullptr || decoder->registry.options_count >= kMaxOptionRecords) return nullptr;
    const int32_t mode[9] = {max_symbols, polarity, reading_mode, effort, grading_flags,
                             search_mode, spare, prefilter, small_module};
    return CreateOptions(decoder, mode);
}

VARNIX_API void Delete_DM_Options(DM_Options **options) {
    if (options == nullptr || *options == nullptr) return;
    DeleteOptionsRecord(*options);
    *options = nullptr;
}

// A null options record gives -1. Otherwise the result of RunDecode is returned, and any exception
// from it becomes 0.
VARNIX_API int32_t DecodeDM_Bits(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers) {
    if (options == nullptr) return -1;
    try {
        return RunDecode(options, rows, cols, row_pointers);
    } catch (...) {
        // A decode call never throws; no stage allocates outside its documented buffers.
        return 0;
    }
}

// The same function, exported under a second name through the compiler's alias attribute.
VARNIX_API int32_t DecodeBitsF(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers)
    __attribute__((alias("DecodeDM_Bits")));

// Both getters return pointers into the options record, which stay valid until Delete_DM_Options
// frees it.
VARNIX_API DM_ImageInfo *GetDM_ImageInfo(DM_Options *options) {
    return options == nullptr ? nullptr : &options->image_info;
}

VARNIX_API DM_OptMode *GetDM_OptMode(DM_Options *options) {
    return options == nullptr ? nullptr : &options->opt_mode;
}

VARNIX_API DM_Info *GetDM_Info(DM_Options *options, int32_t index) {
    if (options == nullptr || options->results == nullptr) return nullptr;
    // An index of zero or below always gives the first record. A positive index must be below
    // symbol_count.
    if (index <= 0) return options->results;
    if (index < options->image_info.symbol_count) return options->results + index;
    return nullptr;
}

}  // extern "C"
