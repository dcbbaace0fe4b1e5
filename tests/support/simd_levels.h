// The instruction-set levels of the locate kernels that this build and CPU offer, for the tests
// that run every level in one binary (locate/kernels.h).
#pragma once

#include <string>
#include <vector>

#include "core/cpu_features.h"

namespace varnix::test {

// Scalar first, then SSE2 and AVX2 as far as this build and the CPU support them.
inline std::vector<SimdLevel> AvailableSimdLevels() {
    std::vector<SimdLevel> levels;
    for (const SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
        if (level <= SupportedSimdLevel()) levels.push_back(level);
    }
    return levels;
}

inline std::string SimdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::kScalar: return "scalar";
        case SimdLevel::kSse2: return "SSE2";
        case SimdLevel::kAvx2: return "AVX2";
    }
    return "level " + std::to_string(static_cast<int>(level));
}

}  // namespace varnix::test
