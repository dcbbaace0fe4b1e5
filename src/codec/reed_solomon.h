// Reed-Solomon block decoder over GF(256), polynomial 0x12D, generator roots a^1 .. a^e.
#pragma once

#include <array>
#include <cstdint>

namespace varnix {

// Antilog table: kGfExp[i] = a^i, kGfExp[255] = 1.
extern const std::array<uint8_t, 256> kGfExp;
// Log table: kGfLog[v] for v = 1..255, kGfLog[1] = 255, kGfLog[0] = 0.
extern const std::array<uint8_t, 256> kGfLog;

uint8_t GfMul(uint8_t a, uint8_t b);
// a / b; 0 when a or b is 0.
uint8_t GfDiv(uint8_t a, uint8_t b);

constexpr int32_t kRsFailure = -13;

// Corrects one block in place. `block` holds d + e codewords last first (position k is the
// coefficient of x^k). Returns the number of codewords changed, or -13 when the block
// cannot be corrected (the buffer may then be partly changed). `result` (may be null)
// receives the same value.
int32_t RsDecodeBlock(int32_t d, int32_t e, uint8_t *block, int32_t *result);

// Berlekamp-Massey over syndromes[0 .. two_t - 1] (S_1 .. S_2t), then the evaluator.
// locator[0..256) receives Lambda (locator[0] = 1), evaluator[0..256) receives Omega.
// Returns the degree L of Lambda; *evaluator_degree receives the degree of Omega (-1 when 0).
int32_t RsFindErrorLocator(const uint8_t *syndromes, int32_t two_t, uint8_t *locator, uint8_t *evaluator,
                           int32_t *evaluator_degree);
// Omega(x) = S(x) Lambda(x) mod x^two_t, leading zero coefficients dropped. Returns its degree
// (-1 for the zero polynomial).
int32_t RsComputeErrorEvaluator(const uint8_t *syndromes, int32_t two_t, const uint8_t *locator,
                                int32_t locator_degree, uint8_t *evaluator);
// Forney value Omega(x) / Lambda'(x) at x = x_inv (the inverse of the error locator).
uint8_t RsComputeErrorValue(const uint8_t *locator, int32_t locator_degree, const uint8_t *evaluator,
                            int32_t evaluator_degree, uint8_t x_inv);

}  // namespace varnix
