#include "grading/full_fixed_pattern.h"

#include <cmath>

#include "grading/grading_sampler.h"
#include "grading/histogram_tools.h"
#include "grading/line_geometry.h"
#include "grading/run_centring.h"
#include "grading/segment_tools.h"

namespace varnix {

namespace {

// Quiet zone beyond the clock tracks: shares of wrong points that grade 4, 3, 2, 1.
constexpr double kOuterQuietShares[4] = {0.10, 0.15, 0.20, 0.25};
// Transitions: |U - 1| below these grades 4, 3, 2, 1.
constexpr double kTransitionRungs[4] = {0.06, 0.08, 0.10, 0.12};
// Mean grade of the segment grades: above 3.999999 grades 4, then 3.5, 3.0, 2.5.
constexpr float kPerfectMean = 3.999999f;
constexpr float kMeanRungs[3] = {3.5f, 3.0f, 2.5f};
// Smoothing-free binarisation of the quiet-zone box with a 5-pixel kernel.
constexpr int32_t kTransitionKernel = 5;

int32_t RungGrade(double v, const double rungs[4]) {
    for (int k = 0; k < 4; ++k)
        if (v < rungs[k]) return 4 - k;
    return 0;
}

// Arena scratch of one grading: grades, flags and points for the longest line, and a profile.
struct Scratch {
    uint8_t *grades;
    uint8_t *flags;
    PointXY *points;
    uint8_t *profile;
    int32_t profile_capacity;
};

bool TakeScratch(WorkArena *arena, int32_t longest, int32_t profile_capacity, Scratch *s) {
    s->grades = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(longest)));
    s->flags = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(longest)));
    s->points = static_cast<PointXY *>(ArenaAlloc(arena, sizeof(PointXY) * static_cast<size_t>(longest)));
    s->profile = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(profile_capacity)));
    s->profile_capacity = profile_capacity;
    return s->grades != nullptr && s->flags != nullptr && s->points != nullptr && s->profile != nullptr;
}

int32_t MeanGrey(const GreyView &image, const PointXY *points, int32_t count) {
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += PixelNearest(image, points[k]);
    return static_cast<int32_t>(sum / count);
}

// A solid side or quiet zone: module grades, wrong-side marks, then the solid rule.
int32_t GradeUniformLine(const SegmentReader &reader, const Scratch &s, int32_t count, uint8_t colour,
                         bool run_check) {
    GradeSegmentModules(reader, s.points, count, s.grades);
    ClassifySegment(reader, s.points, count, colour, false, s.grades, s.flags);
    return GradeSolidSegment(s.grades, s.flags, count, run_check);
}

int32_t GradeClockLine(const SegmentReader &reader, const Scratch &s, int32_t count, uint8_t first_colour) {
    GradeSegmentModules(reader, s.points, count, s.grades);
    ClassifySegment(reader, s.points, count, first_colour, true, s.grades, s.flags);
    return GradeClockSegment(s.grades, s.flags, count);
}

int32_t CountFlags(const uint8_t *flags, int32_t count) {
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) n += flags[k];
    return n;
}

}  // namespace

void CombineDamageSegments(const int32_t segments[kFullDamageSegments], float *value, float *grade) {
    const float mean = static_cast<float>(segments[0] + segments[1] + segments[2] + segments[3] + segments[4]) / 5.0f;
    int32_t g = 0;
    if (mean > kPerfectMean) {
        g = 4;
    } else {
        for (int k = 0; k < 3; ++k)
            if (mean >= kMeanRungs[k]) {
                g = 3 - k;
                break;
            }
    }
    for (int k = 0; k < kFullDamageSegments; ++k)
        if (segments[k] < g) g = segments[k];
    *value = mean;
    *grade = static_cast<float>(g);
}

int32_t CountTransitionsOnSegment(const GreyView &image, PointXY a, PointXY b, uint8_t *profile, int32_t capacity) {
    const int32_t n = SampleSegmentProfile(image, MakeLineThroughPoints(a, b), a, b, profile, capacity);
    if (n > capacity) return 0;
    int32_t changes = 0;
    for (int32_t k = 1; k < n; ++k) changes += profile[k] != profile[k - 1];
    return changes;
}

FixedPatternResult GradeFullFixedPatternDamage(const FixedPatternInput &in, WorkArena *arena) {
    FixedPatternResult out{false, {0, 0, 0, 0, 0}, 0.0f, 0.0f};
    const SideCounts counts = AssignSideCounts(in.quad, in.module_rows, in.module_cols);
    const int32_t n01 = counts.n01, n12 = counts.n12;
    if (in.grid.centres == nullptr || in.grid.n01 != n01 || in.grid.n12 != n12 || n01 < 2 || n12 < 2) return out;
    const double m01 = PointDistance(in.quad[0], in.quad[1]) / n01;
    const double m12 = PointDistance(in.quad[1], in.quad[2]) / n12;
    const int32_t width = in.image.cols, height = in.image.rows;

    const ArenaPosition mark = SaveArenaPosition(*arena);
    Scratch s;
    const int32_t longest = (n01 > n12 ? n01 : n12) + 2;
    const int32_t profile_capacity = (width > height ? width : height) + 2;
    if (!TakeScratch(arena, longest, profile_capacity, &s)) {
        RestoreArenaPosition(arena, mark);
        return out;
    }
    out.graded = true;
    const SegmentReader reader{in.image, in.stats, in.half_res, MeanModulePitch(in.quad, counts), in.aperture};
    PointXY *const *c = in.grid.centres;
    PointXY *pts = s.points;
    int32_t *seg = out.segments;

    // Finder colour: column 0 against its quiet zone.
    for (int32_t i = 0; i < n01; ++i) pts[i] = c[i][0];
    const int32_t column_mean = MeanGrey(in.image, pts, n01);
    LocateQuietZoneFirstColumn(in.quad, in.grid, m12, m01, width, height, pts);
    const int32_t quiet_mean = MeanGrey(in.image, pts, n01 + 2);
    const uint8_t finder = column_mean >= quiet_mean ? 255 : 0;
    const uint8_t quiet = static_cast<uint8_t>(255 - finder);
    PointXY ring[4];  // quiet-zone points outside P0, P1, P2, P3

    do {
        for (int32_t i = 0; i < n01; ++i) pts[i] = c[i][0];
        if ((seg[0] = GradeUniformLine(reader, s, n01, finder, true)) == 0) break;

        LocateQuietZoneFirstColumn(in.quad, in.grid, m12, m01, width, height, pts);
        ring[1] = pts[0];
        ring[0] = pts[n01 + 1];
        if ((seg[1] = GradeUniformLine(reader, s, n01 + 2, quiet, false)) == 0) break;

        for (int32_t j = 0; j < n12; ++j) pts[j] = c[0][j];
        if ((seg[2] = GradeUniformLine(reader, s, n12, finder, true)) == 0) break;

        LocateQuietZoneFirstRow(in.quad, in.grid, m01, m01, width, height, pts);
        ring[2] = pts[n12 + 1];
        if ((seg[3] = GradeUniformLine(reader, s, n12 + 2, quiet, false)) == 0) break;

        for (int32_t i = 0; i < n01; ++i) pts[i] = c[i][n12 - 1];
        int32_t clock = GradeClockLine(reader, s, n01, finder);
        seg[4] = clock < 4 ? clock : 4;
        if (seg[4] == 0) break;
        for (int32_t j = 0; j < n12; ++j) pts[j] = c[n01 - 1][j];
        clock = GradeClockLine(reader, s, n12, finder);
        if (clock < seg[4]) seg[4] = clock;
        if (seg[4] == 0) break;

        // Quiet zone beyond the clock tracks: the share of points on the wrong side.
        LocateQuietZoneLastColumn(in.quad, in.grid, m12, m01, width, height, pts);
        ring[3] = pts[n01 + 1];
        ClassifySegment(reader, pts, n01 + 2, quiet, false, s.grades, s.flags);
        int32_t wrong = CountFlags(s.flags, n01 + 2);
        LocateQuietZoneLastRow(in.quad, in.grid, m01, m12, width, height, pts);
        ClassifySegment(reader, pts, n12 + 2, quiet, false, s.grades, s.flags);
        wrong += CountFlags(s.flags, n12 + 2);
        const int32_t outer = RungGrade(static_cast<double>(wrong) / (n01 + n12 + 4), kOuterQuietShares);
        if (outer < seg[4]) seg[4] = outer;
        if (seg[4] == 0) break;

        // Transitions along the clock tracks and the outer quiet zone, on the binarised box.
        const CornerBox box = ComputeCornerBox(ring);
        const PixelRect binarised{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                                  static_cast<int64_t>(box.y_max) - box.y_min + 1};
        BinarizeRegion(in.image, in.scratch, binarised, kTransitionKernel, false);
        const GreyView binary = in.scratch.View();
        int32_t t = 0;
        t += CountTransitionsOnSegment(binary, c[0][n12 - 1], c[n01 - 1][n12 - 1], s.profile, s.profile_capacity);
        t += CountTransitionsOnSegment(binary, c[n01 - 1][0], c[n01 - 1][n12 - 1], s.profile, s.profile_capacity);
        t += CountTransitionsOnSegment(binary, ring[2], ring[3], s.profile, s.profile_capacity);
        t += CountTransitionsOnSegment(binary, ring[0], ring[3], s.profile, s.profile_capacity);
        const double u = static_cast<double>(t) / (n01 + n12 - 2);
        const int32_t transitions = RungGrade(std::fabs(u - 1.0), kTransitionRungs);
        if (transitions < seg[4]) seg[4] = transitions;
    } while (false);

    CombineDamageSegments(seg, &out.value, &out.grade);
    RestoreArenaPosition(arena, mark);
    return out;
}

}  // namespace varnix
