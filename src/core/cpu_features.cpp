#include "core/cpu_features.h"

namespace varnix {

SimdLevel SimdLevelInUse() {
    // The library keeps no state of its own: the answer is read each time from the feature
    // bits the compiler's runtime fills when it is loaded (__builtin_cpu_init returns at once
    // once they are filled), which costs a few instructions.
#if VARNIX_SIMD
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
    return SimdLevel::kSse2;
#else
    return SimdLevel::kScalar;
#endif
}

}  // namespace varnix
