// Edge probes and side refinement of a candidate outline.
#include "locate/edge_probes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/cpu_features.h"
#include "core/numeric.h"
#include "locate/edge_profiles.h"

#if VARNIX_SIMD
#include <emmintrin.h>
#endif

namespace varnix {
namespace {

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Samples the positions (n*R0 + i*(R1 - R0)) / (64 n) for i = first..last and calls
// `visit(i, row, col)`. Both ends are clamped inside the image, so every position lies
// between them. Quotient and remainder are stepped instead of divided per sample.
template <typename Visit>
inline void WalkFixedPoint(DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, int32_t first,
                           int32_t last, Visit visit) {
    PointF s = ClampProbePoint(decoder, PointF{segment.row, segment.col});
    PointF e = ClampProbePoint(decoder, PointF{segment.row + segment.drow, segment.col + segment.dcol});
    const int64_t r0 = TruncToInt(64.0f * s.row);
    const int64_t c0 = TruncToInt(64.0f * s.col);
    const int64_t r1 = TruncToInt(64.0f * e.row);
    const int64_t c1 = TruncToInt(64.0f * e.col);
    const int64_t den = 64 * static_cast<int64_t>(n);
    const int64_t dr = r1 - r0;
    const int64_t dc = c1 - c0;
    // Every numerator is positive (both ends are at least 64), so truncation is floor division.
    int64_t num_r = n * r0 + first * dr;
    int64_t num_c = n * c0 + first * dc;
    int64_t qr = num_r / den, rr = num_r % den;
    int64_t qc = num_c / den, rc = num_c % den;
    const int64_t step_qr = FloorDiv(dr, den), step_rr = dr - step_qr * den;
    const int64_t step_qc = FloorDiv(dc, den), step_rc = dc - step_qc * den;
    for (int32_t i = first; i <= last; ++i) {
        visit(i, static_cast<int32_t>(qr), static_cast<int32_t>(qc));
        qr += step_qr;
        rr += step_rr;
        if (rr >= den) {
            rr -= den;
            ++qr;
        }
        qc += step_qc;
        rc += step_rc;
        if (rc >= den) {
            rc -= den;
            ++qc;
        }
    }
}

// One run probe of n samples with the ink range: count and spread.
inline int32_t RunProbe(DM_Decoder *decoder, const ProbeSegment &segment, int32_t low, int32_t high, int32_t n,
                        int32_t *spread) {
    int32_t out[2] = {0, 0};
    ScanLineRunStatistics(decoder, decoder->image.work_rows, segment, low, high, n, out);
    *spread = out[1];
    return out[0];
}

// The clamped start and end of a side.
inline void ClampedEnds(const DM_Decoder *decoder, const ProbeSegment &side, PointF *s, PointF *e) {
    *s = ClampProbePoint(decoder, PointF{side.row, side.col});
    *e = ClampProbePoint(decoder, PointF{side.row + side.drow, side.col + side.dcol});
}

inline bool TooShort(const ProbeSegment &seg) { return std::fabs(seg.drow) < 10.0f && std::fabs(seg.dcol) < 10.0f; }

// The move vector of one step along `direction`: direction * step / (int)(|drow| + |dcol|).
inline PointF StepVector(const ProbeSegment &direction, float step) {
    const float norm = static_cast<float>(TruncToInt(std::fabs(direction.drow) + std::fabs(direction.dcol)));
    return PointF{direction.drow * step / norm, direction.dcol * step / norm};
}

// One half of a side push: walks offsets G = 1, G + G/8 + 1, ... up to N from `from`, probing
// {from + G v, half}. Returns the offset at exit (the first one beyond N when the walk ran out)
// and leaves the last probed position in *moved.
int64_t PushHalf(DM_Decoder *decoder, PointF from, PointF half, PointF v, int32_t w, int32_t n_limit, float step,
                 int32_t low, int32_t high, int32_t f, int32_t h, PointF *moved) {
    const bool sharp = decoder->call.active_opt_mode.prefilter == 5;
    int64_t g = 1;
    int64_t last = 1;
    while (g <= n_limit) {
        last = g;
        const float gf = static_cast<float>(g);
        ProbeSegment probe{from.row + gf * v.row, from.col + gf * v.col, half.row, half.col};
        int32_t spread = 0;
        const int32_t c = RunProbe(decoder, probe, low, high, w, &spread);
        bool stop;
        if (step > 0.0f) {
            const int32_t sparse = SparseRunBound(w, sharp);
            stop = c < h || (spread < 3 && c < sparse);
        } else {
            const int32_t dense = sharp ? 4 * w / 7 : w / 2;
            stop = c > f && (spread >= 4 || c > dense);
        }
        if (stop) break;
        g = g + g / 8 + 1;
    }
    const float lf = static_cast<float>(last);
    *moved = PointF{from.row + lf * v.row, from.col + lf * v.col};
    return g;
}

}  // namespace

PointF ClampProbePoint(const DM_Decoder *decoder, PointF p) {
    return PointF{ClampF(p.row, 1.0f, static_cast<float>(decoder->image.image_rows - 2)),
                  ClampF(p.col, 1.0f, static_cast<float>(decoder->image.image_cols - 2))};
}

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

int32_t CountInRangeAlongSegment(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                                 int32_t high, int32_t n) {
    if (n <= 10) return 0;
    int32_t count = 0;
    WalkFixedPoint(decoder, segment, n, 0, n - 1, [&](int32_t, int32_t r, int32_t c) {
        const int32_t g = rows[r][c];
        count += (low <= g && g <= high) ? 1 : 0;
    });
    return count;
}

int32_t CountInRangeWeighted(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                             int32_t high, int32_t n) {
    if (n <= 10) return 0;
    const int32_t band_lo = n / 4;
    const int32_t band_hi = 3 * n / 4;
    int64_t count = 0;
    WalkFixedPoint(decoder, segment, n, 1, n - 2, [&](int32_t i, int32_t r, int32_t c) {
        const int32_t g = rows[r][c];
        if (low <= g && g <= high) count += (band_lo <= i && i < band_hi) ? 2 : 1;
    });
    // Indices 1..n-2 inside [n/4, 3n/4).
    int64_t lo = band_lo < 1 ? 1 : band_lo;
    int64_t hi = band_hi - 1 > n - 2 ? n - 2 : band_hi - 1;
    const int64_t m = hi >= lo ? hi - lo + 1 : 0;
    return static_cast<int32_t>(count * (n - 2) / ((n - 2) + m));
}

uint8_t DetectFinderPolarity(DM_Decoder *decoder) {
    SetCandidateInk(&decoder->candidate, kUnknownInk);
    const PointF p0 = decoder->candidate.finder_corners[0];
    const PointF p1 = decoder->candidate.finder_corners[1];
    const PointF p2 = decoder->candidate.finder_corners[2];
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
        return CountInRangeAlongSegment(decoder, decoder->image.work_rows, line_b, 128, 255, len_b) +
               CountInRangeAlongSegment(decoder, decoder->image.work_rows, line_a, 128, 255, len_a);
    };
    const int32_t total = len_a + len_b;

    const int32_t l_out = light_at(-3.0f) + light_at(-6.0f);
    const int32_t d_out = 2 * total - l_out;
    uint8_t ink = kUnknownInk;
    if (d_out < l_out) ink = kDarkInk;
    if (d_out > l_out) ink = kLightInk;
    SetCandidateInk(&decoder->candidate, ink);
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
    SetCandidateInk(&decoder->candidate, ink);
    return ink;
}

bool HasFinderColourBorder(DM_Decoder *decoder) {
    const PointF *p = decoder->candidate.finder_corners;
    for (int k = 0; k < 4; ++k) {
        const int32_t r = TruncToInt(p[k].row);
        const int32_t c = TruncToInt(p[k].col);
        if (r < 5 || c < 5 || r >= decoder->image.image_rows - 5 || c >= decoder->image.image_cols - 5) {
            decoder->candidate.corner_count = 0;
            return false;
        }
    }
    uint8_t **rows = decoder->image.work_rows;
    const int32_t ink = decoder->candidate.ink;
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
                if (rows[sr + m * q / 64][sc + m * q2 / 64] == ink) {
                    ++hits;
                    break;
                }
            }
        }
        if (hits > 3) return true;
    }
    return false;
}

float PushSideToEdge(DM_Decoder *decoder, ProbeSegment *side, const ProbeSegment &direction, float ratio, float step,
                     float limit) {
    if (TooShort(*side) || TooShort(direction)) return -1.0f;
    PointF s, e;
    ClampedEnds(decoder, *side, &s, &e);
    const GreyRange ink_range = InkRange(decoder->candidate.ink, decoder->state.pass_number, kEdgeProbeInkBand);
    const int32_t low = ink_range.low, high = ink_range.high;
    const PointF half{(e.row - s.row) / 2.0f, (e.col - s.col) / 2.0f};
    const int32_t w = TruncToInt(Length(half.row, half.col));
    if (w < 5) return -2.0f;
    const PointF v = StepVector(direction, step);
    const int32_t n_limit = TruncToInt(limit / std::fabs(step));
    if (n_limit < 1) return -3.0f;
    const int32_t f = TruncToInt(static_cast<float>(w) * ratio);
    const int32_t h = std::max(3, f);

    PointF new_s, new_e;
    const int64_t g1 = PushHalf(decoder, s, half, v, w, n_limit, step, low, high, f, h, &new_s);
    const int64_t g2 = PushHalf(decoder, e, PointF{-half.row, -half.col}, v, w, n_limit, step, low, high, f, h, &new_e);
    *side = ProbeSegment{new_s.row, new_s.col, new_e.row - new_s.row, new_e.col - new_s.col};
    if (step > 0.0f) return static_cast<float>(std::max(g1, g2)) * step;
    return 1.0f;
}

// The score of a probe is its ink count for dark modules; for light modules it is 255 w - c,
// which favours the position with the least ink and never triggers the early stop. The two
// polarities are kept this way on purpose; the polarity-twin tests watch its effect.
float FindSideContrastMaximum(DM_Decoder *decoder, ProbeSegment *side, const ProbeSegment &direction, float step,
                              float limit) {
    if (TooShort(*side) || TooShort(direction)) return -1.0f;
    PointF s, e;
    ClampedEnds(decoder, *side, &s, &e);
    const PointF off{e.row - s.row, e.col - s.col};
    const int32_t w = TruncToInt(Length(off.row, off.col));
    if (w < 5) return -2.0f;
    const GreyRange ink_range = InkRange(decoder->candidate.ink, decoder->state.pass_number, kEdgeProbeInkBand);
    const int32_t low = ink_range.low, high = ink_range.high;
    *side = ProbeSegment{s.row, s.col, off.row, off.col};
    const PointF v = StepVector(direction, step);
    const int32_t n_limit = TruncToInt(limit / std::fabs(step));
    if (n_limit < 1) return -3.0f;

    int64_t best = 0;
    int32_t best_i = 0;
    for (int32_t i = 0; i <= n_limit; i += 2) {
        const float fi = static_cast<float>(i);
        ProbeSegment probe{s.row, s.col, off.row + fi * v.row, off.col + fi * v.col};
        int32_t spread = 0;
        const int64_t c = RunProbe(decoder, probe, low, high, w, &spread);
        const int64_t score = decoder->candidate.ink == 0 ? c : 255 * static_cast<int64_t>(w) - c;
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
void RefineSideToFourthCorner(DM_Decoder *decoder, int a, int b1, int b2, int o) {
    PointF *p = decoder->candidate.finder_corners;
    ProbeSegment side{p[a].row, p[a].col, p[3].row - p[a].row, p[3].col - p[a].col};
    const PointF from = Mid(p[b1], p[b2]);
    const PointF to = Mid(p[a], p[3]);
    ProbeSegment dir{from.row, from.col, to.row - from.row, to.col - from.col};
    FindSideContrastMaximum(decoder, &side, dir, 1.0f, 10.0f);
    p[3] = ClampProbePoint(decoder, CrossSideWithLine(side, p[o], PointF{p[3].row - p[o].row, p[3].col - p[o].col}));
}

}  // namespace

int32_t RefineSidesAtFourthCorner(DM_Decoder *decoder) {
    RefineSideToFourthCorner(decoder, 0, 1, 2, 2);  // side P0P3, P3 kept on the line from P2
    RefineSideToFourthCorner(decoder, 2, 0, 1, 0);  // side P2P3, P3 kept on the line from P0
    return 0;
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

int32_t RefinePolygonSides(DM_Decoder *decoder, float step, float band, float tolerance, int32_t first_side) {
    PointF *p = decoder->candidate.finder_corners;
    for (int32_t d = first_side; d < decoder->candidate.corner_count; ++d) {
        const int32_t cnt = decoder->candidate.corner_count;
        const int32_t i0 = d % cnt, i1 = (d + 1) % cnt, i2 = (d + 2) % cnt, i3 = (d + 3) % cnt;
        ProbeSegment side{p[i0].row, p[i0].col, p[i1].row - p[i0].row, p[i1].col - p[i0].col};
        const PointF from = Mid(p[i2], p[i3]);
        const PointF to = Mid(p[i0], p[i1]);
        const ProbeSegment dir{from.row, from.col, to.row - from.row, to.col - from.col};
        const float e = PushSideToEdge(decoder, &side, dir, 0.95f * tolerance, step, band);
        if (!(e >= band && band > 50.0f)) {
            PushSideToEdge(decoder, &side, dir, tolerance, -0.67f * step,
                           band / 2.0f + (e > 0.0f ? e / 0.67f : 0.0f));
        }
        const PointF old0 = p[i0];
        const PointF old1 = p[i1];
        p[i0] = ClampProbePoint(
            decoder, CrossSideWithLine(side, old0, PointF{p[i3].row - old0.row, p[i3].col - old0.col}));
        p[i1] = ClampProbePoint(
            decoder, CrossSideWithLine(side, old1, PointF{p[i2].row - old1.row, p[i2].col - old1.col}));
        const int32_t score = CornerSquareness(p[i0], p[i1], p[i3]);
        if (score < 1) return score;
    }
    return 1;
}

void ClampPointInsideMargin(DM_Decoder *decoder, float *row, float *col, int32_t m) {
    const PointF p = ClampPointToMargin(PointF{*row, *col}, decoder->image.image_rows, decoder->image.image_cols, m);
    *row = p.row;
    *col = p.col;
}

namespace {

// The fixed-point walk of a run probe: n steps from the clamped start to the clamped end in
// units of 1/(64 n) pixel. Each step adds `add` to an axis's accumulator; every time the
// accumulator reaches `v_unit` the axis moves one pixel in its direction and loses `v_unit`.
struct RunWalk {
    int64_t v_unit;
    int32_t row, col;
    int32_t step_row, step_col;  // +1 or -1
    int64_t acc_row, acc_col;
    int64_t add_row, add_col;
};

// False when no pixel lies one pixel inside the image.
bool SetUpRunWalk(const DM_Decoder *decoder, const ProbeSegment &segment, int32_t n, RunWalk *w) {
    if (decoder->image.image_rows < 3 || decoder->image.image_cols < 3) return false;
    const float max_row = static_cast<float>(decoder->image.image_rows - 2);
    const float max_col = static_cast<float>(decoder->image.image_cols - 2);
    const float r_start = ClampF(segment.row, 1.0f, max_row);
    const float c_start = ClampF(segment.col, 1.0f, max_col);
    const float r_end = ClampF(segment.row + segment.drow, 1.0f, max_row);
    const float c_end = ClampF(segment.col + segment.dcol, 1.0f, max_col);

    w->v_unit = 64 * static_cast<int64_t>(n);
    const float v_float = static_cast<float>(w->v_unit);
    const int32_t d_row = TruncToInt(64.0f * (r_end - r_start));
    const int32_t d_col = TruncToInt(64.0f * (c_end - c_start));
    w->step_row = d_row < 0 ? -1 : 1;
    w->step_col = d_col < 0 ? -1 : 1;
    w->add_row = d_row < 0 ? -static_cast<int64_t>(d_row) : d_row;
    w->add_col = d_col < 0 ? -static_cast<int64_t>(d_col) : d_col;

    w->row = TruncToInt(r_start);
    w->col = TruncToInt(c_start);
    w->acc_row = TruncToInt64((r_start - static_cast<float>(w->row)) * v_float);
    w->acc_col = TruncToInt64((c_start - static_cast<float>(w->col)) * v_float);
    if (w->step_row < 0) w->acc_row = w->v_unit - w->acc_row - 1;
    if (w->step_col < 0) w->acc_col = w->v_unit - w->acc_col - 1;
    return true;
}

// Change count and position sums of the in-range state along a probe.
struct RunChanges {
    int64_t count = 0;
    int64_t changes = 0;
    int64_t sum_j = 0;
    int64_t sum_j2 = 0;
};

int32_t FinishRunStatistics(const RunChanges &s, int32_t n, int32_t out[2]) {
    if (s.changes > 0) {
        const int64_t nn = static_cast<int64_t>(n) * n;
        out[1] = static_cast<int32_t>(((s.sum_j2 - s.sum_j * s.sum_j / s.changes) * 100) / (s.changes * nn));
    }
    out[0] = static_cast<int32_t>(s.count);
    return out[0];
}

// Longest probe that the word-at-a-time walk takes: its accumulators fit 32 bits, and its
// position sums and end-point arithmetic stay far inside 64 bits.
constexpr int32_t kMaxFastRunSamples = 1 << 20;

// Pixels an axis has moved after `steps` steps of the walk (acc >= -1 at the start).
int64_t MovesAfter(int64_t acc, int64_t add, int64_t v_unit, int64_t steps) {
    const Quotient per_step = Divide(add, v_unit);
    const int64_t carried = acc + steps * per_step.rem;
    return steps * per_step.quot + (carried < 0 ? 0 : carried / v_unit);
}

// The walk one sample at a time, clamping every read into the image: the general form, for
// walks whose end position could round past the image border or whose sums could grow large.
int32_t ScanRunWalkPerSample(uint8_t **rows, RunWalk w, int32_t last_row, int32_t last_col, uint32_t low,
                             uint32_t span, int32_t n, int32_t out[2]) {
    RunChanges s;
    bool previous = false;
    for (int32_t j = 0; j <= n; ++j) {
        const uint32_t grey = rows[ClampI(w.row, 0, last_row)][ClampI(w.col, 0, last_col)];
        const bool in = grey - low <= span;
        if (j == 0) previous = in;
        s.count += in ? 1 : 0;
        if (in != previous) {
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += static_cast<int64_t>(j) * j;
        }
        previous = in;
        w.acc_row += w.add_row;
        while (w.acc_row >= w.v_unit) {
            w.row += w.step_row;
            w.acc_row -= w.v_unit;
        }
        w.acc_col += w.add_col;
        while (w.acc_col >= w.v_unit) {
            w.col += w.step_col;
            w.acc_col -= w.v_unit;
        }
    }
    return FinishRunStatistics(s, n, out);
}

// Bit i set when greys[i] lies in [low, low + span] (low + span <= 255).
inline uint64_t InRangeBits(const uint8_t greys[64], uint32_t low, uint32_t span) {
#if VARNIX_SIMD
    // grey - low wraps below low to at least 256 - low, above any span.
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; i += 16) {
        const __m128i d = _mm_sub_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(greys + i)), lows);
        const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(d, spans), d);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(in))) << i;
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int32_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(greys[i] - low <= span) << i;
    return bits;
#endif
}

// One axis of the walk in carry form: each step moves `base` pixels (the whole pixels of
// add / v_unit, signed) and `step` more when the accumulator carries. The accumulator is kept
// v_unit lower than the walk's, in [-v_unit, 0), so that a carry is a value that reaches 0;
// v_unit = 64 n stays below 2^27, so it fits 32 bits.
struct CarryAxis {
    int32_t acc;
    int32_t rem;
    int32_t base;
    int32_t step;
};

CarryAxis MakeCarryAxis(int64_t acc, int64_t add, int64_t v_unit, int32_t step) {
    const Quotient per_step = Divide(add, v_unit);
    return CarryAxis{static_cast<int32_t>(acc - v_unit), static_cast<int32_t>(per_step.rem),
                     static_cast<int32_t>(per_step.quot) * step, step};
}

// One step of an axis: the pixels it moves. Masks rather than branches, which the irregular
// moves of a slanted line would mispredict.
inline int32_t StepAxis(CarryAxis *a, int32_t v_unit) {
    a->acc += a->rem;
    const int32_t carry = ~(a->acc >> 31);  // all ones on a carry
    a->acc -= v_unit & carry;
    return a->base + (a->step & carry);
}

// Position of a walk in carry form.
struct CarryWalk {
    int32_t v_unit;
    int32_t row, col;
    CarryAxis rows, cols;
};

inline void StepWalk(CarryWalk *w) {
    w->row += StepAxis(&w->rows, w->v_unit);
    w->col += StepAxis(&w->cols, w->v_unit);
}

// Greys of the next `count` samples (at most 64) through the row pointers.
void GatherGreys(uint8_t **rows, CarryWalk *w, int32_t count, uint8_t *greys) {
    for (int32_t i = 0; i < count; ++i) {
        greys[i] = rows[w->row][w->col];
        StepWalk(w);
    }
}

#if VARNIX_SIMD

// The walk on rows a fixed `stride` apart, four samples at a time: lane t walks samples
// t, t + 4, t + 8, ... as byte offsets from the first sample's pixel, each lane stepping four
// samples at once with the same carry rule (four steps' remainder stays below v_unit).
struct LaneWalk {
    __m128i acc_row, acc_col, offset;
    __m128i rem_row, rem_col, v_unit, unit_row, unit_col, base;
};

// Lanes from the walk at sample 0 (which the walk passes on to sample 4). False when an offset
// could leave 32 bits.
bool MakeLaneWalk(CarryWalk *w, int64_t stride, int64_t reach, LaneWalk *lanes) {
    const int64_t v = w->v_unit;
    const int64_t unit_row = stride * w->rows.step;
    const int64_t unit_col = w->cols.step;
    const int64_t moves_row = 4 * static_cast<int64_t>(w->rows.base) * w->rows.step + (4 * int64_t{w->rows.rem}) / v;
    const int64_t moves_col = 4 * static_cast<int64_t>(w->cols.base) * w->cols.step + (4 * int64_t{w->cols.rem}) / v;
    const int64_t base = moves_row * unit_row + moves_col * unit_col;
    // The lanes run at most three samples (four steps) past the last one.
    if (reach + 4 * ((moves_row + 1) * (stride < 0 ? -stride : stride) + moves_col + 1) > INT32_MAX) return false;
    alignas(16) int32_t acc_row[4], acc_col[4], offset[4];
    const int32_t row0 = w->row, col0 = w->col;
    for (int32_t t = 0; t < 4; ++t) {
        acc_row[t] = w->rows.acc;
        acc_col[t] = w->cols.acc;
        offset[t] = static_cast<int32_t>((w->row - row0) * stride + (w->col - col0));
        StepWalk(w);
    }
    lanes->acc_row = _mm_load_si128(reinterpret_cast<const __m128i *>(acc_row));
    lanes->acc_col = _mm_load_si128(reinterpret_cast<const __m128i *>(acc_col));
    lanes->offset = _mm_load_si128(reinterpret_cast<const __m128i *>(offset));
    lanes->rem_row = _mm_set1_epi32(static_cast<int32_t>((4 * int64_t{w->rows.rem}) % v));
    lanes->rem_col = _mm_set1_epi32(static_cast<int32_t>((4 * int64_t{w->cols.rem}) % v));
    lanes->v_unit = _mm_set1_epi32(w->v_unit);
    lanes->unit_row = _mm_set1_epi32(static_cast<int32_t>(unit_row));
    lanes->unit_col = _mm_set1_epi32(static_cast<int32_t>(unit_col));
    lanes->base = _mm_set1_epi32(static_cast<int32_t>(base));
    return true;
}

// Greys of the next `count` samples (at most 64) from `origin`, the first sample's pixel.
void GatherGreysByLanes(const uint8_t *origin, LaneWalk *l, int32_t count, uint8_t *greys) {
    const __m128i minus_one = _mm_set1_epi32(-1);
    alignas(16) int32_t offset[4];
    for (int32_t i = 0; i < count; i += 4) {
        _mm_store_si128(reinterpret_cast<__m128i *>(offset), l->offset);
        const int32_t take = std::min(4, count - i);
        for (int32_t t = 0; t < take; ++t) greys[i + t] = origin[offset[t]];
        l->acc_row = _mm_add_epi32(l->acc_row, l->rem_row);
        l->acc_col = _mm_add_epi32(l->acc_col, l->rem_col);
        const __m128i carry_row = _mm_cmpgt_epi32(l->acc_row, minus_one);
        const __m128i carry_col = _mm_cmpgt_epi32(l->acc_col, minus_one);
        l->acc_row = _mm_sub_epi32(l->acc_row, _mm_and_si128(carry_row, l->v_unit));
        l->acc_col = _mm_sub_epi32(l->acc_col, _mm_and_si128(carry_col, l->v_unit));
        const __m128i moved = _mm_add_epi32(_mm_and_si128(carry_row, l->unit_row), _mm_and_si128(carry_col, l->unit_col));
        l->offset = _mm_add_epi32(l->offset, _mm_add_epi32(l->base, moved));
    }
}

// Byte distance of the rows first..last when every row lies that far after the one before it
// (0 for a single row); false when they do not.
bool EvenRowStride(uint8_t **rows, int32_t first, int32_t last, int64_t *stride) {
    *stride = first < last ? rows[first + 1] - rows[first] : 0;
    for (int32_t r = first + 1; r <= last; ++r) {
        if (rows[r] - rows[r - 1] != *stride) return false;
    }
    return true;
}

#endif  // VARNIX_SIMD

// The same walk without branches per sample: the greys of 64 samples at a time are gathered,
// their in-range states go into one word, from which the count is a population count and the
// changes are the bits that differ from their predecessor. Every read lies inside the image:
// the walk starts at rows[row][col] and ends at rows[end_row][end_col], both inside, and is
// monotonic in each axis. Its accumulators start in [0, v_unit).
int32_t ScanRunWalkByWords(uint8_t **rows, const RunWalk &start, int32_t end_row, int32_t end_col, uint32_t low,
                           uint32_t span, int32_t n, int32_t out[2]) {
    CarryWalk w{static_cast<int32_t>(start.v_unit), start.row, start.col,
                MakeCarryAxis(start.acc_row, start.add_row, start.v_unit, start.step_row),
                MakeCarryAxis(start.acc_col, start.add_col, start.v_unit, start.step_col)};
#if VARNIX_SIMD
    int64_t stride = 0;
    LaneWalk lanes{};
    const uint8_t *origin = rows[w.row] + w.col;
    const int64_t reach = std::abs(static_cast<int64_t>(end_col) - w.col) + 64;
    const bool by_lanes =
        EvenRowStride(rows, std::min(w.row, end_row), std::max(w.row, end_row), &stride) &&
        MakeLaneWalk(&w, stride, reach + std::abs(static_cast<int64_t>(end_row) - w.row) * std::abs(stride), &lanes);
#else
    (void)end_row;
    (void)end_col;
#endif
    RunChanges s;
    uint64_t previous = 0;
    alignas(16) uint8_t greys[64] = {};
    for (int32_t first = 0; first <= n; first += 64) {
        const int32_t samples = std::min(64, n + 1 - first);
#if VARNIX_SIMD
        if (by_lanes) {
            GatherGreysByLanes(origin, &lanes, samples, greys);
        } else {
            GatherGreys(rows, &w, samples, greys);
        }
#else
        GatherGreys(rows, &w, samples, greys);
#endif
        const uint64_t valid = samples == 64 ? ~uint64_t{0} : (uint64_t{1} << samples) - 1;
        const uint64_t bits = InRangeBits(greys, low, span) & valid;
        if (first == 0) previous = bits & 1;  // the first sample compares with itself
        uint64_t changed = (bits ^ ((bits << 1) | previous)) & valid;
        previous = (bits >> (samples - 1)) & 1;
        s.count += std::popcount(bits);
        while (changed != 0) {
            const int64_t j = first + std::countr_zero(changed);
            ++s.changes;
            s.sum_j += j;
            s.sum_j2 += j * j;
            changed &= changed - 1;
        }
    }
    return FinishRunStatistics(s, n, out);
}

// Grey range [low, high] as an unsigned offset test, grey - low <= span; false when no grey
// lies in it.
bool GreyWindow(int32_t low, int32_t high, uint32_t *low_out, uint32_t *span_out) {
    const int32_t lo = std::max(low, 0);
    const int32_t hi = std::min(high, 255);
    if (lo > hi) return false;
    *low_out = static_cast<uint32_t>(lo);
    *span_out = static_cast<uint32_t>(hi - lo);
    return true;
}

// The run statistics of a probe, by words wherever the walk's reads are bounded (when
// `by_words`), else one sample at a time.
int32_t ScanLineRun(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low, int32_t high,
                    int32_t n, int32_t out[2], bool by_words) {
    out[0] = 0;
    out[1] = 0;
    if (n < 5) return 0;
    RunWalk w;
    uint32_t lo, span;
    if (!SetUpRunWalk(decoder, segment, n, &w) || !GreyWindow(low, high, &lo, &span)) return 0;
    const int32_t last_row = decoder->image.image_rows - 1;
    const int32_t last_col = decoder->image.image_cols - 1;
    if (by_words && n <= kMaxFastRunSamples) {
        // The walk is monotonic in each axis, so its first and last positions bound every read.
        const int64_t end_row = w.row + w.step_row * MovesAfter(w.acc_row, w.add_row, w.v_unit, n);
        const int64_t end_col = w.col + w.step_col * MovesAfter(w.acc_col, w.add_col, w.v_unit, n);
        const bool starts_whole = w.acc_row >= 0 && w.acc_row < w.v_unit && w.acc_col >= 0 && w.acc_col < w.v_unit;
        if (starts_whole && end_row >= 0 && end_row <= last_row && end_col >= 0 && end_col <= last_col) {
            return ScanRunWalkByWords(rows, w, static_cast<int32_t>(end_row), static_cast<int32_t>(end_col), lo,
                                      span, n, out);
        }
    }
    return ScanRunWalkPerSample(rows, w, last_row, last_col, lo, span, n, out);
}

}  // namespace

int32_t ScanLineRunStatistics(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment, int32_t low,
                              int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(decoder, rows, segment, low, high, n, out, true);
}

int32_t ScanLineRunStatisticsPerSample(DM_Decoder *decoder, uint8_t **rows, const ProbeSegment &segment,
                                       int32_t low, int32_t high, int32_t n, int32_t out[2]) {
    return ScanLineRun(decoder, rows, segment, low, high, n, out, false);
}

}  // namespace varnix
