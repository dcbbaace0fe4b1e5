#include "locate/edge_profiles.h"

#include <cstdlib>

#include "core/numeric.h"

namespace varnix {

namespace {

// Offsets across a side in sixths of a module, in search order.
constexpr int32_t kOffsetOrder[11] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
// Profile weights from a corner along its side (thirds of a module): the finder's outer module
// weighs most; a profile from Q3 (where the clock tracks meet) weighs its second module.
constexpr int32_t kCornerWeights[13] = {1, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int32_t kCornerWeightsQ3[13] = {1, 1, 1, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1};
// Midpoint profile weights, index |p| for p >= 0 and -p - 1 for p < 0 (symmetric about -1/2).
constexpr int32_t kMidpointWeights[13] = {2, 2, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
constexpr int32_t kCornerPositions = 13;
constexpr int32_t kMidpointReach = 12;
// Weight W of a side: the two solid sides carry a full light-dark step along their length.
constexpr int32_t kSolidSideWeight = 12;
constexpr int32_t kClockSideWeight = 6;

// One profile: `count` positions from `first` along `dir` (a third of a module) around `base`,
// shifted by an offset o along `perp` (a sixth of a module).
struct Profile {
    const EdgeProfileImage *img;
    PointF base;
    PointF dir;
    PointF perp;
    int32_t first;
    int32_t count;
    bool midpoint;  // weights from kMidpointWeights (else `corner_weights`)
    const int32_t *corner_weights;
    int32_t weight_sum;
};

int32_t Weight(const Profile &p, int32_t l) {
    if (!p.midpoint) return p.corner_weights[l];
    return kMidpointWeights[l >= 0 ? l : -l - 1];
}

// Weighted sum of the profile at offset o (no division).
int32_t ProfileSum(const Profile &p, float o) {
    int32_t sum = 0;
    for (int32_t l = p.first; l < p.first + p.count; ++l) {
        const float fl = static_cast<float>(l);
        const float row = p.base.row + fl * p.dir.row + o * p.perp.row;
        const float col = p.base.col + fl * p.dir.col + o * p.perp.col;
        // Reads stay one pixel inside the border.
        sum += Weight(p, l) * ClampedPixelAt(p.img->image, PointF{row, col}, 1);
    }
    return sum;
}

// Steps d[k] = mean(o[k]) - mean(o[k] - sign(o[k])), k = 1..10.
void ProfileSteps(const Profile &p, int32_t d[11]) {
    int32_t mean[11];
    for (int k = 0; k < 11; ++k) mean[k] = ProfileSum(p, static_cast<float>(kOffsetOrder[k])) / p.weight_sum;
    d[0] = 0;
    d[1] = mean[1] - mean[0];
    for (int k = 2; k < 11; ++k) d[k] = mean[k] - mean[k - 2];
}

// Quarter-step refinement of an edge found at offset o_best with step d_best: the inward
// quarter differences of opposite sign to the step, weighted by their position. Returns E and
// the edge offset in *edge.
int32_t RefineEdge(const Profile &p, int32_t o_best, int32_t d_best, float *edge) {
    const float h = o_best >= 0 ? 0.25f : -0.25f;
    int32_t s[5];
    for (int q = 0; q < 5; ++q) s[q] = ProfileSum(p, static_cast<float>(o_best) - static_cast<float>(q) * h);
    int32_t e[4];
    for (int q = 0; q < 4; ++q) {
        e[q] = (s[q + 1] - s[q]) / p.weight_sum;
        if (static_cast<int64_t>(e[q]) * d_best > 0) e[q] = 0;
    }
    const int32_t big_e = std::abs(e[0] + e[1] + e[2] + e[3]);
    if (big_e != 0) {
        // The quotient keeps the sign of the differences, so for light ink the edge lies on the
        // far side of o_best, a fraction of a module off. Deliberate: a symmetric form would move
        // the corners of light-ink symbols and change what variant 2 samples.
        *edge = static_cast<float>(o_best) -
                (0.125f * static_cast<float>(e[0]) + 0.375f * static_cast<float>(e[1]) +
                 0.625f * static_cast<float>(e[2]) + 0.875f * static_cast<float>(e[3])) /
                    static_cast<float>(big_e);
    }
    return big_e;
}

struct SideFrame {
    PointF dir;   // a third of a module along the side
    PointF perp;  // a sixth of a module across it
};

SideFrame FrameOfSide(PointF a, PointF b, int32_t n) {
    const float div = static_cast<float>(3 * n);
    SideFrame f;
    f.dir.row = (b.row - a.row) / div;
    f.dir.col = (b.col - a.col) / div;
    f.perp.row = -f.dir.col / 2.0f;
    f.perp.col = f.dir.row / 2.0f;
    return f;
}

// Stage 1 on one side: at most one corner moved. True when a corner moved.
bool MoveOneCorner(const EdgeProfileImage &img, PointF q[4], int32_t u, int32_t n, int32_t weight) {
    const SideFrame f = FrameOfSide(q[u], q[(u + 1) % 4], n);
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        const int32_t c = (u + attempt) % 4;
        Profile p{&img, q[c], f.dir, f.perp, 0, kCornerPositions, false,
                  c == 3 ? kCornerWeightsQ3 : kCornerWeights, 17};
        int32_t d[11];
        ProfileSteps(p, d);
        int32_t d_best = 0;
        const int32_t o_best = CornerStepSearch(d, weight, &d_best);
        if (o_best == 0) continue;
        float edge = 0.0f;
        const int32_t big_e = RefineEdge(p, o_best, d_best, &edge);
        if (!(static_cast<float>(big_e) > 11.8f * static_cast<float>(weight))) continue;
        PointF moved{q[c].row + edge * f.perp.row, q[c].col + edge * f.perp.col};
        q[c] = ClampPointToMargin(moved, img.image.rows, img.image.cols, img.margin);
        return true;
    }
    return false;
}

// Stage 2 on one side: the bow of its midpoint off the straight side, in pixels.
PointF MeasureBow(const EdgeProfileImage &img, const PointF q[4], int32_t u, int32_t n, int32_t weight) {
    const PointF a = q[u], b = q[(u + 1) % 4];
    const PointF mid{(a.row + b.row) / 2.0f, (a.col + b.col) / 2.0f};
    const SideFrame f = FrameOfSide(a, b, n);
    Profile p{&img, mid, f.dir, f.perp, -kMidpointReach, 2 * kMidpointReach + 1, true, nullptr, 41};
    int32_t d[11];
    ProfileSteps(p, d);
    int32_t bar = 0, d_best = 0, o_best = 0;
    for (int k = 1; k <= 10; ++k) {
        const float level = (std::abs(kOffsetOrder[k]) >= 3 ? 6.0f : 5.5f) * static_cast<float>(weight);
        const int32_t bar_k = TruncToInt(static_cast<float>(bar) > level ? static_cast<float>(bar) : level);
        const int32_t mag = std::abs(d[k]);
        if (mag >= bar_k) {
            d_best = d[k];
            o_best = kOffsetOrder[k];
        }
        bar = mag > bar_k ? mag : bar_k;
    }
    if (o_best == 0) return PointF{0.0f, 0.0f};
    float edge = 0.0f;
    const int32_t big_e = RefineEdge(p, o_best, d_best, &edge);
    if (!(static_cast<double>(big_e) > 5.9 * static_cast<double>(weight))) return PointF{0.0f, 0.0f};
    const PointF moved = ClampPointToMargin(PointF{mid.row + edge * f.perp.row, mid.col + edge * f.perp.col},
                                            img.image.rows, img.image.cols, img.margin);
    return PointF{moved.row - mid.row, moved.col - mid.col};
}

}  // namespace

PointF ClampPointToMargin(PointF p, int32_t image_rows, int32_t image_cols, int32_t m) {
    const float fm = static_cast<float>(m);
    const float row_edge = static_cast<float>(image_rows - m);
    const float col_edge = static_cast<float>(image_cols - m);
    if (!(p.row >= fm)) {
        p.row = fm;
    } else if (p.row >= row_edge) {
        p.row = row_edge - 1.0f;
    }
    if (!(p.col >= fm)) {
        p.col = fm;
    } else if (p.col >= col_edge) {
        p.col = col_edge - 1.0f;
    }
    return p;
}

int32_t CornerStepSearch(const int32_t d[11], int32_t weight, int32_t *best_step) {
    int32_t bar = 0, d_best = 0, o_best = 0;
    for (int k = 1; k <= 10; ++k) {
        const int32_t o = kOffsetOrder[k];
        // 11 W near the corner's line, 12 W from offset 3 outward.
        const int32_t level = (std::abs(o) >= 3 ? 12 : 11) * weight;
        if (level > bar) bar = level;
        const int32_t mag = std::abs(d[k]);
        if (mag < bar) continue;
        bool accept;
        if (static_cast<int64_t>(d_best) * d[k] >= 0) {
            accept = true;
        } else if (o_best * o > 0) {
            accept = false;  // an opposite step on the same side of the line as the best
        } else {
            accept = mag >= 2 * std::abs(d_best);
        }
        if (!accept) continue;
        d_best = d[k];
        o_best = o;
        bar = mag;
    }
    *best_step = d_best;
    return o_best;
}

void FillBowTent(PointF bow, int32_t n, PointF *table) {
    const float fn = static_cast<float>(n);
    for (int32_t k = 0; k <= n / 2; ++k) {
        const float fk = static_cast<float>(k);
        const PointF v{2.0f * bow.row * fk / fn, 2.0f * bow.col * fk / fn};
        table[k] = v;
        table[n - 1 - k] = v;
    }
}

ModuleBowBlend BowBlendAtModule(const SideBowTables bows, int32_t i, int32_t j, int32_t rows, int32_t cols) {
    const float fi = static_cast<float>(i);
    const float fj = static_cast<float>(j);
    const float ri = static_cast<float>(rows - 1 - i);
    const float cj = static_cast<float>(cols - 1 - j);
    const PointF t3 = bows[3][cols - 1 - j], t1 = bows[1][j];
    const PointF t2 = bows[2][rows - 1 - i], t0 = bows[0][i];
    ModuleBowBlend blend;
    blend.a = PointF{fi * t3.row + ri * t1.row, fi * t3.col + ri * t1.col};
    blend.b = PointF{fj * t2.row + cj * t0.row, fj * t2.col + cj * t0.col};
    return blend;
}

void CorrectOutlineByEdgeProfiles(const EdgeProfileImage &img, int32_t rows, int32_t cols, PointF outline[4],
                                  SideBowTables bows) {
    for (int u = 0; u < 4; ++u)
        for (int32_t k = 0; k < kMaxModules; ++k) bows[u][k] = PointF{0.0f, 0.0f};
    if (rows < 1 || cols < 1 || rows > kMaxModules || cols > kMaxModules) return;

    PointF q[4] = {outline[0], outline[1], outline[2], outline[3]};
    // Side u runs from Q[u] to Q[u+1]: sides 0 and 2 along the module rows' count, 1 and 3 along
    // the columns'; sides 0 and 1 are the solid finder sides.
    for (int32_t u = 0; u < 4; ++u) {
        MoveOneCorner(img, q, u, u % 2 == 0 ? rows : cols, u < 2 ? kSolidSideWeight : kClockSideWeight);
    }
    PointF bow[4];
    for (int32_t u = 0; u < 4; ++u) {
        bow[u] = MeasureBow(img, q, u, u % 2 == 0 ? rows : cols, u < 2 ? kSolidSideWeight : kClockSideWeight);
    }
    for (int u = 0; u < 4; ++u) outline[u] = q[u];
    for (int32_t u = 0; u < 4; ++u) FillBowTent(bow[u], u % 2 == 0 ? rows : cols, bows[u]);
}

}  // namespace varnix
