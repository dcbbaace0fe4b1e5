/* Varnix: Data Matrix (ECC200) reader library, public C interface. */
#ifndef VARNIX_H
#define VARNIX_H

#include <stdint.h>

#if defined(VARNIX_BUILD)
#define VARNIX_API __attribute__((visibility("default")))
#else
#define VARNIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Options of one option record, clamped at creation. */
typedef struct DM_OptMode {
    int32_t max_symbols;   /* 1..400 */
    int32_t polarity;      /* 1 dark modules, 2 light modules, 3 both */
    int32_t reading_mode;  /* 1 normal, 2 mirrored, 3 both */
    int32_t effort;        /* 0..6 */
    int32_t grading_flags; /* bit 0 axial, bit 1 growth, bit 2 contrast, bit 3 grid/damage/modulation; 0xFFFF full */
    int32_t search_mode;   /* 0 normal, 1 dot-peen only, 2 normal with despeckling, 3 normal then dot-peen */
    int32_t spare;         /* reserved */
    int32_t prefilter;     /* 0 none, 1 2 3 6 fixed, 4 automatic, 5 two-by-two maximum */
    int32_t small_module;  /* 0 or 1 */
} DM_OptMode;

/* Per-image summary of the last decode call. */
typedef struct DM_ImageInfo {
    int32_t symbol_count;
    int32_t image_status;     /* 0 decoded, 1 nothing found, 2/3/5 kind of the reported failed attempt */
    int32_t reserved;
    int32_t prefilter_choice; /* automatic prefilter: 0 none, 1 3x3 sharpening, 2 5x5 sharpening */
} DM_ImageInfo;

/* Print-quality values and grades; -1 means not measured. */
typedef struct QualityGrades {
    float symbol_contrast;
    float axial_nonuniformity;
    float grid_nonuniformity;
    float fixed_patt_damage;
    float unused_error_corr;
    float print_growth_vert;
    float print_growth_horiz;
    float symbol_contrast_grade;
    float axial_nonuniformity_grade;
    float grid_nonuniformity_grade;
    float fixed_patt_damage_grade;
    float unused_error_corr_grade;
    float modulation_grade;
    float decode_grade;
    float overall_grade;
} QualityGrades;

typedef struct DM_Point {
    float row;
    float col;
} DM_Point;

/* One record per symbol. */
typedef struct DM_Info {
    DM_Point corners[4];     /* caller's pixels; corners[1] is where the two solid sides meet */
    int32_t text_length;     /* data bytes, without the symbology identifier */
    char *text;              /* data, zero-terminated; the 3 bytes before hold the identifier */
    int32_t rs_errors;       /* corrected errors; negative when not decoded */
    int32_t symbol_rows;
    int32_t symbol_cols;
    int32_t append_total;
    int32_t append_position;
    int32_t append_file_id1;
    int32_t append_file_id2;
    int32_t mirrored;
    int32_t half_resolution;
    int32_t ink_value;       /* 0 dark modules, 255 light modules, 127 unknown */
    QualityGrades quality;
} DM_Info;

typedef struct DM_Decoder DM_Decoder;
typedef struct DM_Options DM_Options;

/* Ownership and lifetimes
 * - A decoder registers at most 32 option records. Disconnect_DM_Decoder deletes every
 *   record still registered on it: their handles are invalid afterwards and must not be
 *   passed to Delete_DM_Options, DecodeDM_Bits or the accessors.
 * - Beyond 32, Create_DM_OptionsP gives NULL and Create_DM_Options gives a working record
 *   that is not registered: the caller deletes it with Delete_DM_Options before its
 *   decoder is disconnected.
 * - Running out of memory while connecting or creating ends a C program (see "Memory"
 *   below), so size the maxima given to Connect_DM_Decoder to the images actually passed.
 * - An option record's summary, records and texts stay valid until the next decode call on
 *   that record or its deletion.
 *
 * Threads
 * - A decoder and its option records serve one thread at a time: no two calls that take the
 *   same decoder, or any option record created on it, may run at once. The library takes no
 *   locks; it keeps no global state.
 * - Separate decoders may run in parallel, also on the same image: a decode call only reads
 *   the caller's rows (it never writes into them). */

VARNIX_API const char *GetDMVersion(void);

/* Memory: connecting a decoder (Connect_DM_Decoder) and creating an option record
   (Create_DM_Options, Create_DM_OptionsP) allocate all the buffers they need. When memory runs
   out they raise the standard allocation failure, std::bad_alloc, which only a C++ caller can
   catch; in a C program it ends the process. No other function raises anything. */
VARNIX_API DM_Decoder *Connect_DM_Decoder(int32_t max_rows, int32_t max_cols);
VARNIX_API void Disconnect_DM_Decoder(DM_Decoder **decoder);
VARNIX_API int32_t SetDM_DecoderOption(DM_Decoder *decoder, int32_t code, int32_t value);
VARNIX_API DM_Options *Create_DM_Options(DM_Decoder *decoder, const int32_t *opt_mode);
VARNIX_API DM_Options *Create_DM_OptionsP(DM_Decoder *decoder, int32_t max_symbols, int32_t polarity,
                                          int32_t reading_mode, int32_t effort, int32_t grading_flags,
                                          int32_t search_mode, int32_t spare, int32_t prefilter,
                                          int32_t small_module);
VARNIX_API void Delete_DM_Options(DM_Options **options);
VARNIX_API int32_t DecodeDM_Bits(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers);
VARNIX_API int32_t DecodeBitsF(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers);
VARNIX_API DM_ImageInfo *GetDM_ImageInfo(DM_Options *options);
VARNIX_API DM_OptMode *GetDM_OptMode(DM_Options *options);
VARNIX_API DM_Info *GetDM_Info(DM_Options *options, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
