// Full grading of one decoded symbol from the snapshot of the caller's image, as a verifier
// grades it: grid nonuniformity and module sampling at the measured corners, the modulation
// grade, a search that pushes each side outward while the module greys spread more widely,
// then the fixed pattern damage and the symbol contrast.
#pragma once

#include <cstdint>

#include "varnix.h"
#include "core/geometry_types.h"
#include "core/limits.h"
#include "grading/grading_workspace.h"
#include "grading/codeword_modulation.h"
#include "grading/checked_pixels.h"
#include "grading/grid_nonuniformity.h"
#include "grading/module_colours.h"
#include "grading/module_grid.h"

namespace varnix {

// What the full grading reads of the symbol being stored.
struct FullGradingInput {
    PointF corners[4];        // the record's corners (row, column), P1 the finder corner
    int32_t count_a;          // the record's symbol_cols and symbol_rows
    int32_t count_b;
    uint8_t ink;              // module colour: 255 light modules
    bool half_res;            // found in the half-resolution dot-peen pass
    bool transposed;          // decoded in mirrored reading
    CodewordModules codewords;  // the decoded matrix; its module_grey is rewritten through `module_grey`
    uint8_t *module_grey;
    GreyView half_image;     // the dot-peen image a half-resolution symbol was found in (rows may be null)
    int32_t half_image_offset;  // a point p of half_image lies at 2 p + this in the caller's frame
    CentreFrame frame;        // working frame of the sampled module centres
    double aperture;          // sample aperture, a fraction of the module pitch
    bool use_refined_centres;  // option 1002: sample at the edge-refined measured centres
    // The module centres the sampling measured (SymbolMatrix::module_centres, row and column), or
    // null. The grading works on a copy of its own.
    const PointF (*refined_centres)[kMaxModules];
    // What the decoder read of the modules: the sampled bits (SymbolMatrix::module_bits, in the
    // decoded orientation) and the corrected codewords in placement order (either may be null).
    const uint8_t *module_bits;
    const uint8_t *codeword_values;
};

// Grades the symbol in full into `quality` (grid nonuniformity, modulation, fixed pattern
// damage, symbol contrast; the grading driver forms the overall grade from them) and gives the
// grey statistics the module greys were graded against. False when the grading cannot be done:
// no snapshot in this call, a count out of range, or the work arena exhausted; `quality` may
// then hold what was measured before. The caller's rows are only read; the working plane holds
// the snapshot's greys again on every return, and the arena is emptied on every return after
// the snapshot and count checks, so that the next symbol's grading finds it as after a
// successful one.
bool GradeSymbolQuality(GradingWorkspace *workspace, const FullGradingInput &input, QualityGrades *quality,
                        GreyStatistics *stats);

// Population standard deviation of the pixels under the n01 x n12 centres (rounded, limited to
// the image).
double MeasureModuleSampleSpread(const GreyView &image, PointXY *const *centres, SideCounts counts);

// Which of the two corner positions of a side-pushing step is kept: a spread gain above 1.0.
constexpr double kSpreadGainMin = 1.0;

}  // namespace varnix
