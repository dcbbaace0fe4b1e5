#include "core/cpu_features.h"

namespace varnix {

SimdLevel SupportedSimdLevel() {
    // The answer is read from the feature bits the compiler's runtime fills when it is loaded
    // (__builtin_cpu_init returns at once once they are filled); the library stores nothing.
#if VARNIX_SIMD
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
    return SimdLevel::kSse2;
#else
    return SimdLevel::kScalar;
#endif
}

}  // namespace varnix
