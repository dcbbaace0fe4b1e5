// The grading of a record being stored: chooses quick or full grading by the call's grading
// flags, builds the grading's inputs from the decoder's current symbol, runs the grading and
// fills the record's quality values and grades, the overall grade last.
#pragma once

#include <cstdint>

#include "grading/codeword_modulation.h"
#include "grading/full_grading.h"
#include "grading/grading_inputs.h"
#include "grading/quick_fixed_pattern.h"
#include "pipeline/decoder_record.h"

namespace varnix {

// Which grading a record got.
enum class RecordGrading {
    kNone,   // grading flags 0: the record keeps its initial quality values
    kQuick,  // the quick grading (also when a full grading was asked for but could not be done)
    kFull,   // the full grading of a decoded symbol
};

// Fills the quality values and grades of `record` (its corners, size, ink and half-resolution
// flag already written for the decoder's current symbol) as the call's grading flags ask:
// the full grading for the full mask on a decoded symbol of at least 7 modules a side, the
// quick grading otherwise or when the full one cannot be done. `result` is the record's
// correction count (negative: not decoded), which sets the decode grade. A quick-graded
// half-resolution record gets no quality values.
RecordGrading GradeRecord(DM_Decoder *decoder, DM_Info *record, int32_t result);

// The views of the decoder's current symbol that the gradings read.
SymbolGrid SymbolGridOf(const DM_Decoder *decoder);
BlockGreyRange BlockGreyRangeOf(const DM_Decoder *decoder);
// Damage input with the data region size of the symbol's size (0 outside the table).
QuickDamageInput QuickDamageInputOf(const DM_Decoder *decoder);
// The codec's codewords with the error-correction layout of the symbol's size (none outside
// the table).
CodewordModules CodewordModulesOf(const DM_Decoder *decoder);
// What the full grading reads of the record being stored (it rewrites the matrix's module greys).
FullGradingInput FullGradingInputOf(DM_Decoder *decoder, const DM_Info *record);

}  // namespace varnix
