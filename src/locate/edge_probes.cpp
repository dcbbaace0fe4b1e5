// Edge probes and side refinement of a candidate outline.
#include "locate/edge_probes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/numeric.h"

namespace varnix {
namespace {

// Greys that count as light in the module-colour test.
constexpr GreyRange kLightHalf{128, 255};

inline bool TooShort(const ProbeSegment &seg) { return std::fabs(seg.drow) < 10.0f && std::fabs(seg.dcol) < 10.0f; }

// The move vector of one step along `direction`: direction * step / (int)(|drow| + |dcol|).
inline PointF StepVector(const ProbeSegment &direction, float step) {
    const float norm = static_cast<float>(TruncToInt(std::fabs(direction.drow) + std::fabs(direction.dcol)));
    return PointF{direction.drow * step / norm, direction.dcol * step / norm};
}

// The walk of one half of a side push: from where, the half side probed from there, the move
// of one step, the probe's sample count and the most steps; the push stops where the in-range
// count falls below `too_few` (a positive step) or rises above `too_many` (otherwise).
struct HalfPush {
    PointF from;
    PointF half;
    PointF v;
    int32_t w;
    int32_t n_limit;
    float step;
    int32_t too_many;  // f
    int32_t too_few;   // h
};

// Spread (percent of the probe length squared) from which the ink an inward pull sees counts
// as spread along the probe, a clock track rather than a corner of the symbol caught at one end.
constexpr int32_t kSpreadAlongSide = 4;

// The same bound for a probe whose ink changes colour exactly three times: ink, gap, ink, gap
// (or the reverse) over four modules, half of a clock track eight modules long (the short side
// of an 8-row rectangle), on which a pull must stop rather than walk over it onto the data
// beside it. Three changes at exact quarters of the probe have a spread of 4.2 %; on whole
// samples, with the changes a little off the quarters, a track's spread falls under 4 % and
// truncates to 3. Four or more evenly spaced changes have 5 % and more and keep the bound of 4.
constexpr int32_t kSpreadAlongSideOfThreeChanges = 3;

// True when a probe of `push` with statistics `run` ends the push.
bool StopsPush(const SideProbe &probe, const HalfPush &push, RunStatistics run) {
    const int32_t w = push.w;
    if (push.step > 0.0f) {
        const int32_t sparse = SparseRunBound(w, probe.max_filtered);
        return run.count < push.too_few || (run.spread < 3 && run.count < sparse);
    }
    const int32_t dense = probe.max_filtered ? 4 * w / 7 : w / 2;
    const int32_t spread_bound = run.changes == 3 ? kSpreadAlongSideOfThreeChanges : kSpreadAlongSide;
    return run.count > push.too_many && (run.spread >= spread_bound || run.count > dense);
}

// One half of a side push: walks offsets G = 1, G + G/8 + 1, ... up to N from `from`, probing
// {from + G v, half}. Returns the offset at exit (the first one beyond N when the walk ran out)
// and leaves the last probed position in *moved.
int64_t PushHalf(const SideProbe &probe, const HalfPush &push, PointF *moved) {
    int64_t g = 1;
    int64_t last = 1;
    while (g <= push.n_limit) {
        last = g;
        const float gf = static_cast<float>(g);
        const ProbeSegment segment{push.from.row + gf * push.v.row, push.from.col + gf * push.v.col, push.half.row,
                                   push.half.col};
        if (StopsPush(probe, push, ScanLineRunStatistics(probe.probe, segment, probe.ink_range, push.w))) break;
        g = g + g / 8 + 1;
    }
    const float lf = static_cast<float>(last);
    *moved = PointF{push.from.row + lf * push.v.row, push.from.col + lf * push.v.col};
    return g;
}

}  // namespace

PointF CrossSideWithLine(const ProbeSegment &side, PointF a, PointF d) {
    const float c = d.col * side.drow - d.row * side.dcol;
    float t = 0.0f;
    if (std::fabs(c) > 1.0f) {
        t = ((a.row - side.row) * side.dcol - (a.col - side.col) * side.drow) / c;
    }
    return PointF{a.row + t * d.row, a.col + t * d.col};
}

GreyRange InkRange(uint8_t ink, int32_t pass_number, SecondPassInkBand second_pass_band) {
    const bool light = ink != 0;
    if (pass_number == 2) {
        return light ? GreyRange{second_pass_band.light_low, 255} : GreyRange{0, second_pass_band.dark_high};
    }
    return light ? GreyRange{255, 255} : GreyRange{0, 0};
}

SideProbe SideProbeOf(const ProbeImage &probe, uint8_t ink, const CandidateOptions &options) {
    return SideProbe{probe, InkRange(ink, options.pass_number, kEdgeProbeInkBand), ink == kDarkInk,
                     MaxFiltered(options)};
}

uint8_t DetectFinderPolarity(const ProbeImage &probe, CandidateGeometry *candidate) {
    SetCandidateInk(candidate, kUnknownInk);
    const PointF p0 = candidate->finder_corners[0];
    const PointF p1 = candidate->finder_corners[1];
    const PointF p2 = candidate->finder_corners[2];
    const PointF legA{p0.row - p1.row, p0.col - p1.col};
    const PointF legB{p2.row - p1.row, p2.col - p1.col};
    const int32_t len_a = TruncToInt(Length(legA.row, legA.col));
    const int32_t len_b = TruncToInt(Length(legB.row, legB.col));
    if (len_a <= 12 || len_b <= 12) return 127;
    const PointF ua{legA.row / static_cast<float>(len_a), legA.col / static_cast<float>(len_a)};
    const PointF ub{legB.row / static_cast<float>(len_b), legB.col / static_cast<float>(len_b)};

    // Light samples of the two legs' lines moved by `o` pixels (negative: outward).
    auto light_at = [&](float o) {
        const float of = o;
        // Leg B's line moves across leg A's direction, leg A's line across leg B's.
        ProbeSegment line_b{p1.row + of * ua.row, p1.col + of * ua.col, legB.row, legB.col};
        ProbeSegment line_a{p1.row + of * ub.row, p1.col + of * ub.col, legA.row, legA.col};
        return CountInRangeAlongSegment(probe, line_b, kLightHalf, len_b) +
               CountInRangeAlongSegment(probe, line_a, kLightHalf, len_a);
    };
    const int32_t total = len_a + len_b;

    const int32_t l_out = light_at(-3.0f) + light_at(-6.0f);
    const int32_t d_out = 2 * total - l_out;
    uint8_t ink = kUnknownInk;
    if (d_out < l_out) ink = kDarkInk;
    if (d_out > l_out) ink = kLightInk;
    SetCandidateInk(candidate, ink);
    if (l_out > 2 * d_out || d_out > 2 * l_out) return ink;

    const int32_t l_in = light_at(1.0f) + light_at(4.0f);
    const int32_t d_in = 2 * total - l_in;
    const int32_t h = (l_out + d_out + 1) / 2;
    const int32_t light_need = h > 5 * l_out / 4 ? h : 5 * l_out / 4;
    const int32_t dark_need = h > 5 * d_out / 4 ? h : 5 * d_out / 4;
    if (l_in > light_need) {
        ink = kLightInk;
    } else if (d_in > dark_need) {
        ink = kDarkInk;
    }
    SetCandidateInk(candidate, ink);
    return ink;
}

bool HasFinderColourBorder(const GreyView &image, CandidateGeometry *candidate) {
    const PointF *p = candidate->finder_corners;
    for (int k = 0; k < 4; ++k) {
        const int32_t r = TruncToInt(p[k].row);
        const int32_t c = TruncToInt(p[k].col);
        if (r < 5 || c < 5 || r >= image.rows - 5 || c >= image.cols - 5) {
            candidate->corner_count = 0;
            return false;
        }
    }
    const int32_t ink = candidate->ink;
    for (int k = 0; k < 4; ++k) {
        // The side's two corners in whole pixels, for the inward vector and the probe starts.
        const int32_t ar = TruncToInt(p[k].row), ac = TruncToInt(p[k].col);
        const int32_t br = TruncToInt(p[(k + 1) & 3].row), bc = TruncToInt(p[(k + 1) & 3].col);
        const PointF c2 = p[(k + 2) & 3];
        const PointF c3 = p[(k + 3) & 3];
        const int32_t dr =
            TruncToInt(((c2.row + c3.row) - static_cast<float>(ar) - static_cast<float>(br)) / 2.0f);
        const int32_t dc =
            TruncToInt(((c2.col + c3.col) - static_cast<float>(ac) - static_cast<float>(bc)) / 2.0f);
        const int32_t m_len = std::max(std::abs(dr), std::abs(dc));
        if (m_len < 8) return false;
        const int32_t q = 64 * dr / m_len;
        const int32_t q2 = 64 * dc / m_len;
        int hits = 0;
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t sr = ((15 - 2 * i) * ar + (2 * i + 1) * br) / 16;
            const int32_t sc = ((15 - 2 * i) * ac + (2 * i + 1) * bc) / 16;
            for (int32_t m = 0; m <= 5; ++m) {
                if (image.At(sr + m * q / 64, sc + m * q2 / 64) == ink) {
                    ++hits;
                    break;
                }
            }
        }
        if (hits > 3) return true;
    }
    return false;
}

namespace {

// What a side push did: its result (as PushSideToEdge returns it) and whether the walk of each
// half ran out of the limit, still seeing ink (an outward push) or none (an inward pull).
struct SidePush {
    float result;
    bool start_ran_out;
    bool end_ran_out;
};

SidePush PushSideEnds(const SideProbe &probe, ProbeSegment *side, const ProbeSegment &direction, float ratio,
                      float step, float limit) {
    if (TooShort(*side) || TooShort(direction)) return SidePush{-1.0f, false, false};
    PointF s, e;
    ClampedProbeEnds(probe.probe.image, *side, &s, &e);
    const PointF half{(e.row - s.row) / 2.0f, (e.col - s.col) / 2.0f};
    const int32_t w = TruncToInt(Length(half.row, half.col));
    if (w < 5) return SidePush{-2.0f, false, false};
    const PointF v = StepVector(direction, step);
    const int32_t n_limit = TruncToInt(limit / std::fabs(step));
    if (n_limit < 1) return SidePush{-3.0f, false, false};
    const int32_t f = TruncToInt(static_cast<float>(w) * ratio);
    const int32_t h = std::max(3, f);

    PointF new_s, new_e;
    const int64_t g1 = PushHalf(probe, HalfPush{s, half, v, w, n_limit, step, f, h}, &new_s);
    const int64_t g2 = PushHalf(probe, HalfPush{e, PointF{-half.row, -half.col}, v, w, n_limit, step, f, h}, &new_e);
    *side = ProbeSegment{new_s.row, new_s.col, new_e.row - new_s.row, new_e.col - new_s.col};
    // A walk that ran out ends with the first offset beyond the limit.
    const float result = step > 0.0f ? static_cast<float>(std::max(g1, g2)) * step : 1.0f;
    return SidePush{result, g1 > n_limit, g2 > n_limit};
}

}  // namespace

float PushSideToEdge(const SideProbe &probe, ProbeSegment *side, const ProbeSegment &direction, float ratio,
                     float step, float limit) {
    return PushSideEnds(probe, side, direction, ratio, step, limit).result;
}

// The score of a probe is its ink count for dark modules; for light modules it is 255 w - c,
// which favours the position with the least ink and never triggers the early stop. The two
// polarities differ on purpose; the PolarityTwins tests (tests/test_edge_probes_twins.cpp) show
// whether light symbols lose reads their dark twins get.
float FindSideContrastMaximum(const SideProbe &probe, ProbeSegment *side, const ProbeSegment &direction,
                              float step, float limit) {
    if (TooShort(*side) || TooShort(direction)) return -1.0f;
    PointF s, e;
    ClampedProbeEnds(probe.probe.image, *side, &s, &e);
    const PointF off{e.row - s.row, e.col - s.col};
    const int32_t w = TruncToInt(Length(off.row, off.col));
    if (w < 5) return -2.0f;
    *side = ProbeSegment{s.row, s.col, off.row, off.col};
    const PointF v = StepVector(direction, step);
    const int32_t n_limit = TruncToInt(limit / std::fabs(step));
    if (n_limit < 1) return -3.0f;

    int64_t best = 0;
    int32_t best_i = 0;
    for (int32_t i = 0; i <= n_limit; i += 2) {
        const float fi = static_cast<float>(i);
        const ProbeSegment turned{s.row, s.col, off.row + fi * v.row, off.col + fi * v.col};
        const int64_t c = ScanLineRunStatistics(probe.probe, turned, probe.ink_range, w).count;
        const int64_t score = probe.dark_ink ? c : 255 * static_cast<int64_t>(w) - c;
        if (score > best) {
            best = score;
            best_i = i;
        } else if (score < 3 * best / 4) {
            break;
        }
        if (i > n_limit - 2) break;  // keeps i from overflowing near INT32_MAX
    }
    if (best_i == n_limit) return 0.0f;
    const float fd = static_cast<float>(best_i);
    side->drow = off.row + fd * v.row;
    side->dcol = off.col + fd * v.col;
    return fd * step;
}

namespace {

// Moves the side from corner `a` to P3 onto its contrast maximum, searching outward from the
// middle of the opposite side (corners b1, b2), and puts P3 where the moved side crosses the
// other side through P3, the one from corner `o`.
void RefineSideToFourthCorner(const SideProbe &probe, PointF *p, int a, int b1, int b2, int o) {
    ProbeSegment side{p[a].row, p[a].col, p[3].row - p[a].row, p[3].col - p[a].col};
    const PointF from = Mid(p[b1], p[b2]);
    const PointF to = Mid(p[a], p[3]);
    ProbeSegment dir{from.row, from.col, to.row - from.row, to.col - from.col};
    FindSideContrastMaximum(probe, &side, dir, 1.0f, 10.0f);
    p[3] = ClampPointInside(probe.probe.image,
                            CrossSideWithLine(side, p[o], PointF{p[3].row - p[o].row, p[3].col - p[o].col}), kProbeInset);
}

}  // namespace

void RefineSidesAtFourthCorner(const SideProbe &probe, PointF corners[4]) {
    RefineSideToFourthCorner(probe, corners, 0, 1, 2, 2);  // side P0P3, P3 kept on the line from P2
    RefineSideToFourthCorner(probe, corners, 2, 0, 1, 0);  // side P2P3, P3 kept on the line from P0
}

int32_t CornerSquareness(PointF corner, PointF next, PointF prev) {
    const int64_t ar = TruncToInt(next.row - corner.row), ac = TruncToInt(next.col - corner.col);
    const int64_t br = TruncToInt(prev.row - corner.row), bc = TruncToInt(prev.col - corner.col);
    const int64_t a2 = ar * ar + ac * ac;
    const int64_t b2 = br * br + bc * bc;
    if (b2 > 64 * a2 || a2 > 64 * b2 || a2 < 180 || b2 < 180) return -1;
    const int64_t x = ar * bc - br * ac;
    if (x < 180) return -1;
    const int64_t dot = ar * br + ac * bc;
    const int64_t score = 1 - (dot < 0 ? -dot : dot) / x;
    return score < INT32_MIN ? INT32_MIN : static_cast<int32_t>(score);
}

int32_t RefinePolygonSides(const SideProbe &probe, const RefineStage &stage, int32_t first_side, PointF *p,
                           int32_t corner_count, uint32_t *corners_out_of_reach) {
    const GreyView &image = probe.probe.image;
    const float step = stage.step, band = stage.band, tolerance = stage.tolerance;
    for (int32_t d = first_side; d < corner_count; ++d) {
        const int32_t cnt = corner_count;
        const int32_t i0 = d % cnt, i1 = (d + 1) % cnt, i2 = (d + 2) % cnt, i3 = (d + 3) % cnt;
        ProbeSegment side{p[i0].row, p[i0].col, p[i1].row - p[i0].row, p[i1].col - p[i0].col};
        const PointF from = Mid(p[i2], p[i3]);
        const PointF to = Mid(p[i0], p[i1]);
        const ProbeSegment dir{from.row, from.col, to.row - from.row, to.col - from.col};
        const SidePush out = PushSideEnds(probe, &side, dir, 0.95f * tolerance, step, band);
        const float e = out.result;
        if (corners_out_of_reach != nullptr && step > 0.0f) {
            if (out.start_ran_out) *corners_out_of_reach |= 1u << i0;
            if (out.end_ran_out) *corners_out_of_reach |= 1u << i1;
        }
        if (!(e >= band && band > 50.0f)) {
            PushSideToEdge(probe, &side, dir, tolerance, -0.67f * step, band / 2.0f + (e > 0.0f ? e / 0.67f : 0.0f));
        }
        const PointF old0 = p[i0];
        const PointF old1 = p[i1];
        p[i0] = ClampPointInside(image, CrossSideWithLine(side, old0, PointF{p[i3].row - old0.row, p[i3].col - old0.col}),
                                 kProbeInset);
        p[i1] = ClampPointInside(image, CrossSideWithLine(side, old1, PointF{p[i2].row - old1.row, p[i2].col - old1.col}),
                                 kProbeInset);
        const int32_t score = CornerSquareness(p[i0], p[i1], p[i3]);
        if (score < 1) return score;
    }
    return 1;
}

namespace {

// Corner bits of an outline whose pushes ran out of the band next to every corner.
constexpr uint32_t kAllFourCorners = 0xFu;

}  // namespace

void RepeatStageOutOfReach(const SideProbe &probe, const RefineStage &stage, uint32_t corners_out_of_reach,
                           PointF *p, int32_t corner_count) {
    for (int repeat = 0; repeat < kMaxReachRepeats; ++repeat) {
        if (corners_out_of_reach == 0 || corners_out_of_reach == kAllFourCorners) return;
        PointF before[4];
        for (int k = 0; k < 4; ++k) before[k] = p[k];
        corners_out_of_reach = 0;
        const int32_t score = RefinePolygonSides(probe, stage, 0, p, corner_count, &corners_out_of_reach);
        if (score < 1 || corners_out_of_reach == kAllFourCorners) {
            for (int k = 0; k < 4; ++k) p[k] = before[k];
            return;
        }
    }
}

}  // namespace varnix
