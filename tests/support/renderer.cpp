// Test symbol renderer: libzint encoding plus supersampled drawing through a homography.
#include "support/renderer.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace varnix::test {
namespace {

// ECC200 sizes in zint's option_2 order (1..30): 24 squares, then 6 rectangles.
constexpr int kSizes[30][2] = {
    {10, 10},   {12, 12},   {14, 14},   {16, 16},  {18, 18},  {20, 20},  {22, 22},  {24, 24},
    {26, 26},   {32, 32},   {36, 36},   {40, 40},  {44, 44},  {48, 48},  {52, 52},  {64, 64},
    {72, 72},   {80, 80},   {88, 88},   {96, 96},  {104, 104}, {120, 120}, {132, 132}, {144, 144},
    {8, 18},    {8, 32},    {12, 26},   {12, 36},  {16, 36},  {16, 48}};

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSide = 1 << 15;  // larger canvases are refused (empty image)

// Own transforms on top of mt19937 so the numbers do not depend on the C++ library.
struct Rng {
    // The one engine of a render: every random draw comes from this sequence in a fixed order, so
    // the same seed and spec give the same image on any standard library.
    std::mt19937 engine;
    explicit Rng(uint32_t seed) : engine(seed) {}
    // Takes the top 27 bits of one 32-bit draw and the top 26 bits of the next, joins them as a
    // 53-bit integer (a * 2^26 + b) and divides by 2^53. The result is exactly representable and
    // lies in [0, 1). Each call uses two engine draws.
    double Uniform() {  // [0, 1)
        uint64_t a = engine() >> 5, b = engine() >> 6;
        return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) / 9007199254740992.0;
    }
    // Uses only the cosine branch of the pair, so each call takes two Uniform values (four engine
    // draws).
    double Normal() {  // Box-Muller
        double u1 = Uniform(), u2 = Uniform();
        // Uniform can return 0, and log(0) would make the result infinite.
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
};

// A 3 x 3 matrix used as a homography. m[6], m[7] and m[8] form the projective row that Apply
// divides by.
struct Mat3 {
    double m[9];  // row-major
};

// Plain matrix product r = a * b. Applied to a point, b acts first, so in the nested chain built
// for the transform the innermost matrix is applied first.
Mat3 Mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[i * 3 + k] * b.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
    return r;
}

// Inverse by adjugate: c0, c1 and c2 are the cofactors of the first row, and they also give the
// determinant. When |det| < 1e-300 it returns false and leaves `out` untouched.
bool Invert(const Mat3& a, Mat3* out) {
    const double* m = a.m;
    double c0 = m[4] * m[8] - m[5] * m[7];
    double c1 = m[5] * m[6] - m[3] * m[8];
    double c2 = m[3] * m[7] - m[4] * m[6];
    double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (std::fabs(det) < 1e-300) return false;
    double d = 1.0 / det;
    out->m[0] = c0 * d;
    out->m[1] = (m[2] * m[7] - m[1] * m[8]) * d;
    out->m[2] = (m[1] * m[5] - m[2] * m[4]) * d;
    out->m[3] = c1 * d;
    out->m[4] = (m[0] * m[8] - m[2] * m[6]) * d;
    out->m[5] = (m[2] * m[3] - m[0] * m[5]) * d;
    out->m[6] = c2 * d;
    out->m[7] = (m[1] * m[6] - m[0] * m[7]) * d;
    out->m[8] = (m[0] * m[4] - m[1] * m[3]) * d;
    return true;
}

// (x, y) -> (X, Y) through m.
void Apply(const Mat3& h, double x, double y, double* X, double* Y) {
    // Divides by the projective term w. A point on the vanishing line gives w = 0 and a result of
    // inf or NaN, which tone rejects.
    double w = h.m[6] * x + h.m[7] * y + h.m[8];
    *X = (h.m[0] * x + h.m[1] * y + h.m[2]) / w;
    *Y = (h.m[3] * x + h.m[4] * y + h.m[5]) / w;
}

// Homography taking the four src points onto the four dst points (8x8 elimination).
bool HomographyFrom(const double sx[4], const double sy[4], const double dx[4], const double dy[4],
                    Mat3* out) {
    // Each point pair gives two rows of X * (h6 x + h7 y + 1) = h0 x + h1 y + h2, and the same for
    // Y. This yields an 8 x 9 augmented system for h0..h7, with the scale fixed by h8 = 1.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        double* r0 = a[2 * i];
        double* r1 = a[2 * i + 1];
        r0[0] = sx[i]; r0[1] = sy[i]; r0[2] = 1; r0[6] = -sx[i] * dx[i]; r0[7] = -sy[i] * dx[i]; r0[8] = dx[i];
        r1[3] = sx[i]; r1[4] = sy[i]; r1[5] = 1; r1[6] = -sx[i] * dy[i]; r1[7] = -sy[i] * dy[i]; r1[8] = dy[i];
    }
    // Gauss-Jordan with partial pivoting: each column is cleared in every other row, so each row
    // ends with a single diagonal entry. A pivot below 1e-12 (for example, three collinear source
    // or destination points) fails.
    for (int col = 0; col < 8; ++col) {
        int piv = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
        if (std::fabs(a[piv][col]) < 1e-12) return false;
        if (piv != col)
            for (int k = 0; k < 9; ++k) std::swap(a[piv][k], a[col][k]);
        for (int r = 0; r < 8; ++r) {
            if (r == col) continue;
            double f = a[r][col] / a[col][col];
            for (int k = col; k < 9; ++k) a[r][k] -= f * a[col][k];
        }
    }
    // After full elimination each unknown is its right-hand side divided by its diagonal entry.
    for (int i = 0; i < 8; ++i) out->m[i] = a[i][8] / a[i][i];
    out->m[8] = 1.0;
    return true;
}

// ceil(v) limited to [lo, hi]; NaN gives lo.
int ClampCeil(double v, int lo, int hi) {
    // The negated test sends both NaN and v <= lo to lo. The v >= hi case returns before the int
    // cast, so huge values cannot overflow. Example: (12.3, 0, 100) gives 13, and (-2, 0, 10)
    // gives 0.
    if (!(v > lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(std::ceil(v));
}

// Same NaN-to-0 pattern as ClampCeil, rounding to nearest. For example, 254.6 gives 255 and 300
// gives 255.
uint8_t ToByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(std::lround(v));
}

// Separable Gaussian: a horizontal pass into tmp, then a vertical pass back into img, with border
// pixels repeated through clamped indices. The kernel is normalised, so a flat image stays flat.
// The radius is ceil(3 sigma), so sigma 0.3 already gives radius 1.
void GaussianBlur(std::vector<double>& img, int rows, int cols, double sigma) {
    int radius = ClampCeil(3.0 * sigma, 0, 1000);
    // Because of the ceil, radius is 0 only when 3 * sigma is not positive (or NaN).
    if (radius < 1) return;
    std::vector<double> k(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += k[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& v : k) v /= sum;
    std::vector<double> tmp(img.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[i + radius] * img[static_cast<size_t>(r) * cols + std::clamp(c + i, 0, cols - 1)];
            tmp[static_cast<size_t>(r) * cols + c] = s;
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[i + radius] * tmp[static_cast<size_t>(std::clamp(r + i, 0, rows - 1)) * cols + c];
            img[static_cast<size_t>(r) * cols + c] = s;
        }
}

}  // namespace

// With rows and cols both 0, zint picks the size. Otherwise the pair must be in kSizes, and
// option_2 is its index + 1; for example, 12 x 26 sits at index 26 and gives option 27. Every
// failure returns a matrix whose only content is `error`.
ModuleMatrix EncodeSymbol(const EncodeSpec& spec) {
    ModuleMatrix out;
    int option2 = 0;
    if (spec.rows != 0 || spec.cols != 0) {
        // The loop does not break, but the table has no repeated pair, so at most one index
        // matches.
        for (int i = 0; i < 30; ++i)
            if (kSizes[i][0] == spec.rows && kSizes[i][1] == spec.cols) option2 = i + 1;
        if (option2 == 0) {
            out.error = "not an ECC200 size";
            return out;
        }
    }
    zint_symbol* sym = ZBarcode_Create();
    if (sym == nullptr) {
        out.error = "ZBarcode_Create failed";
        return out;
    }
    sym->symbology = BARCODE_DATAMATRIX;
    sym->option_2 = option2;
    sym->option_3 = spec.square_only ? DM_SQUARE : 0;
    sym->input_mode = spec.gs1 ? GS1_MODE : DATA_MODE;
    sym->eci = spec.eci;
    if (spec.reader_init) sym->output_options |= READER_INIT;
    if (spec.sa_count != 0) {
        sym->structapp.index = spec.sa_index;
        sym->structapp.count = spec.sa_count;
        // snprintf truncates the id to the field and always terminates it.
        std::snprintf(sym->structapp.id, sizeof sym->structapp.id, "%s", spec.sa_id.c_str());
    }
    int rc = ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(spec.data.data()),
                             static_cast<int>(spec.data.size()));
    // Codes below ZINT_ERROR are warnings and still produce a symbol. errtxt is copied before the
    // symbol is deleted.
    if (rc >= ZINT_ERROR) {
        out.error = sym->errtxt;
        ZBarcode_Delete(sym);
        return out;
    }
    // A size that zint changed would make the test's requested geometry wrong, so it is refused.
    if (option2 != 0 && (sym->rows != spec.rows || sym->width != spec.cols)) {
        out.error = "zint produced another size";
        ZBarcode_Delete(sym);
        return out;
    }
    out.rows = sym->rows;
    out.cols = sym->width;
    // zint packs each row's modules 8 per byte: column c sits in byte c >> 3 at bit c & 7.
    out.bits.assign(static_cast<size_t>(out.rows) * out.cols, 0);
    // zint row 0 is the top (clock) row; the decoder's row 0 is the solid bottom row.
    for (int zr = 0; zr < out.rows; ++zr)
        for (int c = 0; c < out.cols; ++c)
            out.at(out.rows - 1 - zr, c) = (sym->encoded_data[zr][c >> 3] >> (c & 7)) & 1;
    ZBarcode_Delete(sym);
    return out;
}

// All other EncodeSpec fields keep their defaults.
ModuleMatrix EncodeText(const std::string& data, int rows, int cols) {
    EncodeSpec spec;
    spec.data = data;
    spec.rows = rows;
    spec.cols = cols;
    return EncodeSymbol(spec);
}

// bits keeps its size, since rows * cols is unchanged. Module (r, c) moves to (c, r).
ModuleMatrix Transposed(const ModuleMatrix& matrix) {
    ModuleMatrix t;
    t.rows = matrix.cols;
    t.cols = matrix.rows;
    t.bits.assign(matrix.bits.size(), 0);
    for (int r = 0; r < matrix.rows; ++r)
        for (int c = 0; c < matrix.cols; ++c) t.at(c, r) = matrix.at(r, c);
    return t;
}

// The pointers point into `pixels` and are valid only while that vector is neither resized nor
// destroyed.
std::vector<uint8_t*> RenderedImage::RowPointers() {
    std::vector<uint8_t*> ptrs(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ptrs[r] = pixels.data() + static_cast<size_t>(r) * cols;
    return ptrs;
}

// Decoder row 0 is the bottom, so the standard-view y is symbol_rows - module_row. H yields (col,
// row), which is why x and y swap into the PixelPoint. For example, module_row 0 maps to the
// symbol's bottom edge.
PixelPoint RenderedImage::ModuleToPixel(double module_row, double module_col) const {
    Mat3 h;
    std::memcpy(h.m, homography, sizeof h.m);
    double x, y;
    Apply(h, module_col, symbol_rows - module_row, &x, &y);
    return PixelPoint{y, x};
}

// H maps standard-view module coordinates to pixel (col, row). Each pixel's ss x ss subsamples go
// back through its inverse into tone. After that come occlusions, illumination, blur, noise, byte
// conversion and salt-and-pepper, in that order. A bad matrix, degenerate corners or a canvas over
// kMaxSide give an empty image.
RenderedImage RenderSymbol(const ModuleMatrix& matrix, const RenderSpec& spec) {
    RenderedImage img;
    if (!matrix.ok()) return img;
    const int R = matrix.rows, K = matrix.cols;
    img.symbol_rows = R;
    img.symbol_cols = K;

    // Module grid in the standard view (row 0 at the top), with flips applied.
    std::vector<uint8_t> grid(static_cast<size_t>(R) * K);
    // Decoder row r becomes grid row R - 1 - r. Flips use decoder coordinates, and ones outside
    // the symbol are ignored. XOR toggles, so listing the same module twice cancels.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < K; ++c) grid[static_cast<size_t>(R - 1 - r) * K + c] = matrix.at(r, c);
    for (const auto& f : spec.flips)
        if (f.first >= 0 && f.first < R && f.second >= 0 && f.second < K)
            grid[static_cast<size_t>(R - 1 - f.first) * K + f.second] ^= 1;
    // Anything outside the grid counts as light, which makes the quiet zone paper.
    auto dark_at = [&](int y, int x) -> bool {  // standard view, outside = light
        return y >= 0 && y < R && x >= 0 && x < K && grid[static_cast<size_t>(y) * K + x] != 0;
    };

    // Forward map H: standard-view module coordinates (x, y) -> pixel (col, row).
    const double q = spec.quiet_zone;
    // Quiet-zone corners: these size an automatic canvas, and tone uses the same bounds as the
    // edge of paper versus surround.
    const double qx[4] = {-q, -q, K + q, K + q}, qy[4] = {-q, R + q, R + q, -q};
    Mat3 H{};
    // The symbol's corners (0,0), (0,R), (K,R), (K,0) go onto spec.corners, given as (row, col).
    // An automatic canvas spans from the origin to the largest quiet-zone coordinate. Parts at
    // negative coordinates are cut off.
    if (spec.use_corners) {
        const double sx[4] = {0, 0, double(K), double(K)}, sy[4] = {0, double(R), double(R), 0};
        double dx[4], dy[4];
        for (int i = 0; i < 4; ++i) {
            dx[i] = spec.corners[i].col;
            dy[i] = spec.corners[i].row;
        }
        if (!HomographyFrom(sx, sy, dx, dy, &H)) return img;
        img.rows = spec.canvas_rows;
        img.cols = spec.canvas_cols;
        if (img.rows <= 0 || img.cols <= 0) {
            double maxr = 0, maxc = 0;
            for (int i = 0; i < 4; ++i) {
                double X, Y;
                Apply(H, qx[i], qy[i], &X, &Y);
                maxr = std::max(maxr, Y);
                maxc = std::max(maxc, X);
            }
            img.rows = ClampCeil(maxr, 0, kMaxSide + 1);
            img.cols = ClampCeil(maxc, 0, kMaxSide + 1);
        }
    } else {
        // Centre, transpose when mirrored, keystone, scale, rotate.
        Mat3 centre{{1, 0, -K / 2.0, 0, 1, -R / 2.0, 0, 0, 1}};
        Mat3 mirror{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        // With mirroring the axes are transposed, so the keystone divides by the extent along the
        // swapped axis. Example: K = 20 and perspective_x = 0.2 give m[6] = 0.01. After centring x
        // runs from -10 to 10, so w is 1.1 on the right (shrunk) and 0.9 on the left (grown).
        double w = K, h = R;
        if (spec.mirror) {
            mirror = Mat3{{0, 1, 0, 1, 0, 0, 0, 0, 1}};
            std::swap(w, h);
        }
        Mat3 keystone{{1, 0, 0, 0, 1, 0, spec.perspective_x / w, spec.perspective_y / h, 1}};
        // Pixels per module along each axis.
        double px = spec.module_size * spec.scale_x, py = spec.module_size * spec.scale_y;
        Mat3 scale{{px, 0, 0, 0, py, 0, 0, 0, 1}};
        double t = spec.rotation_deg * kPi / 180.0, c = std::cos(t), s = std::sin(t);
        Mat3 rot{{c, s, 0, -s, c, 0, 0, 0, 1}};
        // Applied in the order centre, mirror, keystone, scale, rotate, because Mul applies its
        // right operand first.
        H = Mul(rot, Mul(scale, Mul(keystone, Mul(mirror, centre))));
        double cr, cc;
        // With a given canvas, the symbol centre goes to the canvas centre plus the offset.
        // Otherwise the canvas is the bounding box of the quiet-zone corners, and the shift
        // centres that box. For example, rows from -50 to 50 give 100 rows and cr = 50.
        if (spec.canvas_rows > 0 && spec.canvas_cols > 0) {
            img.rows = spec.canvas_rows;
            img.cols = spec.canvas_cols;
            cr = img.rows / 2.0 + spec.offset_row;
            cc = img.cols / 2.0 + spec.offset_col;
        } else {
            double minr = 1e300, maxr = -1e300, minc = 1e300, maxc = -1e300;
            for (int i = 0; i < 4; ++i) {
                double X, Y;
                Apply(H, qx[i], qy[i], &X, &Y);
                minr = std::min(minr, Y); maxr = std::max(maxr, Y);
                minc = std::min(minc, X); maxc = std::max(maxc, X);
            }
            img.rows = ClampCeil(maxr - minr, 0, kMaxSide + 1);
            img.cols = ClampCeil(maxc - minc, 0, kMaxSide + 1);
            cr = img.rows / 2.0 - (maxr + minr) / 2.0;
            cc = img.cols / 2.0 - (maxc + minc) / 2.0;
        }
        Mat3 shift{{1, 0, cc, 0, 1, cr, 0, 0, 1}};
        H = Mul(shift, H);
    }
    // Rejects canvases that are empty or larger than kMaxSide.
    if (img.rows <= 0 || img.cols <= 0 || img.rows > kMaxSide || img.cols > kMaxSide) return RenderedImage{};
    // Makes w positive at the symbol centre so that tone's w > 0 test keeps the symbol side.
    // Negating all nine entries leaves the mapping unchanged. The stored homography is the
    // normalised one.
    if (H.m[6] * K / 2.0 + H.m[7] * R / 2.0 + H.m[8] < 0)
        for (double& v : H.m) v = -v;
    std::memcpy(img.homography, H.m, sizeof H.m);
    Mat3 Hinv;
    if (!Invert(H, &Hinv)) return RenderedImage{};

    // Outline corners in the decoder's order.
    const double cx[4] = {0, 0, double(K), double(K)}, cy[4] = {0, double(R), double(R), 0};
    // The four symbol corners, mapped into pixel space, in the decoder's corner order.
    for (int i = 0; i < 4; ++i) {
        double X, Y;
        Apply(H, cx[i], cy[i], &X, &Y);
        img.corners[i] = PixelPoint{Y, X};
    }
    {
        const PixelPoint* p = img.corners;
        // The sign of the cross product of edges 0->1 and 0->3 in (row, col) tells whether the
        // symbol appears mirrored. In that case corners 0 and 2 swap.
        double cross = (p[1].row - p[0].row) * (p[3].col - p[0].col) -
                       (p[1].col - p[0].col) * (p[3].row - p[0].row);
        img.mirrored = cross < 0;
        if (img.mirrored) std::swap(img.corners[0], img.corners[2]);
    }

    // Draw order is jitter, then noise, then salt-and-pepper. Adding a draw earlier shifts every
    // later value.
    Rng rng(spec.seed);
    // Dot centres, jittered per module.
    std::vector<double> jit;
    const bool dots = spec.dot_diameter > 0;
    // Two values per module (x, then y), each in [-jitter, jitter), indexed by (my * K + mx) * 2.
    if (dots && spec.dot_jitter > 0) {
        jit.resize(static_cast<size_t>(R) * K * 2);
        for (double& v : jit) v = (rng.Uniform() * 2.0 - 1.0) * spec.dot_jitter;
    }

    // `invert` swaps the ink and paper levels. A negative surround means paper.
    const double ink = spec.invert ? spec.light : spec.dark;
    const double paper = spec.invert ? spec.dark : spec.light;
    const double surround = spec.surround >= 0 ? spec.surround : paper;
    // Each side of a dark module moves out by e, so its width grows by print_growth. For example,
    // 0.4 gives e = 0.2 and an extent of [mx - 0.2, mx + 1.2).
    const double e = spec.print_growth / 2.0;
    const double rad = spec.dot_diameter / 2.0;

    const bool bent = (spec.wave_period > 0 && spec.wave_amplitude != 0) || spec.bow != 0;
    // Tone of one point given in standard-view module coordinates: 1 ink, 0 paper, -1 surround.
    auto tone = [&](double x, double y) -> int {
        // Written so that NaN (a point on the vanishing line) falls outside.
        if (!(x >= -q && x < K + q && y >= -q && y < R + q)) return -1;
        // Points behind the vanishing line would show a ghost of the symbol.
        if (!(H.m[6] * x + H.m[7] * y + H.m[8] > 0)) return -1;
        if (bent) {
            // Content at (x, y) comes from the straight grid's point moved back by the bend.
            double dx = 0, dy = 0;
            // Each axis is displaced by a sine of the other coordinate.
            if (spec.wave_period > 0) {
                dx += spec.wave_amplitude * std::sin(2.0 * kPi * y / spec.wave_period);
                dy += spec.wave_amplitude * std::sin(2.0 * kPi * x / spec.wave_period);
            }
            if (spec.bow != 0) {
                // 4t(1 - t) is 0 at the top and bottom edges and 1 at mid-height. There the shift
                // is bow * x / K, so the left edge stays fixed.
                const double t = std::clamp(y / R, 0.0, 1.0);
                dx += spec.bow * 4.0 * t * (1.0 - t) * std::clamp(x / K, 0.0, 1.0);
            }
            x -= dx;
            y -= dy;
        }
        int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        // The 3 x 3 neighbours are checked because a jittered or wide dot can reach into the next
        // cell. A point hit by no dot is paper.
        if (dots) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int mx = ix + dx, my = iy + dy;
                    if (!dark_at(my, mx)) continue;
                    double ox = mx + 0.5, oy = my + 0.5;
                    if (!jit.empty()) {
                        ox += jit[(static_cast<size_t>(my) * K + mx) * 2];
                        oy += jit[(static_cast<size_t>(my) * K + mx) * 2 + 1];
                    }
                    if ((x - ox) * (x - ox) + (y - oy) * (y - oy) <= rad * rad) return 1;
                }
            return 0;
        }
        if (e == 0) return dark_at(iy, ix) ? 1 : 0;
        // Growth: dark squares widened by e; shrink: light squares widened by -e.
        const bool want_dark = e > 0;
        const double g = std::fabs(e);
        // Growth paints dark squares widened by g. Shrink widens light squares, including
        // everything outside the grid, and the rest is dark.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int mx = ix + dx, my = iy + dy;
                if (dark_at(my, mx) != want_dark) continue;
                if (x >= mx - g && x < mx + 1 + g && y >= my - g && y < my + 1 + g) return want_dark ? 1 : 0;
            }
        return want_dark ? 0 : 1;
    };

    // Subsample centres lie at (j + 0.5) / ss. For example, ss = 4 gives offsets 0.125, 0.375,
    // 0.625 and 0.875.
    const int ss = std::max(1, spec.supersample);
    const size_t npix = static_cast<size_t>(img.rows) * img.cols;
    std::vector<double> acc(npix);
    const double inv = 1.0 / (ss * ss);
    for (int r = 0; r < img.rows; ++r)
        for (int c = 0; c < img.cols; ++c) {
            double sum = 0;
            for (int i = 0; i < ss; ++i)
                for (int j = 0; j < ss; ++j) {
                    double x, y;
                    Apply(Hinv, c + (j + 0.5) / ss, r + (i + 0.5) / ss, &x, &y);
                    int t = tone(x, y);
                    sum += t > 0 ? ink : (t == 0 ? paper : surround);
                }
            // Kept as double so that later stages do not round before the final conversion.
            acc[static_cast<size_t>(r) * img.cols + c] = sum * inv;
        }

    // Occlusions, painted (with the same supersampling at the borders for module rectangles).
    for (const Occlusion& o : spec.occlusions) {
        if (!o.in_modules) {
            // Half-open pixel bounds through ceil: top 2.3 and bottom 5 cover rows 3 and 4.
            const int r0 = ClampCeil(o.top, 0, img.rows), r1 = ClampCeil(o.bottom, 0, img.rows);
            const int c0 = ClampCeil(o.left, 0, img.cols), c1 = ClampCeil(o.right, 0, img.cols);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) acc[static_cast<size_t>(r) * img.cols + c] = o.level;
            continue;
        }
        // Module rectangle in decoder rows: standard-view y = R - row.
        const double x0 = o.left, x1 = o.right, y0 = R - o.bottom, y1 = R - o.top;
        // The module rectangle blends in by the share of subsamples it covers. A fully covered
        // pixel takes exactly o.level.
        for (int r = 0; r < img.rows; ++r)
            for (int c = 0; c < img.cols; ++c) {
                int in = 0;
                for (int i = 0; i < ss; ++i)
                    for (int j = 0; j < ss; ++j) {
                        double x, y;
                        Apply(Hinv, c + (j + 0.5) / ss, r + (i + 0.5) / ss, &x, &y);
                        in += (x >= x0 && x < x1 && y >= y0 && y < y1);
                    }
                if (in == 0) continue;
                double& v = acc[static_cast<size_t>(r) * img.cols + c];
                v += (o.level - v) * in * inv;
            }
    }

    if (spec.illumination != 0) {
        // dr is -sin, so the angle is measured with rows growing upward. Dividing by span keeps p
        // within about [-0.5, 0.5].
        double t = spec.illumination_deg * kPi / 180.0, dc = std::cos(t), dr = -std::sin(t);
        // Projection range over the canvas, so the gain spans exactly 1 -+ a/2.
        double span = std::fabs(dc) * img.cols + std::fabs(dr) * img.rows;
        for (int r = 0; r < img.rows; ++r)
            for (int c = 0; c < img.cols; ++c) {
                double p = ((c + 0.5 - img.cols / 2.0) * dc + (r + 0.5 - img.rows / 2.0) * dr) / span;
                acc[static_cast<size_t>(r) * img.cols + c] *= 1.0 + spec.illumination * p;
            }
    }
    if (spec.blur_sigma > 0) GaussianBlur(acc, img.rows, img.cols, spec.blur_sigma);
    // Noise comes after blur, so it stays per-pixel and uncorrelated.
    if (spec.noise_sigma > 0)
        for (double& v : acc) v += spec.noise_sigma * rng.Normal();
    img.pixels.resize(npix);
    // ToByte clamps blur or noise overshoot into 0..255.
    for (size_t i = 0; i < npix; ++i) img.pixels[i] = ToByte(acc[i]);
    if (spec.salt_pepper > 0)
        for (size_t i = 0; i < npix; ++i) {
            // One draw per pixel: u below p/2 gives 0, and u between p/2 and p gives 255. With p =
            // 0.1, u = 0.03 gives black and u = 0.07 gives white.
            double u = rng.Uniform();
            if (u < spec.salt_pepper) img.pixels[i] = (u < spec.salt_pepper / 2) ? 0 : 255;
        }
    return img;
}

void ApplyShadowEdge(std::vector<uint8_t>& pixels, int rows, int cols, double centre_row, double centre_col,
                     double angle, double depth, double soft) {
    // (nr, nc) is the edge normal, and d is the signed distance along it.
    const double nr = std::sin(angle), nc = std::cos(angle);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double d = (r - centre_row) * nr + (c - centre_col) * nc;  // signed distance to the edge
            // t goes from 0 to 1 across a band `soft` pixels wide centred on the edge, so pixels
            // well on the negative side are unchanged.
            const double t = std::clamp(d / soft + 0.5, 0.0, 1.0);
            uint8_t& v = pixels[static_cast<size_t>(r) * cols + c];
            // Scales by 1 - t(1 - depth). With depth 0.4, a fully shadowed 200 becomes 80.
            v = static_cast<uint8_t>(std::lround(v * (1.0 - t * (1.0 - depth))));
        }
}

// Binary P5 header with width before height and maxval 255. Success needs every byte written and
// fclose to succeed.
bool WritePgm(const std::vector<uint8_t>& pixels, int rows, int cols, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P5\n%d %d\n255\n", cols, rows);
    size_t n = std::fwrite(pixels.data(), 1, pixels.size(), f);
    return std::fclose(f) == 0 && n == pixels.size();
}

// Writes the rendered pixels with the image's own size.
bool WritePgm(const RenderedImage& image, const std::string& path) {
    return WritePgm(image.pixels, image.rows, image.cols, path);
}

}  // namespace varnix::test
