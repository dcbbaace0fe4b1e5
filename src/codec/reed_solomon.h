// Reed-Solomon block decoder over GF(256), polynomial 0x12D, generator roots a^1 .. a^e.
#pragma once

#include <cstdint>

namespace varnix {

constexpr int32_t kRsFailure = -13;

// Corrects one block in place. `block` holds d + e codewords last first (position k is the
// coefficient of x^k). Returns the number of codewords changed, or -13 when the block
// cannot be corrected (the buffer may then be partly changed).
int32_t RsDecodeBlock(int32_t d, int32_t e, uint8_t *block);

}  // namespace varnix
