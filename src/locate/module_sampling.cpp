#include "locate/module_sampling.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "core/pixel_access.h"
#include "locate/candidate_options.h"
#include "locate/clock_alignment.h"
#include "locate/edge_profiles.h"
#include "locate/kernels.h"
#include "locate/module_probe_indices.h"

namespace varnix {

int32_t SamplingScale(int32_t rows, int32_t cols) {
    const int32_t n = rows * cols;
    if (n < 16384) return 16384 - 16384 % n;
    return 16384 - 16384 % cols;
}

namespace {

inline bool Finite(float v) { return std::isfinite(v); }

// Below 2^31 in magnitude (which leaves out NaN and the infinities) a float truncates to int32
// by a plain conversion, with the result of TruncToInt.
inline bool WithinInt32(float v) { return std::fabs(v) < 2147483648.0f; }

// The corners lie at least m pixels inside the image (rows and columns truncated).
bool CornersInsideMargin(const GreyView &image, const PointF corners[4], int32_t m) {
    for (int k = 0; k < 4; ++k) {
        const int32_t r = TruncToInt(corners[k].row);
        const int32_t c = TruncToInt(corners[k].col);
        if (r < m || r >= image.rows - m || c < m || c >= image.cols - m) return false;
    }
    return true;
}

// The sample offsets along one axis: none, minus and plus the cross arm, minus and plus the
// diagonal arm.
constexpr int kOffsets = kProbeOffsets;

// v / l, (v - cross) / l, (v + cross) / l, (v - diag) / l, (v + diag) / l, truncated toward zero,
// from the quotients of v, cross and diag by a positive l (all three non-negative).
void OffsetQuotients(Quotient v, Quotient cross, Quotient diag, int64_t l, int64_t out[kOffsets]) {
    out[0] = v.quot;
    out[1] = QuotientOfDifference(v, cross);
    out[2] = QuotientOfSum(v, cross, l);
    out[3] = QuotientOfDifference(v, diag);
    out[4] = QuotientOfSum(v, diag, l);
}

// Sample aperture of a grid: the ink shares along the clock tracks relative to their mean, the
// mean module pitch, and the lengths of the cross and diagonal sample arms in map units.
struct SamplingAperture {
    float ra;  // light share over the mean share
    float rb;  // dark share over the mean share
    float pitch;
    int64_t cross;
    int64_t diag;
};

// False when the aperture is not a finite number (a degenerate map).
bool ComputeAperture(const CandidateGeometry &c, int32_t rows, float fs, SamplingAperture *out) {
    // Ink shares along the clock lines, in tenths.
    int32_t a = c.clock_light_tenths[0] + c.clock_light_tenths[1];
    int32_t b = c.clock_dark_tenths[0] + c.clock_dark_tenths[1];
    if (rows <= 36) {
        if (c.background != 0) a = a + 3 - rows / 12;
        if (c.ink != 0) b = b + 3 - rows / 12;
        if (a > 9) a = 9;
        if (b > 9) b = 9;
    }
    const float ab = static_cast<float>(a) + static_cast<float>(b) + 0.01f;
    out->ra = static_cast<float>(a) * 2.0f / ab;
    out->rb = static_cast<float>(b) * 2.0f / ab;
    out->pitch = (c.row_pitch + c.col_pitch) * 0.5f;
    const float ratio = out->ra < out->rb ? out->ra : out->rb;
    const float aperture = fs * (ratio * out->pitch);
    if (!Finite(aperture)) return false;
    out->cross = TruncToInt(aperture * 0.19f);
    out->diag = TruncToInt(aperture * 0.13f);
    return true;
}

// The nine probe points of one module: the centre, the cross arms above, below, left and right,
// then the four diagonals, in working-image pixels before clamping.
struct ProbePoints {
    int64_t row[9];
    int64_t col[9];
};

// Quotient and remainder of a placement value by the map denominator. Every operand of the
// placement comes from a 32-bit truncation, well inside the range where the double divider is
// exact.
inline Quotient DividePlacement(int64_t value, int64_t divisor) {
    const int64_t quot = DivideSmallTruncating(value, divisor);
    return Quotient{quot, value - quot * divisor};
}

// The five probe quotients of one axis of the plain variants (0 and 1), each clamped into
// 0..size - 1: the centre, minus and plus the cross arm, minus and plus the diagonal arm.
// `arms` holds the quotients of the cross and diagonal arms by l when the fast form applies.
inline void PlainAxisQuotients(int64_t v, int64_t l, const SamplingAperture &ap, const Quotient *arms, int32_t size,
                               int64_t out[kOffsets]) {
    if (arms != nullptr) {
        // Four divisions per module instead of ten: the offset quotients follow from the
        // remainders (the same results as dividing each sum).
        OffsetQuotients(DividePlacement(v, l), arms[0], arms[1], l, out);
        // With l and both arms positive the minus arms give the smallest and the plus arms the
        // largest quotient: when those lie inside, no clamp changes anything.
        if (out[1] >= 0 && out[3] >= 0 && out[2] < size && out[4] < size) return;
    } else {
        const int64_t offsets[kOffsets] = {0, -ap.cross, ap.cross, -ap.diag, ap.diag};
        for (int t = 0; t < kOffsets; ++t) out[t] = DivideSmallTruncating(v + offsets[t], l);
    }
    for (int t = 0; t < kOffsets; ++t) out[t] = ClampIndex(out[t], size);
}

// Sum of the nine probe pixels from the five clamped row and column quotients: the centre, the
// cross arms above, below, left and right, then the four diagonals.
template <typename Index>
inline int32_t SumNineProbes(const GreyView &image, const Index qr[kOffsets], const Index qc[kOffsets]) {
    const uint8_t *centre = image.Row(static_cast<int32_t>(qr[0]));
    const uint8_t *diag_up = image.Row(static_cast<int32_t>(qr[3]));
    const uint8_t *diag_down = image.Row(static_cast<int32_t>(qr[4]));
    return centre[qc[0]] + image.Row(static_cast<int32_t>(qr[1]))[qc[0]] + image.Row(static_cast<int32_t>(qr[2]))[qc[0]] +
           centre[qc[1]] + centre[qc[2]] + diag_up[qc[3]] + diag_up[qc[4]] + diag_down[qc[3]] + diag_down[qc[4]];
}

// The truncated map numerators and denominator of a module centre: row x / l, column y / l.
struct MappedPixel {
    int64_t x;
    int64_t y;
    int64_t l;
};

// What one module's sampling gave: the sum of its nine probe pixels and its centre pixel.
struct ModuleSample {
    int32_t sum;
    int64_t centre_row;
    int64_t centre_col;
};

// Sum of the nine probe pixels of the plain variants around the mapped centre, and the clamped
// centre pixel. False when the centre maps outside the image or l is 0.
inline bool SumPlainProbes(const GreyView &image, const SamplingAperture &ap, const MappedPixel &at,
                           ModuleSample *out) {
    if (at.x < 0 || at.y < 0 || at.l == 0) return false;
    Quotient arms[2];
    const bool fast = at.l > 0 && ap.cross >= 0 && ap.diag >= 0;
    if (fast) {
        arms[0] = DividePlacement(ap.cross, at.l);
        arms[1] = DividePlacement(ap.diag, at.l);
    }
    int64_t qr[kOffsets], qc[kOffsets];
    PlainAxisQuotients(at.x, at.l, ap, fast ? arms : nullptr, image.rows, qr);
    PlainAxisQuotients(at.y, at.l, ap, fast ? arms : nullptr, image.cols, qc);
    *out = ModuleSample{SumNineProbes(image, qr, qc), qr[0], qc[0]};
    return true;
}

// Everything the placement of the modules reads: the grid's size, scale and aperture, its
// scaled start and end coordinates with their whole steps (0 when not whole), the map, the
// clock offsets (when they apply), the side bows (variant 2) and the image.
struct GridPlacement {
    int32_t rows;
    int32_t cols;
    int32_t variant;
    float fs;
    SamplingAperture ap;
    int64_t u0, u1, v0, v1;
    int64_t row_step, col_step;
    const float *m;
    const float (*clock_offsets)[kMaxModules];  // null: no clock offsets
    const PointF (*side_bows)[kMaxModules];
    GreyView image;
};

// A module of the grid: row i, column j.
struct ModuleIndex {
    int32_t i;
    int32_t j;
};

// Probe points of the edge-profile variant (2): the centre (x, y over lf as floats) moves by the
// blend of the four side bows for the module. False when the centre maps outside the image, l is
// 0 or the bow shift is not finite.
bool BowedProbePoints(const GridPlacement &g, ModuleIndex at, const MappedCentre &c, int64_t l, ProbePoints *pts) {
    const float x = c.x, y = c.y;
    if (x < 0.0f || y < 0.0f || l == 0) return false;
    // Blend of the four side bows for this module, in pixels, scaled by L.
    const ModuleBowBlend bow = BowBlendAtModule(g.side_bows, at.i, at.j, g.rows, g.cols);
    const float fl = static_cast<float>(l);
    const float rm1 = static_cast<float>(g.rows - 1);
    const float cm1 = static_cast<float>(g.cols - 1);
    const float gf = fl * bow.a.row / rm1 + fl * bow.b.row / cm1;
    const float ff = fl * bow.a.col / rm1 + fl * bow.b.col / cm1;
    if (!Finite(gf) || !Finite(ff)) return false;
    const float gr = static_cast<float>(TruncToInt(gf));
    const float f = static_cast<float>(TruncToInt(ff));
    int64_t *pr = pts->row;
    int64_t *pcol = pts->col;
    pr[0] = TruncToInt(x + gr) / l;
    pcol[0] = TruncToInt(y + f) / l;
    const float fc = static_cast<float>(g.ap.cross);
    const float fd = static_cast<float>(g.ap.diag);
    auto q = [fl](float v) -> int64_t { return TruncToInt(v / fl); };
    pr[1] = q(x - fc + gr);
    pcol[1] = pcol[0];
    pr[2] = q(x + fc + gr);
    pcol[2] = pcol[0];
    pr[3] = pr[0];
    pcol[3] = q(y - fc + f);
    pr[4] = pr[0];
    pcol[4] = q(y + fc + f);
    pr[5] = q(x - fd + gr);
    pcol[5] = q(y - fd + f);
    pr[6] = pr[5];
    pcol[6] = q(y + fd + f);
    pr[7] = q(x + fd + gr);
    pcol[7] = pcol[5];
    pr[8] = pr[7];
    pcol[8] = pcol[6];
    return true;
}

// Binarisation of the inner modules against a local level: each module's grey against the mean
// of its four neighbours and a level from the clock-track ink shares. Returns the number of
// ink-coloured inner modules.
int32_t BinariseInnerModules(const SamplingAperture &ap, bool dark_ink, SymbolMatrix *matrix) {
    const int32_t rows = matrix->module_rows, cols = matrix->module_cols;
    const uint8_t *grey = matrix->module_grey;
    int32_t dark_margin, light_margin;
    if (ap.pitch < 4.0f) {
        dark_margin = ap.ra >= 1.0f ? 12 : 16;
        light_margin = ap.rb < 1.0f ? 12 : 16;
    } else if (ap.pitch < 9.0f) {
        dark_margin = ap.ra >= 1.0f ? 24 : 32;
        light_margin = ap.rb < 1.0f ? 24 : 32;
    } else {
        dark_margin = 64;
        light_margin = 64;
    }
    const int32_t level = ClampI(TruncToInt((ap.ra - ap.rb) * 200.0f + 127.0f), 1, 254);
    int32_t count = 0;
    for (int32_t i = 1; i <= rows - 2; ++i) {
        for (int32_t j = cols - 2; j >= 1; --j) {
            int32_t n = grey[i * cols + j];
            const int32_t lm = (grey[(i - 1) * cols + j] + grey[(i + 1) * cols + j] + grey[i * cols + j + 1] +
                                grey[i * cols + j - 1]) /
                               4;
            const int32_t mid = (5 * level + 3 * lm) / 8;
            uint8_t bit;
            if (dark_ink) {
                if (n > lm + dark_margin) n = 255;
                bit = n <= mid ? 1 : 0;
            } else {
                if (n < lm - light_margin) n = 0;
                bit = n > mid ? 1 : 0;
            }
            matrix->module_bits[kModuleStride * i + j] = bit;
            count += bit;
        }
    }
    return count;
}

// Step of the scaled grid coordinate from one module to the next, (end - start) / n, when that is
// a whole number (the scale is a multiple of the module counts of every listed size); else 0.
inline int64_t GridStep(int32_t n, int64_t start, int64_t end) { return (end - start) % n == 0 ? (end - start) / n : 0; }

// Grid coordinate of module index k of n along one axis, scaled: ((n - k) start + k end +
// offset) / n truncated. Without an offset and with a whole step the division is exact, and
// the coordinate is start + k step.
inline int64_t GridCoordinate(int32_t n, int32_t k, int64_t start, int64_t end, int64_t step, int64_t offset) {
    if (offset == 0 && step != 0) return start + k * step;
    return DivideSmallTruncating((n - k) * start + k * end + offset, n);
}

// Stores the grey of module (i, j) and its centre pixel.
inline void StoreModule(ModuleIndex at, const ModuleSample &sample, SymbolMatrix *matrix) {
    matrix->module_grey[at.i * matrix->module_cols + at.j] = static_cast<uint8_t>(sample.sum / 9);
    matrix->module_centres[at.i][at.j] =
        PointF{static_cast<float>(sample.centre_row), static_cast<float>(sample.centre_col)};
}

// The clock offsets of a module row (t0, t1 from tables 0 and 1) or column (t2, t3 from tables
// 2 and 3), scaled.
struct ScaledOffsets {
    int64_t u;
    int64_t v;
};

inline ScaledOffsets ClockOffsetsAt(const GridPlacement &g, int32_t table, int32_t k) {
    if (g.clock_offsets == nullptr) return ScaledOffsets{0, 0};
    return ScaledOffsets{TruncToInt(g.fs * g.clock_offsets[table][k]), TruncToInt(g.fs * g.clock_offsets[table + 1][k])};
}

// The mapped centre of module (i, j) with the row's clock offsets: numerators x, y and
// denominator lf.
inline MappedCentre MapCentre(const GridPlacement &g, ModuleIndex at, ScaledOffsets row) {
    const ScaledOffsets col = ClockOffsetsAt(g, 2, at.j);
    const int64_t vv = GridCoordinate(g.rows, at.i, g.v0, g.v1, g.row_step, row.v + col.v);
    const int64_t uu = GridCoordinate(g.cols, at.j, g.u0, g.u1, g.col_step, row.u + col.u);
    return MapModuleCentre(g.m, g.fs, static_cast<float>(vv), static_cast<float>(uu));
}

// Samples one module from its mapped centre. False when the sampling of the grid fails there
// (a centre that is not finite or maps outside the image).
bool SampleOneModule(const GridPlacement &g, ModuleIndex at, ScaledOffsets row, SymbolMatrix *matrix) {
    const MappedCentre c = MapCentre(g, at, row);
    // All three inside the int32 range, where a plain conversion truncates.
    const bool plain = WithinInt32(c.x) && WithinInt32(c.y) && WithinInt32(c.lf);
    if (!plain && (!Finite(c.x) || !Finite(c.y) || !Finite(c.lf))) return false;
    const int64_t l = plain ? static_cast<int32_t>(c.lf) : TruncToInt(c.lf);
    ModuleSample sample{0, 0, 0};
    if (g.variant != 2) {
        const int64_t xi = plain ? static_cast<int32_t>(c.x) : TruncToInt(c.x);
        const int64_t yi = plain ? static_cast<int32_t>(c.y) : TruncToInt(c.y);
        if (!SumPlainProbes(g.image, g.ap, MappedPixel{xi, yi, l}, &sample)) return false;
    } else {
        ProbePoints pts;
        if (!BowedProbePoints(g, at, c, l, &pts)) return false;
        for (int t = 0; t < 9; ++t) {
            pts.row[t] = ClampIndex(pts.row[t], g.image.rows);
            pts.col[t] = ClampIndex(pts.col[t], g.image.cols);
            sample.sum += g.image.At(static_cast<int32_t>(pts.row[t]), static_cast<int32_t>(pts.col[t]));
        }
        sample.centre_row = pts.row[0];
        sample.centre_col = pts.col[0];
    }
    StoreModule(at, sample, matrix);
    return true;
}

// The modules of a batch mapped into the batch kernels' input: in vector lanes when the
// columns step evenly, else one by one. False when a centre of the batch does not map inside
// the image's quadrant with a positive denominator.
bool MapBatch(const GridPlacement &g, const LocateKernels &kernels, ModuleIndex first, ScaledOffsets row,
              ProbeBatchInput *in) {
    in->cross = static_cast<int32_t>(g.ap.cross);
    in->diag = static_cast<int32_t>(g.ap.diag);
    in->image_rows = g.image.rows;
    in->image_cols = g.image.cols;
    // Without clock offsets and with a whole column step, the column coordinates of a batch
    // step evenly and its centres map in vector lanes (when every coordinate fits in int32).
    const int64_t u_end = g.u0 + static_cast<int64_t>(g.cols) * g.col_step;
    const bool even_columns = g.clock_offsets == nullptr && g.col_step != 0 && g.u0 > INT32_MIN &&
                              g.u0 < INT32_MAX && u_end > INT32_MIN && u_end < INT32_MAX;
    if (even_columns) {
        const float fv = static_cast<float>(GridCoordinate(g.rows, first.i, g.v0, g.v1, g.row_step, row.v));
        const int32_t u_first = static_cast<int32_t>(g.u0 + first.j * g.col_step);
        return kernels.module_centres(g.m, g.fs, fv, u_first, static_cast<int32_t>(g.col_step), in);
    }
    for (int k = 0; k < kProbeBatch; ++k) {
        const MappedCentre c = MapCentre(g, ModuleIndex{first.i, first.j + k}, row);
        if (!(WithinInt32(c.x) && WithinInt32(c.y) && WithinInt32(c.lf))) return false;
        in->row[k] = static_cast<int32_t>(c.x);
        in->col[k] = static_cast<int32_t>(c.y);
        in->den[k] = static_cast<int32_t>(c.lf);
        if (in->row[k] < 0 || in->col[k] < 0 || in->den[k] <= 0) return false;
    }
    return true;
}

// Samples the kProbeBatch modules from `first` on through the batch kernels. False (nothing
// stored) when the batch does not map; its modules then go one by one.
bool SampleBatch(const GridPlacement &g, const LocateKernels &kernels, ModuleIndex first, ScaledOffsets row,
                 SymbolMatrix *matrix) {
    ProbeBatchInput in;
    if (!MapBatch(g, kernels, first, row, &in)) return false;
    ProbeBatchIndices idx;
    kernels.module_probe_indices(in, &idx);
    for (int k = 0; k < kProbeBatch; ++k) {
        int32_t qr[kOffsets], qc[kOffsets];
        for (int t = 0; t < kOffsets; ++t) {
            qr[t] = idx.row[t][k];
            qc[t] = idx.col[t][k];
        }
        StoreModule(ModuleIndex{first.i, first.j + k}, ModuleSample{SumNineProbes(g.image, qr, qc), qr[0], qc[0]},
                    matrix);
    }
    return true;
}

// Places and samples every module of the grid. Where the kernels take batches, the plain
// variants take modules kProbeBatch at a time while every centre of the batch maps inside the
// image's quadrant with a positive denominator; other modules go one by one. False when a
// module fails.
bool PlaceModules(const GridPlacement &g, const LocateKernels &kernels, SymbolMatrix *matrix) {
    const bool batches = g.variant != 2 && g.ap.cross >= 0 && g.ap.diag >= 0 && kernels.batch_probe_indices;
    for (int32_t i = 0; i < g.rows; ++i) {
        const ScaledOffsets row = ClockOffsetsAt(g, 0, i);
        int32_t j = 0;
        while (j < g.cols) {
            if (batches && j + kProbeBatch <= g.cols && SampleBatch(g, kernels, ModuleIndex{i, j}, row, matrix)) {
                j += kProbeBatch;
                continue;
            }
            if (!SampleOneModule(g, ModuleIndex{i, j}, row, matrix)) return false;
            ++j;
        }
    }
    return true;
}

// The scale, aperture and scaled grid coordinates of the candidate's fitted grid. False when
// the aperture or the start coordinates are not finite (a degenerate map or offsets).
bool SetUpPlacement(const CandidateGeometry &c, GridPlacement *g) {
    const int32_t rows = g->rows, cols = g->cols;
    const int32_t s = SamplingScale(rows, cols);
    g->fs = static_cast<float>(s);
    if (!ComputeAperture(c, rows, g->fs, &g->ap)) return false;
    const float u0f = (0.5f / static_cast<float>(cols) + c.grid_offset_u) * g->fs;
    const float v0f = (c.grid_offset_v + 1.0f - 0.5f / static_cast<float>(rows)) * g->fs;
    if (!Finite(u0f) || !Finite(v0f)) return false;
    g->u0 = TruncToInt(u0f);
    g->u1 = g->u0 + s;
    g->v0 = TruncToInt(v0f);
    g->v1 = g->v0 - s;
    g->row_step = GridStep(rows, g->v0, g->v1);
    g->col_step = GridStep(cols, g->u0, g->u1);
    g->m = c.projective_map.m;
    return true;
}

// The margin test on the working corners (about half a module plus one pixel) and the
// corrections that need it: the clock offsets (variants 1 and 2, or every variant after the
// prefilters that end with the two-by-two maximum, by the local search there) and the
// edge-profile correction of variant 2, which moves outline corners onto the edges found next
// to them (the map is not refitted) and measures the side bows that the placement adds. False
// when the corners lie too close to the border for a variant that needs the margin.
bool CorrectGrid(const SamplingInput &in, GridPlacement *g, CandidateGeometry *c, SamplingTables *tables) {
    const int32_t rows = g->rows, cols = g->cols;
    const PointF *pc = c->finder_corners;
    const int32_t m1 = TruncToInt(Distance(pc[2], pc[3])) / (2 * rows);
    const int32_t m2 = TruncToInt(Distance(pc[0], pc[3])) / (2 * cols);
    const int32_t margin = (m1 > m2 ? m1 : m2) + 1;
    g->clock_offsets = nullptr;
    if (CornersInsideMargin(in.image, c->finder_corners, margin)) {
        std::memset(tables->clock_offsets, 0, sizeof(tables->clock_offsets));
        if (EndsWithTwoByTwoMaximum(in.prefilter) || g->variant >= 1) {
            const ClockGridView view{&c->projective_map, rows, cols, c->grid_offset_u, c->grid_offset_v, c->ink,
                                     in.image};
            if (EndsWithTwoByTwoMaximum(in.prefilter)) {
                AlignClockModulesLocal(view, tables->clock_offsets);
            } else {
                AlignClockModulesShifted(view, tables->clock_offsets);
            }
            g->clock_offsets = tables->clock_offsets;
        }
    } else if (g->variant >= 1) {
        return false;
    }
    if (g->variant == 2) {
        CorrectOutlineByEdgeProfiles(EdgeProfileImage{in.image, margin}, rows, cols, c->outline,
                                     tables->side_bow_tables);
    }
    g->side_bows = tables->side_bow_tables;
    return true;
}

}  // namespace

bool SampleModuleGrid(const SamplingInput &in, int32_t variant, CandidateGeometry *candidate, SamplingTables *tables,
                      SymbolMatrix *matrix) {
    const int32_t rows = candidate->fitted_rows;
    const int32_t cols = candidate->fitted_cols;
    matrix->module_rows = rows;
    matrix->module_cols = cols;
    if (rows <= 7 || cols <= 7 || rows > kMaxModules || cols > kMaxModules) return false;

    GridPlacement g{};
    g.rows = rows;
    g.cols = cols;
    g.variant = variant;
    g.image = in.image;
    if (!SetUpPlacement(*candidate, &g)) return false;
    if (!CorrectGrid(in, &g, candidate, tables)) return false;
    if (!PlaceModules(g, *in.kernels, matrix)) return false;

    const int32_t count = BinariseInnerModules(g.ap, candidate->ink == kDarkInk, matrix);
    const float inner = static_cast<float>((rows - 2) * (cols - 2));
    const float fcount = static_cast<float>(count);
    return fcount > 0.2f * inner && fcount < 0.8f * inner;
}

}  // namespace varnix
