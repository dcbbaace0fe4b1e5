// Grading sweep: renders clean symbols, decodes each with quick grading (mask 15) and with full
// grading (0xFFFF), and counts the symbols that quick grading grades 3 or better and full grading
// grades 0 overall (LOST), those graded lower in full than quick, and those of 5 px and more with
// a full grade other than symbol contrast below 3 (WEAK). Run by hand; `grading_sweep --help`
// lists the modes and flags.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "multi_symbol.h"
#include "sweep_plan.h"
#include "sweep_report.h"
#include "sweep_run.h"

namespace {

using sweep::Case;

// Printed to stderr, followed by exit status 2, whenever ParseArgs rejects the command line.
const char kUsage[] =
    "usage: grading_sweep [mode] [selection] [render] [decode] [output]\n"
    "modes (default: the first sweep, renders as before)\n"
    "  (none)              pitches --from..--to by --step (2-12 by 0.25), eight sizes, turns 0-45 deg\n"
    "                      (--wide: ten more), dark, light, mirror; canvas just holding the symbol\n"
    "  --grid              the same pitches, fourteen sizes, all 48 turns of 7.5 deg, four variants\n"
    "  --half              whole pitches --from..--to (5-12) with the symbol half a pixel off in both\n"
    "                      axes (module edges on pixel middles), turns 0/90/180/270 (--all-angles: 48)\n"
    "  --random N          N renders drawn from --seed: pitch 2-12 px, 48 turns, any size, variant,\n"
    "                      sub-pixel offset, dark 20-60 on light 180-240, quiet zone 1-4 modules\n"
    "  --multi N           N sheets of 4-40 clean symbols of 3-5 px (--image K: sheet K alone)\n"
    "  --px P              exactly one render (the flags below, as --list prints them)\n"
    "  --distorted         36 renders per family (--family warp|perspective: one) at 6-10 px, squares\n"
    "                      of 18-36 modules, 48 turns, sub-pixel offsets, four variants: the grid warped\n"
    "                      by --warp (0.32) with --warp-period (48), or a keystone of 3-4 %;\n"
    "                      each graded quick, full, and full with decoder option 1002\n"
    "selection\n"
    "  --from PX --to PX --step PX   --deg D --size RxC --variant dark|light|mirror|light-mirror\n"
    "  --seed S (1)   --data-sets K (1: the size's fixed text, more: random data too)\n"
    "render (--grid, --px; --ss also the other modes)\n"
    "  --offset R,C (symbol centre off the centre of an even canvas)  --tones D,L (20,230)\n"
    "  --warp A (modules: a sine warp of the grid)  --warp-period P (modules; default the symbol's width)\n"
    "  --perspective P or PX,PY (keystone along columns and rows; P: both)  --growth G (print growth,\n"
    "  modules)\n"
    "  --quiet Q (3)  --ss N (supersampling: 4; --half, --random, --multi, --distorted 8)  --data TEXT\n"
    "decode\n"
    "  --effort E  --prefilter P  --small-module 0|1  --edge-centres (decoder option 1002)\n"
    "  --threads N (the CPUs the process may use)\n"
    "output\n"
    "  --list (LOST, WEAK and below-quick symbols, each with its flags; --distorted: full overall 0-1)\n"
    "  --all (every symbol)"
    "  --corners (record and true corners)  --repro FILE (one line per LOST or WEAK symbol)\n"
    "  --pgm DIR (the images of LOST and WEAK symbols)\n"
    "exit status 1 when a symbol is LOST\n";

// Each mode flag overwrites the last one, so only the final one on the command line counts. --px
// selects kOne, --multi or --image selects kMulti, and --family also selects kDistorted.
enum class Mode { kFirst, kGrid, kHalf, kRandom, kMulti, kOne, kDistorted };

// Filled by ParseArgs, then read by Plan and by whichever of RunCases, RunSheets or RunFamilies
// main picks.
struct Settings {
    Mode mode = Mode::kFirst;
    // NaN marks "not given". After parsing, ParseArgs sets from to 5 for --half and to 2
    // otherwise, and sets to to 12.
    double from = NAN, to = NAN, step = 0.25;
    bool wide = false, all_angles = false;
    long count = 0;  // --random N, --multi N
    // A value of 0 or more means only that sheet is graded; -1 means sheets 0 to count - 1.
    long image = -1;
    int family = -1;  // --distorted: one family (-1: all)
    uint64_t seed = 1;
    int data_sets = 1;
    sweep::PlanFilter filter;
    // Template case: --px grades it as it stands. --size, --deg and --variant also go into filter,
    // which narrows the generated plans.
    Case base;  // --px, and the placement, tones and quiet zone of --grid
    // Records an explicit --ss, so that the modes needing finer supersampling raise the default to
    // 8 only when the user did not choose a value.
    bool ss_given = false;
    bool list = false, all = false, corners = false;
    std::string repro_path, pgm_dir;
    int threads = sweep::AvailableCpus();
    sweep::DecoderSettings decoder;
};

// True only when both numbers parse. A lone "3" fails, which --perspective relies on to fall back
// to a single value.
bool ParsePair(const char *value, double *a, double *b) { return std::sscanf(value, "%lf,%lf", a, b) == 2; }

// Value-less flags are matched first. Any other argument takes the next argv entry as its value,
// so an unknown or value-taking flag in last place fails. An unrecognised flag with a value also
// fails.
bool ParseArgs(int argc, char **argv, Settings *s) {
    // Lets --px without --data fall back to the fixed text of its size once parsing ends.
    bool have_data = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        auto is = [&](const char *name) { return !std::strcmp(arg, name); };
        if (is("--list")) s->list = true;
        else if (is("--all")) s->all = s->list = true;
        else if (is("--corners")) s->corners = true;
        else if (is("--wide")) s->wide = true;
        else if (is("--grid")) s->mode = Mode::kGrid;
        else if (is("--half")) s->mode = Mode::kHalf;
        else if (is("--distorted")) s->mode = Mode::kDistorted;
        else if (is("--all-angles")) s->all_angles = true;
        else if (is("--edge-centres")) s->decoder.edge_centres = true;
        else if (i + 1 >= argc) return false;
        else {
            // Advancing i here makes the loop skip the value on its next step.
            const char *value = argv[++i];
            double a = 0, b = 0;
            // atof yields 0 for non-numeric text, so a bad number is not rejected here. A step of
            // 0 is only caught by the final check.
            if (is("--from")) s->from = std::atof(value);
            else if (is("--to")) s->to = std::atof(value);
            else if (is("--step")) s->step = std::atof(value);
            else if (is("--deg")) s->filter.deg = s->base.deg = std::atof(value);
            else if (is("--size")) {
                // Rows come first ("RxC"). Both filter and base take the size, so --size narrows
                // the plans and also sizes the --px render.
                if (std::sscanf(value, "%dx%d", &s->filter.rows, &s->filter.cols) != 2) return false;
                s->base.rows = s->filter.rows;
                s->base.cols = s->filter.cols;
            } else if (is("--variant")) {
                // VariantIndex gives a negative index for an unknown name, which rejects the
                // command line.
                if ((s->filter.variant = s->base.variant = sweep::VariantIndex(value)) < 0) return false;
            } else if (is("--random")) s->mode = Mode::kRandom, s->count = std::atol(value);
            else if (is("--multi")) s->mode = Mode::kMulti, s->count = std::atol(value);
            else if (is("--family")) {
                // --family implies --distorted. family is reset to -1, so a name matching none of
                // kFamilyNames leaves it negative and parsing fails.
                s->mode = Mode::kDistorted;
                s->family = -1;
                for (int f = 0; f < sweep::kFamilyCount; ++f)
                    if (!std::strcmp(value, sweep::kFamilyNames[f])) s->family = f;
                if (s->family < 0) return false;
            } else if (is("--image")) s->mode = Mode::kMulti, s->image = std::atol(value);
            else if (is("--px")) s->mode = Mode::kOne, s->base.px = std::atof(value);
            else if (is("--seed")) s->seed = std::strtoull(value, nullptr, 10);
            else if (is("--data-sets")) s->data_sets = std::atoi(value);
            else if (is("--offset")) {
                // placed turns the offset on. PrintCase prints the offset only for placed cases.
                if (!ParsePair(value, &s->base.off_row, &s->base.off_col)) return false;
                s->base.placed = true;
            } else if (is("--tones")) {
                if (!ParsePair(value, &a, &b)) return false;
                // Tones are read as doubles and truncated, so "20.9,230" gives dark 20.
                s->base.dark = static_cast<int>(a);
                s->base.light = static_cast<int>(b);
            } else if (is("--warp")) s->base.warp = std::atof(value);
            else if (is("--warp-period")) s->base.warp_period = std::atof(value);
            else if (is("--perspective")) {
                // "0.03,0.04" sets the two axes separately. A single "0.03" fails the pair parse
                // and is then used for both.
                if (!ParsePair(value, &s->base.persp_x, &s->base.persp_y)) s->base.persp_x = s->base.persp_y = std::atof(value);
            } else if (is("--growth")) s->base.growth = std::atof(value);
            else if (is("--quiet")) s->base.quiet = std::atof(value);
            else if (is("--ss")) s->base.supersample = std::atoi(value), s->ss_given = true;
            else if (is("--data")) s->base.data = value, have_data = true;
            else if (is("--threads")) s->threads = std::atoi(value);
            else if (is("--effort")) s->decoder.effort = std::atoi(value);
            else if (is("--prefilter")) s->decoder.prefilter = std::atoi(value);
            else if (is("--small-module")) s->decoder.small_module = std::atoi(value);
            else if (is("--repro")) s->repro_path = value;
            else if (is("--pgm")) s->pgm_dir = value;
            else return false;
        }
    }
    // For example, --px 4 --size 16x16 without --data takes the text listed for 16x16 by
    // UserSizes.
    if (s->mode == Mode::kOne && !have_data) {
        // The size's fixed text.
        for (const sweep::SizeText &size : sweep::UserSizes())
            if (size.rows == s->base.rows && size.cols == s->base.cols) s->base.data = size.text;
        // Still empty means no listed size matched base's rows and columns, so the single render
        // has no data and parsing fails.
        if (s->base.data.empty()) return false;
    }
    // Sub-pixel offsets and turns need finer supersampling than 4 to reach the grey they stand
    // for (4 puts an edge on a pixel's middle at exactly 50 %, so does 8).
    if (!s->ss_given && (s->mode == Mode::kRandom || s->mode == Mode::kMulti || s->mode == Mode::kHalf ||
                         s->mode == Mode::kDistorted))
        s->base.supersample = 8;
    // Only --half starts its default range at 5; every other mode starts at 2.
    const bool half = s->mode == Mode::kHalf;
    if (std::isnan(s->from)) s->from = half ? 5.0 : 2.0;
    if (std::isnan(s->to)) s->to = 12.0;
    // Final checks on the parsed values. --multi additionally needs a positive count or an --image
    // index; a zero --random count is not rejected.
    return s->step > 0.0 && s->data_sets >= 1 && s->base.supersample >= 1 && s->threads >= 1 &&
           (s->mode != Mode::kMulti || s->count > 0 || s->image >= 0);
}

// kOne returns base alone, bypassing the filter. kMulti and kDistorted yield an empty plan, since
// their runners build their own. Every other plan is narrowed by the --size, --deg and --variant
// filter.
std::vector<Case> Plan(const Settings &s) {
    std::vector<Case> plan;
    switch (s.mode) {
        case Mode::kFirst: plan = sweep::FirstPlan(s.from, s.to, s.step, s.wide); break;
        case Mode::kGrid: plan = sweep::GridPlan(s.from, s.to, s.step, s.data_sets, s.seed, s.base); break;
        case Mode::kHalf:
            plan = sweep::HalfPlan(static_cast<int>(s.from), static_cast<int>(s.to), s.all_angles, s.data_sets, s.seed,
                                   s.base.supersample);
            break;
        case Mode::kRandom: plan = sweep::RandomPlan(s.count, s.seed, s.base.supersample); break;
        case Mode::kOne: return {s.base};
        case Mode::kMulti:
        case Mode::kDistorted: break;
    }
    std::vector<Case> kept;
    for (Case &c : plan) {
        // FirstPlan is not given a supersampling factor, so its cases take base's (4, or --ss)
        // here before filtering.
        if (s.mode == Mode::kFirst) c.supersample = s.base.supersample;
        if (s.filter.Keeps(c)) kept.push_back(c);
    }
    return kept;
}

// One per planned case. Each worker writes only its own slot. rendered stays false when the render
// failed, and such cases are left out of the report.
struct CaseResult {
    bool rendered = false;
    bool quick_read = false, full_read = false;
    QualityGrades quick{}, full{};
    double ms_quick = 0.0, ms_full = 0.0;
    // Filled only from the full-grading record; it stays zero when full grading did not read the
    // symbol.
    DM_Point record_corners[4] = {};
    double true_corners[4][2] = {};
};

// The render's true corners as the grading places corners, (row, column) of the corner pixels'
// centres: the outline corner in pixel-centre coordinates, moved half a pixel inward along each
// of its two sides.
void TrueCorners(const varnix::test::RenderedImage &img, double out[4][2]) {
    // Worked case: corner (10, 10) with neighbours (10, 30) and (30, 10) starts at (9.5, 9.5). The
    // step toward (10, 30) adds 0.5 to the column and the step toward (30, 10) adds 0.5 to the
    // row, giving (10.0, 10.0).
    for (int k = 0; k < 4; ++k) {
        const varnix::test::PixelPoint &c = img.corners[k];
        double r = c.row - 0.5, col = c.col - 0.5;
        // Corners (k + 1) % 4 and (k + 3) % 4 are the two corners joined to k by a side of the
        // outline.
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

// An unread decode is passed as null, so Judge sees which of the two gradings found the symbol.
sweep::Verdict JudgeCase(const Case &c, const CaseResult &r) {
    return sweep::Judge(c.px, r.quick_read ? &r.quick : nullptr, r.full_read ? &r.full : nullptr);
}

// Renders the case, grades it once quick and once in full through the worker's grader, and picks
// out each result's record whose text equals the case's data. Records of any other text are
// ignored.
CaseResult GradeCase(sweep::Grader &grader, const Case &c, const std::string &pgm_path) {
    CaseResult r;
    varnix::test::RenderedImage img = varnix::test::RenderSymbol(sweep::MatrixOf(c), sweep::SpecOf(c));
    // A render of zero rows is a failed render; the result goes back with rendered false.
    if (img.rows == 0) return r;
    r.rendered = true;
    const sweep::Graded g = grader.Grade(img.pixels, img.rows, img.cols);
    r.ms_quick = g.ms_quick;
    r.ms_full = g.ms_full;
    // Null when that grading produced no record with the case's text.
    const varnix::test::Record *quick = varnix::test::RecordOfText(g.quick, c.data), *full = varnix::test::RecordOfText(g.full, c.data);
    if (quick != nullptr) r.quick_read = true, r.quick = quick->info.quality;
    if (full != nullptr) {
        r.full_read = true;
        r.full = full->info.quality;
        std::copy(std::begin(full->info.corners), std::end(full->info.corners), r.record_corners);
    }
    // Worked out whether or not either grading read the symbol, for the --corners output.
    TrueCorners(img, r.true_corners);
    const sweep::Verdict v = JudgeCase(c, r);
    // The image is written only for LOST or WEAK verdicts, and only when a path was given.
    if (!pgm_path.empty() && (v.lost || v.weak != 0)) varnix::test::WritePgm(img, pgm_path);
    return r;
}

// Prints a header line with the case's parameters and tag, then one line per grading that read the
// symbol and, with --corners, the four corner pairs. The last line gives the flags that reproduce
// this case alone.
void PrintCase(const Settings &s, const Case &c, const CaseResult &r, const sweep::Verdict &v) {
    std::printf("%6.3f px %5.1f deg %2dx%-2d %-12s", c.px, c.deg, c.rows, c.cols, sweep::kVariantNames[c.variant]);
    if (c.placed) std::printf(" off %.3f,%.3f", c.off_row, c.off_col);
    std::printf(" tones %d/%d qz %.1f", c.dark, c.light, c.quiet);
    const std::string tag = sweep::Tag(v);
    // The tag, when there is one, follows after two spaces; "not read" appears when the verdict
    // says the symbol was not decoded.
    std::printf("%s%s\n", v.decoded ? "" : "  not read", tag.empty() ? "" : ("  " + tag).c_str());
    if (r.quick_read) sweep::PrintGrades("quick", r.quick);
    if (r.full_read) sweep::PrintGrades("full", r.full);
    if (s.corners && r.full_read)
        for (int k = 0; k < 4; ++k)
            std::printf("  P%d record (%.2f, %.2f) true (%.2f, %.2f)\n", k, r.record_corners[k].row,
                        r.record_corners[k].col, r.true_corners[k][0], r.true_corners[k][1]);
    std::printf("  again: grading_sweep %s%s\n", sweep::CaseFlags(c).c_str(), s.decoder.Flags().c_str());
}

// A repro line per LOST or WEAK symbol, when asked for.
class ReproFile {
public:
    // An empty path opens nothing. A failed fopen also leaves file_ null, and failed() tells the
    // two apart by the path.
    explicit ReproFile(const std::string &path) : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "w")) {}
    ~ReproFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // True only when a path was given and could not be opened; main then exits with status 2.
    bool failed(const std::string &path) const { return !path.empty() && file_ == nullptr; }
    // Nothing is written without a file or for verdicts that are neither LOST nor WEAK. The tag is
    // padded to 20 columns so the commands line up.
    void Line(const sweep::Verdict &v, const std::string &flags) {
        if (file_ != nullptr && (v.lost || v.weak != 0))
            std::fprintf(file_, "%-20s grading_sweep %s\n", sweep::Tag(v).c_str(), flags.c_str());
    }

private:
    FILE *file_;
};

// Cases are graded in parallel into slots indexed by plan position. The report, listing and repro
// lines are then produced serially in plan order, so the output does not depend on the thread
// count. Returns 1 if any case was LOST.
int RunCases(const Settings &s, ReproFile &repro) {
    const std::vector<Case> plan = Plan(s);
    std::vector<CaseResult> results(plan.size());
    sweep::RunParallel(static_cast<long>(plan.size()), s.threads, s.decoder, [&](sweep::Grader &grader, long i) {
        // Images are named by plan index, so each worker writes its own file.
        const std::string pgm = s.pgm_dir.empty() ? "" : s.pgm_dir + "/case" + std::to_string(i) + ".pgm";
        results[i] = GradeCase(grader, plan[i], pgm);
    });
    sweep::Report report;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Case &c = plan[i];
        const CaseResult &r = results[i];
        if (!r.rendered) continue;
        const sweep::Verdict v = JudgeCase(c, r);
        report.Add(c.px, c.rows, c.cols, v, &r.full, r.ms_quick, r.ms_full);
        // --all prints every rendered case. --list prints only LOST, below-quick and WEAK ones.
        if (s.all || (s.list && (v.lost || v.below || v.weak != 0))) PrintCase(s, c, r, v);
        repro.Line(v, sweep::CaseFlags(c) + s.decoder.Flags());
    }
    report.Print();
    return report.lost() == 0 ? 0 : 1;
}

// Vectors indexed alike by the sheet's placed symbols; a symbol that a grading did not read keeps
// default grades there.
struct SheetResult {
    int rows = 0, cols = 0, placed = 0, dropped = 0;
    std::vector<Case> symbols;
    std::vector<bool> quick_read, full_read;
    std::vector<QualityGrades> quick, full;
    double ms_quick = 0.0, ms_full = 0.0;
};

// Composes the sheet and grades it once as a whole. Each placed symbol is then matched to the
// record carrying its data; the texts are distinct within a sheet, so each record maps to one
// symbol.
SheetResult GradeSheet(sweep::Grader &grader, const Settings &s, long index) {
    sweep::Sheet sheet = sweep::ComposeSheet(s.seed, index, s.base.supersample);
    SheetResult r;
    r.rows = sheet.rows;
    r.cols = sheet.cols;
    r.dropped = sheet.dropped;
    const sweep::Graded g = grader.Grade(sheet.pixels, sheet.rows, sheet.cols);
    r.ms_quick = g.ms_quick;
    r.ms_full = g.ms_full;
    bool keep = false;
    for (const sweep::PlacedSymbol &p : sheet.symbols) {
        const varnix::test::Record *quick = varnix::test::RecordOfText(g.quick, p.symbol.data);
        const varnix::test::Record *full = varnix::test::RecordOfText(g.full, p.symbol.data);
        r.symbols.push_back(p.symbol);
        r.quick_read.push_back(quick != nullptr);
        r.full_read.push_back(full != nullptr);
        r.quick.push_back(quick != nullptr ? quick->info.quality : QualityGrades{});
        r.full.push_back(full != nullptr ? full->info.quality : QualityGrades{});
        const sweep::Verdict v = sweep::Judge(p.symbol.px, quick ? &quick->info.quality : nullptr,
                                              full ? &full->info.quality : nullptr);
        // One LOST or WEAK symbol is enough to write the whole sheet's image.
        keep |= v.lost || v.weak != 0;
    }
    if (keep && !s.pgm_dir.empty())
        varnix::test::WritePgm(sheet.pixels, sheet.rows, sheet.cols, s.pgm_dir + "/sheet" + std::to_string(index) + ".pgm");
    return r;
}

// Settings is taken by value so that raising max_symbols stays local to this run.
int RunSheets(Settings s, ReproFile &repro) {
    // Set well above the 40 symbols a sheet can hold, so the decoder can report all of them.
    s.decoder.max_symbols = 400;
    const long first = s.image >= 0 ? s.image : 0;
    // --image K grades sheet K alone; otherwise sheets 0 to count - 1 are graded.
    const long n = s.image >= 0 ? 1 : s.count;
    std::vector<SheetResult> results(static_cast<size_t>(n));
    sweep::RunParallel(n, s.threads, s.decoder,
                       [&](sweep::Grader &grader, long i) { results[i] = GradeSheet(grader, s, first + i); });
    sweep::Report report;
    long symbols = 0, dropped = 0;
    double ms_quick = 0.0, ms_full = 0.0;
    for (long i = 0; i < n; ++i) {
        const SheetResult &r = results[i];
        symbols += static_cast<long>(r.symbols.size());
        dropped += r.dropped;
        ms_quick += r.ms_quick;
        ms_full += r.ms_full;
        char again[160];
        // Flags that recompose and grade this whole sheet, shared by every symbol on it.
        std::snprintf(again, sizeof again, "--image %ld --seed %llu", first + i, static_cast<unsigned long long>(s.seed));
        for (size_t k = 0; k < r.symbols.size(); ++k) {
            const Case &c = r.symbols[k];
            const sweep::Verdict v = sweep::Judge(c.px, r.quick_read[k] ? &r.quick[k] : nullptr,
                                                  r.full_read[k] ? &r.full[k] : nullptr);
            // Timings exist only per sheet, so -1.0 is passed in place of per-symbol times.
            report.Add(c.px, c.rows, c.cols, v, &r.full[k], -1.0, -1.0);
            if (s.all || (s.list && (v.lost || v.below || v.weak != 0))) {
                // Wraps the symbol's grades in a CaseResult so PrintCase can be reused; its
                // corners stay zero.
                CaseResult cr;
                cr.rendered = true;
                cr.quick_read = r.quick_read[k];
                cr.full_read = r.full_read[k];
                cr.quick = r.quick[k];
                cr.full = r.full[k];
                std::printf("sheet %ld (%dx%d px, %zu symbols): ", first + i, r.rows, r.cols, r.symbols.size());
                PrintCase(s, c, cr, v);
                std::printf("  sheet: grading_sweep %s%s\n", again, s.decoder.Flags().c_str());
            }
            // The sheet's flags come first, and the flags rendering this symbol alone follow after
            // the "#".
            repro.Line(v, std::string(again) + s.decoder.Flags() + "   # alone: " + sweep::CaseFlags(c));
        }
    }
    // The means are per sheet, not per symbol, and guarded so that no sheets give 0.
    std::printf("sheets %ld, symbols %ld (%ld found no place), mean ms per sheet: quick %.1f, full %.1f\n", n, symbols,
                dropped, n > 0 ? ms_quick / n : 0.0, n > 0 ? ms_full / n : 0.0);
    report.Print();
    return report.lost() == 0 ? 0 : 1;
}

// Each family's renders graded quick, in full, and in full with option 1002 (a second pass of
// decoders with the option set; the renders are the same).
int RunFamilies(const Settings &s) {
    // Both copies keep every other decoder setting. The two passes differ only in edge_centres,
    // whether or not --edge-centres was given.
    sweep::DecoderSettings plain_decoder = s.decoder, edge_decoder = s.decoder;
    plain_decoder.edge_centres = false;
    edge_decoder.edge_centres = true;
    for (int f = 0; f < sweep::kFamilyCount; ++f) {
        if (s.family >= 0 && f != s.family) continue;
        // A --warp or --warp-period of 0 also falls back to the family default.
        const double warp = s.base.warp != 0.0 ? s.base.warp : sweep::kFamilyWarp;
        const double period = s.base.warp_period != 0.0 ? s.base.warp_period : sweep::kFamilyWarpPeriod;
        const std::vector<Case> plan =
            sweep::FamilyPlan(static_cast<sweep::Family>(f), s.seed, warp, period, s.base.supersample);
        // Each case is rendered and graded once per pass. Both vectors follow plan order, and no
        // images are written in this mode.
        std::vector<CaseResult> plain(plan.size()), refined(plan.size());
        const long n = static_cast<long>(plan.size());
        sweep::RunParallel(n, s.threads, plain_decoder,
                           [&](sweep::Grader &grader, long i) { plain[i] = GradeCase(grader, plan[i], ""); });
        sweep::RunParallel(n, s.threads, edge_decoder,
                           [&](sweep::Grader &grader, long i) { refined[i] = GradeCase(grader, plan[i], ""); });
        sweep::FamilyReport report;
        for (size_t i = 0; i < plan.size(); ++i) {
            const CaseResult &r = plain[i], &e = refined[i];
            if (!r.rendered) continue;
            report.Add(r.quick_read ? &r.quick : nullptr, r.full_read ? &r.full : nullptr,
                       e.full_read ? &e.full : nullptr);
            // A case counts as low when either pass's full grading read it with an overall grade
            // of 1 or less.
            const bool low = (r.full_read && r.full.overall_grade <= 1.0f) || (e.full_read && e.full.overall_grade <= 1.0f);
            if (s.all || (s.list && low)) {
                // Header, verdict and grades come from the pass without the option; the option's
                // full grades follow on their own line.
                PrintCase(s, plan[i], r, JudgeCase(plan[i], r));
                if (e.full_read) sweep::PrintGrades("1002", e.full);
            }
        }
        report.Print(sweep::kFamilyNames[f]);
    }
    // Status 0 whatever the grades, so this mode's exit status never reports a LOST symbol.
    return 0;
}

}  // namespace

// Exits with 2 on a bad command line or an unwritable repro file. Otherwise it returns the chosen
// run's status and reports the wall time on stderr.
int main(int argc, char **argv) {
    Settings s;
    if (!ParseArgs(argc, argv, &s)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    // Opened before any grading, so an unwritable path fails at once rather than after the run.
    ReproFile repro(s.repro_path);
    if (repro.failed(s.repro_path)) {
        std::fprintf(stderr, "cannot write %s\n", s.repro_path.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    // Only RunSheets and RunCases receive the repro file; --distorted writes no repro lines.
    const int status = s.mode == Mode::kMulti       ? RunSheets(s, repro)
                       : s.mode == Mode::kDistorted ? RunFamilies(s)
                                                    : RunCases(s, repro);
    std::fprintf(stderr, "%.1f s on %d threads\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), s.threads);
    return status;
}
