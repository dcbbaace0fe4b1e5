#include "codec/reed_solomon.h"

#include <array>

namespace varnix {

namespace {

struct GfTables {
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
};

constexpr GfTables MakeGfTables() {
    GfTables t{};
    uint32_t v = 1;
    for (int i = 0; i < 256; ++i) {
        t.exp[i] = static_cast<uint8_t>(v);
        v <<= 1;
        if (v & 0x100) v ^= 0x12D;
    }
    // a^255 = 1; writing the logs in order leaves log[1] = 255.
    for (int i = 0; i < 256; ++i) t.log[t.exp[i]] = static_cast<uint8_t>(i);
    t.log[0] = 0;
    return t;
}

constexpr GfTables kTables = MakeGfTables();
static_assert(kTables.exp[255] == 1 && kTables.log[1] == 255 && kTables.exp[8] == 0x2D);

// a^0 .. a^254 are the 255 non-zero elements, each once, and the log table inverts them.
constexpr bool TablesAreInverse() {
    bool seen[256] = {};
    for (int i = 0; i < 255; ++i) {
        const uint8_t v = kTables.exp[i];
        if (v == 0 || seen[v]) return false;
        seen[v] = true;
        if (i > 0 && kTables.log[v] != i) return false;
    }
    return true;
}
static_assert(TablesAreInverse());

constexpr int kPolyLen = 256;

uint8_t GfMul(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    int32_t s = kTables.log[a] + kTables.log[b];
    if (s > 255) s -= 255;
    return kTables.exp[s];
}

// a / b; 0 when a or b is 0.
uint8_t GfDiv(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    int32_t s = kTables.log[a] - kTables.log[b];
    if (s < 0) s += 255;
    return kTables.exp[s];
}

// p(x) for coefficients p[0..degree].
uint8_t EvaluatePoly(const uint8_t *p, int32_t degree, uint8_t x) {
    uint8_t acc = 0;
    for (int32_t i = degree; i >= 0; --i) acc = static_cast<uint8_t>(GfMul(acc, x) ^ p[i]);
    return acc;
}

// S_i = R(a^i) for i = 1 .. count, into syndromes[0 .. count-1]. Returns true when all are zero.
// Horner's rule for all syndromes side by side, one block byte at a time: the syndromes'
// multiply chains are independent and overlap.
bool ComputeSyndromes(const uint8_t *block, int32_t n, int32_t count, uint8_t *syndromes) {
    uint8_t roots[kPolyLen];
    for (int32_t i = 1; i <= count; ++i) {
        roots[i - 1] = kTables.exp[i % 255];
        syndromes[i - 1] = 0;
    }
    for (int32_t j = n - 1; j >= 0; --j) {
        const uint8_t c = block[j];
        for (int32_t i = 0; i < count; ++i) syndromes[i] = static_cast<uint8_t>(GfMul(syndromes[i], roots[i]) ^ c);
    }
    bool all_zero = true;
    for (int32_t i = 0; i < count; ++i) {
        if (syndromes[i] != 0) all_zero = false;
    }
    return all_zero;
}

// Omega(x) = S(x) Lambda(x) mod x^two_t, leading zero coefficients dropped. Returns its degree
// (-1 for the zero polynomial).
int32_t RsComputeErrorEvaluator(const uint8_t *syndromes, int32_t two_t, const uint8_t *locator,
                                int32_t locator_degree, uint8_t *evaluator) {
    for (int i = 0; i < kPolyLen; ++i) evaluator[i] = 0;
    for (int32_t j = 0; j < two_t; ++j) {
        uint8_t acc = 0;
        for (int32_t i = 0; i <= locator_degree && i <= j; ++i) acc ^= GfMul(locator[i], syndromes[j - i]);
        evaluator[j] = acc;
    }
    int32_t degree = two_t - 1;
    while (degree >= 0 && evaluator[degree] == 0) --degree;
    return degree;
}

// Berlekamp-Massey over syndromes[0 .. two_t - 1] (S_1 .. S_2t), then the evaluator.
// locator[0..256) receives Lambda (locator[0] = 1), evaluator[0..256) receives Omega.
// Returns the degree L of Lambda; *evaluator_degree receives the degree of Omega (-1 when 0).
int32_t RsFindErrorLocator(const uint8_t *syndromes, int32_t two_t, uint8_t *locator, uint8_t *evaluator,
                           int32_t *evaluator_degree) {
    uint8_t previous[kPolyLen] = {};  // B(x), the locator before the last length change
    uint8_t scratch[kPolyLen];
    for (int i = 0; i < kPolyLen; ++i) locator[i] = 0;
    locator[0] = 1;
    previous[0] = 1;
    int32_t length = 0;  // L
    int32_t shift = 1;   // m: steps since the last length change
    uint8_t previous_discrepancy = 1;

    for (int32_t r = 0; r < two_t; ++r) {
        uint8_t delta = syndromes[r];
        for (int32_t i = 1; i <= length; ++i) delta ^= GfMul(locator[i], syndromes[r - i]);
        if (delta == 0) {
            ++shift;
            continue;
        }
        const uint8_t factor = GfDiv(delta, previous_discrepancy);
        if (2 * length <= r) {
            for (int i = 0; i < kPolyLen; ++i) scratch[i] = locator[i];
            for (int32_t i = 0; i + shift < kPolyLen; ++i) locator[i + shift] ^= GfMul(factor, previous[i]);
            length = r + 1 - length;
            for (int i = 0; i < kPolyLen; ++i) previous[i] = scratch[i];
            previous_discrepancy = delta;
            shift = 1;
        } else {
            for (int32_t i = 0; i + shift < kPolyLen; ++i) locator[i + shift] ^= GfMul(factor, previous[i]);
            ++shift;
        }
    }
    *evaluator_degree = RsComputeErrorEvaluator(syndromes, two_t, locator, length, evaluator);
    return length;
}

// Forney value Omega(x) / Lambda'(x) at x = x_inv (the inverse of the error locator).
uint8_t RsComputeErrorValue(const uint8_t *locator, int32_t locator_degree, const uint8_t *evaluator,
                            int32_t evaluator_degree, uint8_t x_inv) {
    // Formal derivative: the odd-power terms lowered by one power.
    uint8_t derivative = 0;
    uint8_t x_squared = GfMul(x_inv, x_inv);
    uint8_t power = 1;  // x^(i-1) for odd i
    for (int32_t i = 1; i <= locator_degree; i += 2) {
        derivative ^= GfMul(locator[i], power);
        power = GfMul(power, x_squared);
    }
    if (derivative == 0) return 0;  // no correctable pattern has such a root; the re-check decides
    return GfDiv(EvaluatePoly(evaluator, evaluator_degree, x_inv), derivative);
}

}  // namespace

int32_t RsDecodeBlock(int32_t d, int32_t e, uint8_t *block) {
    int32_t out = kRsFailure;
    const int32_t n = d + e;
    const int32_t t = e / 2;
    if (2 * t < 1) {
        out = 0;
    } else if (d >= 0 && n <= 255) {
        // With an odd e the last root a^e is tested as well; it never rejects a correct block.
        uint8_t syndromes[kPolyLen] = {};
        if (ComputeSyndromes(block, n, e, syndromes)) {
            out = 0;
        } else {
            uint8_t locator[kPolyLen];
            uint8_t evaluator[kPolyLen];
            int32_t evaluator_degree = -1;
            const int32_t locator_degree = RsFindErrorLocator(syndromes, 2 * t, locator, evaluator, &evaluator_degree);

            int32_t positions[kPolyLen];
            uint8_t values[kPolyLen];
            int32_t found = 0;
            for (int32_t k = 0; k < n && found < t; ++k) {
                const uint8_t x = kTables.exp[(255 - k) % 255];
                if (EvaluatePoly(locator, locator_degree, x) != 0) continue;
                positions[found] = k;
                values[found] = RsComputeErrorValue(locator, locator_degree, evaluator, evaluator_degree, x);
                ++found;
            }
            int32_t changed = 0;
            for (int32_t i = 0; i < found; ++i) {
                if (values[i] == 0) continue;
                block[positions[i]] ^= values[i];
                ++changed;
            }
            if (ComputeSyndromes(block, n, e, syndromes)) out = changed;
        }
    }
    return out;
}

}  // namespace varnix
