/*
 * Composes a tight sheet deterministically from a seed and a sheet index. Each symbol is given a
 * random size, turn, mirroring and polarity and rendered on its own square canvas. The render's
 * homography maps its quiet-zone outline to canvas coordinates. Renders are placed largest first,
 * each at the random trial position nearest the sheet centre whose zone keeps at least kZoneGap
 * pixels from every zone already placed. Only pixels next to the zone are copied, noise is added
 * over the whole sheet last, and Crop cuts boxes out of the finished sheet.
 */
#include "tight_sheet.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "support/renderer.h"
#include "sweep_case.h"

namespace tight {
namespace {

// Ranges for the per-sheet and per-symbol draws: symbol count, module size in pixels and quiet
// zone in modules.
constexpr int kMinSymbols = 10, kMaxSymbols = 50;
constexpr double kMinPx = 2.5, kMaxPx = 5.0;
constexpr double kMinQuiet = 1.0, kMaxQuiet = 1.5;
// Page area over the quiet zones' areas, tries at a place per symbol, and the least gap in
// pixels between two quiet zones (each render is copied one pixel beyond its zone).
constexpr double kPageSpace = 1.6;
constexpr int kPlaceTries = 1500;
constexpr double kZoneGap = 2.0;

struct Size {
    int rows, cols;
};
// Squares up to 32 x 32 and the rectangles, the 8-row ones among them.
constexpr Size kSizes[] = {{10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18}, {20, 20}, {22, 22}, {24, 24},
                           {26, 26}, {32, 32}, {8, 18},  {8, 32},  {12, 26}, {12, 36}, {16, 36}, {16, 48}};

using sweep::Draw;

// A standard normal draw (Box-Muller).
double Gauss(Draw &draw) {
    // u is kept above zero so log(u) stays finite; the result is sqrt(-2 ln u) cos(2 pi v), e.g. u
    // = e^-0.5 (about 0.607) and v = 0 give 1.0.
    const double u = std::max(draw.Uniform(), 1e-12), v = draw.Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// The gap between two convex quadrilaterals along the edge normals of both (a lower bound of
// their distance; negative when they overlap).
double Gap(const Point a[4], const Point b[4]) {
    // Separating-axis test. Both quads are projected on each edge normal of either, and the gap
    // between the two intervals is taken; the largest over the eight axes is returned. E.g. unit
    // squares at columns 0..1 and 4..5 give 3. Zero-length edges are skipped; if all are, -1e300
    // remains and reads as overlap.
    double best = -1e300;
    for (const Point *poly : {a, b})
        for (int k = 0; k < 4; ++k) {
            const Point &p = poly[k], &q = poly[(k + 1) % 4];
            double nr = q.col - p.col, nc = -(q.row - p.row);
            const double len = std::hypot(nr, nc);
            if (len == 0.0) continue;
            nr /= len, nc /= len;
            double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
            for (int i = 0; i < 4; ++i) {
                const double pa = a[i].row * nr + a[i].col * nc, pb = b[i].row * nr + b[i].col * nc;
                amin = std::min(amin, pa), amax = std::max(amax, pa);
                bmin = std::min(bmin, pb), bmax = std::max(bmax, pb);
            }
            best = std::max(best, std::max(bmin - amax, amin - bmax));
        }
    return best;
}

// True when `p` lies inside the convex quadrilateral or within `margin` pixels of it.
bool Near(const Point quad[4], Point p, double margin) {
    // The centre c orients each normal outward, so the winding order of the corners does not
    // matter.
    const Point c{(quad[0].row + quad[1].row + quad[2].row + quad[3].row) / 4.0,
                  (quad[0].col + quad[1].col + quad[2].col + quad[3].col) / 4.0};
    for (int k = 0; k < 4; ++k) {
        const Point &a = quad[k], &b = quad[(k + 1) % 4];
        double nr = b.col - a.col, nc = -(b.row - a.row);
        const double len = std::hypot(nr, nc);
        nr /= len, nc /= len;
        // Outward normal: away from the centre.
        if ((c.row - a.row) * nr + (c.col - a.col) * nc > 0) nr = -nr, nc = -nc;
        // p is rejected once it lies more than margin beyond any edge line. Passing all four
        // offset lines counts as near, which around a corner reaches further than margin.
        if ((p.row - a.row) * nr + (p.col - a.col) * nc > margin) return false;
    }
    return true;
}

// Shoelace formula; the absolute value makes it independent of winding. E.g. (row, col) corners
// (0,0), (0,2), (3,2), (3,0) sum to 12, giving 6.
double Area(const Point q[4]) {
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += q[k].col * q[(k + 1) % 4].row - q[(k + 1) % 4].col * q[k].row;
    return std::fabs(s) / 2.0;
}

struct Rendered {
    PlacedSymbol symbol;  // corners and zone on the render's canvas
    varnix::test::RenderedImage image;
};

// Draws one symbol's parameters in a fixed order, so a sheet's draws depend only on its seed and
// index. Light modules come one time in four and mirroring one in two. used collects the texts
// already on this sheet, and a repeated text is drawn again, so each symbol's data is unique on
// the sheet and can identify its read.
Rendered RenderOne(Draw &draw, std::set<std::string> &used, int paper, int ink, double blur) {
    Rendered out;
    PlacedSymbol &s = out.symbol;
    const Size size = kSizes[draw.Int(0, static_cast<int>(std::size(kSizes)) - 1)];
    s.rows = size.rows;
    s.cols = size.cols;
    s.px = draw.Milli(kMinPx, kMaxPx);
    s.deg = draw.Milli(0.0, 359.9);
    s.quiet = draw.Milli(kMinQuiet, kMaxQuiet);
    s.light = draw.Int(0, 3) == 0;
    s.mirror = draw.Int(0, 1) == 1;
    do s.data = sweep::RandomData(draw, s.rows, s.cols);
    while (!used.insert(s.data).second);
    varnix::test::RenderSpec spec;
    spec.module_size = s.px;
    spec.rotation_deg = s.deg;
    spec.quiet_zone = s.quiet;
    spec.invert = s.light;
    spec.mirror = s.mirror;
    spec.dark = ink;
    spec.light = paper;
    spec.surround = paper;
    spec.blur_sigma = blur;
    spec.supersample = 4;
    // The square canvas side is the diagonal of symbol plus both quiet zones in pixels, plus 6, so
    // the zone fits at any turn. E.g. 10 x 10 modules, quiet 1, px 4 give hypot(12, 12) * 4 =
    // 67.9, so 68 + 6 = 74.
    const double diagonal = std::hypot(s.rows + 2.0 * s.quiet, s.cols + 2.0 * s.quiet) * s.px;
    spec.canvas_rows = spec.canvas_cols = static_cast<int>(std::ceil(diagonal)) + 6;
    spec.offset_row = draw.Milli(-0.5, 0.5);
    spec.offset_col = draw.Milli(-0.5, 0.5);
    spec.seed = static_cast<uint32_t>(draw.Int(1, 1 << 30));
    out.image = varnix::test::RenderSymbol(varnix::test::EncodeText(s.data, s.rows, s.cols), spec);
    // An empty render marks a failed encode; ComposeSheet skips it.
    if (out.image.rows == 0) return out;
    const double *h = out.image.homography;
    // Zone corners in module coordinates, x along columns and y along rows. They are mapped
    // through the 3x3 homography with a perspective divide by w; h[3..5] give the row and h[0..2]
    // the column.
    const double q = s.quiet, R = out.image.symbol_rows, K = out.image.symbol_cols;
    const double zx[4] = {-q, -q, K + q, K + q}, zy[4] = {-q, R + q, R + q, -q};
    for (int k = 0; k < 4; ++k) {
        const double w = h[6] * zx[k] + h[7] * zy[k] + h[8];
        s.zone[k] = Point{(h[3] * zx[k] + h[4] * zy[k] + h[5]) / w, (h[0] * zx[k] + h[1] * zy[k] + h[2]) / w};
        s.corners[k] = Point{out.image.corners[k].row, out.image.corners[k].col};
    }
    return out;
}

void Shift(Point quad[4], double rows, double cols) {
    for (int k = 0; k < 4; ++k) quad[k].row += rows, quad[k].col += cols;
}

}  // namespace

Sheet ComposeSheet(uint64_t seed, long index) {
    Draw draw(seed, static_cast<uint64_t>(index));
    // Count, paper and ink greys, blur and noise are drawn once per sheet; every symbol shares
    // paper, ink and blur.
    const int count = draw.Int(kMinSymbols, kMaxSymbols);
    const int paper = draw.Int(170, 240), ink = draw.Int(15, 70);
    const double blur = draw.Milli(0.3, 0.7), noise = draw.Milli(0.0, 3.0);
    std::set<std::string> used;
    std::vector<Rendered> renders;
    double area = 0.0;
    int side = 0;
    for (int k = 0; k < count; ++k) {
        Rendered r = RenderOne(draw, used, paper, ink, blur);
        if (r.image.rows == 0) continue;
        area += Area(r.symbol.zone);
        // side tracks the largest render plus one, so draw.Int(0, side - img.rows) below never
        // gets an empty range.
        side = std::max({side, r.image.rows + 1, r.image.cols + 1});
        renders.push_back(std::move(r));
    }
    // Largest first: the small ones fill the gaps.
    std::stable_sort(renders.begin(), renders.end(),
                     [](const Rendered &a, const Rendered &b) { return Area(a.symbol.zone) > Area(b.symbol.zone); });

    Sheet sheet;
    // The side is also at least sqrt(1.6 x summed zone area); e.g. zones totalling 40000 square
    // pixels give ceil(sqrt(64000)) = 253.
    side = std::max(side, static_cast<int>(std::ceil(std::sqrt(area * kPageSpace))));
    sheet.rows = sheet.cols = side;
    sheet.pixels.assign(static_cast<size_t>(side) * side, static_cast<uint8_t>(paper));
    const double middle = side / 2.0;
    for (Rendered &r : renders) {
        const varnix::test::RenderedImage &img = r.image;
        int best_top = -1, best_left = -1;
        double best = 1e300;
        // All kPlaceTries tries run even after a fit is found, each taking two draws. A try whose
        // shifted zone comes within kZoneGap of a placed zone is rejected. Among the rest, the one
        // whose render centre is nearest the sheet centre wins.
        for (int t = 0; t < kPlaceTries; ++t) {
            const int top = draw.Int(0, side - img.rows), left = draw.Int(0, side - img.cols);
            Point zone[4];
            std::copy(std::begin(r.symbol.zone), std::end(r.symbol.zone), zone);
            Shift(zone, top, left);
            if (std::any_of(sheet.symbols.begin(), sheet.symbols.end(),
                            [&](const PlacedSymbol &o) { return Gap(zone, o.zone) < kZoneGap; }))
                continue;
            const double dr = top + img.rows / 2.0 - middle, dc = left + img.cols / 2.0 - middle;
            if (dr * dr + dc * dc < best) best = dr * dr + dc * dc, best_top = top, best_left = left;
        }
        // No try fitted: the symbol is counted in dropped and never reaches sheet.symbols.
        if (best_top < 0) {
            ++sheet.dropped;
            continue;
        }
        PlacedSymbol placed = r.symbol;
        Shift(placed.zone, best_top, best_left);
        Shift(placed.corners, best_top, best_left);
        // Only pixels whose centres lie within kZoneGap / 2 of the shifted zone are copied, so the
        // canvas corners outside the turned zone leave the paper and neighbouring symbols as they
        // are.
        for (int row = 0; row < img.rows; ++row)
            for (int col = 0; col < img.cols; ++col)
                if (Near(placed.zone, Point{best_top + row + 0.5, best_left + col + 0.5}, kZoneGap / 2.0))
                    sheet.pixels[static_cast<size_t>(best_top + row) * side + best_left + col] = img.at(row, col);
        sheet.symbols.push_back(std::move(placed));
    }
    // Gaussian noise with sigma noise goes on every pixel, rounded and clamped to 0..255; zero
    // noise takes no draws.
    if (noise > 0.0)
        for (uint8_t &p : sheet.pixels)
            p = static_cast<uint8_t>(std::clamp(std::lround(p + noise * Gauss(draw)), 0L, 255L));
    return sheet;
}

// Clamps top and left into the sheet, then rows and cols to what remains, so a negative top moves
// the box rather than shortening it. E.g. top -5, rows 30 on a 200-row sheet gives rows 0..29. The
// result is row-major at the clamped size.
std::vector<uint8_t> Crop(const Sheet &sheet, int top, int left, int rows, int cols) {
    top = std::clamp(top, 0, sheet.rows), left = std::clamp(left, 0, sheet.cols);
    rows = std::clamp(rows, 0, sheet.rows - top), cols = std::clamp(cols, 0, sheet.cols - left);
    std::vector<uint8_t> out(static_cast<size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        std::copy_n(&sheet.pixels[static_cast<size_t>(top + r) * sheet.cols + left], cols, &out[static_cast<size_t>(r) * cols]);
    return out;
}

}  // namespace tight
