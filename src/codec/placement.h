// Read-out of the codeword stream from the mapping matrix (ECC200 diagonal placement).
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"

namespace varnix {

// Reads every codeword of the mapping matrix that SetupSymbolLayout built: sets
// `codewords`, `module_positions` and `codeword_count`. Consumes the mapping matrix
// (every module read becomes 255).
void ExtractCodewords(CodecWorkspace *workspace);

// Codeword of the standard utah shape anchored at placement (row, col).
uint8_t ReadUtahCodeword(CodecWorkspace *workspace, int32_t row, int32_t col);
// Codewords of the four corner shapes.
uint8_t ReadCornerCodeword1(CodecWorkspace *workspace);
uint8_t ReadCornerCodeword2(CodecWorkspace *workspace);
uint8_t ReadCornerCodeword3(CodecWorkspace *workspace);
uint8_t ReadCornerCodeword4(CodecWorkspace *workspace);
// Bit of one module at placement (row, col), possibly outside the matrix (wrapped);
// marks the module as read and records its symbol position.
int32_t ReadPlacementModule(CodecWorkspace *workspace, int32_t row, int32_t col);

}  // namespace varnix
