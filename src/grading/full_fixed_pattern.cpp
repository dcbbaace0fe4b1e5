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

namespace {

// What the segment grades of one damage grading share: the input, the module reader, the arena
// scratch, the grid's side counts and module pitches along P0P1 (m01) and P1P2 (m12), the image
// size, and the colours of the finder and of the quiet zone.
struct DamageChain {
    const FixedPatternInput &in;
    const SegmentReader &reader;
    const Scratch &s;
    int32_t n01;
    int32_t n12;
    double m01;
    double m12;
    int32_t width;
    int32_t height;
    uint8_t finder;
    uint8_t quiet;
};

// The finder's colour: 255 when column 0 is on average at least as light as its quiet zone.
uint8_t FinderColour(const DamageChain &d) {
    PointXY *const *c = d.in.grid.centres;
    PointXY *pts = d.s.points;
    for (int32_t i = 0; i < d.n01; ++i) pts[i] = c[i][0];
    const int32_t column_mean = MeanGrey(d.in.image, pts, d.n01);
    LocateQuietZoneFirstColumn(d.in.quad, d.in.grid, d.m12, d.m01, d.width, d.height, pts);
    const int32_t quiet_mean = MeanGrey(d.in.image, pts, d.n01 + 2);
    return column_mean >= quiet_mean ? 255 : 0;
}

// Segments 0 to 3: the solid column 0, its quiet zone, the solid row 0 and its quiet zone, in
// that order up to the first grade 0 (false then). Puts the quiet-zone points outside P0, P1
// and P2 into ring[0..2].
bool GradeSolidSides(const DamageChain &d, int32_t seg[kFullDamageSegments], PointXY ring[4]) {
    PointXY *const *c = d.in.grid.centres;
    PointXY *pts = d.s.points;
    const int32_t n01 = d.n01, n12 = d.n12;
    for (int32_t i = 0; i < n01; ++i) pts[i] = c[i][0];
    if ((seg[0] = GradeUniformLine(d.reader, d.s, n01, d.finder, true)) == 0) return false;

    LocateQuietZoneFirstColumn(d.in.quad, d.in.grid, d.m12, d.m01, d.width, d.height, pts);
    ring[1] = pts[0];
    ring[0] = pts[n01 + 1];
    if ((seg[1] = GradeUniformLine(d.reader, d.s, n01 + 2, d.quiet, false)) == 0) return false;

    for (int32_t j = 0; j < n12; ++j) pts[j] = c[0][j];
    if ((seg[2] = GradeUniformLine(d.reader, d.s, n12, d.finder, true)) == 0) return false;

    LocateQuietZoneFirstRow(d.in.quad, d.in.grid, d.m01, d.m01, d.width, d.height, pts);
    ring[2] = pts[n12 + 1];
    return (seg[3] = GradeUniformLine(d.reader, d.s, n12 + 2, d.quiet, false)) != 0;
}

// Segment 4 up to its transitions: the two clock tracks (at most 4), then the share of points on
// the wrong side in the quiet zone beyond them; 0 as soon as one grades 0. Puts the quiet-zone
// point outside P3 into ring[3].
int32_t GradeClockTracks(const DamageChain &d, PointXY ring[4]) {
    PointXY *const *c = d.in.grid.centres;
    PointXY *pts = d.s.points;
    const int32_t n01 = d.n01, n12 = d.n12;
    for (int32_t i = 0; i < n01; ++i) pts[i] = c[i][n12 - 1];
    int32_t clock = GradeClockLine(d.reader, d.s, n01, d.finder);
    int32_t grade = clock < 4 ? clock : 4;
    if (grade == 0) return 0;
    for (int32_t j = 0; j < n12; ++j) pts[j] = c[n01 - 1][j];
    clock = GradeClockLine(d.reader, d.s, n12, d.finder);
    if (clock < grade) grade = clock;
    if (grade == 0) return 0;

    // Quiet zone beyond the clock tracks: the share of points on the wrong side.
    LocateQuietZoneLastColumn(d.in.quad, d.in.grid, d.m12, d.m01, d.width, d.height, pts);
    ring[3] = pts[n01 + 1];
    ClassifySegment(d.reader, pts, n01 + 2, d.quiet, false, d.s.grades, d.s.flags);
    int32_t wrong = CountFlags(d.s.flags, n01 + 2);
    LocateQuietZoneLastRow(d.in.quad, d.in.grid, d.m01, d.m12, d.width, d.height, pts);
    ClassifySegment(d.reader, pts, n12 + 2, d.quiet, false, d.s.grades, d.s.flags);
    wrong += CountFlags(d.s.flags, n12 + 2);
    const int32_t outer = RungGrade(static_cast<double>(wrong) / (n01 + n12 + 4), kOuterQuietShares);
    return outer < grade ? outer : grade;
}

// Transitions along the clock tracks and the outer quiet zone, on the box of the quiet-zone
// ring binarised into the scratch plane.
int32_t GradeTransitions(const DamageChain &d, const PointXY ring[4]) {
    PointXY *const *c = d.in.grid.centres;
    const int32_t n01 = d.n01, n12 = d.n12;
    const CornerBox box = ComputeCornerBox(ring);
    const PixelRect binarised{box.x_min, box.y_min, static_cast<int64_t>(box.x_max) - box.x_min + 1,
                              static_cast<int64_t>(box.y_max) - box.y_min + 1};
    BinarizeRegion(d.in.image, d.in.scratch, binarised, kTransitionKernel, false);
    const GreyView binary = d.in.scratch.View();
    uint8_t *profile = d.s.profile;
    const int32_t capacity = d.s.profile_capacity;
    int32_t t = 0;
    t += CountTransitionsOnSegment(binary, c[0][n12 - 1], c[n01 - 1][n12 - 1], profile, capacity);
    t += CountTransitionsOnSegment(binary, c[n01 - 1][0], c[n01 - 1][n12 - 1], profile, capacity);
    t += CountTransitionsOnSegment(binary, ring[2], ring[3], profile, capacity);
    t += CountTransitionsOnSegment(binary, ring[0], ring[3], profile, capacity);
    const double u = static_cast<double>(t) / (n01 + n12 - 2);
    return RungGrade(std::fabs(u - 1.0), kTransitionRungs);
}

// The chain of the five segment grades; it stops at the first grade 0, later grades staying 0.
void GradeSegmentChain(const DamageChain &d, int32_t seg[kFullDamageSegments]) {
    PointXY ring[4];  // quiet-zone points outside P0, P1, P2, P3
    if (!GradeSolidSides(d, seg, ring)) return;
    seg[4] = GradeClockTracks(d, ring);
    if (seg[4] == 0) return;
    const int32_t transitions = GradeTransitions(d, ring);
    if (transitions < seg[4]) seg[4] = transitions;
}

}  // namespace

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
    DamageChain chain{in, reader, s, n01, n12, m01, m12, width, height, 0, 0};
    chain.finder = FinderColour(chain);
    chain.quiet = static_cast<uint8_t>(255 - chain.finder);
    GradeSegmentChain(chain, out.segments);
    CombineDamageSegments(out.segments, &out.value, &out.grade);
    RestoreArenaPosition(arena, mark);
    return out;
}

}  // namespace varnix
