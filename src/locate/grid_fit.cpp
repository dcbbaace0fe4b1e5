#include "locate/grid_fit.h"

#include <cmath>

#include "core/numeric.h"
#include "locate/cell_map.h"
#include "locate/clock_score.h"
#include "locate/edge_probes.h"
#include "locate/projective_map.h"

namespace varnix {

namespace {

// Greys that count as light and as dark in the ink shares along the clock tracks.
constexpr GreyRange kClockLight{224, 255};
constexpr GreyRange kClockDark{0, 31};

}  // namespace

const CandidateSize CandidateSizeList[kCandidateSizeCount] = {
    {8, 18},   {8, 32},   {12, 26},  {12, 36},  {16, 36},  {16, 48},  {10, 10},  {12, 12},  {14, 14},
    {16, 16},  {18, 18},  {20, 20},  {22, 22},  {24, 24},  {26, 26},  {32, 32},  {36, 36},  {40, 40},
    {44, 44},  {48, 48},  {52, 52},  {64, 64},  {72, 72},  {80, 80},  {88, 88},  {96, 96},  {104, 104},
    {120, 120}, {132, 132}, {144, 144}, {18, 8},  {32, 8},   {26, 12},  {36, 12},  {36, 16},  {48, 16},
};

void CandidateSizeRange(int32_t reading_mode, int32_t *first, int32_t *last) {
    if (reading_mode == 2) {
        *first = 6;
        *last = 35;
    } else if (reading_mode == 3) {
        *first = 0;
        *last = 35;
    } else {
        *first = 0;
        *last = 29;
    }
}

namespace {

// Pushes one corner along `step` (0, 1 or 2 steps) while the half side `h` probed from it
// still shows ink. Returns false when the half side is too short to probe.
bool PushCorner(const SideProbe &probe, float tolerance, PointF *corner, PointF step, PointF h, int32_t solid) {
    const int32_t w = TruncToInt(Length(h));
    if (w <= 6) return false;
    const int32_t threshold = TruncToInt(static_cast<float>(solid + 1) * (static_cast<float>(w) * tolerance));
    PointF at = *corner;
    for (int32_t p = 0; p <= 2; ++p) {
        at = Add(*corner, Scale(step, static_cast<float>(p)));
        const ProbeSegment seg = {at.row, at.col, h.row, h.col};
        const RunStatistics run = ScanLineRunStatistics(probe.probe, seg, probe.ink_range, w);
        const int32_t few = SparseRunBound(w, probe.max_filtered);
        if (run.count < threshold || (run.spread < 3 && run.count < few)) break;
    }
    *corner = at;
    return true;
}

inline bool WithinFactor(float a, float b, float factor) { return factor * a > b && factor * b > a; }

// The shares of light (224..255) and dark (0..31) pixels, in tenths, along one line.
void ClockLineShares(const ProbeImage &probe, PointF start, PointF end, int32_t *dark_tenths, int32_t *light_tenths) {
    const PointF off = Sub(end, start);
    const int32_t len = TruncToInt(Length(off));
    if (len <= 0) {
        *dark_tenths = 0;
        *light_tenths = 0;
        return;
    }
    const ProbeSegment seg = {start.row, start.col, off.row, off.col};
    const int32_t light = CountInRangeAlongSegment(probe, seg, kClockLight, len);
    const int32_t dark = CountInRangeAlongSegment(probe, seg, kClockDark, len);
    *dark_tenths = static_cast<int32_t>(static_cast<int64_t>(dark) * 10 / len);
    *light_tenths = TruncToInt(light * 10.0 / len);
}

// Sub-module offset search of the grid on the clock tracks, in style 0. Updates E in *error.
void SearchGridOffset(const GreyView &image, CandidateGeometry *candidate, float *error) {
    CandidateGeometry &c = *candidate;
    const int32_t rows = c.fitted_rows;
    const int32_t cols = c.fitted_cols;
    float e = *error;
    const float e0 = e;
    const float su = 0.3f / (4.2f * static_cast<float>(rows));
    const float sv = 0.3f / (4.2f * static_cast<float>(cols));
    const float bu = 0.3f / static_cast<float>(rows);
    const float bv = 0.3f / static_cast<float>(cols);
    static const int32_t kDirU[4] = {0, 1, 0, -1};
    static const int32_t kDirV[4] = {1, 0, -1, 0};
    float s = 1.0f;
    int32_t excluded = -1;
    for (;;) {
        bool taken = false;
        float last = e;
        for (int32_t k = 0; k < 4; ++k) {
            if (k == excluded) continue;
            const float try_u = c.grid_offset_u + static_cast<float>(kDirU[k]) * s * su;
            const float try_v = c.grid_offset_v + static_cast<float>(kDirV[k]) * s * sv;
            const float f = ScoreClockTracks(image, c, TrackGrid{rows, cols, try_u, try_v});
            last = f;
            if (f < e - 0.21f) {
                e = f;
                c.pattern_error = f;
                c.grid_offset_u = try_u;
                c.grid_offset_v = try_v;
                excluded = (k + 2) % 4;
                taken = true;
                break;
            }
        }
        if (taken) {
            if (e < 8.0f || e < e0 / 4.0f) break;
        } else {
            if (last - e > 4.0f * s + 1.5f || s < 0.25f) break;
            s = 0.67f * s;
            excluded = -1;
        }
        if (!(std::fabs(c.grid_offset_u) < bu && std::fabs(c.grid_offset_v) < bv)) break;
    }
    *error = e;
}

}  // namespace

void CorrectOutlineForInkSpread(PointF q[4], int32_t g, int32_t rows, int32_t cols) {
    // The sides spanning the rows first, then those spanning the columns on the moved corners.
    // Both ends of a side move by the same vector, taken before either end moves, so each end
    // moves by exactly g / 40 of a module.
    const float f1 = static_cast<float>(g) / static_cast<float>(40 * rows);
    PointF d = Sub(q[3], q[2]);
    q[2] = Sub(q[2], Scale(d, f1));
    q[3] = Add(q[3], Scale(d, f1));
    d = Sub(q[0], q[1]);
    q[1] = Sub(q[1], Scale(d, f1));
    q[0] = Add(q[0], Scale(d, f1));
    const float f2 = static_cast<float>(g) / static_cast<float>(40 * cols);
    d = Sub(q[3], q[0]);
    q[0] = Sub(q[0], Scale(d, f2));
    q[3] = Add(q[3], Scale(d, f2));
    d = Sub(q[2], q[1]);
    q[1] = Sub(q[1], Scale(d, f2));
    q[2] = Add(q[2], Scale(d, f2));
}

namespace {

// Convexity test and corner push: each corner moves along both of its sides while the half side
// behind it still shows ink. `v` holds the sides of the outline before the push. False when the
// outline is not convex, a side is too short, or a corner cannot be pushed.
bool PushOutlineCorners(const SideProbe &probe, float tolerance, const PointF v[4], CandidateGeometry *candidate) {
    for (int k = 0; k < 4; ++k) {
        const PointF &p = v[k];
        const PointF &n = v[(k + 1) % 4];
        if (TruncToInt(p.row * n.col - p.col * n.row) < 90) return false;
    }
    PointF *q = candidate->outline;
    for (int j = 0; j < 4; ++j) {
        const int32_t n = TruncToInt(Length(v[j]));
        if (n <= 12) return false;
        const PointF step = {0.2f * v[j].row / static_cast<float>(n), 0.2f * v[j].col / static_cast<float>(n)};
        const int jn = (j + 1) % 4;
        const int jp = (j + 3) % 4;
        const PointF h_far = Scale(v[jn], 0.5f);
        if (!PushCorner(probe, tolerance, &q[jn], step, h_far, candidate->solid_sides[jn])) return false;
        const PointF h_near = Scale(v[jp], -0.5f);
        const PointF back = {-step.row, -step.col};
        if (!PushCorner(probe, tolerance, &q[j], back, h_near, candidate->solid_sides[jp])) return false;
    }
    return true;
}

// The outline's measures that the size choice works from: area and the lengths of the two
// clock-track sides, of the outline before the corner push.
struct OutlineMeasures {
    int32_t area;
    float lr;  // side spanning the rows
    float lc;  // side spanning the columns
};

// Best and second-best size of the clock-track score walk.
struct SizeWalk {
    float best;
    float second;
    int32_t second_rows;
    int32_t second_cols;
    float second_pr;
    float second_pc;
};

// Lowest effort at which a rejected size may be rescued through the runner-up.
constexpr int32_t kRescueEffort = 5;

// Scores the candidate sizes of the reading mode in search order (stopping at a score below 4)
// and sets the fitted size and pitches to the best; fitted_rows stays -1 when none scores below
// kWorstClockScore. The runner-up is kept only where the rescue may use it.
SizeWalk ChooseSymbolSize(const GridFitInput &in, const OutlineMeasures &o, CandidateGeometry *candidate) {
    CandidateGeometry &c = *candidate;
    const bool keep_runner_up = in.options.effort >= kRescueEffort;
    int32_t first = 0, last = 0;
    CandidateSizeRange(in.options.reading_mode, &first, &last);
    SizeWalk w{kWorstClockScore, kWorstClockScore, -1, -1, 0.0f, 0.0f};
    c.fitted_rows = -1;
    c.fitted_cols = -1;
    for (int32_t idx = first; idx <= last; ++idx) {
        const int32_t r = CandidateSizeList[idx].rows;
        const int32_t k = CandidateSizeList[idx].cols;
        const float pr = o.lr / static_cast<float>(r);
        const float pc = o.lc / static_cast<float>(k);
        if (!(static_cast<int64_t>(o.area) > 2 * static_cast<int64_t>(r) * k && 2.6f * pc > pr && 2.6f * pr > pc)) {
            continue;
        }
        // Only a score below the best (or, when the runner-up is kept, below the runner-up's)
        // changes what the walk returns; a score that cannot get there is not finished.
        const float f =
            ScoreClockTracksBelow(in.probe.image, c, TrackGrid{r, k, 0.0f, 0.0f}, keep_runner_up ? w.second : w.best);
        if (f < w.best) {
            w.second = w.best;
            w.second_rows = c.fitted_rows;
            w.second_cols = c.fitted_cols;
            w.second_pr = c.row_pitch;
            w.second_pc = c.col_pitch;
            w.best = f;
            c.fitted_rows = r;
            c.fitted_cols = k;
            c.row_pitch = pr;
            c.col_pitch = pc;
            if (f < 4.0f) break;
        } else if (f < w.second) {
            w.second = f;
            w.second_rows = r;
            w.second_cols = k;
            w.second_pr = pr;
            w.second_pc = pc;
        }
    }
    return w;
}

// Sets the fitted size to the square of side n with pitches from the outline.
void FitSquare(int32_t n, const OutlineMeasures &o, CandidateGeometry *candidate) {
    candidate->fitted_rows = n;
    candidate->fitted_cols = n;
    candidate->row_pitch = o.lr / static_cast<float>(n);
    candidate->col_pitch = o.lc / static_cast<float>(n);
}

// Acceptance of the best size; at effort 5 and above a rejected size may be rescued when the
// runner-up scored close enough: the best size itself when its pitches agree, else the square
// of its larger side, the runner-up, or the runner-up's square. False when the size stays
// rejected.
bool AcceptOrRescueSize(int32_t effort, const SizeWalk &w, const OutlineMeasures &o, CandidateGeometry *candidate) {
    CandidateGeometry &c = *candidate;
    const int32_t style = c.scoring_style;
    const int32_t r = c.fitted_rows;
    const int32_t k = c.fitted_cols;
    const int32_t rk = r * k;
    const int32_t limit = (style == 1 ? 27 : 36) + (rk > 312 ? 3 : 0) + (rk >= 1024 ? 4 : 0);
    const bool accepted =
        w.best <= static_cast<float>(limit) && c.row_pitch <= 2.0f * c.col_pitch && c.col_pitch <= 2.0f * c.row_pitch;
    if (accepted) return true;
    if (effort < kRescueEffort) return false;
    const float floor_second = style == 1 ? 34.0f : 46.0f;
    const float needed = w.best + 7.0f > floor_second ? w.best + 7.0f : floor_second;
    if (!(w.second < needed)) return false;
    const int32_t n = r > k ? r : k;
    const int32_t second_n = w.second_rows > w.second_cols ? w.second_rows : w.second_cols;
    if (WithinFactor(c.col_pitch, c.row_pitch, 1.2f)) {
        return true;  // the best size itself
    }
    if (r != k && WithinFactor(o.lr / static_cast<float>(n), o.lc / static_cast<float>(n), 1.3f)) {
        FitSquare(n, o, candidate);
        return true;
    }
    if (w.second_rows > 0 && WithinFactor(w.second_pr, w.second_pc, 1.3f)) {
        c.fitted_rows = w.second_rows;
        c.fitted_cols = w.second_cols;
        c.row_pitch = w.second_pr;
        c.col_pitch = w.second_pc;
        return true;
    }
    if (w.second_rows > 0 && w.second_rows != w.second_cols &&
        WithinFactor(o.lr / static_cast<float>(second_n), o.lc / static_cast<float>(second_n), 1.3f)) {
        FitSquare(second_n, o, candidate);
        return true;
    }
    return false;
}

// Ink spread along the two clock tracks of the pushed outline, then the outline correction:
// every side grows (or shrinks) at both ends by g/40 of a module.
void CorrectForInkSpread(const ProbeImage &probe, int32_t rows, int32_t cols, CandidateGeometry *candidate) {
    CandidateGeometry &c = *candidate;
    PointF *q = c.outline;
    const float fr = static_cast<float>(2 * rows);
    const float fc = static_cast<float>(2 * cols);
    const PointF s0 = Add(q[2], Div(Sub(q[1], q[2]), fr));
    const PointF e0 = Add(q[3], Div(Sub(q[0], q[3]), fr));
    const PointF s1 = Add(q[3], Div(Sub(q[2], q[3]), fc));
    const PointF e1 = Add(q[0], Div(Sub(q[1], q[0]), fc));
    ClockLineShares(probe, s0, e0, &c.clock_dark_tenths[0], &c.clock_light_tenths[0]);
    ClockLineShares(probe, s1, e1, &c.clock_dark_tenths[1], &c.clock_light_tenths[1]);
    c.grid_offset_u = 0.0f;
    c.grid_offset_v = 0.0f;
    const int32_t lt = c.clock_light_tenths[0] + c.clock_light_tenths[1];
    const int32_t dt = c.clock_dark_tenths[0] + c.clock_dark_tenths[1];
    const int32_t g = c.ink == 0 ? lt - dt : dt - lt;
    CorrectOutlineForInkSpread(q, g, rows, cols);
}

}  // namespace

bool PushGridOutline(const GridFitInput &in, CandidateGeometry *candidate, OutlineSides *sides) {
    CandidateGeometry &c = *candidate;
    // A fit that stops early must not leave the offsets and ink shares of an earlier candidate
    // to the sampling: start from the values the outline correction begins with.
    c.grid_offset_u = 0.0f;
    c.grid_offset_v = 0.0f;
    c.clock_dark_tenths[0] = c.clock_dark_tenths[1] = 0;
    c.clock_light_tenths[0] = c.clock_light_tenths[1] = 0;

    const PointF *q = c.outline;
    for (int k = 0; k < 4; ++k) sides->v[k] = Sub(q[(k + 1) % 4], q[k]);
    return PushOutlineCorners(SideProbeOf(in.probe, c.ink, in.options), in.options.tolerance_fraction, sides->v,
                              candidate);
}

GridFit FitGridToOutline(const GridFitInput &in, const OutlineSides &sides, CandidateGeometry *candidate) {
    CandidateGeometry &c = *candidate;
    if (!FitProjectiveMapping(candidate)) return GridFit::kNoGrid;

    const PointF *v = sides.v;
    const OutlineMeasures measures{TruncToInt(0.5f * (std::fabs(v[1].row * v[0].col - v[0].row * v[1].col) +
                                                      std::fabs(v[3].row * v[2].col - v[2].row * v[3].col))),
                                   Length(v[2]), Length(v[3])};
    const SizeWalk walk = ChooseSymbolSize(in, measures, candidate);
    c.pattern_error = walk.best;
    if (c.fitted_rows < 0) return GridFit::kNoSize;
    if (!AcceptOrRescueSize(in.options.effort, walk, measures, candidate)) return GridFit::kSizeRejected;

    const int32_t rows = c.fitted_rows;
    const int32_t cols = c.fitted_cols;
    const int32_t style = c.scoring_style;

    // Re-score in style 0.
    float e = walk.best;
    if (in.options.effort >= 5 || style == 1) {
        c.scoring_style = 0;
        e = ScoreClockTracks(in.probe.image, c, TrackGrid{rows, cols, 0.0f, 0.0f});
    }
    c.pattern_error = e;

    CorrectForInkSpread(in.probe, rows, cols, candidate);

    // Offset search on the corrected outline.
    if (in.options.effort != 1 && e >= 4.0f && FitProjectiveMapping(candidate)) {
        c.scoring_style = 0;
        SearchGridOffset(in.probe.image, candidate, &e);
    }

    c.scoring_style = style;
    c.pattern_error = e;
    return GridFit::kFitted;
}

}  // namespace varnix
