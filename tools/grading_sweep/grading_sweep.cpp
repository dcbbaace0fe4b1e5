// Grading sweep: renders clean symbols over a range of module sizes, rotations, symbol sizes,
// polarities and readings, decodes each with quick grading (mask 15) and with full grading
// (0xFFFF), and counts the symbols that quick grading grades 3 or better and full grading grades
// 0 overall. Run by hand:
//
//   grading_sweep [--from PX] [--to PX] [--step PX] [--list] [--all]
//
// --list prints every such symbol with both records' grades; --all prints every symbol.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void Print(const char *label, const QualityGrades &q) {
    std::printf("  %-5s sc %.1f/%g mod %g gnu %.3f/%g fpd %.2f/%g axial %.3f/%g uec %.2f/%g overall %g\n", label,
                q.symbol_contrast, q.symbol_contrast_grade, q.modulation_grade, q.grid_nonuniformity,
                q.grid_nonuniformity_grade, q.fixed_patt_damage, q.fixed_patt_damage_grade, q.axial_nonuniformity,
                q.axial_nonuniformity_grade, q.unused_error_corr, q.unused_error_corr_grade, q.overall_grade);
}

}  // namespace

int main(int argc, char **argv) {
    double from = 2.0, to = 12.0, step = 0.25;
    bool list = false, all = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--from") && i + 1 < argc) from = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--to") && i + 1 < argc) to = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--step") && i + 1 < argc) step = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--list")) list = true;
        else if (!std::strcmp(argv[i], "--all")) all = list = true;
        else {
            std::fprintf(stderr, "usage: grading_sweep [--from PX] [--to PX] [--step PX] [--list] [--all]\n");
            return 2;
        }
    }
    long rendered = 0, decoded = 0, quick3 = 0, collapsed = 0, below_quick = 0;
    for (double px = from; px <= to + 1e-9; px += step) {
        for (const Size &size : kSizes) {
            const varnix::test::ModuleMatrix matrix = EncodeText(size.text, size.rows, size.cols);
            if (!matrix.ok()) continue;
            for (double deg : kAngles) {
                for (int variant = 0; variant < 3; ++variant) {
                    varnix::test::RenderedImage img =
                        varnix::test::RenderSymbol(matrix, varnix::test::CleanSpec(px, deg, variant));
                    if (img.rows == 0) continue;
                    ++rendered;
                    Opts opts = varnix::test::DefaultOpts();
                    opts[4] = 15;
                    const varnix::test::Outcome quick = varnix::test::DecodeRendered(img, opts);
                    opts[4] = 0xFFFF;
                    const varnix::test::Outcome full = varnix::test::DecodeRendered(img, opts);
                    if (!varnix::test::ReadsText(quick, size.text) || !varnix::test::ReadsText(full, size.text)) continue;
                    ++decoded;
                    const QualityGrades &q = quick.records[0].info.quality;
                    const QualityGrades &f = full.records[0].info.quality;
                    const bool good = q.overall_grade >= 3.0f;
                    quick3 += good;
                    const bool lost = good && f.overall_grade == 0.0f;
                    collapsed += lost;
                    below_quick += f.overall_grade < q.overall_grade;
                    if (all || (list && (lost || f.overall_grade < q.overall_grade))) {
                        static const char *variants[] = {"dark", "light", "mirror"};
                        std::printf("%5.2f px %2.0f deg %2dx%-2d %-6s%s\n", px, deg, size.rows, size.cols,
                                    variants[variant], lost ? "  LOST" : "");
                        Print("quick", q);
                        Print("full", f);
                    }
                }
            }
        }
    }
    std::printf("rendered %ld, decoded %ld, quick overall >= 3: %ld, of which full overall 0: %ld; "
                "full overall below quick: %ld\n",
                rendered, decoded, quick3, collapsed, below_quick);
    return collapsed == 0 ? 0 : 1;
}
