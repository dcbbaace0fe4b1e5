// Grading sweep: renders clean symbols over a range of module sizes, rotations, symbol sizes,
// polarities and readings, decodes each with quick grading (mask 15) and with full grading
// (0xFFFF), and counts the symbols that quick grading grades 3 or better and full grading grades
// 0 overall. Run by hand:
//
//   grading_sweep [--from PX] [--to PX] [--step PX] [--list] [--all] [--wide]
//                 [--deg D] [--size RxC] [--variant dark|light|mirror] [--corners]
//
// The renders are turned by 0, 5, 10, 20, 30 and 45 degrees; --wide adds ten more angles
// around the circle. --list prints every such symbol and every symbol that full grading grades
// below quick grading, with both records' grades; --all prints every symbol. --deg, --size and
// --variant keep only the renders that match; --corners also prints, for every printed symbol,
// the record's corners beside the render's true ones (as pixel centres: the corner pixel's
// centre lies half a pixel inside the outline along both sides).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/renderer.h"
#include "test_end_to_end_support.h"
#include "varnix.h"

namespace {

using varnix::test::EncodeText;
using varnix::test::Opts;

struct Size {
    int rows, cols;
    const char *text;
};

const Size kSizes[] = {{10, 10, "A1"}, {12, 12, "SWEEP"}, {18, 18, "GRADING SWEEP 01"}, {8, 32, "SWEEP8X32"},
                       {12, 26, "SWEEP 12X26 ABC"}, {16, 48, "SWEEP 16X48 ABCDEFGH"}, {26, 26, "GRADING SWEEP 26X26 0123456789"},
                       {36, 36, "GRADING SWEEP 36X36 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"}};
const double kAngles[] = {0, 5, 10, 20, 30, 45};
// With --wide also these: the grading is not symmetric under turns and mirroring (which corner
// is nearest the image origin, which way rounding goes), so one octant does not stand for all.
const double kWideAngles[] = {-60, -45, -30, -15, 60, 75, 90, 135, 200, 300};

void Print(const char *label, const QualityGrades &q) {
    std::printf("  %-5s sc %.1f/%g mod %g gnu %.3f/%g fpd %.2f/%g axial %.3f/%g uec %.2f/%g overall %g\n", label,
                q.symbol_contrast, q.symbol_contrast_grade, q.modulation_grade, q.grid_nonuniformity,
                q.grid_nonuniformity_grade, q.fixed_patt_damage, q.fixed_patt_damage_grade, q.axial_nonuniformity,
                q.axial_nonuniformity_grade, q.unused_error_corr, q.unused_error_corr_grade, q.overall_grade);
}

// The render's true corners as the grading places corners, (row, column) of the corner pixels'
// centres: the outline corner in pixel-centre coordinates, moved half a pixel inward along each
// of its two sides.
void TrueCorners(const varnix::test::RenderedImage &img, double out[4][2]) {
    for (int k = 0; k < 4; ++k) {
        const varnix::test::PixelPoint &c = img.corners[k];
        double r = c.row - 0.5, col = c.col - 0.5;
        for (int n : {(k + 1) % 4, (k + 3) % 4}) {
            const double dr = img.corners[n].row - c.row, dc = img.corners[n].col - c.col;
            const double len = std::sqrt(dr * dr + dc * dc);
            r += 0.5 * dr / len;
            col += 0.5 * dc / len;
        }
        out[k][0] = r;
        out[k][1] = col;
    }
}

void PrintCorners(const varnix::test::RenderedImage &img, const DM_Info &info) {
    double truth[4][2];
    TrueCorners(img, truth);
    for (int k = 0; k < 4; ++k)
        std::printf("  P%d record (%.2f, %.2f) true (%.2f, %.2f)\n", k, info.corners[k].row, info.corners[k].col,
                    truth[k][0], truth[k][1]);
}

const char *const kVariants[] = {"dark", "light", "mirror"};

// What to sweep and what to print.
struct Settings {
    double from = 2.0, to = 12.0, step = 0.25;
    bool list = false, all = false, corners = false, wide = false;
    double deg = NAN;  // not a number: every angle
    int rows = 0, cols = 0;  // 0: every size
    int variant = -1;  // negative: every variant

    bool Keeps(double d, const Size &size, int v) const {
        return (std::isnan(deg) || std::fabs(deg - d) < 1e-9) && (rows == 0 || (rows == size.rows && cols == size.cols)) &&
               (variant < 0 || variant == v);
    }
};

int VariantIndex(const char *name) {
    for (int v = 0; v < 3; ++v)
        if (!std::strcmp(kVariants[v], name)) return v;
    return -2;
}

bool ParseArgs(int argc, char **argv, Settings *s) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool used_value = value != nullptr;
        if (!std::strcmp(arg, "--list")) s->list = true, used_value = false;
        else if (!std::strcmp(arg, "--all")) s->all = s->list = true, used_value = false;
        else if (!std::strcmp(arg, "--corners")) s->corners = true, used_value = false;
        else if (!std::strcmp(arg, "--wide")) s->wide = true, used_value = false;
        else if (value == nullptr) return false;
        else if (!std::strcmp(arg, "--from")) s->from = std::atof(value);
        else if (!std::strcmp(arg, "--to")) s->to = std::atof(value);
        else if (!std::strcmp(arg, "--step")) s->step = std::atof(value);
        else if (!std::strcmp(arg, "--deg")) s->deg = std::atof(value);
        else if (!std::strcmp(arg, "--size")) {
            if (std::sscanf(value, "%dx%d", &s->rows, &s->cols) != 2) return false;
        } else if (!std::strcmp(arg, "--variant")) {
            if ((s->variant = VariantIndex(value)) < 0) return false;
        } else {
            return false;
        }
        if (used_value) ++i;
    }
    return s->step > 0.0;
}

struct Counts {
    long rendered = 0, decoded = 0, quick3 = 0, collapsed = 0, below_quick = 0;
};

// Renders, decodes and grades one symbol both ways; counts and prints it.
void SweepOne(const Settings &s, const Size &size, const varnix::test::ModuleMatrix &matrix, double px, double deg,
              int variant, Counts *c) {
    varnix::test::RenderedImage img = varnix::test::RenderSymbol(matrix, varnix::test::CleanSpec(px, deg, variant));
    if (img.rows == 0) return;
    ++c->rendered;
    Opts opts = varnix::test::DefaultOpts();
    opts[4] = 15;
    const varnix::test::Outcome quick = varnix::test::DecodeRendered(img, opts);
    opts[4] = 0xFFFF;
    const varnix::test::Outcome full = varnix::test::DecodeRendered(img, opts);
    if (!varnix::test::ReadsText(quick, size.text) || !varnix::test::ReadsText(full, size.text)) return;
    ++c->decoded;
    const QualityGrades &q = quick.records[0].info.quality;
    const QualityGrades &f = full.records[0].info.quality;
    const bool good = q.overall_grade >= 3.0f;
    c->quick3 += good;
    const bool lost = good && f.overall_grade == 0.0f;
    c->collapsed += lost;
    c->below_quick += f.overall_grade < q.overall_grade;
    if (s.all || (s.list && (lost || f.overall_grade < q.overall_grade))) {
        std::printf("%5.2f px %2.0f deg %2dx%-2d %-6s%s\n", px, deg, size.rows, size.cols, kVariants[variant],
                    lost ? "  LOST" : "");
        Print("quick", q);
        Print("full", f);
        if (s.corners) PrintCorners(img, full.records[0].info);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    if (!ParseArgs(argc, argv, &s)) {
        std::fprintf(stderr,
                     "usage: grading_sweep [--from PX] [--to PX] [--step PX] [--list] [--all] [--wide] [--deg D] "
                     "[--size RxC] [--variant dark|light|mirror] [--corners]\n");
        return 2;
    }
    Counts c;
    for (double px = s.from; px <= s.to + 1e-9; px += s.step) {
        for (const Size &size : kSizes) {
            const varnix::test::ModuleMatrix matrix = EncodeText(size.text, size.rows, size.cols);
            if (!matrix.ok()) continue;
            std::vector<double> angles(std::begin(kAngles), std::end(kAngles));
            if (s.wide) angles.insert(angles.end(), std::begin(kWideAngles), std::end(kWideAngles));
            for (double deg : angles)
                for (int variant = 0; variant < 3; ++variant)
                    if (s.Keeps(deg, size, variant)) SweepOne(s, size, matrix, px, deg, variant, &c);
        }
    }
    std::printf("rendered %ld, decoded %ld, quick overall >= 3: %ld, of which full overall 0: %ld; "
                "full overall below quick: %ld\n",
                c.rendered, c.decoded, c.quick3, c.collapsed, c.below_quick);
    return c.collapsed == 0 ? 0 : 1;
}
