/*
 * Grades the fixed pattern of a symbol. It places points on the quiet-zone line beside each side
 * of the module grid, reads and grades module greys at segment points, and flags modules on the
 * wrong side of the grey threshold. It then turns the grades and flags into a line grade.
 * ClassifySegment only overwrites the grades of flagged modules, so the grades of the other
 * modules are whatever the array held before, such as GradeSegmentModules results.
 * GradeSolidSegment and GradeClockSegment then read the same grades and flags arrays.
 */
#include "grading/segment_tools.h"

#include <cmath>

#include "grading/grade_ladders.h"
#include "grading/grading_sampler.h"
#include "grading/line_geometry.h"

namespace varnix {

namespace {

// Run check of a solid side: longest tolerated run of errors, good modules needed between runs.
constexpr int32_t kLongestErrorRun = 3;
constexpr int32_t kGoodModulesBetweenRuns = 4;
// Clock-track windows: modules per window, flagged modules tolerated in one.
constexpr int32_t kClockWindow = 5;
// Both limits are used with strict comparisons: a window fails only at three flagged modules, and
// a run fails at its fourth.
constexpr int32_t kClockWindowErrors = 2;

// A point limited to the image; a coordinate that is not finite becomes 0.
PointXY LimitPoint(PointXY p, int32_t width, int32_t height) {
    // Zeroing first keeps a NaN or infinite coordinate from reaching ClampPointToImage.
    if (!std::isfinite(p.x)) p.x = 0.0f;
    if (!std::isfinite(p.y)) p.y = 0.0f;
    return ClampPointToImage(p, width, height);
}

// Where a quiet-zone line runs: parallel to side (s0, s1) through `corner` moved half an offset
// pitch along the cross line (corner, other), away from `other`; its end points lie `extension`
// beyond the first and last grid lines.
struct QuietZoneLine {
    PointXY s0;
    PointXY s1;
    PointXY corner;
    PointXY other;
    double offset_pitch;
    double extension;
};

// The points of a quiet-zone line in a width x height image: one per grid line, the crossing
// with the line through the two centres `centres(k)` gives (the two nearest the side), and the
// two end points; all limited to the image.
template <typename Centres>
void LocateQuietZoneLine(const QuietZoneLine &line, int32_t count, Centres centres, int32_t width, int32_t height,
                         PointXY *out) {
    const LineEq side = MakeLineThroughPoints(line.s0, line.s1);
    const LineEq cross = MakeLineThroughPoints(line.corner, line.other);
    // The corner moves half the offset pitch along the cross line, on the side away from `other`,
    // so the quiet line lies outside the side.
    const PointXY anchor = MoveAlongLineAway(cross, line.corner, line.offset_pitch * 0.5, line.other);
    const LineEq quiet = ParallelLineThrough(side, anchor);
    const double extension = line.extension;
    for (int32_t k = 0; k < count; ++k) {
        PointXY a, b;
        centres(k, &a, &b);
        // Slot 0 is kept for the first end point, so grid line k fills out[k + 1], and out must
        // hold count + 2 points.
        out[k + 1] = IntersectLines(quiet, MakeLineThroughPoints(a, b));
    }
    // The ends are extended from the unlimited crossings, before the limit pass. They read out[1],
    // out[2], out[count] and out[count - 1], so count must be at least 2.
    out[0] = MoveAlongLineAway(quiet, out[1], extension, out[2]);
    out[count + 1] = MoveAlongLineAway(quiet, out[count], extension, out[count - 1]);
    for (int32_t k = 0; k < count + 2; ++k) out[k] = LimitPoint(out[k], width, height);
}

// Each locator needs two centres along every grid line and two crossings to extend from, hence at
// least 2 lines both ways.
bool GridUsable(const ModuleGrid &grid) { return grid.centres != nullptr && grid.n01 >= 2 && grid.n12 >= 2; }

}  // namespace

bool LocateQuietZoneFirstColumn(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                                int32_t width, int32_t height, PointXY *out) {
    if (!GridUsable(grid)) return false;
    PointXY *const *c = grid.centres;
    // Side P0P1 is pushed out from P1 away from P2, and grid row i gives the line through its
    // first two centres.
    LocateQuietZoneLine(QuietZoneLine{quad[0], quad[1], quad[1], quad[2], offset_pitch, extension}, grid.n01,
                        [c](int32_t i, PointXY *a, PointXY *b) { *a = c[i][0]; *b = c[i][1]; }, width, height, out);
    return true;
}

bool LocateQuietZoneLastColumn(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                               int32_t width, int32_t height, PointXY *out) {
    if (!GridUsable(grid)) return false;
    PointXY *const *c = grid.centres;
    const int32_t last = grid.n12 - 1;
    // Side P2P3 is pushed out from P2 away from P1, and each row's line runs through its last two
    // centres.
    LocateQuietZoneLine(QuietZoneLine{quad[2], quad[3], quad[2], quad[1], offset_pitch, extension}, grid.n01,
                        [c, last](int32_t i, PointXY *a, PointXY *b) { *a = c[i][last - 1]; *b = c[i][last]; },
                        width, height, out);
    return true;
}

bool LocateQuietZoneFirstRow(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                             int32_t width, int32_t height, PointXY *out) {
    if (!GridUsable(grid)) return false;
    PointXY *const *c = grid.centres;
    // Side P1P2 is pushed out from P1 away from P0, and column j uses the centres of the first two
    // rows.
    LocateQuietZoneLine(QuietZoneLine{quad[1], quad[2], quad[1], quad[0], offset_pitch, extension}, grid.n12,
                        [c](int32_t j, PointXY *a, PointXY *b) { *a = c[0][j]; *b = c[1][j]; }, width, height, out);
    return true;
}

bool LocateQuietZoneLastRow(const PointXY quad[4], const ModuleGrid &grid, double offset_pitch, double extension,
                            int32_t width, int32_t height, PointXY *out) {
    if (!GridUsable(grid)) return false;
    PointXY *const *c = grid.centres;
    const int32_t last = grid.n01 - 1;
    // Side P0P3 is pushed out from P0 away from P1, and column j uses the centres of the last two
    // rows.
    LocateQuietZoneLine(QuietZoneLine{quad[0], quad[3], quad[0], quad[1], offset_pitch, extension}, grid.n12,
                        [c, last](int32_t j, PointXY *a, PointXY *b) { *a = c[last - 1][j]; *b = c[last][j]; },
                        width, height, out);
    return true;
}

int32_t ModuleModulationGrade(int32_t grey, const GreyStatistics &stats, bool one_sided) {
    const double r = grey;
    const double gt = stats.grey_threshold;
    double ratio;
    if (one_sided) {
        // A grey equal to GT takes the light branch and gives ratio 0. Example: GT 100, dark mean
        // 40 and grey 70 give (100 - 70) / (100 - 40) = 0.5.
        ratio = r < gt ? (gt - r) / (gt - stats.dark_mean) : (r - gt) / (stats.light_mean - gt);
    } else {
        // Example: GT 128, range 200 and grey 178 give 2 * 50 / 200 = 0.5.
        ratio = 2.0 * std::fabs(r - gt) / stats.grey_range;
    }
    return ModulationRatioGrade(ratio);
}

int32_t SegmentPointGrey(const SegmentReader &reader, PointXY p) {
    if (reader.half_res) return PixelNearest(reader.image, p);
    return SampleModuleGrey9(reader.image, p, reader.pitch, reader.aperture, false);
}

void GradeSegmentModules(const SegmentReader &reader, const PointXY *points, int32_t count, uint8_t *grades) {
    for (int32_t k = 0; k < count; ++k)
        grades[k] = static_cast<uint8_t>(
            ModuleModulationGrade(SegmentPointGrey(reader, points[k]), reader.stats, reader.half_res));
}

void ClassifySegment(const SegmentReader &reader, const PointXY *points, int32_t count, uint8_t expected,
                     bool alternating, uint8_t *grades, uint8_t *flags) {
    const int32_t gt = reader.stats.grey_threshold;
    // Any expected value at or below GT counts as dark, so 0 expects greys not above GT and 255
    // expects greys not below it.
    int32_t colour = expected;
    for (int32_t k = 0; k < count; ++k) {
        flags[k] = 0;
        const int32_t grey = SegmentPointGrey(reader, points[k]);
        const bool wrong = colour <= gt ? grey > gt : grey < gt;
        if (wrong) {
            flags[k] = 1;
            // Only flagged modules get grade 0; the other grades are left as they were.
            grades[k] = 0;
        }
        if (alternating) colour = 255 - colour;
    }
}

int32_t LineGradeFromModules(const uint8_t *grades, int32_t count, bool float_shares) {
    int32_t per_grade[5] = {};
    // Grades above 4 are counted as 4, so the five-slot histogram is never overrun.
    for (int32_t k = 0; k < count; ++k) ++per_grade[grades[k] > 4 ? 4 : grades[k]];
    return LineDamageGrade(per_grade, count, float_shares);
}

int32_t GradeSolidSegment(const uint8_t *grades, const uint8_t *flags, int32_t count, bool run_check) {
    if (run_check) {
        int32_t run = 0;
        int32_t good_since_run = -1;  // good modules since the last run ended; -1 before any run
        for (int32_t k = 0; k < count; ++k) {
            if (flags[k] != 0) {
                // A new run fails when it starts fewer than four good modules after the last one.
                // Example: flags 1 1 0 0 0 1 fail at the last module, while 1 1 0 0 0 0 1 pass.
                if (run == 0 && good_since_run >= 0 && good_since_run < kGoodModulesBetweenRuns) return 0;
                // The fourth consecutive flagged module fails; a run of three passes.
                if (++run > kLongestErrorRun) return 0;
            } else {
                // The first good module after a run resets the gap to 0, and the increment below
                // makes it 1.
                if (run > 0) good_since_run = 0;
                run = 0;
                if (good_since_run >= 0) ++good_since_run;
            }
        }
    }
    return LineGradeFromModules(grades, count, false);
}

int32_t GradeClockSegment(const uint8_t *grades, const uint8_t *flags, int32_t count) {
    // start + 5 < count stops one window early. With count 7 the windows are 0..4 and 1..5, so
    // module 6 is never tested. With count 5 or fewer, no window is tested.
    for (int32_t start = 0; start + kClockWindow < count; ++start) {
        int32_t errors = 0;
        // The sum counts errors only when flags hold 0 or 1, as ClassifySegment writes them.
        for (int32_t k = start; k < start + kClockWindow; ++k) errors += flags[k];
        if (errors > kClockWindowErrors) return 0;
    }
    return LineGradeFromModules(grades, count, true);
}

}  // namespace varnix
