// Sharpening prefilters of the working image: four fixed filters and an automatic choice
// between no sharpening, a 3 x 3 and a 5 x 5 sharpening.
#pragma once

#include <cstdint>
#include <optional>

#include "core/grey_view.h"
#include "locate/prefilter_state.h"

namespace varnix {

// Prefilter values of the option record that sharpen the working image here.
constexpr int32_t kPrefilterNone = 0;            // the working image stays the caller's copy
constexpr int32_t kPrefilterBlockMean = 1;      // 8 x 8 block-mean unsharp mask
constexpr int32_t kPrefilterRecursive = 2;      // recursive unsharp mask
constexpr int32_t kPrefilterKernel5 = 3;        // 5 x 5 sharpening, divisor 8
constexpr int32_t kPrefilterAutomatic = 4;      // measured choice (AutoSharpenImage)
constexpr int32_t kPrefilterMax2x2 = 5;         // 2 x 2 maximum (image preparation)
constexpr int32_t kPrefilterKernel5Max = 6;     // 5 x 5 sharpening, divisor 4, then 2 x 2 maximum

// True for the prefilters that end with the two-by-two maximum (5 and 6).
inline bool EndsWithTwoByTwoMaximum(int32_t prefilter) { return prefilter >= kPrefilterMax2x2; }

// Automatic choice reported in the image summary.
constexpr int32_t kAutoChoiceNone = 0;
constexpr int32_t kAutoChoice3x3 = 1;
constexpr int32_t kAutoChoice5x5 = 2;

// Applies the fixed prefilter `kind` (1, 2, 3 or 6) in place to the image; any other kind leaves
// the image as it is. The 5 x 5 kernels of kinds 3 and 6 write
// the result of centre (y, x) to (y - 2, x - 2), so the image moves 2 pixels up and left and
// its last 4 rows and columns keep their values. Returns how many pixels the content moved
// (2 for a kernel that ran, 0 otherwise); the reported corners add it back.
int32_t ApplyImagePrefilter(const MutableGreyView &image, int32_t kind, PrefilterScratch *scratch);

// What the automatic prefilter did: its choice (kAutoChoice*) and the pixels the content moved.
struct AutoSharpening {
    int32_t choice;
    int32_t shift;
};

// The automatic prefilter: measures steps and wide gradients over every second pixel of the
// central half of the image and sharpens with the 3 x 3 kernel (shift 1), the 5 x 5 kernel
// (shift 2) or not at all. Nothing when the fifth strongest wide gradient is below 12 (too
// little contrast to search). Images below 20 rows or 20 columns are left as they are (choice
// 0).
std::optional<AutoSharpening> AutoSharpenImage(const MutableGreyView &image, AutoSharpenHistograms *hist);

// The shifted in-place kernels, for the tests' reference comparisons.
enum class SharpenKernel { kFixed5, kFixed5Max, kAuto3, kAuto5 };
// Applies one kernel in place (result of centre (y, x) written k pixels up and left, k = 1
// for the 3 x 3 kernel and 2 otherwise); nothing when the image has 2k rows or columns or fewer.
// Returns k when it ran, 0 otherwise.
int32_t ApplySharpenKernel(const MutableGreyView &image, SharpenKernel kernel);

}  // namespace varnix
