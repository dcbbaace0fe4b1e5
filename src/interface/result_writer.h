// Writes one DM_Info record from the decoder's current symbol state, with the quick grade ladders.
#pragma once

#include <cstdint>

#include "interface/decoder_context.h"

namespace varnix {

// Writes record `index` of the options record in use from the current symbol state: corners in
// the caller's pixels, size, flags, the text entry at `text_offset` of the text store (when
// `result` >= 0), structured-append fields and, as the grading mask asks, quality values and
// grades. False only when the grading of fixed pattern damage and modulation fails (full grading
// could not grade the symbol); the caller then does not count the record.
bool StoreSymbolResult(DM_Decoder *decoder, int32_t index, int32_t result, int32_t text_offset);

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

}  // namespace varnix
