// Orientation of the finder pattern: finds the two solid sides and turns the corner order so
// that the L corner is P1.
#include "locate/orientation.h"

#include <cmath>

#include "core/numeric.h"
#include "locate/edge_probes.h"

namespace varnix {
namespace {

// Inward vector of side k: (P[k+2] - P[k+1]) + (P[k+3] - P[k]).
inline PointF InwardVector(const PointF *p, int k) {
    const PointF a = p[k], b = p[(k + 1) & 3], c = p[(k + 2) & 3], d = p[(k + 3) & 3];
    return PointF{(c.row - b.row) + (d.row - a.row), (c.col - b.col) + (d.col - a.col)};
}

// The truncated corner lies at least 4 pixels inside the image.
inline bool CornerInside(const GreyView &image, PointF p) {
    const int32_t r = TruncToInt(p.row), c = TruncToInt(p.col);
    return r >= 4 && r <= image.rows - 5 && c >= 4 && c <= image.cols - 5;
}

void TurnCorners(PointF *p, int d) {
    const PointF old[4] = {p[0], p[1], p[2], p[3]};
    for (int k = 0; k < 4; ++k) p[k] = old[(d + k) & 3];
}

void StartOrientation(CandidateGeometry *candidate) {
    for (int k = 0; k < 4; ++k) {
        candidate->outline[k] = candidate->finder_corners[k];
        candidate->solid_sides[k] = 0;
    }
    candidate->fitted_rows = -1;
    candidate->fitted_cols = -1;
}

void MarkSolidPair(CandidateGeometry *candidate) {
    candidate->solid_sides[0] = 1;
    candidate->solid_sides[1] = 1;
    candidate->solid_sides[2] = 0;
    candidate->solid_sides[3] = 0;
}

// A fitted line: mean point and direction; `residual` 1e30 when the side has no line.
struct FittedLine {
    PointF mean;
    PointF dir;
    float residual;
};

}  // namespace

bool FindSolidSidesByRuns(const ProbeImage &probe, int32_t pass_number, CandidateGeometry *candidate) {
    const GreyRange ink_range = InkRange(candidate->ink, pass_number, kOrientationInkBand);
    StartOrientation(candidate);
    candidate->pattern_error = kNoAttemptError;
    PointF *p = candidate->finder_corners;
    int32_t score[4] = {100, 100, 100, 100};
    int32_t solid = 0;

    for (int k = 0; k < 4; ++k) {
        if (!CornerInside(probe.image, p[k])) {
            candidate->corner_count = 0;
            return false;
        }
        const PointF a = p[k];
        const PointF b = p[(k + 1) & 3];
        const PointF side{b.row - a.row, b.col - a.col};
        const int32_t len = TruncToInt(Length(side.row, side.col));
        if (len < 12) continue;
        const PointF inward = InwardVector(p, k);
        const int32_t e = TruncToInt(Length(inward.row, inward.col));
        if (e < 12) continue;
        const PointF u{0.8f * inward.row / static_cast<float>(e), 0.8f * inward.col / static_cast<float>(e)};
        const int32_t t = TruncToInt(0.8f * static_cast<float>(len));
        int32_t f = 0;
        float power = 1.0f;  // 1.2^i
        for (int32_t i = 0; i <= 4; ++i, power *= 1.2f) {
            const float depth = static_cast<float>(i) * power;
            const ProbeSegment line{a.row + depth * u.row, a.col + depth * u.col, side.row, side.col};
            const int32_t n = CountInRangeWeighted(probe, line, ink_range, len);
            if (n >= t) {
                score[k] = i;
                if (i <= 3) ++solid;
                break;
            }
            if (n > f) {
                f = n;
                score[k] = 72 - 64 * n / len;
                continue;
            }
            if (n < f - (len / 16 + 1)) break;
        }
    }
    if (solid == 4) return false;

    int best = -1, second = -1;
    int32_t best_score = 48, second_score = 48;
    for (int k = 0; k < 4; ++k) {
        if (score[k] < best_score) {
            second = best;
            second_score = best_score;
            best = k;
            best_score = score[k];
        } else if (score[k] < second_score) {
            second = k;
            second_score = score[k];
        }
    }
    if (best < 0 || second < 0 || ((best - second) & 3) == 2) return false;

    candidate->solid_sides[best] = 1;
    candidate->solid_sides[second] = 1;
    int d = 0;
    while (!(candidate->solid_sides[d] && candidate->solid_sides[(d + 1) & 3])) ++d;
    TurnCorners(p, d);
    TurnCorners(candidate->outline, d);
    MarkSolidPair(candidate);
    return true;
}

namespace {

// Up to 12 ink points found along one side of the working corners, probing inward.
struct SideInkPoints {
    PointF points[12];
    int32_t found;
};

// Probes inward from 12 points spread along each side of the working corners for the first ink
// pixel, at offsets alternating about the side. False (with corner_count 0) when a corner lies
// outside the image. A side too short for points gets none; a shallow quadrilateral ends the
// collection.
bool CollectSideInkPoints(const GreyView &image, CandidateGeometry *candidate, SideInkPoints sides[4]) {
    const PointF *p = candidate->finder_corners;
    const int32_t ink = candidate->ink;
    const int32_t max_r = image.rows - 2;
    const int32_t max_c = image.cols - 2;
    static constexpr float kOffsets[7] = {0.0f, -0.5f, 1.0f, -1.5f, 2.0f, -2.5f, 3.0f};
    for (int k = 0; k < 4; ++k) sides[k].found = 0;
    for (int k = 0; k < 4; ++k) {
        if (!CornerInside(image, p[k])) {
            candidate->corner_count = 0;
            return false;
        }
        const PointF a = p[k];
        const PointF b = p[(k + 1) & 3];
        const bool short_side = Length(b.row - a.row, b.col - a.col) < 12.0f;
        const PointF inward = InwardVector(p, k);
        const PointF dv{inward.row / 2.0f, inward.col / 2.0f};
        const float dlen = Length(dv.row, dv.col);
        // A shallow quadrilateral ends the collection, also when this side is too short for points.
        if (!(dlen > 12.0f)) break;
        if (short_side) continue;
        const PointF unit{dv.row / dlen, dv.col / dlen};
        for (int32_t i = 0; i < 12; ++i) {
            const float wb = static_cast<float>(19 - i), wa = static_cast<float>(6 + i);
            const PointF base{(wb * b.row + wa * a.row) / 25.0f, (wb * b.col + wa * a.col) / 25.0f};
            for (float h : kOffsets) {
                const PointF q{base.row + h * unit.row, base.col + h * unit.col};
                const int32_t r = TruncToInt(q.row), c = TruncToInt(q.col);
                if (r < 1 || r > max_r || c < 1 || c > max_c) break;
                if (image.At(r, c) == ink) {
                    sides[k].points[sides[k].found++] = q;
                    break;
                }
            }
        }
    }
    return true;
}

// Least-squares line through a side's ink points, regressed on the longer axis; residual 1e30
// for fewer than five points or points spread less than 4 pixels.
FittedLine FitSideLine(const SideInkPoints &side) {
    FittedLine line{};
    line.residual = 1e30f;
    const int32_t n = side.found;
    if (n <= 4) return line;
    const PointF *pts = side.points;
    float sr = 0.0f, sc = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        sr += pts[i].row;
        sc += pts[i].col;
    }
    const float mr = sr / static_cast<float>(n), mc = sc / static_cast<float>(n);
    float srr = 0.0f, scc = 0.0f, src = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float dr = pts[i].row - mr, dc = pts[i].col - mc;
        srr += dr * dr;
        scc += dc * dc;
        src += dr * dc;
    }
    if ((srr > scc ? srr : scc) < 16.0f) return line;
    float residual = 0.0f;
    if (scc > srr) {
        const float b = src / scc;
        for (int32_t i = 0; i < n; ++i) residual += std::fabs(pts[i].row - mr - b * (pts[i].col - mc));
        return FittedLine{PointF{mr, mc}, PointF{b, 1.0f}, residual};
    }
    const float b = src / srr;
    for (int32_t i = 0; i < n; ++i) residual += std::fabs(pts[i].col - mc - b * (pts[i].row - mr));
    return FittedLine{PointF{mr, mc}, PointF{1.0f, b}, residual};
}

// The two straightest adjacent sides: the one that comes first in corner order as `g`, the
// other as `in`. False when fewer than two usable lines are adjacent.
bool PickStraightPair(const FittedLine line[4], int *g, int *in) {
    int rank[3] = {-1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        if (!(line[k].residual < 10000.0f)) continue;
        for (int j = 0; j < 3; ++j) {
            if (rank[j] < 0 || line[k].residual < line[rank[j]].residual) {
                for (int m = 2; m > j; --m) rank[m] = rank[m - 1];
                rank[j] = k;
                break;
            }
        }
    }
    if (rank[1] < 0) return false;
    if (((rank[0] - rank[1]) & 3) == 2) {
        if (rank[2] < 0) return false;
        rank[1] = rank[2];
    }
    *g = ((rank[1] - rank[0]) & 3) == 1 ? rank[0] : rank[1];
    *in = (*g + 1) & 3;
    return true;
}

// Moves the corners onto the two fitted lines: their crossing, and the far ends of each line
// where it meets the neighbouring side.
void PlaceCornersOnLines(const GreyView &image, const FittedLine line[4], int g, int in, PointF *p) {
    const int i1 = (in + 1) & 3, i2 = (in + 2) & 3, g3 = (g + 3) & 3;
    {
        // Both fitted directions have a unit component, so for two square lines the crossing
        // rule's parallel test (|c| <= 1) would fire whenever they lie along the image axes.
        // Scaled to the side lengths the test compares like it does for pixel-long sides; the
        // crossing point itself does not depend on the scale.
        auto scaled = [&](int k) {
            const PointF a = p[k], b = p[(k + 1) & 3];
            const float len = Length(b.row - a.row, b.col - a.col);
            return PointF{line[k].dir.row * len, line[k].dir.col * len};
        };
        const PointF dir_g = scaled(g);
        const PointF dir_i = scaled(in);
        const ProbeSegment side_i{line[in].mean.row, line[in].mean.col, dir_i.row, dir_i.col};
        p[in] = ClampPointInside(image, CrossSideWithLine(side_i, line[g].mean, dir_g), kProbeInset);
    }
    {
        const ProbeSegment side{p[i1].row, p[i1].col, p[i2].row - p[i1].row, p[i2].col - p[i1].col};
        p[i1] = ClampPointInside(image, CrossSideWithLine(side, line[in].mean, line[in].dir), kProbeInset);
    }
    {
        const ProbeSegment side{p[g].row, p[g].col, p[g3].row - p[g].row, p[g3].col - p[g].col};
        p[g] = ClampPointInside(image, CrossSideWithLine(side, line[g].mean, line[g].dir), kProbeInset);
    }
}

}  // namespace

bool FindStraightInkSides(const GreyView &image, CandidateGeometry *candidate) {
    StartOrientation(candidate);
    if (candidate->corner_count < 4) return false;
    SideInkPoints sides[4];
    if (!CollectSideInkPoints(image, candidate, sides)) return false;
    FittedLine line[4];
    for (int k = 0; k < 4; ++k) line[k] = FitSideLine(sides[k]);
    int g = 0, in = 0;
    if (!PickStraightPair(line, &g, &in)) return false;
    PlaceCornersOnLines(image, line, g, in, candidate->finder_corners);
    TurnCorners(candidate->finder_corners, g);
    TurnCorners(candidate->outline, g);
    MarkSolidPair(candidate);
    return true;
}

bool OrientFinderPattern(const ProbeImage &probe, const CandidateOptions &options, CandidateGeometry *candidate) {
    if (!options.small_module) return FindSolidSidesByRuns(probe, options.pass_number, candidate);
    if (FindSolidSidesByRuns(probe, options.pass_number, candidate)) return true;
    return FindStraightInkSides(probe.image, candidate);
}

}  // namespace varnix
