// What the sweep counts per symbol and how it prints the counts: in all, by pitch band and by
// symbol size.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "varnix.h"

namespace sweep {

// The full grades that must reach 3 on a clean symbol of 5 px and more (all but symbol contrast,
// which follows the render's tones).
constexpr int kCheckedGrades = 6;
extern const char *const kCheckedGradeNames[kCheckedGrades];
constexpr double kWeakFromPx = 5.0;

struct Verdict {
    bool decoded = false;  // both decodes read the data
    bool good = false;     // quick overall >= 3
    bool lost = false;     // good, and full overall 0
    bool below = false;    // full overall below quick overall
    bool checked = false;  // decoded at kWeakFromPx or more
    unsigned weak = 0;     // bit g: checked and full grade g of kCheckedGradeNames below 3
};

// quick and full are the two records' grades, null when that decode did not read the data.
Verdict Judge(double px, const QualityGrades *quick, const QualityGrades *full);

// "LOST", "WEAK gnu,fpd", "below", or "" for a symbol that is none of these.
std::string Tag(const Verdict &v);

void PrintGrades(const char *label, const QualityGrades &q);

class Report {
public:
    // One rendered symbol; the decode times in ms (negative: not timed per symbol).
    void Add(double px, int rows, int cols, const Verdict &v, const QualityGrades *full, double ms_quick,
             double ms_full);
    // The first line is the summary of the first sweep, unchanged; the rest follows it.
    void Print() const;
    long lost() const { return all_.lost; }

private:
    struct Tally {
        long rendered = 0, decoded = 0, good = 0, lost = 0, below = 0, checked = 0, weak = 0;
        long by_grade[kCheckedGrades] = {};
        long timed = 0;
        double ms_quick = 0.0, ms_full = 0.0;
        long gnu_count = 0;
        double gnu_sum = 0.0, gnu_max = 0.0;

        void Add(const Verdict &v, const QualityGrades *full, double ms_quick, double ms_full);
        void PrintRow(const char *label) const;
    };
    static constexpr int kBands = 8;

    Tally all_;
    Tally bands_[kBands];
    std::map<std::pair<int, int>, Tally> sizes_;
};

// A distorted family graded three ways: quick, full, and full at edge-refined module centres
// (decoder option 1002).
class FamilyReport {
public:
    // Null grades: that decode did not read the data.
    void Add(const QualityGrades *quick, const QualityGrades *full, const QualityGrades *edge);
    void Print(const char *family) const;

private:
    struct Way {
        long read = 0, low = 0;  // low: overall 0 or 1
        // Of the low ones, those whose modulation, fixed pattern damage, grid nonuniformity or
        // unused error correction grade is 0 or 1 (the grades that set the overall grade).
        long low_by[4] = {};
        double overall = 0.0, modulation = 0.0, fpd = 0.0, gnu = 0.0;
        long axial4 = 0;

        void Add(const QualityGrades &q);
        void Print(const char *label) const;
    };
    long rendered_ = 0;
    Way quick_, full_, edge_;
};

}  // namespace sweep
