// Quick print-quality measures from the working image, the symbol's grid and the thresholding
// blocks.
#include "grading/quick_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/line_walk.h"
#include "core/numeric.h"

namespace varnix {
namespace {

// Grey levels 0..127 count as dark in the print-growth samples.
constexpr int32_t kDarkHigh = 127;
// A track shorter than this many samples is not sampled (it counts no ink).
constexpr int32_t kMinTrackSamples = 11;
// A sample is module-coloured when its grey lies within this of the ink value.
constexpr int32_t kModuleColourTolerance = 128;
// Side of the symbol-contrast lattice (intervals; 21 x 21 points).
constexpr int32_t kContrastLattice = 20;
// Bin floors of width 4: the extremes 0 and 252 stand for a full range.
constexpr int32_t kGreyBinWidth = 4;

bool IsFinite(PointF p) { return std::isfinite(p.row) && std::isfinite(p.col); }

bool InsideImage(const GreyView &image, int32_t r, int32_t c) {
    return r >= 0 && r < image.rows && c >= 0 && c < image.cols;
}

// Module-centre unit coordinates of the sampled grid: the corner module where the two clock
// tracks meet is (u_end, v_start); (u_start, v_end) is the L corner's module.
struct TrackCorners {
    float u_start;
    float u_end;
    float v_start;
    float v_end;
};

TrackCorners ClockTrackCorners(const SymbolGrid &grid) {
    const float cols = static_cast<float>(SampledCols(grid));
    const float rows = static_cast<float>(SampledRows(grid));
    return TrackCorners{grid.grid_offset_u + 0.5f / cols, grid.grid_offset_u + 1.0f - 0.5f / cols,
                        grid.grid_offset_v + 0.5f / rows, grid.grid_offset_v + 1.0f - 0.5f / rows};
}

// Sampled clock track of a decoded track: the decoded last column is the sampled last row when
// the reading was transposed. Sampled track 0 runs along v (the last sampled column), track 1
// along u (the last sampled row).
int32_t SampledTrack(const SymbolGrid &grid, int32_t track) { return grid.transposed ? 1 - track : track; }

bool TooSmall(const SymbolGrid &grid) {
    return grid.module_rows < kMinGradedModules || grid.module_cols < kMinGradedModules;
}

// Segments of a clock track of n modules (each segment predicts its own centres).
int32_t ClockTrackSegments(int32_t n) {
    if (n >= 120) return 6;
    if (n >= 64) return 4;
    if (n >= 32) return 2;
    return 1;
}

// The largest centre deviation along one sampled clock track, or a negative value when the
// measure must end with 1.0 (a search line left the image, the map degenerated).
float ClockTrackDeviation(const GreyView &image, const SymbolGrid &grid, uint8_t ink, int32_t sampled_track) {
    const TrackCorners t = ClockTrackCorners(grid);
    const bool along_v = sampled_track == 0;
    const int32_t n = along_v ? SampledRows(grid) : SampledCols(grid);
    const float span_u = along_v ? 0.0f : -1.0f;
    const float span_v = along_v ? 1.0f : 0.0f;
    const int32_t g = ClockTrackSegments(n);
    const int32_t modules = n / g;
    const float m = static_cast<float>(modules);
    float largest = 0.0f;
    for (int32_t s = 0; s < g; ++s) {
        const float f0 = static_cast<float>(s) / static_cast<float>(g);
        const float f1 = static_cast<float>(s + 1) / static_cast<float>(g);
        const PointF p0 = MapSymbolPoint(grid.map, t.u_end + f0 * span_u, t.v_start + f0 * span_v);
        const PointF p1 = MapSymbolPoint(grid.map, t.u_end + f1 * span_u, t.v_start + f1 * span_v);
        const float pitch = Distance(p0, p1) / m;
        if (!(pitch > 0.0f) || !std::isfinite(pitch)) return -1.0f;
        const PointF step{(p1.row - p0.row) / m, (p1.col - p0.col) / m};
        for (int32_t k = 1; k < modules; k += 2) {
            const float share = static_cast<float>(modules - k) / m;
            const PointF predicted{p0.row + share * (p1.row - p0.row), p0.col + share * (p1.col - p0.col)};
            const PointF next{predicted.row + step.row, predicted.col + step.col};
            PointF found = predicted;
            if (FindModuleCentreOnLine(image, ink, predicted, next, &found) > 245.0f) return -1.0f;
            const float dr = static_cast<float>(TruncToInt(found.row - predicted.row));
            const float dc = static_cast<float>(TruncToInt(found.col - predicted.col));
            const float deviation = Length(dr, dc) / pitch;
            if (!std::isfinite(deviation)) return -1.0f;
            if (deviation > largest) largest = deviation;
        }
    }
    return largest;
}

}  // namespace

float MeasurePrintGrowth(const GreyView &image, const SymbolGrid &grid, uint8_t ink, int32_t grading_flags,
                         int32_t track) {
    if ((grading_flags & kGradePrintGrowthBit) == 0) return kNotMeasured;
    if (TooSmall(grid) || (track != 0 && track != 1)) return kTooSmallMarker;
    const TrackCorners t = ClockTrackCorners(grid);
    const PointF corner = MapSymbolPoint(grid.map, t.u_end, t.v_start);
    const PointF far = SampledTrack(grid, track) == 0 ? MapSymbolPoint(grid.map, t.u_end, t.v_end)
                                                      : MapSymbolPoint(grid.map, t.u_start, t.v_start);
    // A degenerate map gives no samples (n 0), like a track too short to sample.
    const int32_t n = IsFinite(corner) && IsFinite(far) ? TruncToInt(Distance(corner, far)) : 0;
    // The samples walk from the corner towards the far end, which is itself never sampled.
    int32_t count = n < kMinTrackSamples ? 0 : CountInRangeOnLine(image, corner, far, GreyRange{0, kDarkHigh}, n);
    if (ink == 255) count = n - count;
    if (n < 1) return ((ink == 255 ? 100.0f : 0.0f) - 50.0f) / 15.0f;
    return (static_cast<float>(count) * 100.0f / static_cast<float>(n) - 50.0f) / 15.0f;
}

float FindModuleCentreOnLine(const GreyView &image, uint8_t ink, PointF a, PointF b, PointF *centre) {
    const PointF far{a.row + 2.0f * (b.row - a.row), a.col + 2.0f * (b.col - a.col)};
    const PointF near{a.row - 2.0f * (b.row - a.row), a.col - 2.0f * (b.col - a.col)};
    if (!IsFinite(far) || !IsFinite(near)) {
        *centre = b;
        return kCentreLineLeavesImage;
    }
    const int32_t length = TruncToInt(Distance(near, far));
    if (length < 4) return kCentreLineTooShort;
    const auto outside = [&](PointF p) {
        return p.row < 0.0f || p.row >= static_cast<float>(image.rows) || p.col < 0.0f ||
               p.col >= static_cast<float>(image.cols);
    };
    if (outside(far) || outside(near)) {
        *centre = b;
        return kCentreLineLeavesImage;
    }

    const float lf = static_cast<float>(length);
    const float middle = lf / 2.0f;
    bool in_run = false;
    int32_t run_start = 0;         // A
    int32_t run_centre = length + 1;  // B
    int32_t best_centre = length + 2;  // D
    PointF first{0.0f, 0.0f};
    PointF last{0.0f, 0.0f};
    for (int32_t i = 0; i <= length; ++i) {
        const float fi = static_cast<float>(i);
        const int32_t r = TruncToInt(((lf - fi) * far.row + fi * near.row) / lf);
        const int32_t c = TruncToInt(((lf - fi) * far.col + fi * near.col) / lf);
        if (!InsideImage(image, r, c)) break;
        const bool module_coloured = std::abs(image.At(r, c) - ink) <= kModuleColourTolerance;
        const PointF p{static_cast<float>(r), static_cast<float>(c)};
        if (module_coloured) {
            if (!in_run) {
                in_run = true;
                run_start = i;
                first = p;
            }
            last = p;
            run_centre = (run_start + i) / 2;
            // A run over three quarters of the line is a solid area, not one module.
            if (fi >= 0.75f * lf + static_cast<float>(run_start)) {
                run_centre = length + 1;
                break;
            }
        } else if (in_run) {
            in_run = false;
            if (std::fabs(static_cast<float>(run_centre) - middle) < std::fabs(static_cast<float>(best_centre) - middle)) {
                *centre = PointF{(first.row + last.row) / 2.0f, (first.col + last.col) / 2.0f};
                best_centre = run_centre;
            }
        }
    }
    if (best_centre > length || run_centre >= length) *centre = b;
    return kCentreSearched;
}

float MeasureClockTrackNonuniformity(const GreyView &image, const SymbolGrid &grid, uint8_t ink,
                                     int32_t grading_flags) {
    if ((grading_flags & kGradeDamageModulationBit) == 0) return kNotMeasured;
    if (TooSmall(grid)) return kTooSmallMarker;
    float result = 0.0f;
    // The decoded tracks in their order: the last column, then the last row.
    for (int32_t track = 0; track < 2; ++track) {
        const float deviation = ClockTrackDeviation(image, grid, ink, SampledTrack(grid, track));
        if (deviation < 0.0f) return 1.0f;
        if (deviation > result) result = deviation;
    }
    return result;
}

uint8_t MeasureSymbolContrast(const BlockGreyRange &blocks, const PointF outline[4], int32_t grading_flags) {
    if ((grading_flags & kGradeContrastBit) == 0) return 0;
    if (blocks.block_size < 1 || blocks.block_rows < 1 || blocks.block_cols < 1) return 1;
    const int32_t lattice = kContrastLattice;
    const float lf = static_cast<float>(lattice);
    int32_t lo = 256;
    int32_t hi = -1;
    for (int32_t i = 0; i <= lattice; ++i) {
        const float fi = static_cast<float>(i);
        const float wi = static_cast<float>(lattice - i);
        // Ai on side Q1Q0, Bi on side Q2Q3, whole pixels.
        const int64_t ar = TruncToInt((wi * outline[1].row + fi * outline[0].row) / lf);
        const int64_t ac = TruncToInt((wi * outline[1].col + fi * outline[0].col) / lf);
        const int64_t br = TruncToInt((wi * outline[2].row + fi * outline[3].row) / lf);
        const int64_t bc = TruncToInt((wi * outline[2].col + fi * outline[3].col) / lf);
        for (int32_t k = 0; k <= lattice; ++k) {
            const int64_t r = (k * ar + (lattice - k) * br) / lattice;
            const int64_t c = (k * ac + (lattice - k) * bc) / lattice;
            // Points left of or above the image fall to the first block.
            const int64_t block_r = std::clamp<int64_t>(r / blocks.block_size, 0, blocks.block_rows - 1);
            const int64_t block_c = std::clamp<int64_t>(c / blocks.block_size, 0, blocks.block_cols - 1);
            const int64_t index = block_r * blocks.block_cols + block_c;
            const int32_t block_lo = blocks.block_min_grey[index];
            const int32_t block_hi = blocks.block_max_grey[index];
            if (block_hi <= block_lo) continue;
            if (block_lo < lo) lo = block_lo;
            if (block_hi > hi) hi = block_hi;
        }
    }
    if (hi < 0) return 1;
    return static_cast<uint8_t>((hi - lo + kGreyBinWidth) * 100 / 256);
}

}  // namespace varnix
