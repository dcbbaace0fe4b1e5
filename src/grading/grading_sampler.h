// Module sampling of full grading: every module of a decoded symbol sampled again from the
// caller's image at the grading grid's centres (nine pixels per module at full resolution, one
// at half resolution), and the grey statistics the modulation and damage grades compare with.
#pragma once

#include <cstdint>

#include "grading/grading_workspace.h"
#include "grading/checked_pixels.h"
#include "grading/module_grid.h"
#include "grading/region_rotation.h"

namespace varnix {

// Statistics of a box that holds no pixel.
constexpr int32_t kEmptyBoxThreshold = 127;
constexpr int32_t kEmptyBoxRange = 255;

// Where the module greys go: the grading grid's module (i, j) (i from P1 towards P0, j from P1
// towards P2) at i x n12 + j, or, for a symbol decoded in mirrored (transposed) reading, at
// j x n01 + i, so that the greys follow the decoded matrix. `invert` stores 255 - grey, for
// rows that were inverted over the symbol.
struct ModuleGreyTarget {
    uint8_t *grey;
    bool transposed;
    bool invert;
};

// Mean, rounded down, of nine pixels around `centre`: the rounded centre, four axial points at
// d = trunc(t / 2) and four diagonal ones at e = trunc(0.37 t), t = pitch x aperture (an
// offset of 0 reads the centre pixel). The centre is limited to the image first, then every
// neighbour coordinate, so nothing outside the image is read. `invert` reads every pixel as
// 255 - v.
uint8_t SampleModuleGrey9(const GreyView &image, PointXY centre, double pitch, double aperture, bool invert);

// Grey threshold (rounded mean, taken as 255 - mean when `inverted`) and range (largest -
// smallest) of the box, both bounds inclusive, clipped to the image; 127 and 255 when the box
// holds no pixel. Sums are 64-bit.
struct BoxGreyStatistics {
    int32_t threshold;
    int32_t range;
};
BoxGreyStatistics MeasureBoxGreyStatistics(const GreyView &image, CornerBox box, bool inverted);

// Statistics of the full-resolution set-up. When side P0P1 of `quad` is tilted, the region is
// turned upright from `image` into `scratch` and measured there (`inverted` tells that `image`
// was inverted over the symbol); otherwise `box` is measured in `snapshot`, which is never
// inverted. `rotation` receives the turn (angle 0 when none).
BoxGreyStatistics MeasureFullResStatistics(const PointXY quad[4], CornerBox box, const GreyView &image,
                                           const MutableGreyView &scratch, const GreyView &snapshot, bool inverted,
                                           RotationInfo *rotation);

// Samples every module of the n01 x n12 grid `centres` with SampleModuleGrey9 into `target`.
void SampleModuleGrid(const GreyView &image, PointXY *const *centres, SideCounts counts, double pitch,
                      double aperture, const ModuleGreyTarget &target);

// What the half-resolution sampling measures: the class threshold of the module samples, the
// class means and the symbol contrast derived from them.
struct HalfResSampling {
    int32_t threshold;
    int32_t dark_mean;
    int32_t light_mean;
    float contrast;        // (light - dark) x 100 / light
    float contrast_grade;  // 70 / 55 / 40 / 20 %
};

// One pixel per module at the rounded ideal centres (limited to the image), thresholded at the
// minimum class variance (0 becomes 127); samples equal to the threshold belong to neither
// class; no dark sample gives a dark mean of 0, no light one a light mean of 255.
HalfResSampling SampleModulesHalfRes(const GreyView &image, PointXY *const *centres, SideCounts counts,
                                     const ModuleGreyTarget &target);

// The pixel under a point rounded to the nearest pixel (halves away from zero), limited to the
// image. It rounds where the core's ClampedPixelAt truncates, so the two are not interchangeable.
uint8_t PixelNearest(const GreyView &image, PointXY p);

}  // namespace varnix
