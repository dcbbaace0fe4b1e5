// Record printer of the sample program: the console lines for one DM_Info record.
#include "record_printer.h"

#include "../src/core/numeric.h"

namespace {

// Truncates toward zero, saturating at the int range; NaN gives 0, so a stray value in a
// record cannot make the conversion undefined.
int TruncateForPrint(float v) { return static_cast<int>(varnix::TruncToInt(v)); }

}  // namespace

int PrintRecord(FILE *out, const DM_Info *info) {
    if (info == nullptr) return 0;
    std::fprintf(out, "\n rowcols: ");
    for (const DM_Point &corner : info->corners) {
        std::fprintf(out, "(%4d,%4d),   ", TruncateForPrint(corner.row), TruncateForPrint(corner.col));
    }
    std::fprintf(out, "\n");

    int decoded = 0;
    if (info->text_length > 0 && info->text != nullptr) {
        decoded = 1;
        std::fprintf(out, "\n Decoded array: %s", info->text);
        // The three identifier bytes ("]d1".."]d6") stand just before the text, unterminated.
        std::fprintf(out, "\n Symbology_Id = %.3s,  RSErr = %4d", info->text - 3, static_cast<int>(info->rs_errors));
    }
    std::fprintf(out, "\n Dimensions: %4d * %4d", static_cast<int>(info->symbol_rows), static_cast<int>(info->symbol_cols));

    const QualityGrades &q = info->quality;
    std::fprintf(out, "\n axial_nonuniformity (grade)  = %7.2f  (%d)", q.axial_nonuniformity,
                 TruncateForPrint(q.axial_nonuniformity_grade));
    std::fprintf(out, "\n grid_nonuniformity  (grade)  = %7.2f  (%d)", q.grid_nonuniformity,
                 TruncateForPrint(q.grid_nonuniformity_grade));
    std::fprintf(out, "\n symbol_contrast     (grade)  = %7.2f  (%d)", q.symbol_contrast,
                 TruncateForPrint(q.symbol_contrast_grade));
    std::fprintf(out, "\n unused_error_corr.  (grade)  = %7.2f  (%d)", q.unused_error_corr,
                 TruncateForPrint(q.unused_error_corr_grade));
    std::fprintf(out, "\n vert. & horiz. print_growth  = %7.2f,%7.2f", q.print_growth_vert, q.print_growth_horiz);
    std::fprintf(out, "\n fixed_patt_damage.  (grade)  = %7.2f  (%d)", q.fixed_patt_damage,
                 TruncateForPrint(q.fixed_patt_damage_grade));
    std::fprintf(out, "\n (modulation grade)           =          (%d)", TruncateForPrint(q.modulation_grade));
    std::fprintf(out, "\n (decode grade)               =          (%d)", TruncateForPrint(q.decode_grade));
    std::fprintf(out, "\n (overall grade)              =          (%d)", TruncateForPrint(q.overall_grade));
    return decoded;
}
