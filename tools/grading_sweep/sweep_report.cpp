/*
 * Turns each symbol's grade records into a Verdict and adds it to running counts that print as
 * tables. Judge compares quick and full grades, and Tag spells out the verdict. Report::Add feeds
 * the same verdict to an overall tally, a pitch-band tally and a per-size tally, and Print lays
 * them out. FamilyReport sets the same symbols, graded three ways, side by side.
 */
#include "sweep_report.h"

namespace sweep {

// This order matches the grades array in Judge and the bits of Verdict::weak.
const char *const kCheckedGradeNames[kCheckedGrades] = {"axial", "gnu", "fpd", "uec", "mod", "decode"};

namespace {

// Pitch bands: [2, 2.5), [2.5, 3), [3, 3.5), [3.5, 4), [4, 5), [5, 6), [6, 8), [8, ...); pitches
// under 2 px count with the first.
constexpr double kBandEdges[] = {2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0};
const char *const kBandNames[] = {"2-2.4", "2.5-2.9", "3-3.4", "3.5-3.9", "4-4.9", "5-5.9", "6-7.9", "8-12"};

int BandOf(double px) {
    // Counts the edges at or below px: 4.5 passes 2.5, 3, 3.5 and 4, giving band 4 ("4-4.9"); 1.8
    // gives 0 and 12 gives 7.
    int band = 0;
    for (double edge : kBandEdges) band += px >= edge;
    return band;
}

}  // namespace

Verdict Judge(double px, const QualityGrades *quick, const QualityGrades *full) {
    Verdict v;
    // If either decode fails, every field stays false, so the symbol counts as rendered but not
    // decoded.
    if (quick == nullptr || full == nullptr) return v;
    v.decoded = true;
    v.good = quick->overall_grade >= 3.0f;
    // Lost needs good as well, so a full grade of 0 after a quick grade below 3 is not lost.
    v.lost = v.good && full->overall_grade == 0.0f;
    v.below = full->overall_grade < quick->overall_grade;
    v.checked = px >= kWeakFromPx;
    if (v.checked) {
        // Same order as kCheckedGradeNames, so bit g names the right grade.
        const float grades[kCheckedGrades] = {full->axial_nonuniformity_grade, full->grid_nonuniformity_grade,
                                              full->fixed_patt_damage_grade,  full->unused_error_corr_grade,
                                              full->modulation_grade,         full->decode_grade};
        for (int g = 0; g < kCheckedGrades; ++g)
            if (grades[g] >= 0.0f && grades[g] < 3.0f) v.weak |= 1u << g;  // negative: not measured
    }
    return v;
}

std::string Tag(const Verdict &v) {
    std::string tag;
    // Example: lost with weak bits 1 and 2 gives "LOST WEAK gnu,fpd"; "below" shows only when no
    // other tag applies.
    if (v.lost) tag = "LOST";
    if (v.weak != 0) {
        tag += tag.empty() ? "WEAK " : " WEAK ";
        const char *sep = "";
        for (int g = 0; g < kCheckedGrades; ++g)
            if (v.weak & (1u << g)) tag += sep, tag += kCheckedGradeNames[g], sep = ",";
    }
    if (tag.empty() && v.below) tag = "below";
    return tag;
}

void PrintGrades(const char *label, const QualityGrades &q) {
    // Each measured value is followed by its grade.
    std::printf("  %-5s sc %.1f/%g mod %g gnu %.3f/%g fpd %.2f/%g axial %.3f/%g uec %.2f/%g overall %g"
                " growth %.2f,%.2f\n",
                label, q.symbol_contrast, q.symbol_contrast_grade, q.modulation_grade, q.grid_nonuniformity,
                q.grid_nonuniformity_grade, q.fixed_patt_damage, q.fixed_patt_damage_grade, q.axial_nonuniformity,
                q.axial_nonuniformity_grade, q.unused_error_corr, q.unused_error_corr_grade, q.overall_grade,
                q.print_growth_vert, q.print_growth_horiz);
}

void Report::Tally::Add(const Verdict &v, const QualityGrades *full, double q_ms, double f_ms) {
    ++rendered;
    // Every call counts as rendered; the rest counts decoded symbols only, and full is read only
    // then, so callers must pass the same full pointer they gave Judge.
    if (!v.decoded) return;
    ++decoded;
    good += v.good;
    lost += v.lost;
    below += v.below;
    checked += v.checked;
    weak += v.weak != 0;
    for (int g = 0; g < kCheckedGrades; ++g) by_grade[g] += (v.weak >> g) & 1u;
    // Negative times mean not timed, and such symbols add nothing to the mean times.
    if (q_ms >= 0.0 && f_ms >= 0.0) {
        ++timed;
        ms_quick += q_ms;
        ms_full += f_ms;
    }
    // A negative grid nonuniformity means not measured and stays out of the mean and maximum.
    if (full->grid_nonuniformity >= 0.0f) {
        ++gnu_count;
        gnu_sum += full->grid_nonuniformity;
        if (full->grid_nonuniformity > gnu_max) gnu_max = full->grid_nonuniformity;
    }
}

void Report::Tally::PrintRow(const char *label) const {
    std::printf("  %-8s %8ld %8ld %8ld %6ld %6ld %7ld %6ld", label, rendered, decoded, good, lost, below, checked, weak);
    if (gnu_count > 0) std::printf("   %5.3f %5.3f", gnu_sum / gnu_count, gnu_max);
    else std::printf("   %5s %5s", "-", "-");
    // Timing columns appear only when some symbol was timed; the ratio is full time over quick
    // time, or 0 when the quick total is 0.
    if (timed > 0)
        std::printf("  %8.2f %8.2f %6.1f", ms_quick / timed, ms_full / timed, ms_quick > 0 ? ms_full / ms_quick : 0.0);
    std::printf("\n");
}

void Report::Add(double px, int rows, int cols, const Verdict &v, const QualityGrades *full, double ms_quick,
                 double ms_full) {
    all_.Add(v, full, ms_quick, ms_full);
    bands_[BandOf(px)].Add(v, full, ms_quick, ms_full);
    // operator[] adds a size's tally on first use; the map orders sizes by rows and then columns,
    // which is the print order.
    sizes_[{rows, cols}].Add(v, full, ms_quick, ms_full);
}

void Report::Print() const {
    std::printf("rendered %ld, decoded %ld, quick overall >= 3: %ld, of which full overall 0: %ld; "
                "full overall below quick: %ld\n",
                all_.rendered, all_.decoded, all_.good, all_.lost, all_.below);
    std::printf("pitch >= %g px decoded: %ld, of which a full grade but symbol contrast below 3: %ld (", kWeakFromPx,
                all_.checked, all_.weak);
    for (int g = 0; g < kCheckedGrades; ++g) std::printf("%s%s %ld", g ? ", " : "", kCheckedGradeNames[g], all_.by_grade[g]);
    std::printf(")\n");
    const char *head = "  %-8s %8s %8s %8s %6s %6s %7s %6s   %5s %5s  %8s %8s %6s\n";
    std::printf("\nby pitch (px)\n");
    std::printf(head, "", "rendered", "decoded", "quick>=3", "LOST", "below", ">=5px", "WEAK", "gnu", "max",
                "quick ms", "full ms", "ratio");
    for (int b = 0; b < kBands; ++b)
        if (bands_[b].rendered > 0) bands_[b].PrintRow(kBandNames[b]);
    std::printf("\nby size\n");
    std::printf(head, "", "rendered", "decoded", "quick>=3", "LOST", "below", ">=5px", "WEAK", "gnu", "max",
                "quick ms", "full ms", "ratio");
    for (const auto &[size, tally] : sizes_) {
        const std::string label = std::to_string(size.first) + "x" + std::to_string(size.second);
        tally.PrintRow(label.c_str());
    }
}

void FamilyReport::Way::Add(const QualityGrades &q) {
    ++read;
    // Low means overall 0 or 1; low_by counts which of mod, fpd, gnu and uec, in header order, are
    // also at most 1.
    if (q.overall_grade <= 1.0f) {
        ++low;
        const float grades[4] = {q.modulation_grade, q.fixed_patt_damage_grade, q.grid_nonuniformity_grade,
                                 q.unused_error_corr_grade};
        for (int g = 0; g < 4; ++g) low_by[g] += grades[g] <= 1.0f;
    }
    overall += q.overall_grade;
    modulation += q.modulation_grade;
    fpd += q.fixed_patt_damage_grade;
    // The raw grid nonuniformity measure is summed here, not its grade.
    gnu += q.grid_nonuniformity;
    axial4 += q.axial_nonuniformity_grade == 4.0f;
}

void FamilyReport::Way::Print(const char *label) const {
    // A divisor of 1 makes an empty Way print zero means instead of dividing by zero.
    const double n = read > 0 ? static_cast<double>(read) : 1.0;
    std::printf("  %-11s %5ld %10ld %4ld %4ld %4ld %4ld %8.2f %6.2f %6.2f %6.3f %8ld\n", label, read, low, low_by[0],
                low_by[1], low_by[2], low_by[3], overall / n, modulation / n, fpd / n, gnu / n, axial4);
}

void FamilyReport::Add(const QualityGrades *quick, const QualityGrades *full, const QualityGrades *edge) {
    // Every call counts as rendered, including symbols that some decode missed.
    ++rendered_;
    // Only symbols that all three decodes read, so that the means compare the same symbols.
    if (quick == nullptr || full == nullptr || edge == nullptr) return;
    quick_.Add(*quick);
    full_.Add(*full);
    edge_.Add(*edge);
}

void FamilyReport::Print(const char *family) const {
    // All three Ways grow together, so full_.read is the count read by all three decodes.
    std::printf("%s: rendered %ld, read by all three decodes %ld\n", family, rendered_, full_.read);
    std::printf("  %-11s %5s %10s %19s %8s %6s %6s %6s %8s\n", "", "", "", "of them grade <= 1:", "mean:", "", "", "",
                "count:");
    std::printf("  %-11s %5s %10s %4s %4s %4s %4s %8s %6s %6s %6s %8s\n", "", "read", "overall<=1", "mod", "fpd",
                "gnu", "uec", "overall", "mod", "fpd", "gnu", "axial 4");
    quick_.Print("quick");
    full_.Print("full");
    edge_.Print("full, 1002");
}

}  // namespace sweep
