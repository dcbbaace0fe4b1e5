// Which vector instructions the running CPU offers, and the macros that guard the vector
// kernels.
//
// A kernel with a vector version keeps its scalar version as the reference: the scalar one is
// always built and always correct, the vector ones are tested against it. VARNIX_SIMD is 1 when
// this build may contain x86 vector kernels (GCC or Clang on x86-64, and not configured with
// -DVARNIX_PORTABLE=ON); otherwise every kernel runs its scalar version and the files of the
// vector versions compile to nothing.
//
// An AVX2 kernel is a function marked VARNIX_TARGET_AVX2, compiled for AVX2 inside an otherwise
// baseline build (the attribute, not a per-file flag, so that no inline function of a shared
// header is ever emitted as AVX2 code), and reached only through the AVX2 kernel table, which a
// decoder takes only on a CPU with AVX2 (locate/kernels.h).
#pragma once

#if !defined(VARNIX_PORTABLE) && defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define VARNIX_SIMD 1
#define VARNIX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VARNIX_SIMD 0
#endif

namespace varnix {

enum class SimdLevel : int {
    kScalar = 0,  // plain C++ only
    kSse2 = 1,    // every x86-64 CPU
    kAvx2 = 2,
};

// The widest level that both this build and the running CPU support, read from the CPU feature
// bits of the compiler's runtime (a few instructions; asked once per decoder, at connection).
SimdLevel SupportedSimdLevel();

}  // namespace varnix
