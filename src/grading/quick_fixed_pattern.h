// Quick fixed pattern damage: the finder's solid sides and their quiet zones graded from the
// module greys that sampling left and a few samples of the working image, and the alternating
// lines checked window by window; then the codeword modulation.
#pragma once

#include <cstdint>

#include "core/grey_view.h"
#include "grading/codeword_modulation.h"
#include "grading/grading_inputs.h"

namespace varnix {

// Distance bin of a grey from the colour expected there: 0 up to 64, 1 up to 76, 2 up to 89,
// 3 up to 101, 4 beyond. With a threshold of 127.5 and a contrast of 255 the edges are the
// ISO/IEC 15415 modulation rungs 0.5, 0.4, 0.3 and 0.2.
int32_t DistanceBin(int32_t distance);

// Grade of a line of `n_modules` modules from the number of its modules in each distance bin:
// the largest of min(t, G(n_t)) over t = 1..4, n_t counting the modules beyond bin 4 - t, with
// G(n) = 4 for n = 0, 3 up to 9 % of the line, 2 up to 13 %, 1 up to 17 %, else 0.
int32_t SegmentGrade(const int32_t bin_counts[5], int32_t n_modules);

// Mean grey of five working-image pixels about the centre of module (row, col) of the decoded
// grid (indices may lie outside the symbol, e.g. -1 for the quiet zone). False when the map
// degenerates there or a sample point lies on the image's outermost rows or columns or beyond.
bool SampleModuleReflectance(const GreyView &image, const SymbolGrid &grid, int32_t row, int32_t col,
                             int32_t *grey);

// Everything the quick damage grading reads.
struct QuickDamageInput {
    GreyView image;  // the working image the symbol was found in
    SymbolGrid grid;
    const uint8_t *module_grey;  // index row x module_cols + column
    uint8_t ink;
    uint8_t background;
    // Data region size of the symbol's size (0 for a size outside the table).
    int32_t region_rows;
    int32_t region_cols;
};

// Indices of the five quick segment grades.
enum DamageSegment : int32_t {
    kDamageColumn0 = 0,       // solid finder side along the columns
    kDamageRow0 = 1,          // solid finder side along the rows
    kDamageQuietColumn0 = 2,  // quiet zone beside column 0
    kDamageQuietRow0 = 3,     // quiet zone beside row 0
    kDamageAlternating = 4,   // clock tracks and alignment lines: 4 or 0
    kDamageSegmentCount = 5,
};

// The five segment grades of the quick fixed pattern damage.
void GradeQuickFixedPatternDamage(const QuickDamageInput &input, int32_t segment_grades[kDamageSegmentCount]);

// Fixed pattern damage and modulation of a symbol being stored (grading mask bit 3). Writes the
// five segment grades and the modulation grade, or nothing when bit 3 is off or the symbol is
// under 7 modules a side. This is the quick grading; the grading driver runs the full grading
// itself for the full mask and comes here when that cannot be done.
void GradeDamageAndModulation(const QuickDamageInput &input, const CodewordModules &codewords, int32_t grading_flags,
                              bool one_sided, int32_t segment_grades[kDamageSegmentCount], int8_t *modulation_result);

}  // namespace varnix
