// Interleaved Reed-Solomon block correction and the unused error-correction measure.
#pragma once

#include <cstdint>

#include "codec/codec_workspace.h"

namespace varnix {

// Corrects every interleaved block of `codewords` in place (both error-correction orders of
// 144 x 144) and sets `unused_ec`. Returns the total corrected codewords, or, when a block
// fails, the total over the blocks before it minus 10000.
int32_t CorrectInterleavedBlocks(CodecWorkspace *workspace);

}  // namespace varnix
