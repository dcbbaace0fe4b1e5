#include "core/cpu_features.h"

namespace varnix {

namespace {

SimdLevel DetectSimdLevel() {
#if VARNIX_SIMD
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
    return SimdLevel::kSse2;
#else
    return SimdLevel::kScalar;
#endif
}

}  // namespace

SimdLevel SimdLevelInUse() {
    // A function-local constant: initialised once, thread-safe, read-only afterwards.
    static const SimdLevel level = DetectSimdLevel();
    return level;
}

}  // namespace varnix
