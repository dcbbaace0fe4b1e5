/*
 * Builds one constant kernel table for each instruction-set level and returns the widest one that
 * both the request and the CPU allow. The SSE2 and AVX2 tables exist only when VARNIX_SIMD is set,
 * so otherwise every level falls through to the scalar table. The scalar table has no lane kernels
 * for probe lines (both null) and turns batching of probe indices off.
 */
#include "locate/kernels.h"

namespace varnix {

namespace {

constexpr LocateKernels kScalarKernels{
    SimdLevel::kScalar,
    SampleBinsScalar,
    CountBinsScalar,
    CountWalkGroupScalar,
    RampSegmentsScalar,
    NoCellColumns,
    ClassifyRowScalar,
    false,
    ModuleCentresScalar,
    ModuleProbeIndicesScalar,
    ProbeLineKernels{nullptr, nullptr, InRangeBitsScalar},
};

#if VARNIX_SIMD
constexpr LocateKernels kSse2Kernels{
    SimdLevel::kSse2,
    SampleBinsSse2,
    CountBinsScalar,
    CountWalkGroupSse2,
    RampSegmentsSse2,
    NoCellColumns,
    ClassifyCellRowSse2,
    // The batch kernels in SSE2 halves would be slower than dividing module by module.
    false,
    ModuleCentresScalar,
    ModuleProbeIndicesScalar,
    ProbeLineKernels{StartLanesSse2, LanesInRangeSse2, InRangeBitsSse2},
};

constexpr LocateKernels kAvx2Kernels{
    SimdLevel::kAvx2,
    SampleBinsAvx2,
    CountBinsAvx2,
    CountWalkGroupSse2,
    RampSegmentsAvx2,
    ClassifyCellColumnsAvx2,
    ClassifyCellRowAvx2,
    true,
    ModuleCentresAvx2,
    ModuleProbeIndicesAvx2,
    ProbeLineKernels{StartLanesAvx2, LanesInRangeAvx2, InRangeBitsSse2},
};
#endif

}  // namespace

const LocateKernels &LocateKernelsAt(SimdLevel level) {
    const SimdLevel supported = SupportedSimdLevel();
    // The request is capped at what the CPU reports, so asking for AVX2 on a CPU that offers only
    // SSE2 returns the SSE2 table.
    if (level > supported) level = supported;
#if VARNIX_SIMD
    if (level == SimdLevel::kAvx2) return kAvx2Kernels;
    if (level == SimdLevel::kSse2) return kSse2Kernels;
#endif
    return kScalarKernels;
}

}  // namespace varnix
