#include "grading/grid_nonuniformity.h"

#include <cmath>

#include "core/numeric.h"
#include "grading/corner_refinement.h"
#include "grading/grading_inputs.h"
#include "grading/histogram_tools.h"
#include "grading/run_centring.h"
#include "grading/six_place_angles.h"

namespace varnix {

namespace {

// ISO/IEC 15415 grid nonuniformity grade thresholds, in module pitches.
constexpr double kGrade4Limit = 0.38;
constexpr double kGrade3Limit = 0.50;
constexpr double kGrade2Limit = 0.63;
constexpr double kGrade1Limit = 0.75;

constexpr double kMinRefinePitch = 2.0;   // below it the corners are used as reported
// How far the corner refinement's side scans reach across each side, in module pitches: far
// enough to find the symbol's edge where the reported corners lie up to about half a module off,
// either way, and short of a whole module, which reaches through a light clock module onto the
// next module row when the corner line lies a pixel or two inside the edge; a short clock side,
// whose dark modules give few edge points, would then be fitted on that row, a module off.
constexpr double kSideScanModules = 0.75;
constexpr double kProfileFactor = 1.2;    // profile bytes per pixel of the longer finder side
constexpr uint8_t kNeutralGrey = 127;       // neither binarised colour

// Rounded pixel positions and sizes saturate at +-4e9; NaN gives INT32_MIN, which no image
// contains (a start pixel that is not a number is left unmeasured, written back as that value)
// and which a module size raises to 1.
constexpr double kPixelLimit = 4.0e9;
int64_t RoundPixel(double v) { return RoundSaturated(v, kPixelLimit, INT32_MIN); }

// The blob walks of one interior module in the binarised box.
struct BlobWalker {
    const GreyView &plane;
    const CornerBox &box;
    int64_t module;
    int32_t colour;

    bool Has(int64_t x, int64_t y) const { return HasColour(plane, x, y, colour); }

    // Run rule: from `first` towards `bound` (included) in steps of `step` along a row (or a
    // column); the end is the last pixel of the colour. False when every visited pixel up to
    // the bound has the colour (the blob reaches past its module).
    bool RunEnd(bool along_column, int64_t fixed, int64_t first, int64_t bound, int64_t step, int64_t *end) const {
        for (int64_t pos = first; step > 0 ? pos <= bound : pos >= bound; pos += step) {
            const bool same = along_column ? Has(fixed, pos) : Has(pos, fixed);
            if (!same) {
                *end = pos - step;
                return true;
            }
        }
        return false;
    }

    // Same-coloured diagonal pixels beyond (x, y) in direction (dx, dy), the walk held inside
    // one module of the centre; the step onto the other colour counts.
    int64_t DiagonalCount(int64_t x, int64_t y, int64_t dx, int64_t dy) const {
        const int64_t x_lo = x - module > 0 ? x - module : 0;
        const int64_t x_hi = x + module < plane.cols ? x + module : plane.cols;
        const int64_t y_lo = y - module > 0 ? y - module : 0;
        const int64_t y_hi = y + module < plane.rows ? y + module : plane.rows;
        int64_t px = x + dx, py = y + dy, count = 0;
        if (!Has(px, py)) return 0;
        while ((dx < 0 ? px > x_lo : px < x_hi) && (dy < 0 ? py > y_lo : py < y_hi)) {
            px += dx;
            py += dy;
            ++count;
            if (!Has(px, py)) break;
        }
        return count;
    }

    // Centre (cx, cy) of the blob through pixel (col, row); false when it is abandoned.
    bool Centre(int64_t col, int64_t row, int64_t reach_a, int64_t reach_b, double *cx_out, double *cy_out) const {
        int64_t left, right, top, bottom;
        const int64_t right_bound = col + module > box.x_max ? box.x_max + 1 : col + module;
        if (!RunEnd(false, row, col - 1, col - module < 0 ? -1 : col - module, -1, &left)) return false;
        if (!RunEnd(false, row, col + 1, right_bound, 1, &right)) return false;
        if (right - left + 1 > reach_a) return false;
        const double cx = static_cast<double>(left + right) * 0.5;

        const int64_t x = RoundPixel(cx);
        const int64_t up_bound = row - module < box.y_min ? box.y_min - 1 : row - module;
        const int64_t down_bound = row + module > box.y_max ? box.y_max + 1 : row + module;
        if (!RunEnd(true, x, row - 1, up_bound, -1, &top)) return false;
        if (!RunEnd(true, x, row + 1, down_bound, 1, &bottom)) return false;
        if (bottom - top + 1 > reach_a) return false;
        const double cy = static_cast<double>(top + bottom) * 0.5;

        const int64_t y = RoundPixel(cy);
        const int64_t left_bound = x - 1 - module > 0 ? x - 1 - module : 0;
        const int64_t right_bound2 = x + module > box.x_max ? box.x_max + 1 : x + module;
        if (!RunEnd(false, y, x - 1, left_bound, -1, &left)) return false;
        if (!RunEnd(false, y, x + 1, right_bound2, 1, &right)) return false;
        if (right - left + 1 > reach_a) return false;
        const double cx2 = static_cast<double>(left + right) * 0.5;

        const int64_t dxc = RoundPixel(cx2), dyc = y;
        const int64_t up_left = DiagonalCount(dxc, dyc, -1, -1), down_right = DiagonalCount(dxc, dyc, 1, 1);
        const int64_t up_right = DiagonalCount(dxc, dyc, 1, -1), down_left = DiagonalCount(dxc, dyc, -1, 1);
        if (up_left >= reach_b || up_left + down_right > reach_b) return false;
        if (up_right >= reach_b || up_right + down_left > reach_b) return false;
        *cx_out = cx2;
        *cy_out = cy;
        return true;
    }
};

// module / cos(angle), rounded; a cosine of exactly 0 counts as 1.
int64_t Reach(int64_t module, double angle) {
    double c = std::cos(angle);
    if (c == 0.0) c = 1.0;
    return RoundPixel(static_cast<double>(module) / c);
}

// Distance along the track between neighbouring profile samples. A vertical or flat track is
// sampled at every pixel of its length: (length + 1) / count. A sloped track is sampled once
// per column (or row) of its longer span, so its samples lie sqrt(1 + slope^2) (or sqrt(1 + 1 /
// slope^2)) apart; (length + 1) / count there would stretch the steps by up to (1 + sqrt(2)) /
// count, enough to put the runs at the far end of a long track of small modules a pixel or two
// beyond their modules.
double ProfileStep(const LineEq &line, PointXY start, PointXY end, int32_t count) {
    if (line.vertical || line.slope == 0.0) return (PointDistance(start, end) + 1.0) / count;
    const double s = line.slope;
    if (std::fabs(end.x - start.x) > std::fabs(end.y - start.y)) return std::sqrt(1.0 + s * s);
    return std::sqrt(1.0 + 1.0 / (s * s));
}

// The grading corners in out->quad, the record's corners refined and rounded to whole pixels
// when the mean pitch allows, and their box; gives the longer of the reported finder sides.
double PlaceGradingCorners(const GridNonuniformityInput &in, const GreyView &source, const MutableGreyView &scratch,
                           WorkArena *arena, GridNonuniformity *out) {
    PointXY reported[4];
    for (int k = 0; k < 4; ++k) reported[k] = PointXY{in.corners[k].col, in.corners[k].row};
    for (int k = 0; k < 4; ++k) out->quad[k] = reported[k];
    const double l01 = PointDistance(reported[0], reported[1]);
    const double l12 = PointDistance(reported[1], reported[2]);
    const SideCounts counts = AssignSideCounts(reported, in.count_a, in.count_b);
    const double pitch = (l01 + l12) / (counts.n01 + counts.n12);
    if (pitch >= kMinRefinePitch) {
        const int32_t depth = TruncToInt(pitch * kSideScanModules);
        if (RefineCorners(out->quad, source, scratch, pitch, in.module_colour, arena, depth) !=
            kCornersRefined) {
            for (int k = 0; k < 4; ++k) out->quad[k] = reported[k];
        }
        for (PointXY &q : out->quad) q = PointXY{std::round(q.x), std::round(q.y)};
    }
    out->box = ComputeCornerBox(out->quad);
    out->box_width = out->box.x_max - out->box.x_min + 1;
    out->box_height = out->box.y_max - out->box.y_min + 1;
    return l01 > l12 ? l01 : l12;
}

// The larger deviation of the two clock tracks of the binarised `plane` into *largest; false
// when the arena has no room for the profile or the track buffer.
bool MeasureClockTracks(const GridLines &lines, const ModuleGrid &ideal, const GreyView &plane, int32_t colour,
                        double longer_side, WorkArena *arena, float *largest) {
    // The profile holds any track inside the image: the longer image side and its two ends.
    const int32_t larger = plane.cols > plane.rows ? plane.cols : plane.rows;
    int64_t capacity = TruncToInt(kProfileFactor * longer_side);
    if (capacity < static_cast<int64_t>(larger) + 3) capacity = static_cast<int64_t>(larger) + 3;
    uint8_t *profile = static_cast<uint8_t *>(ArenaAlloc(arena, static_cast<size_t>(capacity)));
    if (profile == nullptr) return false;
    const int32_t n01 = ideal.n01, n12 = ideal.n12;

    // Clock track beside P3P0: the last row line, from side P0P1 to side P2P3.
    const LineEq &row_track = lines.row_lines[n01 - 1];
    PointXY pa = IntersectLines(lines.line01, row_track), pb = IntersectLines(lines.line23, row_track);
    ClipSegmentToImage(MakeLineThroughPoints(pa, pb), &pa, &pb, plane.cols, plane.rows);
    const ClockTrack row{lines.line30, row_track, pa, pb, ideal.centres[n01 - 1], n12, lines.pitch30};
    const float g1 = MeasureClockTrackDeviation(row, plane, profile, static_cast<int32_t>(capacity), colour);

    // Clock track beside P2P3: the last column line, from side P1P2 to side P3P0.
    const LineEq &column_track = lines.column_lines[n12 - 1];
    PointXY pc = IntersectLines(lines.line12, column_track), pd = IntersectLines(lines.line30, column_track);
    ClipSegmentToImage(MakeLineThroughPoints(pc, pd), &pc, &pd, plane.cols, plane.rows);
    PointXY *column_ideal = static_cast<PointXY *>(ArenaAlloc(arena, sizeof(PointXY) * static_cast<size_t>(n01)));
    if (column_ideal == nullptr) return false;
    for (int32_t i = 0; i < n01; ++i) column_ideal[i] = ideal.centres[i][n12 - 1];
    const ClockTrack column{lines.line23, column_track, pc, pd, column_ideal, n01, lines.pitch23};
    const float g2 = MeasureClockTrackDeviation(column, plane, profile, static_cast<int32_t>(capacity), colour);
    *largest = g1 > g2 ? g1 : g2;
    return true;
}

// Whether module (i, j) forms a blob of its own: none of its four edge neighbours has its
// decoded colour. A module that shares its colour with an edge neighbour shares its blob, whose
// middle is not its centre; upright, the run bounds leave such a module unmeasured, but turned
// near 45 degrees two modules that share an edge form a bar along a diagonal whose runs along
// the rows and columns stay within a module's reach.
bool HasOwnBlob(const ModuleInk &ink, int32_t i, int32_t j) {
    const bool own = ink.At(i, j);
    return ink.At(i - 1, j) != own && ink.At(i + 1, j) != own && ink.At(i, j - 1) != own && ink.At(i, j + 1) != own;
}

// The pixel a module's blob is measured from: the sampled one when it holds the module's colour,
// else the one under its ideal centre when that does. At small pitches the sampling can lie half
// a module or more off, in a neighbour, and a clean module would then be measured as its
// neighbour's blob a module away; the ideal centre is the other place the module can be looked
// for. False when neither pixel holds the colour.
bool BlobStart(const GreyView &plane, int64_t sampled_col, int64_t sampled_row, PointXY ideal, int32_t colour,
               int64_t *col, int64_t *row) {
    if (HasColour(plane, sampled_col, sampled_row, colour)) {
        *col = sampled_col;
        *row = sampled_row;
        return true;
    }
    const int64_t x = RoundPixel(ideal.x), y = RoundPixel(ideal.y);
    if (!HasColour(plane, x, y, colour)) return false;
    *col = x;
    *row = y;
    return true;
}

// Measures every interior module of in.refined_centres that forms a blob of its own as the
// middle of that blob in the binarised `plane` and gives the largest deviation, starting from m;
// without the modules' decoded colours (unknown, or of other counts than the grid's) none is
// measured. The diagonal reach uses the side's angle folded into 0..45 degrees, so that a
// quarter turn of the symbol does not change it.
float MeasureInteriorModules(const GridLines &lines, const GridNonuniformity &grid, const GreyView &plane,
                             const GridNonuniformityInput &in, float m) {
    PointXY *const *refined_centres = in.refined_centres;
    const bool ink_fits = in.ink.Known() && in.ink.rows == grid.ideal.n01 && in.ink.cols == grid.ideal.n12;
    int64_t module = RoundPixel((lines.pitch12 + lines.pitch01) * 0.5);
    if (module < 1) module = 1;
    const double phi = std::fabs(std::atan(lines.line30.slope));
    const double phi_a = phi < kSixPlaceHalfPi - phi ? phi : kSixPlaceHalfPi - phi;
    int64_t reach_a = Reach(module, phi_a);
    if (reach_a > 4 * module + 4) reach_a = 4 * module + 4;
    const int64_t reach_b = Reach(module, std::fabs(kSixPlaceQuarterPi - phi));
    for (int32_t i = 1; i < grid.ideal.n01 - 1; ++i) {
        for (int32_t j = 1; j < grid.ideal.n12 - 1; ++j) {
            const PointXY start = refined_centres[i][j];
            const int64_t sampled_col = RoundPixel((static_cast<double>(start.x) + in.frame.shift) * in.frame.scale);
            const int64_t sampled_row = RoundPixel((static_cast<double>(start.y) + in.frame.shift) * in.frame.scale);
            // A module that cannot be measured keeps its sampled centre, in the caller's frame.
            refined_centres[i][j] = PointXY{static_cast<float>(sampled_col), static_cast<float>(sampled_row)};
            if (!ink_fits || !HasOwnBlob(in.ink, i, j)) continue;
            const PointXY ideal = grid.ideal.centres[i][j];
            const int32_t colour = in.ink.At(i, j) ? in.module_colour : 255 - in.module_colour;
            int64_t col, row;
            if (!BlobStart(plane, sampled_col, sampled_row, ideal, colour, &col, &row)) continue;
            double cx, cy;
            const BlobWalker blob{plane, grid.box, module, colour};
            if (!blob.Centre(col, row, reach_a, reach_b, &cx, &cy)) continue;
            const double dx = ideal.x - cx, dy = ideal.y - cy;
            const float deviation = static_cast<float>(std::sqrt(dx * dx + dy * dy) / static_cast<double>(module));
            if (deviation > m) m = deviation;
            refined_centres[i][j] = PointXY{static_cast<float>(cx), static_cast<float>(cy)};
        }
    }
    return m;
}

}  // namespace

int32_t FullGridNonuniformityGrade(float value) {
    if (value <= kGrade4Limit) return 4;
    if (value <= kGrade3Limit) return 3;
    if (value <= kGrade2Limit) return 2;
    if (value <= kGrade1Limit) return 1;
    return 0;
}

float MeasureClockTrackDeviation(const ClockTrack &track, const GreyView &plane, uint8_t *profile,
                                 int32_t profile_capacity, int32_t colour) {
    const LineEq &track_line = track.track_line;
    const PointXY start = track.start, end = track.end;
    const int32_t n = track.n;
    const double p = track.p;
    const PointXY nudge = NudgePointAway2px(start, end);
    // The profile takes both ends of the track, whatever its slope: the end lies on the last
    // module's outermost pixels. Without it the last run of a sloped track is a sample short, and
    // the light corner module, whose centring cannot work next to the light quiet zone and keeps
    // the middle of its run, would lie up to a pixel short of its place.
    const int32_t count =
        SampleSegmentProfile(plane, track_line, start, end, profile, profile_capacity, SegmentEnd::kIncluded);
    if (count <= 0 || count > profile_capacity) return 1.0f;
    const double step = ProfileStep(track_line, start, end, count);
    const uint8_t opposite = static_cast<uint8_t>(~colour);
    int32_t first = 0;
    while (first < count && profile[first] == opposite) ++first;
    const PointXY rounded{std::round(start.x), std::round(start.y)};

    int32_t current = static_cast<uint8_t>(colour);
    int32_t run_start = first;
    int32_t found = 0;
    float largest = 0.0f;
    // Centres the run of `len` + 1 samples from run_start and measures it against the next ideal
    // centre; false when the track fails (more runs than modules, or a module a pitch away).
    auto measure_run = [&](int32_t len) {
        if (found >= n) return false;
        const PointXY middle = MoveAlongLineAway(track_line, rounded, (run_start + 0.5 * len) * step, nudge);
        LineEq walk = track_line;
        const PointXY q = CentreOnModule(plane, track.side_line, &walk, p, current, middle);
        const float dx = q.x - track.ideal[found].x, dy = q.y - track.ideal[found].y;
        const float dev = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) / p);
        if (!(dev < 1.0f)) return false;
        if (dev > largest) largest = dev;
        ++found;
        current = static_cast<uint8_t>(~current);
        return true;
    };
    for (int32_t j = first; j < count; ++j) {
        const bool last = j == count - 1;
        if (profile[j] == current && !last) continue;
        // A last sample of the other module colour is a run of its own: the light corner module
        // at the end of a track, one sample long at pitches of 2-3 px. Once the track's n modules
        // are found, it lies beyond the last one: on a sloped track the end column's row can
        // round past the last module's outermost pixel.
        const bool last_starts_run = last && profile[j] == static_cast<uint8_t>(~current);
        if (!measure_run(j - run_start - (last && !last_starts_run ? 0 : 1))) return 1.0f;
        run_start = j;
        if (last_starts_run && found < n && !measure_run(0)) return 1.0f;
    }
    return found == n ? largest : 1.0f;
}

bool MeasureGridNonuniformity(const GridNonuniformityInput &in, const GreyView &source, const MutableGreyView &scratch,
                              WorkArena *arena, GridNonuniformity *out) {
    out->value = kNotMeasured;
    out->grade = 0.0f;
    out->ideal = ModuleGrid{nullptr, 0, 0};
    if (in.count_a < 1 || in.count_b < 1 || in.count_a > kMaxGridLines || in.count_b > kMaxGridLines) return false;
    const double longer_side = PlaceGradingCorners(in, source, scratch, arena, out);

    GridLines lines;
    if (!ComputeModuleGrid(out->quad, in.count_a, in.count_b, arena, &out->ideal, &lines, true)) return false;
    const ArenaPosition mark = SaveArenaPosition(*arena);

    const PixelRect box_rect = ClipRectToImage(
        PixelRect{out->box.x_min, out->box.y_min, out->box_width, out->box_height}, source.cols, source.rows);
    if (box_rect.width == 0) return false;
    // The track and blob walks reach up to about two modules beyond the box; there the plane
    // holds what earlier work left, so it is set to a grey that is neither module colour.
    const int64_t walk_margin =
        2 * static_cast<int64_t>(TruncToInt(std::ceil(lines.pitch01 > lines.pitch12 ? lines.pitch01 : lines.pitch12))) + 2;
    FillPlaneRect(scratch, GrowRect(box_rect, walk_margin), kNeutralGrey);
    BinarizeRegion(source, scratch, box_rect, RoundToInt(lines.pitch01), true);

    const GreyView binary = scratch.View();
    float m;
    if (!MeasureClockTracks(lines, out->ideal, binary, in.module_colour, longer_side, arena, &m)) return false;
    if (in.refined_centres != nullptr) m = MeasureInteriorModules(lines, *out, binary, in, m);
    out->value = m;
    out->grade = static_cast<float>(FullGridNonuniformityGrade(m));
    RestoreArenaPosition(arena, mark);
    return true;
}

}  // namespace varnix
