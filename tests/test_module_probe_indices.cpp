// The vector kernels of module sampling against their scalar references: the probe indices
// (plain integer division of each probe numerator, clamped into the image) on random batches
// and on the values where a quotient from a reciprocal goes wrong first: numerators that the
// denominator divides exactly or misses by one, the int32 extremes, and arms longer than the
// centre numerator; and the mapped centres of a batch (float products and sums in the scalar
// order, the int32 range and sign tests) on maps with ordinary, huge and non-number entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "locate/kernels.h"
#include "locate/module_probe_indices.h"
#include "support/simd_levels.h"

namespace varnix {
namespace {

// A numerator near a multiple of den: exact, one below, one above, or anything.
int32_t Numerator(std::mt19937 &g, int32_t den) {
    constexpr int64_t kMax = INT32_MAX;
    const int64_t k = static_cast<int64_t>(g() % 4 == 0 ? g() % 8 : g() % 5000);
    int64_t v = k * den;
    switch (g() % 5) {
        case 0: v -= 1; break;
        case 1: v += 1; break;
        case 2: v = static_cast<int64_t>(g() % static_cast<uint32_t>(kMax)); break;
        case 3: v = g() % 2 ? kMax : 0; break;
        default: break;
    }
    if (v < 0) v = 0;
    if (v > kMax) v = kMax;
    return static_cast<int32_t>(v);
}

int32_t Denominator(std::mt19937 &g) {
    switch (g() % 4) {
        case 0: return static_cast<int32_t>(1 + g() % 3);
        case 1: return static_cast<int32_t>(1 + g() % 40000);
        case 2: return INT32_MAX - static_cast<int32_t>(g() % 3);
        default: return static_cast<int32_t>(1 + g() % static_cast<uint32_t>(INT32_MAX));
    }
}

ProbeBatchInput RandomBatch(std::mt19937 &g) {
    ProbeBatchInput in;
    for (int k = 0; k < kProbeBatch; ++k) {
        in.den[k] = Denominator(g);
        in.row[k] = Numerator(g, in.den[k]);
        in.col[k] = Numerator(g, in.den[k]);
    }
    // Arms: none, short, multiples of a denominator, or longer than most numerators.
    auto arm = [&g, &in]() -> int32_t {
        switch (g() % 4) {
            case 0: return 0;
            case 1: return static_cast<int32_t>(g() % 64);
            case 2: {
                const int64_t multiple = int64_t{in.den[g() % kProbeBatch]} * static_cast<int64_t>(g() % 3);
                return static_cast<int32_t>(multiple > INT32_MAX ? INT32_MAX : multiple);
            }
            default: return static_cast<int32_t>(g() % static_cast<uint32_t>(INT32_MAX));
        }
    };
    in.cross = arm();
    in.diag = arm();
    in.image_rows = g() % 3 == 0 ? static_cast<int32_t>(1 + g() % 70) : static_cast<int32_t>(1 + g() % 20000);
    in.image_cols = g() % 3 == 0 ? static_cast<int32_t>(1 + g() % 70) : static_cast<int32_t>(1 + g() % 20000);
    return in;
}

TEST(ModuleProbeIndices, EveryLevelEqualsTheScalarReference) {
    const std::vector<SimdLevel> levels = test::AvailableSimdLevels();
    std::mt19937 g(7);
    for (int n = 0; n < 200000; ++n) {
        const ProbeBatchInput in = RandomBatch(g);
        ProbeBatchIndices want;
        ModuleProbeIndicesScalar(in, &want);
        for (const SimdLevel level : levels) {
            ProbeBatchIndices got;
            LocateKernelsAt(level).module_probe_indices(in, &got);
            ASSERT_EQ(0, std::memcmp(&want, &got, sizeof(want)))
                << test::SimdLevelName(level) << " batch " << n << ": row " << in.row[0] << " col " << in.col[0]
                << " den " << in.den[0] << " cross " << in.cross << " diag " << in.diag;
        }
    }
}

// A map entry: ordinary values of a fitted map, values that push the numerators past 2^31 or
// below zero, and the non-numbers.
float MapEntry(std::mt19937 &g) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (g() % 8) {
        case 0: return unit(g) * 1e-3f;
        case 1: return unit(g) * 1e6f;
        case 2: return g() % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        case 3: return 0.0f;
        default: return unit(g) * 400.0f;
    }
}

TEST(ModuleProbeIndices, CentresOfEveryLevelEqualTheScalarMap) {
    const std::vector<SimdLevel> levels = test::AvailableSimdLevels();
    std::mt19937 g(11);
    int taken = 0;
    for (int n = 0; n < 200000; ++n) {
        float m[9];
        for (float &v : m) v = MapEntry(g);
        if (g() % 2) m[8] = 1.0f;
        const float fs = static_cast<float>(1 + g() % 16384);
        const float fv = static_cast<float>(static_cast<int32_t>(g() % 40000) - 4000);
        const int32_t u_first = static_cast<int32_t>(g() % 40000) - 4000;
        const int32_t u_step = static_cast<int32_t>(g() % 2000);
        ProbeBatchInput want{};
        const bool want_ok = ModuleCentresScalar(m, fs, fv, u_first, u_step, &want);
        taken += want_ok ? 1 : 0;
        for (const SimdLevel level : levels) {
            ProbeBatchInput got{};
            const bool got_ok = LocateKernelsAt(level).module_centres(m, fs, fv, u_first, u_step, &got);
            const std::string where = test::SimdLevelName(level) + " case " + std::to_string(n);
            ASSERT_EQ(want_ok, got_ok) << where;
            if (!want_ok) continue;
            for (int k = 0; k < kProbeBatch; ++k) {
                ASSERT_EQ(want.row[k], got.row[k]) << where << " module " << k;
                ASSERT_EQ(want.col[k], got.col[k]) << where << " module " << k;
                ASSERT_EQ(want.den[k], got.den[k]) << where << " module " << k;
            }
        }
    }
    EXPECT_GT(taken, 1000) << "too few batches that the kernels take";
}

}  // namespace
}  // namespace varnix
