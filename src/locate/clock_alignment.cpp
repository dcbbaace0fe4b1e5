#include "locate/clock_alignment.h"

#include <cstdlib>

#include "core/numeric.h"
#include "locate/projective_map.h"

namespace varnix {

namespace {

// A displacement or a pattern offset in module units.
struct ModuleStep {
    float u;
    float v;
};

// Displacements in search order (the first best wins ties).
constexpr ModuleStep kLocalDisplacements[9] = {{0.0f, 0.0f},     {0.081f, 0.0f},   {0.0f, -0.081f},
                                               {0.054f, -0.054f}, {-0.054f, -0.054f}, {0.054f, 0.054f},
                                               {-0.081f, 0.0f},  {0.0f, 0.081f},   {-0.054f, 0.054f}};
constexpr ModuleStep kShiftedDisplacements[9] = {{0.0f, 0.0f},   {0.285f, 0.0f},  {0.0f, -0.285f},
                                                 {0.19f, -0.19f}, {-0.19f, -0.19f}, {0.19f, 0.19f},
                                                 {-0.285f, 0.0f}, {0.0f, 0.285f},  {-0.19f, 0.19f}};
// Nine-point sampling patterns around a candidate position.
constexpr ModuleStep kLocalPattern[9] = {{0.0f, 0.0f},     {0.201f, 0.0f},   {-0.201f, 0.0f},
                                         {0.0f, 0.201f},   {0.0f, -0.201f},  {0.134f, 0.134f},
                                         {0.134f, -0.134f}, {-0.134f, 0.134f}, {-0.134f, -0.134f}};
constexpr ModuleStep kShiftedPattern[9] = {{0.0f, 0.0f},     {0.141f, 0.0f},   {-0.141f, 0.0f},
                                           {0.0f, 0.141f},   {0.0f, -0.141f},  {0.094f, 0.094f},
                                           {0.094f, -0.094f}, {-0.094f, 0.094f}, {-0.094f, -0.094f}};

constexpr int kLocalIterations = 7;
constexpr float kLocalGain = 0.7f;
constexpr float kLocalDrift = 0.1f;
constexpr float kLocalLimit = 0.3f;
constexpr float kShiftedDamping = 0.2f;
constexpr float kShiftedLimit = 0.9f;
constexpr float kShiftedScales[2] = {1.0f, 1.5f};
// Start value of the running minima and of the shift test's previous sum.
constexpr int32_t kNoSum = 36864;

// Grid numerators in module units: column j at (cols - j) U0 + j U1, row i at (rows - i) V0 + i V1.
struct GridNumerators {
    float u0, u1, v0, v1;
};

GridNumerators MakeNumerators(const ClockGridView &g) {
    GridNumerators n;
    n.u0 = g.grid_offset_u + 0.5f / static_cast<float>(g.cols);
    n.u1 = n.u0 + 1.0f;
    n.v0 = g.grid_offset_v + 1.0f - 0.5f / static_cast<float>(g.rows);
    n.v1 = n.v0 - 1.0f;
    return n;
}

inline float ColumnNumerator(const GridNumerators &n, int32_t cols, int32_t j) {
    return static_cast<float>(cols - j) * n.u0 + static_cast<float>(j) * n.u1;
}
inline float RowNumerator(const GridNumerators &n, int32_t rows, int32_t i) {
    return static_cast<float>(rows - i) * n.v0 + static_cast<float>(i) * n.v1;
}

// The working-image pixel at numerators (nu, nv): u = nu / cols, v = nv / rows through the map,
// clamped into the image and truncated.
int32_t PixelAt(const ClockGridView &g, float nu, float nv) {
    const PointF p = MapSymbolPoint(*g.map, nu / static_cast<float>(g.cols), nv / static_cast<float>(g.rows));
    return ClampedPixelAt(g.image, p, 0);
}

// Sum of the nine pattern pixels around the numerators (nu + du, nv + dv).
int32_t PatternSum(const ClockGridView &g, const ModuleStep (&pattern)[9], float nu, float nv, float du, float dv) {
    int32_t sum = 0;
    for (const ModuleStep &p : pattern) sum += PixelAt(g, nu + du + p.u, nv + dv + p.v);
    return sum;
}

// Local search at one clock module; returns the offset (M, L).
ModuleStep LocalSearch(const ClockGridView &g, float nu, float nv) {
    float m = 0.0f, l = 0.0f, scale = 1.0f;
    for (int t = 0; t < kLocalIterations; ++t) {
        int32_t best = 10000;
        int kbest = 0;
        float du = 0.0f, dv = 0.0f;
        for (int k = 0; k < 9; ++k) {
            const float su = scale * kLocalDisplacements[k].u;
            const float sv = scale * kLocalDisplacements[k].v;
            const int32_t a = std::abs(g.ink - PatternSum(g, kLocalPattern, nu, nv, m + su, l + sv) / 9);
            if (a < best) {
                best = a;
                kbest = k;
                du = su;
                dv = sv;
            }
            if (best == 0) break;
        }
        // The drift term grows the offset a little on every iteration; the clamp bounds it.
        m = m + kLocalGain * du + kLocalDrift * m;
        l = l + kLocalGain * dv + kLocalDrift * l;
        if (best == 0) break;
        m = ClampF(m, -kLocalLimit, kLocalLimit);
        l = ClampF(l, -kLocalLimit, kLocalLimit);
        scale = NextLocalSearchScale(scale, t, kbest == 0);
    }
    return {m, l};
}

// Shifted search at one clock module, from the offset `start`; returns the offset (G, F).
ModuleStep ShiftedSearch(const ClockGridView &g, float nu, float nv, ModuleStep start) {
    float gu = start.u, fv = start.v;
    int32_t last = kNoSum;
    for (float scale : kShiftedScales) {
        int32_t min = kNoSum;
        float du = 0.0f, dv = 0.0f;
        for (int k = 0; k < 9; ++k) {
            const float su = scale * kShiftedDisplacements[k].u;
            const float sv = scale * kShiftedDisplacements[k].v;
            const int32_t a = std::abs(9 * g.ink - PatternSum(g, kShiftedPattern, nu, nv, gu + su, fv + sv));
            if (a < min) {
                min = a;
                du = su;
                dv = sv;
            }
            if (min == 0) break;
        }
        if (min > last) break;
        last = min;
        gu = ClampF(gu + du - kShiftedDamping * gu, -kShiftedLimit, kShiftedLimit);
        fv = ClampF(fv + dv - kShiftedDamping * fv, -kShiftedLimit, kShiftedLimit);
        if (min == 0) break;
    }
    return {gu, fv};
}

// Odd entry i - 1 between two searched even entries.
inline void FillOddEntry(float *table, int32_t i) {
    if (i >= 2) table[i - 1] = (table[i] + table[i - 2]) / 2.0f;
}

// Shift test along a line just outside a solid finder side: `line_at(x)` gives the sum of the
// `count` single pixels of the line at shift x.
template <typename LineSum>
bool FinderLineFlag(const ClockGridView &g, int32_t count, LineSum line_at) {
    int32_t a_by_shift[11];
    for (int32_t s = -16; s <= -6; ++s) {
        const float x = 0.05f * static_cast<float>(s);
        a_by_shift[s + 16] = std::abs(g.ink * count - line_at(x));
    }
    return EvaluateShiftTest(a_by_shift, count);
}

// Shifted searches at the even modules of one clock track (numerators from `at(k)`). With the
// finder-line flag the offset carries from module to module and the component across the track
// is stored divided by 3 (u for the far column, v for the far row); odd modules take the mean.
template <typename At>
void ShiftedTrack(const ClockGridView &g, int32_t count, bool flag, bool divide_u, float *u_table, float *v_table,
                  At at) {
    ModuleStep carried{0.0f, 0.0f};
    for (int32_t k = 0; k < count; k += 2) {
        const ModuleStep nk = at(k);
        const ModuleStep o = ShiftedSearch(g, nk.u, nk.v, carried);
        if (flag) carried = o;
        u_table[k] = flag && divide_u ? o.u / 3.0f : o.u;
        v_table[k] = flag && !divide_u ? o.v / 3.0f : o.v;
        FillOddEntry(u_table, k);
        FillOddEntry(v_table, k);
    }
}

void SmoothTables(float *first, float *second, int32_t n) {
    float *tables[2] = {first, second};
    for (float *t : tables) {
        float before = t[0];
        for (int32_t i = 1; i <= n - 2; ++i) {
            const float here = t[i];
            t[i] = MeanOfTwoLargest(before, here, t[i + 1]);
            before = here;
        }
    }
}

}  // namespace

float NextLocalSearchScale(float scale, int iteration, bool zero_won) {
    if (zero_won && scale < 2.0f) return scale * (1.0f / static_cast<float>(iteration + 2) + 1.3f);
    return 0.8f * scale;
}

float MeanOfTwoLargest(float a, float b, float c) {
    if (a <= b && a <= c) return (b + c) / 2.0f;
    if (b <= a && b <= c) return (a + c) / 2.0f;
    return (a + b) / 2.0f;
}

bool EvaluateShiftTest(const int32_t a_by_shift[11], int32_t count) {
    int32_t prev = kNoSum;
    for (int32_t k = 0; k < 11; ++k) {
        const int32_t a = a_by_shift[k];
        if (prev < 64 * count && a < 32 * count) return prev <= 6 * a;
        prev = a;
    }
    return false;
}

void AlignClockModulesLocal(const ClockGridView &g, ClockOffsetTables offsets) {
    const int32_t rows = g.rows, cols = g.cols;
    if (rows <= 7 || cols <= 7 || rows > kMaxModules || cols > kMaxModules) return;
    const GridNumerators n = MakeNumerators(g);
    const float far_u = ColumnNumerator(n, cols, cols - 1);
    const float far_v = RowNumerator(n, rows, rows - 1);
    for (int32_t i = 0; i < rows; i += 2) {
        const ModuleStep o = LocalSearch(g, far_u, RowNumerator(n, rows, i));
        offsets[0][i] = o.u;
        offsets[1][i] = o.v;
        FillOddEntry(offsets[0], i);
        FillOddEntry(offsets[1], i);
    }
    for (int32_t j = 0; j < cols; j += 2) {
        const ModuleStep o = LocalSearch(g, ColumnNumerator(n, cols, j), far_v);
        offsets[2][j] = o.u;
        offsets[3][j] = o.v;
        FillOddEntry(offsets[2], j);
        FillOddEntry(offsets[3], j);
    }
}

void AlignClockModulesShifted(const ClockGridView &g, ClockOffsetTables offsets) {
    const int32_t rows = g.rows, cols = g.cols;
    if (rows <= 7 || cols <= 7 || rows > kMaxModules || cols > kMaxModules) return;
    const GridNumerators n = MakeNumerators(g);
    const float fcols = static_cast<float>(cols);
    const float frows = static_cast<float>(rows);

    // A line about 0.8 to 0.3 of a module outside the middle of the solid column 0.
    const bool column_flag = FinderLineFlag(g, rows - 2, [&](float x) {
        const float nu = (fcols + x) * n.u0 + x * n.u1;
        int32_t sum = 0;
        for (int32_t r = 1; r <= rows - 2; ++r) sum += PixelAt(g, nu, RowNumerator(n, rows, r));
        return sum;
    });
    const float far_u = ColumnNumerator(n, cols, cols - 1);
    ShiftedTrack(g, rows, column_flag, true, offsets[0], offsets[1],
                 [&](int32_t i) { return ModuleStep{far_u, RowNumerator(n, rows, i)}; });
    offsets[0][0] = offsets[0][rows - 1] = 0.0f;
    offsets[1][0] = offsets[1][rows - 1] = 0.0f;

    // The same outside the solid row 0.
    const bool row_flag = FinderLineFlag(g, cols - 2, [&](float x) {
        const float nv = (frows - x) * n.v0 - x * n.v1;
        int32_t sum = 0;
        for (int32_t c = 1; c <= cols - 2; ++c) sum += PixelAt(g, ColumnNumerator(n, cols, c), nv);
        return sum;
    });
    const float far_v = RowNumerator(n, rows, rows - 1);
    ShiftedTrack(g, cols, row_flag, false, offsets[2], offsets[3],
                 [&](int32_t j) { return ModuleStep{ColumnNumerator(n, cols, j), far_v}; });
    offsets[2][0] = offsets[2][cols - 1] = 0.0f;
    offsets[3][0] = offsets[3][cols - 1] = 0.0f;

    SmoothTables(offsets[0], offsets[1], rows);
    SmoothTables(offsets[2], offsets[3], cols);
}

}  // namespace varnix
