// Codeword modulation grade: worst module per codeword, graded, overlaid with the correction
// capacity.
#include "grading/codeword_modulation.h"

#include <cstdlib>

#include "grading/grade_ladders.h"

namespace varnix {
namespace {

// Mid-grey of the quick formula, and the distance from it that counts as full modulation.
constexpr int32_t kMidGrey = 128;
constexpr int32_t kQuickFullDistance = 64;
// Unused error correction (percent) that supports overlay grades 0..4 (ISO/IEC 15415, the
// unused-error-correction grade ladder).
constexpr int32_t kUnusedEcThresholds[5] = {0, 25, 37, 50, 62};

// Quick formula: the smallest distance from mid-grey, capped, in percent of 128.
uint8_t QuickGrade(int32_t smallest_distance) {
    const int32_t m = smallest_distance < kQuickFullDistance ? smallest_distance : kQuickFullDistance;
    const int32_t p = m * 100 / 128;
    if (p >= 50) return 4;
    if (p >= 40) return 3;
    if (p >= 30) return 2;
    if (p >= 20) return 1;
    return 0;
}

// A ratio with a zero denominator never lowers the running minimum.
void TakeRatio(int32_t numerator, int32_t denominator, double *smallest) {
    if (denominator == 0) return;
    const double ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
    if (ratio < *smallest) *smallest = ratio;
}

// The one-sided ladder has no grades 1 and 2.
uint8_t OneSidedGrade(double m) {
    if (m >= 0.5) return 4;
    if (m >= 0.2) return 3;
    return 0;
}

// Grade of one codeword from the greys of its modules inside the grid.
uint8_t CodewordGrade(const CodewordModules &cw, const uint8_t (&positions)[8][2], bool quick, bool one_sided,
                      const GreyStatistics &stats) {
    int32_t smallest_distance = kQuickFullDistance;
    double smallest_ratio = 1.0;
    const int32_t gt = stats.grey_threshold;
    for (int32_t bit = 0; bit < 8; ++bit) {
        const int32_t r = positions[bit][0];
        const int32_t c = positions[bit][1];
        if (r >= cw.module_rows || c >= cw.module_cols) continue;
        const int32_t grey = cw.module_grey[r * cw.module_cols + c];
        if (quick) {
            const int32_t distance = std::abs(grey - kMidGrey);
            if (distance < smallest_distance) smallest_distance = distance;
        } else if (!one_sided) {
            TakeRatio(2 * std::abs(grey - gt), stats.grey_range, &smallest_ratio);
        } else if (grey < gt) {
            TakeRatio(gt - grey, gt - stats.dark_mean, &smallest_ratio);
        } else {
            TakeRatio(grey - gt, stats.light_mean - gt, &smallest_ratio);
        }
    }
    if (quick) return QuickGrade(smallest_distance);
    return one_sided ? OneSidedGrade(smallest_ratio) : static_cast<uint8_t>(ModulationRatioGrade(smallest_ratio));
}

// The best level that the capacity left over supports when every codeword graded below the
// level were an error.
uint8_t OverlayWithCapacity(const int64_t counts[5], int64_t capacity) {
    int64_t errors = counts[0];
    int32_t result = 0;
    for (int32_t level = 1; level <= 4; ++level) {
        if (errors > capacity) break;
        int32_t supported = 0;
        for (int32_t j = 4; j >= 0; --j) {
            if ((capacity - errors) * 100 >= kUnusedEcThresholds[j] * capacity) {
                supported = j;
                break;
            }
        }
        const int32_t grade = level < supported ? level : supported;
        if (grade > result) result = grade;
        errors += counts[level];
    }
    return static_cast<uint8_t>(result);
}

}  // namespace

uint8_t GradeCodewordModulation(const CodewordModules &codewords, bool quick, bool one_sided,
                                const GreyStatistics &stats) {
    const int64_t capacity = static_cast<int64_t>(codewords.ec_per_block / 2) * codewords.rs_block_count;
    int64_t counts[5] = {0, 0, 0, 0, 0};
    int32_t n = codewords.codeword_count;
    if (n > codewords.position_capacity) n = codewords.position_capacity;
    for (int32_t i = 0; i < n; ++i) {
        ++counts[CodewordGrade(codewords, codewords.module_positions[i], quick, one_sided, stats)];
    }
    uint8_t result = OverlayWithCapacity(counts, capacity);
    if (one_sided && (result == 1 || result == 2)) result = 3;
    return result;
}

}  // namespace varnix
