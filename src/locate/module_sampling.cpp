#include "locate/module_sampling.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/decoder_context.h"
#include "core/numeric.h"
#include "core/pixel_access.h"
#include "core/work_arena.h"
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
bool CornersInsideMargin(const DM_Decoder *decoder, int32_t m) {
    for (int k = 0; k < 4; ++k) {
        const int32_t r = TruncToInt(decoder->candidate.finder_corners[k].row);
        const int32_t c = TruncToInt(decoder->candidate.finder_corners[k].col);
        if (r < m || r >= decoder->image.image_rows - m || c < m || c >= decoder->image.image_cols - m) return false;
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
bool ComputeAperture(const DM_Decoder *decoder, int32_t rows, float fs, SamplingAperture *out) {
    const CandidateGeometry &c = decoder->candidate;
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
inline int32_t SumNineProbes(uint8_t *const *img, const Index qr[kOffsets], const Index qc[kOffsets]) {
    const uint8_t *centre = img[qr[0]];
    const uint8_t *diag_up = img[qr[3]];
    const uint8_t *diag_down = img[qr[4]];
    return centre[qc[0]] + img[qr[1]][qc[0]] + img[qr[2]][qc[0]] + centre[qc[1]] + centre[qc[2]] + diag_up[qc[3]] +
           diag_up[qc[4]] + diag_down[qc[3]] + diag_down[qc[4]];
}

// Sum of the nine probe pixels of the plain variants around the mapped centre (xi, yi) over l
// (the truncated numerators and denominator), and the clamped centre pixel. False when the
// centre maps outside the image or l is 0.
inline bool SumPlainProbes(int64_t xi, int64_t yi, int64_t l, const SamplingAperture &ap, uint8_t *const *img,
                           int32_t image_rows, int32_t image_cols, int32_t *sum, int64_t *centre_row,
                           int64_t *centre_col) {
    if (xi < 0 || yi < 0 || l == 0) return false;
    Quotient arms[2];
    const bool fast = l > 0 && ap.cross >= 0 && ap.diag >= 0;
    if (fast) {
        arms[0] = DividePlacement(ap.cross, l);
        arms[1] = DividePlacement(ap.diag, l);
    }
    int64_t qr[kOffsets], qc[kOffsets];
    PlainAxisQuotients(xi, l, ap, fast ? arms : nullptr, image_rows, qr);
    PlainAxisQuotients(yi, l, ap, fast ? arms : nullptr, image_cols, qc);
    *sum = SumNineProbes(img, qr, qc);
    *centre_row = qr[0];
    *centre_col = qc[0];
    return true;
}

// Probe points of the edge-profile variant (2): the centre moves by the blend of the four side
// bows for module (i, j). False when the centre maps outside the image, l is 0 or the bow shift
// is not finite.
bool BowedProbePoints(const DM_Decoder *decoder, int32_t i, int32_t j, int32_t rows, int32_t cols, float x, float y,
                      int64_t l, const SamplingAperture &ap, ProbePoints *pts) {
    if (x < 0.0f || y < 0.0f || l == 0) return false;
    // Blend of the four side bows for this module, in pixels, scaled by L.
    const ModuleBowBlend bow = BowBlendAtModule(decoder->sampling.side_bow_tables, i, j, rows, cols);
    const float fl = static_cast<float>(l);
    const float rm1 = static_cast<float>(rows - 1);
    const float cm1 = static_cast<float>(cols - 1);
    const float gf = fl * bow.a.row / rm1 + fl * bow.b.row / cm1;
    const float ff = fl * bow.a.col / rm1 + fl * bow.b.col / cm1;
    if (!Finite(gf) || !Finite(ff)) return false;
    const float g = static_cast<float>(TruncToInt(gf));
    const float f = static_cast<float>(TruncToInt(ff));
    int64_t *pr = pts->row;
    int64_t *pcol = pts->col;
    pr[0] = TruncToInt(x + g) / l;
    pcol[0] = TruncToInt(y + f) / l;
    const float fc = static_cast<float>(ap.cross);
    const float fd = static_cast<float>(ap.diag);
    auto q = [fl](float v) -> int64_t { return TruncToInt(v / fl); };
    pr[1] = q(x - fc + g);
    pcol[1] = pcol[0];
    pr[2] = q(x + fc + g);
    pcol[2] = pcol[0];
    pr[3] = pr[0];
    pcol[3] = q(y - fc + f);
    pr[4] = pr[0];
    pcol[4] = q(y + fc + f);
    pr[5] = q(x - fd + g);
    pcol[5] = q(y - fd + f);
    pr[6] = pr[5];
    pcol[6] = q(y + fd + f);
    pr[7] = q(x + fd + g);
    pcol[7] = pcol[5];
    pr[8] = pr[7];
    pcol[8] = pcol[6];
    return true;
}

// Binarisation of the inner modules against a local level: each module's grey against the mean
// of its four neighbours and a level from the clock-track ink shares. Returns the number of
// ink-coloured inner modules.
int32_t BinariseInnerModules(DM_Decoder *decoder, int32_t rows, int32_t cols, const SamplingAperture &ap) {
    const uint8_t *grey = decoder->matrix.module_grey;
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
    const bool dark_ink = decoder->candidate.ink == 0;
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
            decoder->matrix.module_bits[kModuleStride * i + j] = bit;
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

}  // namespace

bool SampleModuleGrid(DM_Decoder *decoder, int32_t variant) {
    const int32_t rows = decoder->candidate.fitted_rows;
    const int32_t cols = decoder->candidate.fitted_cols;
    decoder->matrix.module_rows = rows;
    decoder->matrix.module_cols = cols;
    if (rows <= 7 || cols <= 7 || rows > kMaxModules || cols > kMaxModules) return false;

    const DM_OptMode &opt = decoder->call.active_opt_mode;
    if (opt.grading_flags != 0) EnsureGradingWorkspace(&decoder->grading_ws);

    const int32_t s = SamplingScale(rows, cols);
    const float fs = static_cast<float>(s);
    SamplingAperture ap;
    if (!ComputeAperture(decoder, rows, fs, &ap)) return false;
    const float u0f = (0.5f / static_cast<float>(cols) + decoder->candidate.grid_offset_u) * fs;
    const float v0f = (decoder->candidate.grid_offset_v + 1.0f - 0.5f / static_cast<float>(rows)) * fs;
    if (!Finite(u0f) || !Finite(v0f)) return false;
    const int64_t u0 = TruncToInt(u0f);
    const int64_t u1 = u0 + s;
    const int64_t v0 = TruncToInt(v0f);
    const int64_t v1 = v0 - s;
    const int64_t row_step = GridStep(rows, v0, v1);
    const int64_t col_step = GridStep(cols, u0, u1);

    // Margin test on the working corners: about half a module plus one pixel.
    const PointF *pc = decoder->candidate.finder_corners;
    const int32_t m1 = TruncToInt(Distance(pc[2], pc[3])) / (2 * rows);
    const int32_t m2 = TruncToInt(Distance(pc[0], pc[3])) / (2 * cols);
    const int32_t margin = (m1 > m2 ? m1 : m2) + 1;
    const bool inside = CornersInsideMargin(decoder, margin);
    bool use_offsets = false;
    if (inside) {
        std::memset(decoder->sampling.clock_offsets, 0, sizeof(decoder->sampling.clock_offsets));
        use_offsets = opt.prefilter >= 5 || variant >= 1;
        if (use_offsets) {
            const CandidateGeometry &cg = decoder->candidate;
            const ClockGridView view{&cg.projective_map, rows,      cols, cg.grid_offset_u,
                                     cg.grid_offset_v,   cg.ink,    decoder->image.work_rows,
                                     decoder->image.image_rows,     decoder->image.image_cols};
            if (opt.prefilter >= 5) {
                AlignClockModulesLocal(view, decoder->sampling.clock_offsets);
            } else {
                AlignClockModulesShifted(view, decoder->sampling.clock_offsets);
            }
        }
    } else if (variant >= 1) {
        return false;
    }

    if (variant == 2) {
        // Moves outline corners onto the edges found next to them (the map is not refitted) and
        // measures the side bows that the placement below adds.
        const EdgeProfileImage edges{decoder->image.work_rows, decoder->image.image_rows, decoder->image.image_cols,
                                     margin};
        CorrectOutlineByEdgeProfiles(edges, rows, cols, decoder->candidate.outline, decoder->sampling.side_bow_tables);
    }

    const float *m = decoder->candidate.projective_map.m;
    uint8_t **img = decoder->image.work_rows;
    const int32_t image_rows = decoder->image.image_rows;
    const int32_t image_cols = decoder->image.image_cols;
    uint8_t *grey = decoder->matrix.module_grey;
    GradingWorkspace &ws = decoder->grading_ws;

    // The centre grid for the grading is taken from the arena when the first module is placed.
    // Nothing in the placement changes the arena, so one attempt per call gives the same grid
    // (or the same failure) as an attempt per module.
    bool centre_grid_tried = false;

    // Stores the grey of module (i, j) and its centre pixel in the grading's centre grid.
    auto store_module = [&](int32_t i, int32_t j, int32_t sum, int64_t centre_row, int64_t centre_col) {
        grey[i * cols + j] = static_cast<uint8_t>(sum / 9);
        if (!centre_grid_tried) {
            centre_grid_tried = true;
            if (ws.refined_centres == nullptr) {
                void **grid = ArenaAllocRows(&ws.arena, sizeof(PointXY), kMaxModules, kMaxModules);
                if (grid != nullptr) ws.refined_centres = reinterpret_cast<PointXY **>(grid);
            }
        }
        if (ws.refined_centres != nullptr) {
            ws.refined_centres[i][j].x = static_cast<float>(centre_col);
            ws.refined_centres[i][j].y = static_cast<float>(centre_row);
        }
    };
    // The mapped centre of module (i, j): numerators x, y and denominator lf.
    auto map_centre = [&](int32_t i, int32_t j, int64_t t0, int64_t t1) {
        int64_t t2 = 0, t3 = 0;
        if (use_offsets) {
            t2 = TruncToInt(fs * decoder->sampling.clock_offsets[2][j]);
            t3 = TruncToInt(fs * decoder->sampling.clock_offsets[3][j]);
        }
        const int64_t vv = GridCoordinate(rows, i, v0, v1, row_step, t1 + t3);
        const int64_t uu = GridCoordinate(cols, j, u0, u1, col_step, t0 + t2);
        return MapModuleCentre(m, fs, static_cast<float>(vv), static_cast<float>(uu));
    };
    // Without clock offsets and with a whole column step, the column coordinates of a batch
    // step evenly and its centres map in vector lanes (when every coordinate fits in int32).
    const bool even_columns = !use_offsets && col_step != 0 && u0 > INT32_MIN && u0 < INT32_MAX &&
                              u0 + static_cast<int64_t>(cols) * col_step > INT32_MIN &&
                              u0 + static_cast<int64_t>(cols) * col_step < INT32_MAX;
    // Where the decoder's kernels take batches, the plain variants take modules kProbeBatch at a
    // time while every centre of the batch maps inside the image's quadrant with a positive
    // denominator; other modules go one by one.
    const LocateKernels &kernels = KernelsOf(decoder);
    const bool batches = variant != 2 && ap.cross >= 0 && ap.diag >= 0 && kernels.batch_probe_indices;

    for (int32_t i = 0; i < rows; ++i) {
        int64_t t0 = 0, t1 = 0;
        if (use_offsets) {
            t0 = TruncToInt(fs * decoder->sampling.clock_offsets[0][i]);
            t1 = TruncToInt(fs * decoder->sampling.clock_offsets[1][i]);
        }
        int32_t j = 0;
        while (j < cols) {
            if (batches && j + kProbeBatch <= cols) {
                ProbeBatchInput in;
                in.cross = static_cast<int32_t>(ap.cross);
                in.diag = static_cast<int32_t>(ap.diag);
                in.image_rows = image_rows;
                in.image_cols = image_cols;
                bool mapped;
                if (even_columns) {
                    const float fv = static_cast<float>(GridCoordinate(rows, i, v0, v1, row_step, t1));
                    const int32_t u_first = static_cast<int32_t>(u0 + j * col_step);
                    mapped = kernels.module_centres(m, fs, fv, u_first, static_cast<int32_t>(col_step), &in);
                } else {
                    int k = 0;
                    for (; k < kProbeBatch; ++k) {
                        const MappedCentre c = map_centre(i, j + k, t0, t1);
                        if (!(WithinInt32(c.x) && WithinInt32(c.y) && WithinInt32(c.lf))) break;
                        in.row[k] = static_cast<int32_t>(c.x);
                        in.col[k] = static_cast<int32_t>(c.y);
                        in.den[k] = static_cast<int32_t>(c.lf);
                        if (in.row[k] < 0 || in.col[k] < 0 || in.den[k] <= 0) break;
                    }
                    mapped = k == kProbeBatch;
                }
                if (mapped) {
                    ProbeBatchIndices idx;
                    kernels.module_probe_indices(in, &idx);
                    for (int k = 0; k < kProbeBatch; ++k) {
                        int32_t qr[kOffsets], qc[kOffsets];
                        for (int t = 0; t < kOffsets; ++t) {
                            qr[t] = idx.row[t][k];
                            qc[t] = idx.col[t][k];
                        }
                        store_module(i, j + k, SumNineProbes(img, qr, qc), qr[0], qc[0]);
                    }
                    j += kProbeBatch;
                    continue;
                }
            }
            const MappedCentre c = map_centre(i, j, t0, t1);
            // All three inside the int32 range, where a plain conversion truncates.
            const bool plain = WithinInt32(c.x) && WithinInt32(c.y) && WithinInt32(c.lf);
            const float x = c.x, y = c.y, lf = c.lf;
            if (!plain && (!Finite(x) || !Finite(y) || !Finite(lf))) return false;
            const int64_t l = plain ? static_cast<int32_t>(lf) : TruncToInt(lf);

            int32_t sum = 0;
            int64_t centre_row = 0, centre_col = 0;
            if (variant != 2) {
                const int64_t xi = plain ? static_cast<int32_t>(x) : TruncToInt(x);
                const int64_t yi = plain ? static_cast<int32_t>(y) : TruncToInt(y);
                if (!SumPlainProbes(xi, yi, l, ap, img, image_rows, image_cols, &sum, &centre_row, &centre_col))
                    return false;
            } else {
                ProbePoints pts;
                if (!BowedProbePoints(decoder, i, j, rows, cols, x, y, l, ap, &pts)) return false;
                for (int t = 0; t < 9; ++t) {
                    pts.row[t] = ClampIndex(pts.row[t], image_rows);
                    pts.col[t] = ClampIndex(pts.col[t], image_cols);
                    sum += img[pts.row[t]][pts.col[t]];
                }
                centre_row = pts.row[0];
                centre_col = pts.col[0];
            }
            store_module(i, j, sum, centre_row, centre_col);
            ++j;
        }
    }

    const int32_t count = BinariseInnerModules(decoder, rows, cols, ap);
    const float inner = static_cast<float>((rows - 2) * (cols - 2));
    const float fcount = static_cast<float>(count);
    return fcount > 0.2f * inner && fcount < 0.8f * inner;
}

}  // namespace varnix
