// Tight sheets: decodes sheets of 10-50 small symbols packed with quiet zones of 1-1.5 modules
// (tight_sheet.h) with a list of option sets, and reports per symbol whether it was read; compares
// two such reports (reads lost and gained per option set). Run by hand, e.g. against two builds:
//   tight_sheets --seed 11 --sheets 60 > a.txt   (one build)
//   tight_sheets --seed 11 --sheets 60 > b.txt   (the other)
//   tight_sheets --compare a.txt b.txt [--list]
//   tight_sheets --seed 11 --image 7 --set e0 [--symbol J] [--alone] [--data]   (one sheet in detail)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tight_sheet.h"
#include "varnix.h"

namespace {

// A named decoder configuration; its five numbers fill fixed slots of the option array built in
// Reader::Fit.
struct OptionSet {
    const char *name;
    int32_t polarity, effort, search_mode, prefilter, small_module;
};

// Polarity 3 and both reading modes unless named; quick grading off (grading does not change reads).
constexpr OptionSet kSets[] = {
    {"e0", 3, 0, 0, 0, 0},    {"e1", 3, 1, 0, 0, 0},    {"e2", 3, 2, 0, 0, 0},    {"e3", 3, 3, 0, 0, 0},
    {"e4", 3, 4, 0, 0, 0},    {"e5", 3, 5, 0, 0, 0},    {"e6", 3, 6, 0, 0, 0},    {"p1", 1, 0, 0, 0, 0},
    {"p2", 2, 0, 0, 0, 0},    {"p1e3", 1, 3, 0, 0, 0},  {"p2e3", 2, 3, 0, 0, 0},  {"p1e6", 1, 6, 0, 0, 0},
    {"p2e6", 2, 6, 0, 0, 0},  {"sm1", 3, 0, 0, 0, 1},   {"sm1e3", 3, 3, 0, 0, 1}, {"sm1e6", 3, 6, 0, 0, 1},
    {"s2", 3, 0, 2, 0, 0},    {"s3", 3, 0, 3, 0, 0},    {"s3e6", 3, 6, 3, 0, 0},  {"f4", 3, 0, 0, 4, 0},
    {"f5", 3, 0, 0, 5, 0},    {"f4e6", 3, 6, 0, 4, 0},
};
constexpr int kSetCount = static_cast<int>(std::size(kSets));

// compare_a set selects compare mode, image >= 0 the single-sheet view, otherwise sheets > 0 the
// report run; sets holds indexes into kSets.
struct Settings {
    uint64_t seed = 1;
    long first = 0, sheets = 0;
    long image = -1;
    std::vector<int> sets;
    int threads = 4;
    std::string compare_a, compare_b, pgm;
    bool list = false, alone = false, data = false;
    long symbol = -1;  // --image: only this symbol
};

// Returns -1 for an unknown name, which makes ParseArgs fail.
int SetIndex(const std::string &name) {
    for (int i = 0; i < kSetCount; ++i)
        if (name == kSets[i].name) return i;
    return -1;
}

// One decoder per thread, an option record per set, refitted to a larger sheet.
class Reader {
public:
    ~Reader() { Close(); }
    // The texts of the reads (records with rs_errors >= 0) of one decode; also the records'
    // corners for the detailed view.
    struct Read {
        std::string text;
        DM_Point corners[4];
    };
    // Runs one option set over a rows x cols grey buffer that must hold rows * cols bytes. It
    // first grows the decoder if needed, then decodes through one pointer per row. returned gets
    // the record count and status the image status, both taken before the records with negative
    // rs_errors are dropped.
    std::vector<Read> Decode(int set, std::vector<uint8_t> &pixels, int rows, int cols, int *returned, int *status) {
        Fit(rows, cols);
        std::vector<uint8_t *> row_pointers(rows);
        for (int r = 0; r < rows; ++r) row_pointers[r] = &pixels[static_cast<size_t>(r) * cols];
        DM_Options *opts = options_[set];
        const int32_t n = DecodeDM_Bits(opts, rows, cols, row_pointers.data());
        *returned = n;
        *status = GetDM_ImageInfo(opts)->image_status;
        std::vector<Read> out;
        for (int32_t i = 0; i < n; ++i) {
            const DM_Info *info = GetDM_Info(opts, i);
            if (info == nullptr || info->rs_errors < 0) continue;
            Read read;
            // A negative text_length gives an empty text.
            read.text.assign(info->text, static_cast<size_t>(std::max(0, info->text_length)));
            std::copy(std::begin(info->corners), std::end(info->corners), read.corners);
            out.push_back(std::move(read));
        }
        return out;
    }

private:
    // The option list is cleared together with the decoder it was created from, so Fit rebuilds
    // one record per set after every reconnect.
    void Close() {
        if (decoder_ != nullptr) Disconnect_DM_Decoder(&decoder_);
        options_.clear();
    }
    // Keeps the decoder while the image fits. Otherwise it reconnects at the larger of old and new
    // size on each axis, so sizes only grow; e.g. 300 x 200 then 250 x 400 reconnects at 300 x
    // 400. options_ is filled in kSets order, so a set index selects its record.
    void Fit(int rows, int cols) {
        if (decoder_ != nullptr && rows <= rows_ && cols <= cols_) return;
        Close();
        rows_ = std::max(rows, rows_), cols_ = std::max(cols, cols_);
        decoder_ = Connect_DM_Decoder(rows_, cols_);
        for (const OptionSet &s : kSets) {
            const int32_t opt[9] = {400, s.polarity, 3, s.effort, 0, s.search_mode, 0, s.prefilter, s.small_module};
            options_.push_back(Create_DM_Options(decoder_, opt));
        }
    }
    DM_Decoder *decoder_ = nullptr;
    std::vector<DM_Options *> options_;
    int rows_ = 0, cols_ = 0;
};

// Per sheet and set: the read flag of every symbol.
struct SheetReads {
    long sheet = 0;
    std::vector<std::vector<bool>> read;  // [set][symbol]
    long misread = 0, repeated = 0;         // over the sets
};

// Threads claim sheet indexes from the atomic next, each with its own Reader. Each results slot is
// written only by the thread that claimed its index. The calling thread works too, so --threads 4
// starts three more. Printing waits for join and walks results in index order, so the report does
// not depend on scheduling.
void RunSheets(const Settings &s) {
    std::vector<SheetReads> results(static_cast<size_t>(s.sheets));
    std::atomic<long> next{0};
    auto work = [&] {
        Reader reader;
        for (long i = next++; i < s.sheets; i = next++) {
            tight::Sheet sheet = tight::ComposeSheet(s.seed, s.first + i);
            SheetReads &r = results[static_cast<size_t>(i)];
            r.sheet = s.first + i;
            for (int set : s.sets) {
                int returned = 0, status = 0;
                const std::vector<Reader::Read> reads = reader.Decode(set, sheet.pixels, sheet.rows, sheet.cols, &returned, &status);
                std::vector<bool> flags;
                for (const tight::PlacedSymbol &p : sheet.symbols)
                    flags.push_back(std::any_of(reads.begin(), reads.end(), [&](const Reader::Read &x) { return x.text == p.data; }));
                r.read.push_back(std::move(flags));
                // Reads of no symbol on the sheet, and a symbol's text read twice.
                std::set<std::string> texts;
                for (const Reader::Read &x : reads) {
                    // repeated counts reads whose text this set's decode already produced; misread
                    // counts reads matching no symbol; both add up over all sets of the sheet.
                    r.repeated += !texts.insert(x.text).second;
                    r.misread += std::none_of(sheet.symbols.begin(), sheet.symbols.end(),
                                              [&](const tight::PlacedSymbol &p) { return p.data == x.text; });
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < s.threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    long misread = 0, repeated = 0;
    for (const SheetReads &r : results) misread += r.misread, repeated += r.repeated;
    // Totals go to stderr and the report to stdout, so redirecting stdout keeps only the report
    // lines.
    std::fprintf(stderr, "misreads %ld, symbols read twice %ld\n", misread, repeated);
    // Each line holds seed, set name, sheet, symbol index and 1 or 0, the key and value LoadReport
    // reads back.
    std::printf("# seed set sheet symbol read\n");
    for (const SheetReads &r : results)
        for (size_t k = 0; k < s.sets.size(); ++k)
            for (size_t j = 0; j < r.read[k].size(); ++j)
                std::printf("%llu %s %ld %zu %d\n", static_cast<unsigned long long>(s.seed), kSets[s.sets[k]].name, r.sheet,
                            j, r.read[k][j] ? 1 : 0);
}

using Key = std::tuple<std::string, std::string, long, long>;  // seed, set, sheet, symbol

// Skips blank lines, # lines and lines whose five fields do not parse; a repeated key keeps its
// last value. The seed stays text, so "011" and "11" are different keys. Fails only when the file
// cannot be opened.
bool LoadReport(const std::string &path, std::map<Key, int> *out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string seed, set;
        long sheet = 0, symbol = 0;
        int read = 0;
        if (fields >> seed >> set >> sheet >> symbol >> read) (*out)[Key{seed, set, sheet, symbol}] = read;
    }
    return true;
}

int Compare(const Settings &s) {
    std::map<Key, int> a, b;
    if (!LoadReport(s.compare_a, &a) || !LoadReport(s.compare_b, &b)) {
        std::fprintf(stderr, "cannot read the reports\n");
        return 2;
    }
    struct Count {
        long symbols = 0, read_a = 0, read_b = 0, lost = 0, gained = 0;
    };
    std::map<std::string, Count> per_set;
    Count all;
    // Only keys present in both reports count; each adds to its set's tally and to all.
    for (const auto &[key, ra] : a) {
        const auto it = b.find(key);
        if (it == b.end()) continue;
        const int rb = it->second;
        for (Count *c : {&per_set[std::get<1>(key)], &all}) {
            c->symbols += 1, c->read_a += ra, c->read_b += rb;
            // Lost when A read the symbol and B did not, gained for the reverse.
            c->lost += ra && !rb, c->gained += !ra && rb;
        }
        // With --list every differing symbol is printed before the table.
        if (s.list && ra != rb)
            std::printf("%s seed %s set %s sheet %ld symbol %ld\n", ra ? "lost  " : "gained", std::get<0>(key).c_str(),
                        std::get<1>(key).c_str(), std::get<2>(key), std::get<3>(key));
    }
    std::printf("%-7s %8s %8s %8s %6s %6s\n", "set", "symbols", "read A", "read B", "lost", "gained");
    // Rows follow kSets order; sets absent from both reports are skipped, and set names not in
    // kSets count only in all.
    for (const OptionSet &o : kSets) {
        const auto it = per_set.find(o.name);
        if (it == per_set.end()) continue;
        const Count &c = it->second;
        std::printf("%-7s %8ld %8ld %8ld %6ld %6ld\n", o.name, c.symbols, c.read_a, c.read_b, c.lost, c.gained);
    }
    std::printf("%-7s %8ld %8ld %8ld %6ld %6ld\n", "all", all.symbols, all.read_a, all.read_b, all.lost, all.gained);
    return 0;
}

// Binary PGM: the header gives width, then height, then the maximum grey 255; the result of fwrite
// is not checked.
bool WritePgm(const std::vector<uint8_t> &pixels, int rows, int cols, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P5\n%d %d\n255\n", cols, rows);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    return true;
}

// One sheet in detail: each symbol's geometry and whether each chosen set read it (and read it
// from a crop of its quiet zone's box alone, with --alone), the records' corners.
int ShowSheet(const Settings &s) {
    // The --pgm file is written before any decoding; failing to open it exits with 2. Each chosen
    // set decodes the whole sheet once, then lists every symbol, or only symbol J with --symbol,
    // followed by the reads that match none.
    tight::Sheet sheet = tight::ComposeSheet(s.seed, s.image);
    if (!s.pgm.empty() && !WritePgm(sheet.pixels, sheet.rows, sheet.cols, s.pgm)) return 2;
    std::printf("sheet %ld of seed %llu: %dx%d px, %zu symbols (%d found no place)\n", s.image,
                static_cast<unsigned long long>(s.seed), sheet.rows, sheet.cols, sheet.symbols.size(), sheet.dropped);
    Reader reader;
    for (int set : s.sets) {
        int returned = 0, status = 0;
        const std::vector<Reader::Read> reads = reader.Decode(set, sheet.pixels, sheet.rows, sheet.cols, &returned, &status);
        std::printf("set %s: returned %d, status %d, %zu reads\n", kSets[set].name, returned, status, reads.size());
        for (size_t j = 0; j < sheet.symbols.size(); ++j) {
            if (s.symbol >= 0 && static_cast<long>(j) != s.symbol) continue;
            const tight::PlacedSymbol &p = sheet.symbols[j];
            const auto it = std::find_if(reads.begin(), reads.end(), [&](const Reader::Read &x) { return x.text == p.data; });
            std::printf("  #%-2zu %2dx%-2d %.3f px %5.1f deg qz %.3f %s%s  P0 (%.1f,%.1f) P1 (%.1f,%.1f) P2 (%.1f,%.1f) "
                        "P3 (%.1f,%.1f)  %s",
                        j, p.rows, p.cols, p.px, p.deg, p.quiet, p.light ? "light" : "dark ", p.mirror ? " mirror" : "       ",
                        p.corners[0].row, p.corners[0].col, p.corners[1].row, p.corners[1].col, p.corners[2].row,
                        p.corners[2].col, p.corners[3].row, p.corners[3].col, it != reads.end() ? "read" : "NOT READ");
            if (it != reads.end())
                std::printf("  record (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f)", it->corners[0].row, it->corners[0].col,
                            it->corners[1].row, it->corners[1].col, it->corners[2].row, it->corners[2].col,
                            it->corners[3].row, it->corners[3].col);
            if (s.data) std::printf("  data %s", p.data.c_str());
            if (s.alone) {
                // With --alone the zone's bounding box is widened by 2 pixels on each side, with
                // +3 on the far sides to cover the truncated fraction. E.g. zone rows 10.4..60.7
                // give t = 8 and h = 63 - 8 = 55, covering rows 8..62.
                double top = 1e9, left = 1e9, bottom = -1e9, right = -1e9;
                for (const tight::Point &z : p.zone)
                    top = std::min(top, z.row), left = std::min(left, z.col), bottom = std::max(bottom, z.row),
                    right = std::max(right, z.col);
                const int t = static_cast<int>(top) - 2, l = static_cast<int>(left) - 2;
                const int h = static_cast<int>(bottom) + 3 - t, w = static_cast<int>(right) + 3 - l;
                std::vector<uint8_t> crop = tight::Crop(sheet, t, l, h, w);
                // ch and cw repeat Crop's clipping so the decoder gets the crop's true size; e.g.
                // t = -3 and h = 40 give 40 rows from row 0 in both.
                const int ch = std::min(h, sheet.rows - std::max(t, 0)), cw = std::min(w, sheet.cols - std::max(l, 0));
                int r2 = 0, st2 = 0;
                const std::vector<Reader::Read> alone = reader.Decode(set, crop, ch, cw, &r2, &st2);
                const bool ok = std::any_of(alone.begin(), alone.end(), [&](const Reader::Read &x) { return x.text == p.data; });
                std::printf("  alone (box %d,%d %dx%d): %s", std::max(t, 0), std::max(l, 0), ch, cw, ok ? "read" : "NOT READ");
            }
            std::printf("\n");
        }
        for (const Reader::Read &x : reads)
            if (std::none_of(sheet.symbols.begin(), sheet.symbols.end(), [&](const tight::PlacedSymbol &p) { return p.data == x.text; }))
                std::printf("  misread: \"%s\"\n", x.text.c_str());
    }
    return 0;
}

// The text ends at "sets (default all):"; main appends each set name.
const char kUsage[] =
    "usage: tight_sheets --seed S --sheets N [--first K] [--sets a,b,...] [--threads T]   (report to stdout)\n"
    "       tight_sheets --compare A B [--list]\n"
    "       tight_sheets --seed S --image K [--sets a,b] [--symbol J] [--pgm FILE] [--alone] [--data]\n"
    "sets (default all):";

// Flags without a value are matched first, and --compare takes two paths. Any other option needs a
// value or parsing fails. Numbers go through atol or strtoull, which give 0 for non-numeric text,
// and --threads is raised to at least 1. An unknown option or set name fails. Without --sets every
// set is used in kSets order. Success requires one of the three modes.
bool ParseArgs(int argc, char **argv, Settings *s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list") s->list = true;
        else if (arg == "--alone") s->alone = true;
        else if (arg == "--data") s->data = true;
        else if (arg == "--compare" && i + 2 < argc) s->compare_a = argv[++i], s->compare_b = argv[++i];
        else if (i + 1 >= argc) return false;
        else {
            const std::string value = argv[++i];
            if (arg == "--seed") s->seed = std::strtoull(value.c_str(), nullptr, 10);
            else if (arg == "--sheets") s->sheets = std::atol(value.c_str());
            else if (arg == "--first") s->first = std::atol(value.c_str());
            else if (arg == "--image") s->image = std::atol(value.c_str());
            else if (arg == "--symbol") s->symbol = std::atol(value.c_str());
            else if (arg == "--threads") s->threads = std::max(1, std::atoi(value.c_str()));
            else if (arg == "--pgm") s->pgm = value;
            else if (arg == "--sets" || arg == "--set") {
                std::istringstream names(value);
                std::string name;
                while (std::getline(names, name, ',')) {
                    const int k = SetIndex(name);
                    if (k < 0) return false;
                    s->sets.push_back(k);
                }
            } else return false;
        }
    }
    if (s->sets.empty())
        for (int k = 0; k < kSetCount; ++k) s->sets.push_back(k);
    return !s->compare_a.empty() || s->sheets > 0 || s->image >= 0;
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    if (!ParseArgs(argc, argv, &s)) {
        std::fprintf(stderr, "%s", kUsage);
        for (const OptionSet &o : kSets) std::fprintf(stderr, " %s", o.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Mode precedence: compare first, then the single sheet, then the report run.
    if (!s.compare_a.empty()) return Compare(s);
    if (s.image >= 0) return ShowSheet(s);
    RunSheets(s);
    return 0;
}
