// The quick grade ladders: measured print-quality values to grades 0..4 (ISO/IEC 15415).
#pragma once

#include <cstdint>

#include "varnix.h"

namespace varnix {

// Ladder index of a measured value: value x 100 in 32-bit float, plus 0.5, truncated toward zero.
int32_t GradeLadderIndex(float value);
// The quick grade ladders (grades 0..4 as floats).
float AxialNonuniformityGrade(float value);
float SymbolContrastGrade(float value);  // on the value itself (percent)
float UnusedErrorCorrectionGrade(float value);
float GridNonuniformityGrade(float value);
// Grade of the fixed-pattern-damage mean (the mean of the five segment grades, 0..4).
float FixedPatternDamageMeanGrade(float mean);
// Quick fixed pattern damage from the five segment grades: the value is their mean (a float
// division), the grade the smaller of the mean's ladder grade and the five segment grades.
void QuickFixedPatternDamage(const int32_t segment_grades[5], float *value, float *grade);
// Modulation grade of a ratio: at least 0.5 grades 4, 0.4 3, 0.3 2, 0.2 1, else (NaN too) 0.
int32_t ModulationRatioGrade(double ratio);
// Damage grade of a line of `count` modules, `per_grade[g]` of which graded g (0..4): for each
// threshold t the smaller of t and the grade of the share graded below t (none 4, up to 9 % 3,
// 13 % 2, 17 % 1, else 0), the best over t. The shares compare in float or in double.
int32_t LineDamageGrade(const int32_t per_grade[5], int32_t count, bool float_shares);

// Overall grade of a record: the lowest of the grades it reports (axial nonuniformity, symbol
// contrast, unused error correction, grid nonuniformity, modulation, fixed pattern damage,
// decode), as a verifier's overall grade is the lowest of its parameter grades. A grade field
// holding the not-measured marker (negative) is passed over; a measure that the mask leaves
// out reports grade 0 and so gives overall 0.
float OverallGrade(const QualityGrades &q);

}  // namespace varnix
