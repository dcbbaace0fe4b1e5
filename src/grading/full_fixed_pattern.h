// Fixed pattern damage of full grading (ISO/IEC 15415 with the ISO/IEC 16022 finder and clock
// patterns): the two solid finder sides, the quiet zone beside each, the two clock tracks, the
// quiet zone beyond them and the colour changes along the clock tracks and that quiet zone,
// each graded 0..4; the value is the mean of the five segment grades.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"
#include "grading/codeword_modulation.h"
#include "grading/checked_pixels.h"
#include "grading/module_grid.h"

namespace varnix {

// Segment grades: S1 column 0, S2 its quiet zone, S3 row 0, S4 its quiet zone, S5 the clock
// tracks with their quiet zone and transitions.
constexpr int32_t kFullDamageSegments = 5;

struct FixedPatternResult {
    bool graded;  // false when the work arena could not give the scratch: nothing measured
    int32_t segments[kFullDamageSegments];
    float value;
    float grade;
};

// The value (mean of the five grades, 32-bit float) and the grade: the smallest segment grade
// and the mean's own grade (above 3.999999: 4, 3.5: 3, 3.0: 2, 2.5: 1, else 0).
void CombineDamageSegments(const int32_t segments[kFullDamageSegments], float *value, float *grade);

// What the damage grading reads of the symbol being graded.
struct FixedPatternInput {
    const PointXY *quad;  // P0..P3, P1 the finder corner
    ModuleGrid grid;      // ideal centres, n01 x n12
    GreyStatistics stats;
    GreyView image;    // the caller's image (its snapshot)
    MutableGreyView scratch;  // receives the binarised quiet-zone box
    int32_t module_rows;
    int32_t module_cols;
    bool half_res;
    double aperture;
};

// Grades the fixed pattern damage. The chain of segments stops at the first grade 0 (later
// grades stay 0). Scratch comes from the arena and is given back on return.
FixedPatternResult GradeFullFixedPatternDamage(const FixedPatternInput &input, WorkArena *arena);

// Number of neighbouring samples that differ along the segment a -> b of `image`, read into
// `profile` (room for `capacity` samples); 0 when the profile would not fit.
int32_t CountTransitionsOnSegment(const GreyView &image, PointXY a, PointXY b, uint8_t *profile, int32_t capacity);

}  // namespace varnix
