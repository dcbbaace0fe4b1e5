#include "grading/grading_sampler.h"

#include <cmath>

#include "core/numeric.h"
#include "core/pixel_access.h"
#include "grading/grade_ladders.h"
#include "grading/histogram_tools.h"
#include "grading/line_geometry.h"

namespace varnix {

namespace {

// Diagonal offset of the nine-point sample, as a fraction of the aperture (0.74 x 0.5).
constexpr double kDiagonalShare = 0.74;

// x limited to 0 .. size - 1, staying fractional; NaN gives 0.
double LimitCoordinate(float v, int32_t size) {
    if (!(v >= 0.0f)) return 0.0;
    if (v >= static_cast<float>(size)) return size - 1;
    return v;
}

// An index held inside 0..size - 1, back in 32 bits.
inline int32_t ClampIndex32(int32_t v, int32_t size) { return static_cast<int32_t>(ClampIndex(v, size)); }

// The low and high neighbour coordinates at offset `offset` from x. An offset that truncates
// to 0 (modules under about 3.5 px at the default aperture) puts both neighbours on the
// centre's own pixel: their truncated coordinate lies up to a pixel up and to the left of the
// centre, and four or all eight of the nine samples would read the module beside it.
struct Neighbours {
    int32_t low;
    int32_t high;
};
Neighbours NeighboursOf(double x, int32_t offset) {
    if (offset == 0) return Neighbours{RoundToInt(x), RoundToInt(x)};
    return Neighbours{TruncToInt(x - offset) + 1, TruncToInt(x + offset)};
}

// Axial and diagonal neighbours of one axis with the limit rule: a low side below 0 moves both
// low neighbours to 0; otherwise a high side at or beyond the size moves both high ones to its
// last pixel. Every coordinate is then limited to the image.
void AxisNeighbours(double x, int32_t d, int32_t e, int32_t size, Neighbours *axial, Neighbours *diagonal) {
    *axial = NeighboursOf(x, d);
    *diagonal = NeighboursOf(x, e);
    if (axial->low < 0) {
        axial->low = 0;
        diagonal->low = 0;
    } else if (axial->high >= size) {
        axial->high = size - 1;
        diagonal->high = size - 1;
    }
    axial->low = ClampIndex32(axial->low, size);
    axial->high = ClampIndex32(axial->high, size);
    diagonal->low = ClampIndex32(diagonal->low, size);
    diagonal->high = ClampIndex32(diagonal->high, size);
}

size_t GreyIndex(const ModuleGreyTarget &target, SideCounts counts, int32_t i, int32_t j) {
    return target.transposed ? static_cast<size_t>(j) * counts.n01 + i : static_cast<size_t>(i) * counts.n12 + j;
}

}  // namespace

uint8_t PixelNearest(const GreyView &image, PointXY p) {
    const int32_t x = ClampIndex32(RoundToInt(p.x), image.cols);
    const int32_t y = ClampIndex32(RoundToInt(p.y), image.rows);
    return image.At(y, x);
}

uint8_t SampleModuleGrey9(const GreyView &image, PointXY centre, double pitch, double aperture, bool invert) {
    const double t = pitch * aperture;
    const int32_t d = TruncToInt(t * 0.5);
    const int32_t e = TruncToInt(t * kDiagonalShare * 0.5);
    const double x = LimitCoordinate(centre.x, image.cols);
    const double y = LimitCoordinate(centre.y, image.rows);
    Neighbours xa, xd, ya, yd;
    AxisNeighbours(x, d, e, image.cols, &xa, &xd);
    AxisNeighbours(y, d, e, image.rows, &ya, &yd);
    const int32_t cx = ClampIndex32(RoundToInt(x), image.cols);
    const int32_t cy = ClampIndex32(RoundToInt(y), image.rows);
    const int32_t points[9][2] = {{cx, cy},           {cx, ya.low},        {cx, ya.high},
                                  {xa.low, cy},       {xa.high, cy},       {xd.low, yd.low},
                                  {xd.low, yd.high},  {xd.high, yd.low},   {xd.high, yd.high}};
    int32_t sum = 0;
    for (const auto &p : points) {
        const int32_t v = image.At(p[1], p[0]);
        sum += invert ? 255 - v : v;
    }
    return static_cast<uint8_t>(sum / 9);
}

BoxGreyStatistics MeasureBoxGreyStatistics(const GreyView &image, CornerBox box, bool inverted) {
    const PixelRect rect = ClipRectToImage(
        PixelRect{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                  static_cast<int64_t>(box.y_max) - box.y_min + 1},
        image.cols, image.rows);
    int64_t sum = 0, count = 0;
    int32_t largest = 0, smallest = 255;
    for (int64_t y = rect.y0; y < rect.y0 + rect.height; ++y) {
        const uint8_t *row = image.Row(y);
        for (int64_t x = rect.x0; x < rect.x0 + rect.width; ++x) {
            const int32_t v = row[x];
            sum += v;
            if (v > largest) largest = v;
            if (v < smallest) smallest = v;
        }
        count += rect.width;
    }
    if (count == 0) return BoxGreyStatistics{kEmptyBoxThreshold, kEmptyBoxRange};
    int32_t threshold = RoundToInt(static_cast<double>(sum) / static_cast<double>(count));
    if (inverted) threshold = 255 - threshold;
    return BoxGreyStatistics{threshold, largest - smallest};
}

BoxGreyStatistics MeasureFullResStatistics(const PointXY quad[4], CornerBox box, const GreyView &image,
                                           const MutableGreyView &scratch, const GreyView &snapshot, bool inverted,
                                           RotationInfo *rotation) {
    *rotation = RotationInfo{0.0, 0, 0, 0};
    double slope;
    if (SideIsTilted(quad[0], quad[1], &slope)) {
        const Derotation turn = DerotationForSlope(slope);
        PointXY turned[4] = {quad[0], quad[1], quad[2], quad[3]};
        *rotation = RotateRegion(image, scratch, turned, turn.angle, turn.direction);
        const CornerBox upright = ClipBoxToImage(ComputeCornerBox(turned), image.cols, image.rows);
        return MeasureBoxGreyStatistics(scratch.View(), upright, inverted);
    }
    return MeasureBoxGreyStatistics(snapshot, box, false);
}

void SampleModuleGrid(const GreyView &image, PointXY *const *centres, SideCounts counts, double pitch,
                      double aperture, const ModuleGreyTarget &target) {
    for (int32_t i = 0; i < counts.n01; ++i)
        for (int32_t j = 0; j < counts.n12; ++j)
            target.grey[GreyIndex(target, counts, i, j)] =
                SampleModuleGrey9(image, centres[i][j], pitch, aperture, target.invert);
}

HalfResSampling SampleModulesHalfRes(const GreyView &image, PointXY *const *centres, SideCounts counts,
                                     const ModuleGreyTarget &target) {
    int32_t histogram[kHistogramBins] = {};
    for (int32_t i = 0; i < counts.n01; ++i)
        for (int32_t j = 0; j < counts.n12; ++j) ++histogram[PixelNearest(image, centres[i][j])];
    int32_t threshold = ComputeMinVarianceThreshold(histogram);
    if (threshold == 0) threshold = 127;

    int64_t dark_sum = 0, dark_count = 0, light_sum = 0, light_count = 0;
    for (int32_t v = 0; v < kHistogramBins; ++v) {
        if (v < threshold) {
            dark_sum += static_cast<int64_t>(v) * histogram[v];
            dark_count += histogram[v];
        } else if (v > threshold) {
            light_sum += static_cast<int64_t>(v) * histogram[v];
            light_count += histogram[v];
        }
    }
    HalfResSampling out{};
    out.threshold = threshold;
    out.dark_mean = dark_count == 0 ? 0 : static_cast<int32_t>(dark_sum / dark_count);
    out.light_mean = light_count == 0 ? 255 : static_cast<int32_t>(light_sum / light_count);
    // The light mean is never 0: light samples lie above a threshold of at least 1.
    out.contrast = static_cast<float>((out.light_mean - out.dark_mean) * 100) / static_cast<float>(out.light_mean);
    out.contrast_grade = SymbolContrastGrade(out.contrast);

    for (int32_t i = 0; i < counts.n01; ++i)
        for (int32_t j = 0; j < counts.n12; ++j) {
            const uint8_t v = PixelNearest(image, centres[i][j]);
            target.grey[GreyIndex(target, counts, i, j)] = target.invert ? 255 - v : v;
        }
    return out;
}

}  // namespace varnix
