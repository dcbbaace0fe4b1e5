/*
 * Turns measured values into grades 0..4 through fixed ladders. Most measures are first mapped to
 * an integer index by GradeLadderIndex, while symbol contrast and modulation compare their raw
 * value directly. Line damage grades the shares of modules that fall below each threshold.
 * QuickFixedPatternDamage and OverallGrade combine grades that have already been made.
 */
#include "grading/grade_ladders.h"

#include "core/numeric.h"

namespace varnix {

namespace {

// Shares of a line's modules that grade 3, 2 and 1.
constexpr double kDamageShares[3] = {0.09, 0.13, 0.17};
constexpr float kDamageSharesF[3] = {0.09f, 0.13f, 0.17f};

// The first share that n fits within picks the grade: with count 100 and n 10, 10 is above 9 but
// within 13, so the grade is 2; n 0 gives 4, and n above 17 gives 0.
int32_t DamageShareGrade(int32_t n, int32_t count, bool float_shares) {
    if (n == 0) return 4;
    for (int k = 0; k < 3; ++k) {
        const bool within = float_shares ? static_cast<float>(n) <= static_cast<float>(count) * kDamageSharesF[k]
                                         : static_cast<double>(n) <= static_cast<double>(count) * kDamageShares[k];
        if (within) return 3 - k;
    }
    return 0;
}

}  // namespace

int32_t GradeLadderIndex(float value) {
    // The product stays in 32-bit float (the ladder edges such as 0.065 depend on it); the
    // half is added exactly in double, then the sum is truncated toward zero.
    float scaled = value * 100.0f;
    // Truncation toward zero sends negatives above about -0.015 to index 0, so only lower values,
    // such as the -1 marker (index -99), reach the k < 0 branches.
    return TruncToInt(static_cast<double>(scaled) + 0.5);
}

float AxialNonuniformityGrade(float value) {
    int32_t k = GradeLadderIndex(value);
    if (k < 0) return 0.0f;
    if (k <= 6) return 4.0f;
    if (k <= 8) return 3.0f;
    if (k <= 10) return 2.0f;
    if (k <= 12) return 1.0f;
    return 0.0f;
}

float SymbolContrastGrade(float value) {
    if (value >= 70.0f) return 4.0f;
    if (value >= 55.0f) return 3.0f;
    if (value >= 40.0f) return 2.0f;
    if (value >= 20.0f) return 1.0f;
    return 0.0f;
}

float UnusedErrorCorrectionGrade(float value) {
    int32_t k = GradeLadderIndex(value);
    if (k >= 62) return 4.0f;
    if (k >= 50) return 3.0f;
    if (k >= 37) return 2.0f;
    if (k >= 25) return 1.0f;
    return 0.0f;
}

float GridNonuniformityGrade(float value) {
    int32_t k = GradeLadderIndex(value);
    if (k < 0) return 0.0f;
    if (k <= 38) return 4.0f;
    if (k <= 50) return 3.0f;
    if (k <= 63) return 2.0f;
    if (k <= 75) return 1.0f;
    return 0.0f;
}

float FixedPatternDamageMeanGrade(float mean) {
    // The ladder runs on the mean x 100: a mean of 3.6 gives index 360 and grade 3.
    int32_t k = GradeLadderIndex(mean);
    if (k >= 400) return 4.0f;
    if (k >= 350) return 3.0f;
    if (k >= 300) return 2.0f;
    if (k >= 250) return 1.0f;
    return 0.0f;
}

void QuickFixedPatternDamage(const int32_t segment_grades[5], float *value, float *grade) {
    int32_t sum = 0;
    int32_t lowest = segment_grades[0];
    for (int i = 0; i < 5; ++i) {
        sum += segment_grades[i];
        if (segment_grades[i] < lowest) lowest = segment_grades[i];
    }
    float mean = static_cast<float>(sum) / 5.0f;
    float g = FixedPatternDamageMeanGrade(mean);
    // With segment grades 4, 4, 4, 4, 2 the mean 3.6 grades 3, but the lowest segment, 2, caps the
    // result at 2.
    if (static_cast<float>(lowest) < g) g = static_cast<float>(lowest);
    *value = mean;
    *grade = g;
}

int32_t ModulationRatioGrade(double ratio) {
    if (ratio >= 0.5) return 4;
    if (ratio >= 0.4) return 3;
    if (ratio >= 0.3) return 2;
    if (ratio >= 0.2) return 1;
    return 0;
}

int32_t LineDamageGrade(const int32_t per_grade[5], int32_t count, bool float_shares) {
    int32_t best = 0;
    int32_t below = 0;  // modules graded below t
    for (int32_t t = 1; t <= 4; ++t) {
        // below accumulates per_grade[0..t-1], so per_grade[4] is never read. With count 100 and
        // per_grade 0, 5, 0, 10, 85, thresholds 1 to 4 give 1, 2, 3 and 1, so the result is 3.
        below += per_grade[t - 1];
        const int32_t g = DamageShareGrade(below, count, float_shares);
        const int32_t grade = g < t ? g : t;
        if (grade > best) best = grade;
    }
    return best;
}

float OverallGrade(const QualityGrades &q) {
    const float grades[] = {q.axial_nonuniformity_grade, q.symbol_contrast_grade, q.unused_error_corr_grade,
                            q.grid_nonuniformity_grade,   q.modulation_grade,     q.fixed_patt_damage_grade,
                            q.decode_grade};
    float overall = 4.0f;
    for (float g : grades)
        if (g >= 0.0f && g < overall) overall = g;
    return overall;
}

}  // namespace varnix
