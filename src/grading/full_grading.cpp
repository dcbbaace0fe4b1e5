#include "grading/full_grading.h"

#include <cmath>

#include "core/limits.h"
#include "core/numeric.h"
#include "grading/corner_refinement.h"
#include "grading/edge_refined_centres.h"
#include "grading/full_fixed_pattern.h"
#include "grading/full_symbol_contrast.h"
#include "grading/grading_inputs.h"
#include "grading/grading_sampler.h"
#include "grading/image_snapshot.h"
#include "grading/line_geometry.h"
#include "grading/upsampled_region.h"

namespace varnix {

namespace {

// Side-pushing search: steps of half a pixel, at most six per side.
constexpr double kPushStep = 0.5;
constexpr int32_t kPushStepsPerSide = 6;
// Half-resolution corners are refined only from this module pitch on, with a radius of half
// the pitch but at least this.
constexpr double kHalfResRefinePitch = 3.0;
constexpr double kHalfResMinRadius = 4.0;
// How far the sides are moved in for the reach of the dot-peen image's gradient rings beyond the
// dots' module area, in half-size pixels: the refined corners lie about that far outside the true
// ones, and moved in by it they lie a little inside, where the outward side search can still
// move them out.
constexpr double kGradientRingReach = 1.0;
// A side moved in by d moves its corners by d / sin(angle / 2): at most 4 d for corner angles of
// 30 degrees and more.
constexpr double kMaxCornerMove = 4.0;
// Module colour of light modules on a dark ground.
constexpr uint8_t kLightModuleInk = 255;

// Everything one grading keeps between its steps.
struct Grading {
    GradingWorkspace *ws;
    const FullGradingInput &in;
    QualityGrades *q;
    GreyView snapshot;
    MutableGreyView scratch;
    MutableGreyView working;  // the snapshot's greys, changed in place by the set-up of a symbol
    SideCounts counts;
    ModuleGrid grid;
    GreyStatistics stats;
    PointXY *const *refined;  // edge-refined centres in the caller's frame, or null: the ideal ones
    PointXY *const *measured;  // the sampling's module centres, copied into the arena, or null
    ModuleInk ink;             // the decoded colour of each module, in the order of `measured`
};

// Puts the snapshot's greys back over what the set-up changed in the working plane.
void RestoreWorking(Grading *g) { RestorePlane(g->snapshot, g->working, &g->ws->changed_box); }

// Where the module greys go: the decoded layout. A non-square symbol tells it by its counts; a
// square one by the mirrored reading.
ModuleGreyTarget GreyTarget(const Grading &g) {
    const int32_t module_cols = g.in.codewords.module_cols;
    bool transposed = g.in.transposed;
    if (g.counts.n01 != g.counts.n12) transposed = g.counts.n12 != module_cols;
    return ModuleGreyTarget{g.in.module_grey, transposed, false};
}

bool CountsFit(const Grading &g) {
    return static_cast<int64_t>(g.counts.n01) * g.counts.n12 <= kModuleGreyBytes;
}

uint8_t ModulationOf(const Grading &g) {
    CodewordModules cw = g.in.codewords;
    cw.module_grey = g.in.module_grey;
    return GradeCodewordModulation(cw, false, g.in.half_res, g.stats);
}

// Half resolution: one pixel per module at the current grid, new class statistics and contrast.
bool SampleHalfRes(Grading *g, bool make_grid) {
    if (!BuildModuleGrid(g->ws->quad, g->in.count_a, g->in.count_b, &g->ws->arena, &g->grid, make_grid)) return false;
    if (!CountsFit(*g)) return false;
    const HalfResSampling s = SampleModulesHalfRes(g->snapshot, g->grid.centres, g->counts, GreyTarget(*g));
    g->stats.grey_threshold = s.threshold;
    g->stats.dark_mean = s.dark_mean;
    g->stats.light_mean = s.light_mean;
    g->q->symbol_contrast = s.contrast;
    g->q->symbol_contrast_grade = s.contrast_grade;
    return true;
}

// Full resolution: nine pixels per module at the centres (the ideal ones of the current grid or
// the edge-refined ones), read from `image` on the scale of the threshold (`invert` for rows
// inverted over the symbol).
void SampleFullResFrom(Grading *g, const GreyView &image, bool invert) {
    const double pitch = MeanModulePitch(g->ws->quad, g->counts);
    ModuleGreyTarget target = GreyTarget(*g);
    target.invert = invert;
    SampleModuleGrid(image, g->refined != nullptr ? g->refined : g->grid.centres, g->counts, pitch, g->in.aperture,
                     target);
}

// The later samplings read the snapshot: the caller's own greys.
void SampleFullRes(Grading *g) { SampleFullResFrom(g, g->snapshot, false); }

// Option 1002: the measured centres moved off the module edges (once per symbol), then sampled
// from the working plane as the refinement left them (upright when the symbol is tilted) and
// turned back into the caller's frame for the later samplings.
void SampleEdgeRefined(Grading *g, const MutableGreyView &image, const RotationInfo &rotation, bool inverted) {
    GradingWorkspace *ws = g->ws;
    PointXY *const *centres = g->measured;
    const CentreFrame frame = g->in.frame;
    // The finder and clock modules still hold the sampled centres of the working image.
    for (int32_t i = 0; i < g->counts.n01; ++i)
        for (int32_t j = 0; j < g->counts.n12; ++j) {
            if (i != 0 && j != 0 && i != g->counts.n01 - 1 && j != g->counts.n12 - 1) continue;
            centres[i][j] = InCallerFrame(frame, centres[i][j]);
        }
    CornerBox changed;
    const EdgeRefinementInput refine{ws->quad, ws->box, centres, g->counts, MeanModulePitch(ws->quad, g->counts),
                                     rotation};
    const CentreRefinement result = RefineModuleCentresByEdges(refine, image, g->scratch, &ws->arena, &changed);
    MarkWorkingPlaneChanged(ws, changed);
    g->refined = centres;
    const bool upright = rotation.rotation_angle != 0.0 && result != CentreRefinement::kEmptyRegion;
    SampleFullResFrom(g, image.View(), inverted);
    if (upright)
        for (int32_t i = 0; i < g->counts.n01; ++i)
            for (int32_t j = 0; j < g->counts.n12; ++j) centres[i][j] = RotatePointInverse(rotation, centres[i][j]);
}

// Set-up of a full-resolution symbol: the light-on-dark box inverted in the working plane, the
// grid nonuniformity at the refined corners, the statistics and the first sampling.
bool PrepareFullRes(Grading *g) {
    GradingWorkspace *ws = g->ws;
    const MutableGreyView &image = g->working;
    const bool inverted = g->in.ink == kLightModuleInk;
    if (inverted) {
        const CornerBox box = ComputeCornerBox(ws->quad);
        const int32_t margin = RoundToInt(MeanModulePitch(ws->quad, g->counts));
        const PixelRect rect = InversionRect(box, margin, image.cols, image.rows);
        if (rect.width > 0) {
            InvertRect(image, rect);
            MarkWorkingPlaneChanged(ws, CornerBox{static_cast<int32_t>(rect.x0), static_cast<int32_t>(rect.y0),
                                                  static_cast<int32_t>(rect.x0 + rect.width - 1),
                                                  static_cast<int32_t>(rect.y0 + rect.height - 1)});
        }
    }
    GridNonuniformity gnu{};
    const GridNonuniformityInput measure{g->in.corners, g->in.count_a, g->in.count_b, 0, g->measured, g->in.frame,
                                         g->ink};
    if (!MeasureGridNonuniformity(measure, image.View(), g->scratch, &ws->arena, &gnu)) return false;
    g->q->grid_nonuniformity = gnu.value;
    g->q->grid_nonuniformity_grade = gnu.grade;
    for (int k = 0; k < 4; ++k) ws->quad[k] = gnu.quad[k];
    ws->box = gnu.box;
    g->grid = gnu.ideal;
    if (g->grid.n01 != g->counts.n01 || g->grid.n12 != g->counts.n12 || !CountsFit(*g)) return false;

    RotationInfo rotation;
    const BoxGreyStatistics box_stats =
        MeasureFullResStatistics(ws->quad, ws->box, image.View(), g->scratch, g->snapshot, inverted, &rotation);
    g->stats = GreyStatistics{box_stats.threshold, box_stats.range, 0, 0};
    if (g->in.use_refined_centres && g->measured != nullptr) {
        SampleEdgeRefined(g, image, rotation, inverted);
    } else {
        SampleFullRes(g);
    }
    return true;
}

// Moves each side of `quad` by `distance` towards the inside, parallel to itself, and puts the
// corners on the crossings of the moved sides. False, with `quad` unchanged, when a corner would
// move further than kMaxCornerMove times the distance (a side of no length, or a corner angle
// under 30 degrees).
bool MoveSidesInward(PointXY quad[4], double distance) {
    double cx = 0.0, cy = 0.0;
    for (int k = 0; k < 4; ++k) {
        cx += quad[k].x * 0.25;
        cy += quad[k].y * 0.25;
    }
    LineEq sides[4];
    for (int k = 0; k < 4; ++k) {
        const PointXY a = quad[k], b = quad[(k + 1) % 4];
        const double length = PointDistance(a, b);
        double nx = -(static_cast<double>(b.y) - a.y) / length, ny = (static_cast<double>(b.x) - a.x) / length;
        if ((cx - a.x) * nx + (cy - a.y) * ny < 0.0) nx = -nx, ny = -ny;
        const PointXY moved{static_cast<float>(a.x + distance * nx), static_cast<float>(a.y + distance * ny)};
        sides[k] = ParallelLineThrough(MakeLineThroughPoints(a, b), moved);
    }
    PointXY moved[4];
    for (int k = 0; k < 4; ++k) {
        moved[k] = IntersectLines(sides[(k + 3) % 4], sides[k]);
        if (!(PointDistance(moved[k], quad[k]) <= kMaxCornerMove * distance)) return false;
    }
    for (int k = 0; k < 4; ++k) quad[k] = moved[k];
    return true;
}

// Refines the halved corners on the dot-peen image the symbol was found in and gives them in
// the caller's frame, rounded; false when they cannot be refined there. The refined outline is
// that of the bright gradient rings, which reach about one half-size pixel beyond the module area
// of the dots (the 2 x 2 gradient and the blur of the halving): each side is moved in by that
// before the corners are doubled, and the side-pushing search can move it out again.
bool RefineHalfResCorners(Grading *g, double pitch) {
    GradingWorkspace *ws = g->ws;
    const GreyView &half = g->in.half_image;
    if (pitch < kHalfResRefinePitch || half.base == nullptr) return false;
    if (half.cols > g->scratch.cols || half.rows > g->scratch.rows) return false;
    const double offset = g->in.half_image_offset;
    PointXY quad[4];
    for (int k = 0; k < 4; ++k)
        quad[k] = PointXY{static_cast<float>((2.0 * ws->quad[k].x - offset) * 0.5),
                          static_cast<float>((2.0 * ws->quad[k].y - offset) * 0.5)};
    const MutableGreyView map{g->scratch.base, g->scratch.stride, half.rows, half.cols};
    const double radius = pitch / 2.0 < kHalfResMinRadius ? kHalfResMinRadius : pitch / 2.0;
    if (RefineCorners(quad, half, map, radius, kLightModuleInk, &ws->arena) != kCornersRefined) return false;
    if (!MoveSidesInward(quad, kGradientRingReach)) return false;
    for (int k = 0; k < 4; ++k)
        ws->quad[k] = PointXY{static_cast<float>(RoundToInt(2.0 * quad[k].x + offset)),
                              static_cast<float>(RoundToInt(2.0 * quad[k].y + offset))};
    return true;
}

// Set-up of a half-resolution symbol: corners refined on the dot-peen image it was found in
// (when its pitch allows and that image is still at hand), else the record's corners rounded;
// then the first sampling of the snapshot.
bool PrepareHalfRes(Grading *g) {
    GradingWorkspace *ws = g->ws;
    const double pitch = MeanModulePitch(ws->quad, g->counts);
    if (!RefineHalfResCorners(g, pitch)) {
        for (int k = 0; k < 4; ++k)
            ws->quad[k] = PointXY{static_cast<float>(RoundToInt(g->in.corners[k].col)),
                                  static_cast<float>(RoundToInt(g->in.corners[k].row))};
    }
    return SampleHalfRes(g, true);
}

// A fresh sampling at the current grid and the modulation grade of it; 0 when it fails.
int32_t ResampleAndGradeModulation(Grading *g) {
    if (g->in.half_res) {
        if (!SampleHalfRes(g, false)) return 0;
    } else {
        SampleFullRes(g);
    }
    return ModulationOf(*g);
}

// Pushes the four sides outward in turn while the spread of the module greys grows by more
// than kSpreadGainMin: each step moves a side half a pixel further out and re-intersects its two
// corners with the neighbouring sides. `modulation` follows each accepted position. The grid
// ends at the best corners.
bool PushSidesOutward(Grading *g, int32_t *modulation) {
    GradingWorkspace *ws = g->ws;
    PointXY *quad = ws->quad;
    double best = MeasureModuleSampleSpread(g->snapshot, g->grid.centres, g->counts);
    PointXY best_quad[4] = {quad[0], quad[1], quad[2], quad[3]};
    const LineEq l01 = MakeLineThroughPoints(quad[0], quad[1]);
    const LineEq l12 = MakeLineThroughPoints(quad[1], quad[2]);
    const LineEq l23 = MakeLineThroughPoints(quad[2], quad[3]);
    const LineEq l30 = MakeLineThroughPoints(quad[3], quad[0]);
    LineEq a2{};
    bool done = false;
    for (int stage = 1; stage <= 4 && !done; ++stage) {
        if (stage > 1)
            for (int k = 0; k < 4; ++k) quad[k] = best_quad[k];
        LineEq moving, along;
        int corner, other;
        if (stage == 1) {
            moving = l30, along = l01, corner = 0, other = 1;
        } else if (stage == 2) {
            a2 = MakeLineThroughPoints(quad[3], quad[0]);
            moving = l01, along = a2, corner = 0, other = 3;
        } else if (stage == 3) {
            moving = l12, along = MakeLineThroughPoints(quad[0], quad[1]), corner = 1, other = 0;
        } else {
            moving = l23, along = MakeLineThroughPoints(quad[1], quad[2]), corner = 2, other = 1;
        }
        for (int step = 0; step < kPushStepsPerSide && !done; ++step) {
            const PointXY r = MoveAlongLineAway(along, quad[corner], kPushStep, quad[other]);
            moving = ParallelLineThrough(moving, r);
            if (stage == 1) {
                quad[0] = IntersectLines(l01, moving);
                quad[3] = IntersectLines(l23, moving);
            } else if (stage == 2) {
                quad[0] = IntersectLines(moving, along);
                quad[1] = IntersectLines(moving, l12);
            } else if (stage == 3) {
                quad[1] = IntersectLines(along, moving);
                quad[2] = IntersectLines(l23, moving);
            } else {
                quad[2] = IntersectLines(moving, along);
                quad[3] = IntersectLines(moving, a2);
            }
            if (!BuildModuleGrid(quad, g->in.count_a, g->in.count_b, &ws->arena, &g->grid, false)) continue;
            const double s = MeasureModuleSampleSpread(g->snapshot, g->grid.centres, g->counts);
            if (s - best > kSpreadGainMin) {
                best = s;
                for (int k = 0; k < 4; ++k) best_quad[k] = quad[k];
                *modulation = ResampleAndGradeModulation(g);
                if (*modulation == 4) done = true;
            }
        }
    }
    for (int k = 0; k < 4; ++k) quad[k] = best_quad[k];
    if (!BuildModuleGrid(quad, g->in.count_a, g->in.count_b, &ws->arena, &g->grid, false)) return false;
    *modulation = ResampleAndGradeModulation(g);
    return true;
}

bool RunGrading(Grading *g) {
    GradingWorkspace *ws = g->ws;
    for (int k = 0; k < 4; ++k) {
        ws->quad[k] = PointXY{g->in.corners[k].col, g->in.corners[k].row};
        if (g->in.half_res) ws->quad[k] = PointXY{static_cast<float>(ws->quad[k].x * 0.5), static_cast<float>(ws->quad[k].y * 0.5)};
    }
    g->counts = AssignSideCounts(ws->quad, g->in.count_a, g->in.count_b);
    const bool ready = g->in.half_res ? PrepareHalfRes(g) : PrepareFullRes(g);
    int32_t modulation = ready ? ModulationOf(*g) : 0;
    RestoreWorking(g);
    if (!ready) return false;
    // The set-up may have refined the corners: the counts follow the grading corners.
    g->counts = AssignSideCounts(ws->quad, g->in.count_a, g->in.count_b);

    if (modulation < 4 && !PushSidesOutward(g, &modulation)) return false;
    g->q->modulation_grade = static_cast<float>(modulation);

    FixedPatternInput damage{ws->quad, g->grid, g->stats, g->snapshot, g->scratch, g->in.count_b, g->in.count_a,
                             g->in.half_res, g->in.aperture};
    const FixedPatternResult fpd = GradeFullFixedPatternDamage(damage, &ws->arena);
    // Without arena room for its scratch the damage is not measured: value -1, grade 0.
    g->q->fixed_patt_damage = fpd.graded ? fpd.value : kNotMeasured;
    g->q->fixed_patt_damage_grade = fpd.graded ? fpd.grade : 0.0f;
    if (!g->in.half_res) {
        const ContrastResult sc =
            GradeFullSymbolContrast(ws->quad, g->in.count_b, g->in.count_a, g->snapshot, g->scratch);
        g->q->symbol_contrast = sc.value;
        g->q->symbol_contrast_grade = sc.grade;
    }
    return true;
}

}  // namespace

double MeasureModuleSampleSpread(const GreyView &image, PointXY *const *centres, SideCounts counts) {
    const int64_t n = static_cast<int64_t>(counts.n01) * counts.n12;
    if (n <= 0) return 0.0;
    int64_t sum = 0;
    for (int32_t i = 0; i < counts.n01; ++i)
        for (int32_t j = 0; j < counts.n12; ++j) sum += PixelNearest(image, centres[i][j]);
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    double squares = 0.0;
    for (int32_t i = 0; i < counts.n01; ++i)
        for (int32_t j = 0; j < counts.n12; ++j) {
            const double d = PixelNearest(image, centres[i][j]) - mean;
            squares += d * d;
        }
    return std::sqrt(squares / static_cast<double>(n));
}

namespace {

// The sampling's module centres as the grading's own grid at the start of the arena (x the
// column, y the row), which the grid nonuniformity and the edge refinement move; null without
// centres or without arena room.
PointXY **CopyModuleCentres(const PointF (*centres)[kMaxModules], WorkArena *arena) {
    if (centres == nullptr) return nullptr;
    void **rows = ArenaAllocRows(arena, sizeof(PointXY), kMaxModules, kMaxModules);
    if (rows == nullptr) return nullptr;
    PointXY **grid = reinterpret_cast<PointXY **>(rows);
    for (int32_t i = 0; i < kMaxModules; ++i)
        for (int32_t j = 0; j < kMaxModules; ++j) grid[i][j] = PointXY{centres[i][j].col, centres[i][j].row};
    return grid;
}

// The record's corners as (x, y) points.
void ReportedQuad(const FullGradingInput &input, PointXY quad[4]) {
    for (int k = 0; k < 4; ++k) quad[k] = PointXY{input.corners[k].col, input.corners[k].row};
}

// The decoded colours of the modules of a full-resolution symbol in the sampled orientation (the
// order of its sampled centres); unknown for a half-resolution one, whose grid is not measured.
ModuleInk DecodedColours(const FullGradingInput &input, WorkArena *arena) {
    if (input.half_res) return ModuleInk{nullptr, 0, 0, 0, 0};
    PointXY quad[4];
    ReportedQuad(input, quad);
    const DecodedModules decoded{input.module_bits, input.codeword_values, input.transposed};
    return DecodedModuleInk(input.codewords, decoded, AssignSideCounts(quad, input.count_a, input.count_b), arena);
}

// A full-resolution symbol whose mean module pitch lies below kUpsampledBelowPitch is graded on
// the enlarged region around it: `region_input` gets the corners in the region's frame, and the
// measured centres (when there are any) are moved into it from the working frame. False, with
// nothing changed, for any other symbol or when the region cannot be made: the symbol is then
// graded on the snapshot.
bool PrepareUpsampledGrading(GradingWorkspace *workspace, const FullGradingInput &input, PointXY **measured,
                             FullGradingInput *region_input, UpsampledRegion *region) {
    if (input.half_res) return false;
    PointXY quad[4];
    ReportedQuad(input, quad);
    const double pitch = MeanModulePitch(quad, AssignSideCounts(quad, input.count_a, input.count_b));
    if (!(pitch < kUpsampledBelowPitch)) return false;
    const GreyView snapshot = SnapshotPlane(*workspace);
    if (!MakeUpsampledRegion(workspace, snapshot, UpsampledSourceRect(quad, pitch, snapshot), region)) return false;
    for (int k = 0; k < 4; ++k) {
        const PointXY p = ToRegion(*region, quad[k]);
        region_input->corners[k] = PointF{p.y, p.x};
    }
    if (measured != nullptr)
        for (int32_t i = 0; i < kMaxModules; ++i)
            for (int32_t j = 0; j < kMaxModules; ++j)
                measured[i][j] = ToRegion(*region, InCallerFrame(input.frame, measured[i][j]));
    region_input->frame = CentreFrame{0, 1};
    return true;
}

}  // namespace

bool GradeSymbolQuality(GradingWorkspace *workspace, const FullGradingInput &input, QualityGrades *quality,
                        GreyStatistics *stats) {
    if (!workspace->snap_taken) return false;
    if (input.count_a < 1 || input.count_b < 1 || input.count_a > kMaxGridLines || input.count_b > kMaxGridLines)
        return false;
    PointXY **measured = CopyModuleCentres(input.refined_centres, &workspace->arena);
    const ModuleInk ink = DecodedColours(input, &workspace->arena);
    FullGradingInput region_input = input;
    UpsampledRegion region{};
    const bool enlarged = PrepareUpsampledGrading(workspace, input, measured, &region_input, &region);
    Grading g{workspace,
              enlarged ? region_input : input,
              quality,
              enlarged ? region.snapshot : SnapshotPlane(*workspace),
              enlarged ? region.scratch : ScratchPlane(*workspace),
              enlarged ? region.working : WorkingPlane(*workspace),
              {},
              {},
              {},
              nullptr,
              measured,
              ink};
    const bool ok = RunGrading(&g);
    RestoreWorking(&g);
    *stats = g.stats;
    // Graded or not, the symbol gives back all it took from the arena: the pass goes on after a
    // failed grading, and the next symbol's grading starts from the same empty arena either way.
    ResetArena(workspace);
    return ok;
}

}  // namespace varnix
