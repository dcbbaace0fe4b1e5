// Quick fixed pattern damage from module greys and working-image samples, and the dispatch of
// damage and modulation grading.
#include "grading/quick_fixed_pattern.h"

#include <cmath>
#include <cstdlib>

#include "core/numeric.h"
#include "grading/grade_ladders.h"

namespace varnix {
namespace {

// Upper edges of distance bins 0..3 (grey levels).
constexpr int32_t kBinEdges[4] = {64, 76, 89, 101};
// Two bin-4 modules on a solid side with fewer than three modules between them break the side.
constexpr int32_t kBrokenSideGap = 4;
// Position of "no bin-4 module yet": far enough that the first one never breaks the side.
constexpr int32_t kNoBadModule = -1000;
// An alternating-line window spans five modules and fails with fewer than three matching.
constexpr int32_t kWindow = 5;
constexpr int32_t kWindowMatchesNeeded = 3;
// A module has the expected colour when its grey lies closer than this to it.
constexpr int32_t kColourTolerance = 128;

// Line grading state: bin counts and the broken-side rule of a solid side.
struct SolidSide {
    int32_t bins[5] = {0, 0, 0, 0, 0};
    int32_t last_bad = kNoBadModule;
    bool broken = false;

    void Add(int32_t position, int32_t distance) {
        const int32_t bin = DistanceBin(distance);
        ++bins[bin];
        if (bin != 4) return;
        if (position - last_bad < kBrokenSideGap) broken = true;
        last_bad = position;
    }
};

// True when every five-module window of the alternating line passes: the modules at even
// positions have the ink colour, those at odd positions the background colour.
bool AlternatingLinePasses(const uint8_t *greys, int32_t count, int32_t stride, uint8_t ink, uint8_t background) {
    for (int32_t j = kWindow - 1; j < count; ++j) {
        const int32_t expected = (j % 2 == 0) ? ink : background;
        int32_t matches = 0;
        for (int32_t back = 0; back < kWindow; ++back) {
            const int32_t distance = std::abs(greys[static_cast<int64_t>(j - back) * stride] - expected);
            // Positions j, j-2, j-4 share the colour of j; j-1 and j-3 have the other one.
            const bool same_colour = back % 2 == 0;
            if (same_colour ? distance < kColourTolerance : distance >= kColourTolerance) ++matches;
        }
        if (matches < kWindowMatchesNeeded) return false;
    }
    return true;
}

// Quiet-zone grade of the modules beside one solid side: a sample that cannot be taken counts
// as ink.
int32_t GradeQuietZone(const QuickDamageInput &in, bool beside_column0) {
    const int32_t count = beside_column0 ? in.grid.module_rows : in.grid.module_cols;
    int32_t bins[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        int32_t grey = 0;
        const bool taken = beside_column0 ? SampleModuleReflectance(in.image, in.grid, i, -1, &grey)
                                          : SampleModuleReflectance(in.image, in.grid, -1, i, &grey);
        if (!taken) grey = in.ink;
        ++bins[DistanceBin(std::abs(grey - in.background))];
    }
    return SegmentGrade(bins, count);
}

// Solid side from its module greys with the broken-side rule.
int32_t GradeSolidSide(const QuickDamageInput &in, bool column0) {
    const int32_t count = column0 ? in.grid.module_rows : in.grid.module_cols;
    const int32_t stride = column0 ? in.grid.module_cols : 1;
    SolidSide side;
    for (int32_t i = 0; i < count; ++i) {
        side.Add(i, std::abs(in.module_grey[static_cast<int64_t>(i) * stride] - in.ink));
    }
    return side.broken ? 0 : SegmentGrade(side.bins, count);
}

// True when every alternating line (the last line of each data region, the outer clock track
// included) passes, across the rows and down the columns.
bool AlternatingLinesPass(const QuickDamageInput &in) {
    const int32_t rows = in.grid.module_rows;
    const int32_t cols = in.grid.module_cols;
    for (int32_t line = in.region_rows + 2; line <= rows; line += in.region_rows + 2) {
        const uint8_t *row = in.module_grey + static_cast<int64_t>(line - 1) * cols;
        if (!AlternatingLinePasses(row, cols, 1, in.ink, in.background)) return false;
    }
    for (int32_t line = in.region_cols + 2; line <= cols; line += in.region_cols + 2) {
        if (!AlternatingLinePasses(in.module_grey + (line - 1), rows, cols, in.ink, in.background)) return false;
    }
    return true;
}

}  // namespace

int32_t DistanceBin(int32_t distance) {
    for (int32_t bin = 0; bin < 4; ++bin) {
        if (distance <= kBinEdges[bin]) return bin;
    }
    return 4;
}

int32_t SegmentGrade(const int32_t bin_counts[5], int32_t n_modules) {
    // Bin 0 is the best distance, bin 4 the worst: a module in bin b grades 4 - b.
    const int32_t per_grade[5] = {bin_counts[4], bin_counts[3], bin_counts[2], bin_counts[1], bin_counts[0]};
    return LineDamageGrade(per_grade, n_modules, true);
}

bool SampleModuleReflectance(const GreyView &image, const SymbolGrid &grid, int32_t row, int32_t col,
                             int32_t *grey) {
    // A transposed (mirrored) reading: the decoded row index runs along u.
    const int32_t along_u = grid.transposed ? row : col;
    const int32_t along_v = grid.transposed ? col : row;
    const float u_div = static_cast<float>(SampledCols(grid));
    const float v_div = static_cast<float>(SampledRows(grid));
    const float u = grid.grid_offset_u + (static_cast<float>(along_u) + 0.5f) / u_div;
    const float v = grid.grid_offset_v + 1.0f - (static_cast<float>(along_v) + 0.5f) / v_div;
    PointF centre;
    PointF corner;
    if (!MapSymbolPointChecked(grid.map, u, v, &centre) || !MapSymbolPointChecked(grid.map, u - 0.5f / u_div, v + 0.5f / v_div, &corner)) {
        return false;
    }
    const float dr = (corner.row - centre.row) / 4.0f;
    const float dc = (corner.col - centre.col) / 4.0f;
    const PointF points[5] = {centre,
                              {centre.row + dr, centre.col + dc},
                              {centre.row - dr, centre.col - dc},
                              {centre.row + dc, centre.col - dr},
                              {centre.row - dc, centre.col + dr}};
    int32_t sum = 0;
    for (const PointF &p : points) {
        const int32_t r = TruncToInt(p.row);
        const int32_t c = TruncToInt(p.col);
        if (r < 1 || r > image.rows - 2 || c < 1 || c > image.cols - 2) return false;
        sum += image.At(r, c);
    }
    *grey = sum / 5;
    return true;
}

void GradeQuickFixedPatternDamage(const QuickDamageInput &input, int32_t segment_grades[kDamageSegmentCount]) {
    segment_grades[kDamageQuietColumn0] = GradeQuietZone(input, true);
    segment_grades[kDamageQuietRow0] = GradeQuietZone(input, false);
    segment_grades[kDamageRow0] = GradeSolidSide(input, false);
    segment_grades[kDamageColumn0] = GradeSolidSide(input, true);
    segment_grades[kDamageAlternating] = AlternatingLinesPass(input) ? 4 : 0;
}

void GradeDamageAndModulation(const QuickDamageInput &input, const CodewordModules &codewords, int32_t grading_flags,
                              bool one_sided, int32_t segment_grades[kDamageSegmentCount], int8_t *modulation_result) {
    if ((grading_flags & kGradeDamageModulationBit) == 0) return;
    if (input.grid.module_rows < kMinGradedModules || input.grid.module_cols < kMinGradedModules) return;
    GradeQuickFixedPatternDamage(input, segment_grades);
    *modulation_result = static_cast<int8_t>(GradeCodewordModulation(codewords, true, one_sided, GreyStatistics{}));
}

}  // namespace varnix
