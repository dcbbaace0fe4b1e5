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

/* Options of one option record, clamped at creation (the caller's array is not changed) and again
   at each decode call (see GetDM_OptMode); after each field what a value out of range becomes. */
typedef struct DM_OptMode {
    int32_t max_symbols;   /* 1..400; below 1: 1, above 400: 400 */
    int32_t polarity;      /* 1 dark modules, 2 light modules, 3 both; other: 3 */
    int32_t reading_mode;  /* 1 normal, 2 mirrored, 3 both; other: 1 */
    int32_t effort;        /* 0..6; other: 0 (so 99 becomes 0, not 6) */
    int32_t grading_flags; /* bit 0 axial, bit 1 growth, bit 2 contrast, bit 3 grid/damage/modulation; 0xFFFF full;
                              outside 0..0xFFFF: 0 */
    int32_t search_mode;   /* 0 normal, 1 dot-peen only, 2 normal with despeckling, 3 normal then dot-peen; other: 0 */
    int32_t spare;         /* reserved, read by nothing; below 1: 0 */
    int32_t prefilter;     /* 0 none, 1 2 3 6 fixed, 4 automatic, 5 two-by-two maximum; below 1: 0; 7 and above stay:
                              no filter, but modules are sampled as after 5 and 6 */
    int32_t small_module;  /* 0 or 1; other: 0 */
} DM_OptMode;

/* Per-image summary of the last decode call. */
typedef struct DM_ImageInfo {
    int32_t symbol_count;     /* records filled: the symbols decoded, or 1 when record 0 reports a failed attempt */
    int32_t image_status;     /* 0 decoded, 1 nothing found, 2/3/5 nothing decoded and the best failed attempt was
                                 of that kind (reported in record 0 when it had four corners); 1 on a new record.
                                 Every decode call sets it but one that returns 0 without searching (see
                                 DecodeDM_Bits), which leaves it as it was; an image under 36 px sets it to 1 */
    int32_t reserved;
    int32_t prefilter_choice; /* automatic prefilter: 0 none, 1 3x3 sharpening, 2 5x5 sharpening */
} DM_ImageInfo;

/* Print-quality values and grades; grades 0..4, 4 best. With grading_flags 0 all fifteen are -1, and
   so they are for a half_resolution symbol under quick grading (grading_flags other than 0xFFFF).
   Otherwise unused_error_corr and its grade, decode_grade (4 decoded, 0 not) and overall_grade (the
   lowest grade the record shows, a -1 passed over) are always filled, and with a bit off:
     bit 0 off: axial_nonuniformity -1, its grade 0
     bit 1 off: both print growths -1
     bit 2 off: symbol_contrast 0.0, its grade 0
     bit 3 off: grid_nonuniformity -1, its grade 0; fixed_patt_damage and its grade -1; modulation_grade -1
   so overall_grade is above 0 only with bits 0, 2 and 3 set.
   Markers besides -1:
   - -100 in both print growths and the quick grid_nonuniformity of a record under 7 modules a side: no
     symbol is that small, so in practice a reported failed attempt whose size was not found
     (symbol_rows -1); the grid grade reads 0.
   - 1.0 in the quick grid_nonuniformity (grade 0, so overall 0) when one of its search lines leaves the
     image. Along each clock track it searches every other module's centre on a line of two module
     pitches either side, so the lines of the clock modules next to the two solid (L) sides end 1.5
     pitches beyond those sides, as the decoder's grid places them (a pixel or so off the true sides).
     Keep 2 modules of image beyond the symbol on every side: a clean upright 8 x 18 of 6 px modules
     with 1 module (6 px) of border reads 1.0, with 2 modules (12 px) its true value, and full grading,
     which does not use these lines, grades both 4. It also reads 1.0 when the decoder's grid degenerates.
   Full grading (0xFFFF) grades a full-resolution symbol whose mean module pitch between its reported
   corners is under 5 px on its region enlarged two times: the corners' bounding box with
   ceil(5 x pitch) + 8 px around it, clipped to the image. It grades on the image itself instead a
   symbol whose region is wider or taller than 1,024 px (in practice a 144 x 144 of over about 4.7 px
   turned within about 20 degrees of 45), a half-resolution symbol, or one whose region planes cannot
   be allocated; small modules can grade lower there (a 144 x 144 of 4.9 px at 45 degrees: grid
   nonuniformity 0.44, grade 3, where upright it reads under 0.1). */
typedef struct QualityGrades {
    float symbol_contrast;     /* percent of the grey range, 0..100 */
    float axial_nonuniformity; /* relative difference of the module pitches along the two solid sides */
    float grid_nonuniformity;  /* largest distance of a module centre from its ideal place, in module pitches */
    float fixed_patt_damage;   /* mean of the finder, clock-track and quiet-zone segment grades, 0..4 */
    float unused_error_corr;   /* share of the error correction left unused, 0..1 */
    float print_growth_vert;   /* ink along the clock track of the last module column: (percent - 50) / 15; no grade */
    float print_growth_horiz;  /* the same along the clock track of the last module row */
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

/* One record per symbol, or the best failed attempt (rs_errors negative, text empty, identifier "N/A"). */
typedef struct DM_Info {
    DM_Point corners[4];     /* the pixels (whole numbers, truncated) of the caller's image in which the outline's
                                corners lie: corners[1] where the two solid sides meet, corners[0] and corners[2] the
                                far ends of those sides, corners[3] where the two clock tracks meet; upright and not
                                mirrored: top left, bottom left, bottom right, top right */
    int32_t text_length;     /* data bytes, without the symbology identifier */
    char *text;              /* data, zero-terminated; the 3 bytes before hold the identifier, e.g. "]d1" */
    int32_t rs_errors;       /* corrected errors, 0 or more: a read; negative: a failed attempt, not a read */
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

/* Memory
 * - Connect_DM_Decoder allocates a context of 0.8 MB and the search's buffers for its maxima, about
 *   1.14 bytes per pixel of max_rows x max_cols (5000 x 8192: 47 MB in all). A maximum below 36 sizes
 *   the buffers for nothing, since no image that small is searched.
 * - Create_DM_Options and Create_DM_OptionsP allocate 152 bytes per max_symbols, a text store of
 *   min(max_symbols, 10) x 3200 bytes and, in search modes 1 and 3, a quarter of the maxima's pixels.
 * - Both raise the standard allocation failure, std::bad_alloc, when memory runs out; only a C++ caller
 *   can catch it, in a C program it ends the process. No other function raises anything.
 * - Decode calls allocate on first need, grow for a larger image and keep until the disconnection:
 *   with any grading a 1 MB work arena; with full grading (0xFFFF) a snapshot of the caller's image in
 *   three planes (about 3 bytes per pixel), and once a symbol is graded on an enlarged region (see
 *   QualityGrades) three planes of (2 w - 1) x (2 h - 1) bytes for its region of w x h pixels, grown
 *   when a later region is larger, at most 3 x 2047 x 2047 bytes (12.6 MB); at effort above 2 two tile
 *   planes of (min(max_rows, max_cols) / 12 + 1)^2 bytes each, and in search modes 1 and 3 a plane of a
 *   quarter of the maxima's pixels; prefilter 1 a byte per 64 pixels, prefilter 2 a byte per pixel.
 *   Without the memory the call goes on without them: full grades become quick grades, a small-module
 *   symbol is graded unenlarged, the retry or the filter is skipped. */
VARNIX_API DM_Decoder *Connect_DM_Decoder(int32_t max_rows, int32_t max_cols);
VARNIX_API void Disconnect_DM_Decoder(DM_Decoder **decoder);
/* Code 1001: grading sample aperture, value / 100 of the module pitch for a value of 1..100, else the
   default 0.78. Code 1002: module centres moved off the module edges in full grading, on when value is
   not 0. Returns 0; 201 for a null decoder or another code (nothing changed). */
VARNIX_API int32_t SetDM_DecoderOption(DM_Decoder *decoder, int32_t code, int32_t value);
/* Create_DM_Options reads nine int32_t from opt_mode, in DM_OptMode's field order (max_symbols, polarity,
   reading_mode, effort, grading_flags, search_mode, spare, prefilter, small_module), and clamps them as
   DM_OptMode lists; the array is not changed. A null opt_mode reads as nine zeros, clamped to
   max_symbols 1, polarity 3, reading_mode 1 and 0 for the rest. Create_DM_OptionsP takes the nine as
   arguments in the same order. */
VARNIX_API DM_Options *Create_DM_Options(DM_Decoder *decoder, const int32_t *opt_mode);
VARNIX_API DM_Options *Create_DM_OptionsP(DM_Decoder *decoder, int32_t max_symbols, int32_t polarity,
                                          int32_t reading_mode, int32_t effort, int32_t grading_flags,
                                          int32_t search_mode, int32_t spare, int32_t prefilter,
                                          int32_t small_module);
VARNIX_API void Delete_DM_Options(DM_Options **options);
/* Searches an image of `rows` rows of `cols` 8-bit greys, row_pointers[i] row i, top row first. The
 * rows are only read, never written (the pointer type is not const only for compatibility). Returns:
 * -1 for a null record, or when the image a pass searches has fewer than 36 rows or columns: the
 *    caller's (an empty image too, with or without row_pointers); at effort 1 the halved one (a caller's
 *    image under 72); in search modes 1 and 3 the dot-peen search's half-size one (under 74), where a
 *    normal pass may have stored symbols before: symbol_count holds them;
 * 0  when the record has no decoder, the image exceeds the decoder's maxima, row_pointers or one of its
 *    rows is NULL, or prefilter 4 finds no contrast in the middle of the image (in these cases nothing
 *    is searched and image_status keeps the previous call's value), or when nothing was found;
 * otherwise the records filled, as symbol_count. A record is a read when its rs_errors is 0 or more:
 * when nothing decodes, record 0 can report the best failed attempt (return 1, image_status 2, 3 or 5).
 * DecodeBitsF is the same function. */
VARNIX_API int32_t DecodeDM_Bits(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers);
VARNIX_API int32_t DecodeBitsF(DM_Options *options, int32_t rows, int32_t cols, uint8_t **row_pointers);
VARNIX_API DM_ImageInfo *GetDM_ImageInfo(DM_Options *options);
/* The record's options (NULL for a null record). They may be written through this pointer between
   calls: a write takes effect at the next DecodeDM_Bits on the record, which clamps the values as
   Create_DM_Options does, runs with them and writes the clamped values back. A max_symbols above
   the one the record was created with (or last grown to) grows its result array and text store;
   a search_mode of 1 or 3 on a record created without the dot-peen half-size image allocates it
   (a quarter byte per pixel of the decoder's maxima). When memory for them runs out the call
   goes on without them: max_symbols is lowered to the records held, the dot-peen passes do
   not run. Records and texts of earlier calls are invalid after the next call, as always. */
VARNIX_API DM_OptMode *GetDM_OptMode(DM_Options *options);
/* Record i for 0 <= i < symbol_count; record 0 for any index up to 0, whatever the count; else NULL
   (always for a null record or one created without a decoder). */
VARNIX_API DM_Info *GetDM_Info(DM_Options *options, int32_t index);

#ifdef __cplusplus
}
#endif

#endif
