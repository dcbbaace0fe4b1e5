#include "locate/clock_score.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/numeric.h"

namespace varnix {

int32_t ClockTrackUnit(int32_t r, int32_t k) {
    const int64_t rk = static_cast<int64_t>(r) * k;
    if (rk < 2048) return static_cast<int32_t>(2048 - 2048 % rk);
    const int32_t d1 = 2048 - 2048 % k;
    if (d1 == 2048) return d1;
    return 2048 - 2048 % d1;
}

namespace {

struct Pair64 {
    int64_t r;
    int64_t c;
};

// Everything one track needs: the map, the unit, the image.
struct TrackContext {
    const float *m;
    int32_t d;
    GreyView image;
};

// Numerators and denominator of a module at scaled position (nu, nv) on a line of n modules.
// Each float product is truncated on its own, in 64-bit integers.
// Truncation of one float product, saturated well inside int64 so that the sums and the 5/4
// probe offsets below cannot overflow; such values fail the end checks anyway.
inline int64_t TruncProduct(float v) {
    constexpr int64_t kLimit = int64_t{1} << 58;
    // Inside the limit (NaN and the infinities are not) a plain conversion gives the same value.
    if (std::fabs(v) < static_cast<float>(kLimit)) return static_cast<int64_t>(v);
    const int64_t t = TruncToInt64(v);
    return t > kLimit ? kLimit : (t < -kLimit ? -kLimit : t);
}

// The three truncated products of one term of the numerators (row, column, denominator).
struct MapTerms {
    int64_t r;
    int64_t c;
    int64_t den;
};

// Terms of the scaled U coordinate (m0, m1, m2), of the scaled V coordinate (m3, m4, m5) and the
// constant terms d x n x (m6, m7, m8).
inline MapTerms UTerms(const float *m, int64_t nu) {
    const float fu = static_cast<float>(nu);
    return MapTerms{TruncProduct(m[0] * fu), TruncProduct(m[1] * fu), TruncProduct(m[2] * fu)};
}
inline MapTerms VTerms(const float *m, int64_t nv) {
    const float fv = static_cast<float>(nv);
    return MapTerms{TruncProduct(m[3] * fv), TruncProduct(m[4] * fv), TruncProduct(m[5] * fv)};
}
inline MapTerms ConstantTerms(const TrackContext &tc, int32_t n) {
    const float *m = tc.m;
    const float dn = static_cast<float>(tc.d);
    const float fn = static_cast<float>(n);
    return MapTerms{TruncProduct(dn * m[6] * fn), TruncProduct(dn * m[7] * fn), TruncProduct(dn * m[8] * fn)};
}

inline void SumTerms(const MapTerms &u, const MapTerms &v, const MapTerms &k, Pair64 *num, int64_t *den) {
    num->r = u.r + v.r + k.r;
    num->c = u.c + v.c + k.c;
    *den = u.den + v.den + k.den;
}

inline void ModuleNumerators(const TrackContext &tc, int64_t nu, int64_t nv, int32_t n, Pair64 *num, int64_t *den) {
    SumTerms(UTerms(tc.m, nu), VTerms(tc.m, nv), ConstantTerms(tc, n), num, den);
}

// Pixel quotient of a numerator by the denominator (truncating), as a 64-bit value.
inline int64_t Quot(int64_t num, int64_t den) { return DivideTruncating(num, den); }

inline bool PixelInside(const TrackContext &tc, const Pair64 &n, int64_t dr, int64_t dc, int64_t den) {
    const int64_t r = Quot(n.r + dr, den);
    const int64_t c = Quot(n.c + dc, den);
    return r >= 1 && r <= tc.image.rows - 2 && c >= 1 && c <= tc.image.cols - 2;
}

// How the probes of one module are read.
enum class ProbeMode {
    kChecked,  // divisions with range tests, clamped pixels
    kSmall,    // every numerator and the denominator below 2^53: divisions without range tests
    kInside,   // as kSmall, and every probe pixel known to lie inside the image: no clamps
};

// Grey of the pixel of numerators n + (dr, dc). The end checks keep the probes inside the
// image; the clamp only guards the last numerator unit of a truncated product.
template <ProbeMode kMode = ProbeMode::kChecked>
inline int32_t Grey(const TrackContext &tc, const Pair64 &n, int64_t dr, int64_t dc, int64_t den) {
    constexpr bool kSmall = kMode != ProbeMode::kChecked;
    int64_t r = kSmall ? DivideSmallTruncating(n.r + dr, den) : Quot(n.r + dr, den);
    int64_t c = kSmall ? DivideSmallTruncating(n.c + dc, den) : Quot(n.c + dc, den);
    if constexpr (kMode != ProbeMode::kInside) {
        if (r < 0) r = 0;
        if (r > tc.image.rows - 1) r = tc.image.rows - 1;
        if (c < 0) c = 0;
        if (c > tc.image.cols - 1) c = tc.image.cols - 1;
    }
    return tc.image.At(static_cast<int32_t>(r), static_cast<int32_t>(c));
}

// Checks of one end module of a line: the map's denominator between 0.5 and 2, and the probe
// parallelogram at 1.25 times the offsets inside rows/columns 1 .. size - 2.
bool EndModuleOk(const TrackContext &tc, const Pair64 &n, int64_t den, int32_t count, const Pair64 &a,
                 const Pair64 &x) {
    const float dn = static_cast<float>(tc.d);
    const float fn = static_cast<float>(count);
    const int64_t lo = TruncToInt64(0.5f * dn * fn * tc.m[8]);
    const int64_t hi = TruncToInt64(2.0f * dn * fn * tc.m[8]);
    const int64_t mag = den < 0 ? -den : den;
    if (mag < lo || mag > hi || den == 0) return false;
    const Pair64 p1 = {5 * (x.r - a.r) / 4, 5 * (x.c - a.c) / 4};
    const Pair64 p2 = {5 * (x.r + a.r) / 4, 5 * (x.c + a.c) / 4};
    const Pair64 p3 = {5 * (a.r - x.r) / 4, 5 * (a.c - x.c) / 4};
    return PixelInside(tc, n, p1.r, p1.c, den) && PixelInside(tc, n, -p2.r, -p2.c, den) &&
           PixelInside(tc, n, p3.r, p3.c, den) && PixelInside(tc, n, p2.r, p2.c, den);
}

inline int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

inline int32_t Err(int32_t grey, int32_t c) { return grey > c ? grey - c : c - grey; }
inline int32_t Max3(int32_t a, int32_t b, int32_t c) {
    int32_t m = a > b ? a : b;
    return m > c ? m : c;
}

}  // namespace

namespace {

// One clock track or its inner neighbour: start and end in (U, V) before the offsets, its
// module count and the along and across steps.
struct TrackLine {
    bool used;
    int32_t su, sv, eu, ev;
    int32_t n;
    int32_t au, av;  // along step
    int32_t xu, xv;  // across step
};

// Running sums of a score: mismatch against the expected colours and the largest possible.
struct ScoreSums {
    int64_t mismatch;
    int64_t weight;
};

// The probe offsets of one line in numerator units: along (0.31 module) and across (0.25
// module), and whether style 0 reads the pair along too.
struct LineSteps {
    Pair64 a;
    Pair64 x;
    bool use_along;
};

// One module of a line as its probes read it: the numerators and denominator of its centre and
// the grey its track expects there.
struct TrackModule {
    Pair64 num;
    int64_t den;
    int32_t expected;
};

// Style 0: the centre's mismatch plus half the summed mismatch of the pair across (and of the
// pair along when `use_along`), out of 510 (765).
template <ProbeMode kMode>
void AddModuleStyle0(const TrackContext &tc, const TrackModule &module, const LineSteps &steps, ScoreSums *sums) {
    const Pair64 &num = module.num, &a = steps.a, &x = steps.x;
    const int64_t den = module.den;
    const int32_t c = module.expected;
    int32_t mis = Err(Grey<kMode>(tc, num, 0, 0, den), c);
    const int32_t gx = Grey<kMode>(tc, num, -x.r, -x.c, den) + Grey<kMode>(tc, num, x.r, x.c, den) - 2 * c;
    mis += (gx < 0 ? -gx : gx) / 2;
    int32_t weight = 510;
    if (steps.use_along) {
        const int32_t ga = Grey<kMode>(tc, num, -a.r, -a.c, den) + Grey<kMode>(tc, num, a.r, a.c, den) - 2 * c;
        mis += (ga < 0 ? -ga : ga) / 2;
        weight = 765;
    }
    sums->mismatch += mis;
    sums->weight += weight;
}

// Style 1: the smallest of the worse of the pair across (or the centre), the worst of the three
// probes ahead and the worst of the three behind, out of 255.
template <ProbeMode kMode>
void AddModuleStyle1(const TrackContext &tc, const TrackModule &module, const LineSteps &steps, ScoreSums *sums) {
    const Pair64 &num = module.num, &a = steps.a, &x = steps.x;
    const int64_t den = module.den;
    const int32_t c = module.expected;
    const int32_t e_centre = Err(Grey<kMode>(tc, num, 0, 0, den), c);
    const int32_t e_xm = Err(Grey<kMode>(tc, num, -x.r, -x.c, den), c);
    const int32_t e_xp = Err(Grey<kMode>(tc, num, x.r, x.c, den), c);
    int32_t best = e_xm > e_xp ? e_xm : e_xp;
    if (e_centre < best) best = e_centre;
    const int32_t fwd = Max3(Err(Grey<kMode>(tc, num, a.r - x.r, a.c - x.c, den), c),
                             Err(Grey<kMode>(tc, num, a.r + x.r, a.c + x.c, den), c),
                             Err(Grey<kMode>(tc, num, a.r, a.c, den), c));
    const int32_t back = Max3(Err(Grey<kMode>(tc, num, -a.r - x.r, -a.c - x.c, den), c),
                              Err(Grey<kMode>(tc, num, -a.r + x.r, -a.c + x.c, den), c),
                              Err(Grey<kMode>(tc, num, -a.r, -a.c, den), c));
    if (fwd < best) best = fwd;
    if (back < best) best = back;
    sums->mismatch += best;
    sums->weight += 255;
}

// The sums of one module in scoring style `style`, its probes read in mode kMode.
template <ProbeMode kMode>
inline void AddModule(const TrackContext &tc, const TrackModule &module, const LineSteps &steps, int32_t style,
                      ScoreSums *sums) {
    if (style == 0) {
        AddModuleStyle0<kMode>(tc, module, steps, sums);
    } else {
        AddModuleStyle1<kMode>(tc, module, steps, sums);
    }
}

LineSteps ComputeLineSteps(const TrackContext &tc, const TrackLine &line, int32_t style) {
    const float *m = tc.m;
    const int32_t d = tc.d;
    const int32_t n = line.n;
    const float fau = static_cast<float>(line.au), fav = static_cast<float>(line.av);
    const float fxu = static_cast<float>(line.xu), fxv = static_cast<float>(line.xv);
    const Pair64 a = {TruncProduct(0.31f * (m[0] * fau + m[3] * fav)), TruncProduct(0.31f * (m[1] * fau + m[4] * fav))};
    const Pair64 x = {TruncProduct(0.25f * (m[0] * fxu + m[3] * fxv)), TruncProduct(0.25f * (m[1] * fxu + m[4] * fxv))};
    bool use_along = true;
    if (style == 0) {
        const int64_t qa = a.r / d, qc = a.c / d;
        // Saturate the squares: an along offset this long is far beyond n anyway.
        const int64_t lim = 2000000000LL;
        const bool big = qa > lim || qa < -lim || qc > lim || qc < -lim;
        use_along = big || (qa * qa + qc * qc >= static_cast<int64_t>(n) * n);
    }
    return LineSteps{a, x, use_along};
}

// The weight one module of a line adds to the score's sums.
int64_t ModuleWeight(int32_t style, const LineSteps &steps) {
    if (style != 0) return 255;
    return steps.use_along ? 765 : 510;
}

// The score of a mismatch out of a weight, as the whole score is formed.
float ScoreOf(int64_t mismatch, int64_t weight) {
    return kWorstClockScore * static_cast<float>(mismatch) / static_cast<float>(weight);
}

// When to stop scoring: the weight of all lines together and the score at which the caller no
// longer needs the value. The mismatch only grows, so once ScoreOf(mismatch so far, total
// weight) reaches give_up_at the final score does too.
struct GiveUp {
    int64_t total_weight;
    float at;
};

constexpr int32_t kGiveUpCheckModules = 8;  // modules between two give-up checks

enum class LineResult { kScored, kFailed, kGaveUp };

// How a score runs: the grid's offsets in numerator units, the greys the tracks alternate
// between, the scoring style and when to give up.
struct ScoringRun {
    float off_u;
    float off_v;
    int32_t ink;
    int32_t background;
    int32_t style;
    GiveUp give_up;
};

// The probe mode of a module: without range tests when every numerator is small, and without
// clamps when every probe pixel also lies inside the image. Every probe pixel lies within
// floor(reach / |den|) + 1 pixels of the centre pixel (each truncation moves less than one):
// when that square is inside the image, no clamp can change a probe.
ProbeMode ModuleProbeMode(const TrackContext &tc, const TrackModule &module, int64_t reach) {
    const Pair64 &num = module.num;
    const int64_t den = module.den;
    const bool small = Magnitude(num.r) < kExactDoubleLimit - reach && Magnitude(num.c) < kExactDoubleLimit - reach &&
                       Magnitude(den) < kExactDoubleLimit;
    if (!small) return ProbeMode::kChecked;
    const int64_t spread = DivideSmallTruncating(reach, Magnitude(den)) + 1;
    const int64_t cr = DivideSmallTruncating(num.r, den), cc = DivideSmallTruncating(num.c, den);
    if (cr >= spread && cr + spread <= tc.image.rows - 1 && cc >= spread && cc + spread <= tc.image.cols - 1) {
        return ProbeMode::kInside;
    }
    return ProbeMode::kSmall;
}

// The farthest any probe lies from its module's numerators (the offsets are saturated far
// below the int64 range).
int64_t ProbeReach(const LineSteps &steps) {
    const Pair64 &a = steps.a, &x = steps.x;
    const int64_t along_rows = Magnitude(a.r) + Magnitude(x.r);
    const int64_t along_cols = Magnitude(a.c) + Magnitude(x.c);
    return along_rows > along_cols ? along_rows : along_cols;
}

// A line's ends in scaled (U, V) with the grid's offsets.
struct LineEnds {
    int64_t su, sv, eu, ev;
};

// End checks at modules 0 and n - 1: false when one fails or the map's denominator differs in
// sign between them (it then changes sign or vanishes somewhere on the line).
bool LineEndsOk(const TrackContext &tc, const TrackLine &line, const LineSteps &steps, const LineEnds &e) {
    const int32_t n = line.n;
    Pair64 num;
    int64_t den;
    ModuleNumerators(tc, static_cast<int64_t>(n) * e.su, static_cast<int64_t>(n) * e.sv, n, &num, &den);
    if (!EndModuleOk(tc, num, den, n, steps.a, steps.x)) return false;
    Pair64 num_last;
    int64_t den_last;
    ModuleNumerators(tc, e.su + static_cast<int64_t>(n - 1) * e.eu, e.sv + static_cast<int64_t>(n - 1) * e.ev, n,
                     &num_last, &den_last);
    if (!EndModuleOk(tc, num_last, den_last, n, steps.a, steps.x)) return false;
    return (den < 0) == (den_last < 0);
}

// Scores the modules of one line, alternating ink and background from module 0. kFailed when an
// end module fails its checks or the map's denominator changes sign or vanishes on the line;
// kGaveUp when the sums reach the give-up score.
LineResult ScoreTrackLine(const TrackContext &tc, const TrackLine &line, const LineSteps &steps, const ScoringRun &run,
                          ScoreSums *sums) {
    const float *m = tc.m;
    const int32_t n = line.n;
    const LineEnds e{TruncToInt(static_cast<float>(line.su) + run.off_u), TruncToInt(static_cast<float>(line.sv) + run.off_v),
                     TruncToInt(static_cast<float>(line.eu) + run.off_u), TruncToInt(static_cast<float>(line.ev) + run.off_v)};
    if (!LineEndsOk(tc, line, steps, e)) return LineResult::kFailed;

    const int64_t reach = ProbeReach(steps);
    // A line runs along one axis: the terms of the other coordinate, and the constant terms,
    // are the same for every module (each product is truncated on its own, so they add up as
    // when formed per module).
    const MapTerms constant = ConstantTerms(tc, n);
    const bool fixed_u = e.su == e.eu, fixed_v = e.sv == e.ev;
    const MapTerms u_fixed = UTerms(m, static_cast<int64_t>(n) * e.su);
    const MapTerms v_fixed = VTerms(m, static_cast<int64_t>(n) * e.sv);
    for (int32_t j = 0; j < n; ++j) {
        const int64_t nu = static_cast<int64_t>(n - j) * e.su + static_cast<int64_t>(j) * e.eu;
        const int64_t nv = static_cast<int64_t>(n - j) * e.sv + static_cast<int64_t>(j) * e.ev;
        TrackModule module;
        SumTerms(fixed_u ? u_fixed : UTerms(m, nu), fixed_v ? v_fixed : VTerms(m, nv), constant, &module.num,
                 &module.den);
        if (module.den == 0) return LineResult::kFailed;
        module.expected = (j & 1) == 0 ? run.ink : run.background;
        switch (ModuleProbeMode(tc, module, reach)) {
            case ProbeMode::kInside:
                AddModule<ProbeMode::kInside>(tc, module, steps, run.style, sums);
                break;
            case ProbeMode::kSmall:
                AddModule<ProbeMode::kSmall>(tc, module, steps, run.style, sums);
                break;
            case ProbeMode::kChecked:
                AddModule<ProbeMode::kChecked>(tc, module, steps, run.style, sums);
                break;
        }
        if (j % kGiveUpCheckModules == kGiveUpCheckModules - 1 &&
            ScoreOf(sums->mismatch, run.give_up.total_weight) >= run.give_up.at) {
            return LineResult::kGaveUp;
        }
    }
    return LineResult::kScored;
}

}  // namespace

float ScoreClockTracksBelow(const GreyView &image, const CandidateGeometry &candidate, const TrackGrid &grid,
                            float give_up_at) {
    const int32_t r = grid.rows, k = grid.cols;
    if (r < 1 || k < 1 || !image.HasPixels()) return kWorstClockScore;
    const int32_t d = ClockTrackUnit(r, k);
    const int32_t hu = d / (2 * k);
    const int32_t hv = d / (2 * r);
    const int32_t half = d / 2;

    const TrackContext tc{candidate.projective_map.m, d, image};

    const TrackLine lines[4] = {
        {k >= 32, half - hu, d - hv, half - hu, -hv, r, 0, -d, d, 0},
        {r >= 32, hu, half + hv, d + hu, half + hv, k, d, 0, 0, -d},
        {true, d - hu, d - hv, d - hu, -hv, r, 0, -d, d, 0},
        {true, hu, hv, d + hu, hv, k, d, 0, 0, -d},
    };

    const int32_t style = candidate.scoring_style;
    LineSteps steps[4];
    ScoringRun run{static_cast<float>(d) * grid.du, static_cast<float>(d) * grid.dv, candidate.ink,
                   candidate.background, style, GiveUp{0, give_up_at}};
    for (int32_t i = 0; i < 4; ++i) {
        if (!lines[i].used) continue;
        steps[i] = ComputeLineSteps(tc, lines[i], style);
        run.give_up.total_weight += static_cast<int64_t>(lines[i].n) * ModuleWeight(style, steps[i]);
    }

    ScoreSums sums{0, 0};
    for (int32_t i = 0; i < 4; ++i) {
        if (!lines[i].used) continue;
        if (ScoreTrackLine(tc, lines[i], steps[i], run, &sums) != LineResult::kScored) return kWorstClockScore;
    }
    if (sums.weight == 0) return kWorstClockScore;
    return ScoreOf(sums.mismatch, sums.weight);
}

float ScoreClockTracks(const GreyView &image, const CandidateGeometry &candidate, const TrackGrid &grid) {
    return ScoreClockTracksBelow(image, candidate, grid, std::numeric_limits<float>::infinity());
}

}  // namespace varnix
