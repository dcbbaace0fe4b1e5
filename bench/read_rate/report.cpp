/*
 * Prints the run's report as Markdown tables to standard output. PrintReport prints the header
 * line with machine, load and options, then the read table, the time table and the memory line.
 * Throughput and each reader's failures come from their own calls. Results are indexed as
 * runs.results[reader][category], in the order of the readers and categories passed in. Reader 0
 * is taken as Varnix, the one every time ratio sets against the others.
 */
#include "report.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace read_rate {
namespace {

std::string MachineLine() {
    std::string cpu = "unknown CPU";
    // Only the first "model name" line is read; where /proc/cpuinfo can't be opened the CPU stays
    // unknown.
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "model name", 10) == 0) {
                const char *colon = std::strchr(line, ':');
                if (colon != nullptr) {
                    // colon + 2 skips the colon and the space after it; the trailing newline and
                    // spaces are then cut.
                    cpu = colon + 2;
                    while (!cpu.empty() && (cpu.back() == '\n' || cpu.back() == ' ')) cpu.pop_back();
                }
                break;
            }
        }
        std::fclose(f);
    }
    char date[64];
    const std::time_t now = std::time(nullptr);
    // The time is printed in UTC, taken from gmtime.
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int usable = UsableCpus();
    std::string cpus = std::to_string(cores) + " cores";
    // The usable count is shown only when it differs, as in "16 cores (4 usable by this process)".
    if (usable != cores) cpus += " (" + std::to_string(usable) + " usable by this process)";
    return cpu + ", " + cpus + "; " + date;
}

// The system's one-minute load average, to judge how far the machine was shared during a run.
std::string LoadAverage() {
    std::string load = "unknown";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        char buf[64] = {};
        // The first field of /proc/loadavg is the one-minute average; if it can't be read the
        // value stays "unknown".
        if (std::fscanf(f, "%63s", buf) == 1) load = buf;
        std::fclose(f);
    }
    return load;
}

std::string Cell(double v, int precision) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    return buf;
}

// A dash stands where the peer's total is zero and the quotient would mean nothing.
std::string Ratio(double ours, double theirs) { return theirs > 0.0 ? Cell(ours / theirs, 2) : "-"; }

// The first line names the machine, its load, the options and the seed; then whatever the run
// leaves out.
void PrintHeader(const Settings &st) {
    std::string varnix_options = "Varnix effort " + std::to_string(st.effort);
    if (st.prefilter != 0) varnix_options += ", prefilter " + std::to_string(st.prefilter);
    if (st.small_module != 0) varnix_options += ", small_module " + std::to_string(st.small_module);
    // A negative crop means no crop; 0 is shown, as cutting to the box with no margin.
    if (st.crop >= 0) varnix_options += "; rendered images cut to the symbol and " + std::to_string(st.crop) + " px";
    if (st.pad > 0)
        varnix_options +=
            "; every image with a border of " + std::to_string(st.pad) + " px, grey " + std::to_string(st.pad_grey);
    std::printf("%s; load average %s; %s; seed %u; per image the fastest of %d runs\n", MachineLine().c_str(),
                LoadAverage().c_str(), varnix_options.c_str(), st.seed, st.repeat);
    for (const std::string &what : st.left_out) std::printf("Left out: %s\n", what.c_str());
    std::printf("\n");
}

// Symbols read and wrong results per category and reader, and their sums.
void PrintReadTable(const std::vector<Category> &cats, const std::vector<Reader> &readers, const ReaderRuns &runs) {
    const auto &results = runs.results;
    std::printf("| category | images | symbols |");
    for (const Reader &r : readers) std::printf(" %s read | wrong |", r.name.c_str());
    std::printf("\n|---|--:|--:|");
    // Each reader adds two right-aligned columns, read and wrong.
    for (size_t k = 0; k < readers.size(); ++k) std::printf("--:|--:|");
    std::printf("\n");
    std::vector<int> sum_read(readers.size(), 0), sum_wrong(readers.size(), 0);
    int sum_images = 0, sum_symbols = 0;
    for (size_t c = 0; c < cats.size(); ++c) {
        int symbols = 0;
        // Symbols are counted from the expected data, so a noise page adds an image and no
        // symbols.
        for (const Sample &s : cats[c].samples) symbols += static_cast<int>(s.expected.size());
        sum_images += static_cast<int>(cats[c].samples.size());
        sum_symbols += symbols;
        std::printf("| %s | %zu | %d |", cats[c].name.c_str(), cats[c].samples.size(), symbols);
        for (size_t k = 0; k < readers.size(); ++k) {
            std::printf(" %d | %d |", results[k][c].read, results[k][c].wrong);
            sum_read[k] += results[k][c].read;
            sum_wrong[k] += results[k][c].wrong;
        }
        std::printf("\n");
    }
    std::printf("| all | %d | %d |", sum_images, sum_symbols);
    for (size_t k = 0; k < readers.size(); ++k) std::printf(" %d | %d |", sum_read[k], sum_wrong[k]);
    std::printf("\n\n");
}

// Median and total time per reader, Varnix's total over each peer's.
void PrintTimeTable(const std::vector<Category> &cats, const std::vector<Reader> &readers, const ReaderRuns &runs) {
    const auto &results = runs.results;
    std::printf("| category |");
    for (const Reader &r : readers) std::printf(" %s median ms | total ms |", r.name.c_str());
    // Ratios start at k = 1: each column is reader 0's total over that reader's, so a value above
    // 1 means reader 0 took longer.
    for (size_t k = 1; k < readers.size(); ++k) std::printf(" Varnix / %s |", readers[k].name.c_str());
    std::printf("\n|---|");
    for (size_t k = 0; k < readers.size(); ++k) std::printf("--:|--:|");
    for (size_t k = 1; k < readers.size(); ++k) std::printf("--:|");
    std::printf("\n");
    for (size_t c = 0; c < cats.size(); ++c) {
        std::printf("| %s |", cats[c].name.c_str());
        for (size_t k = 0; k < readers.size(); ++k)
            std::printf(" %s | %s |", Cell(results[k][c].median_ms, 3).c_str(), Cell(results[k][c].total_ms, 2).c_str());
        for (size_t k = 1; k < readers.size(); ++k)
            std::printf(" %s |", Ratio(results[0][c].total_ms, results[k][c].total_ms).c_str());
        std::printf("\n");
    }
}

void PrintMemory(const std::vector<Reader> &readers, const ReaderRuns &runs, double corpus_mb) {
    std::printf("\nMemory: %.1f MB resident with the images loaded; peak of the process %.1f MB; added at the peak of "
                "each reader's turn:",
                corpus_mb, runs.process_peak_mb);
    for (size_t k = 0; k < readers.size(); ++k)
        std::printf("%s %s %.1f MB", k == 0 ? "" : ",", readers[k].name.c_str(), runs.added_mb[k]);
    std::printf("\n");
}

}  // namespace

// The calls run in a fixed order, since together they make one Markdown document.
void PrintReport(const Settings &st, const std::vector<Category> &cats, const std::vector<Reader> &readers,
                 const ReaderRuns &runs, double corpus_mb) {
    PrintHeader(st);
    PrintReadTable(cats, readers, runs);
    PrintTimeTable(cats, readers, runs);
    PrintMemory(readers, runs, corpus_mb);
}

// The N figure is the many-thread rate over the one-thread rate, divided by the thread count: 4000
// images/s on 8 threads against 600 on one gives 4000 / 600 / 8 ≈ 0.83.
void PrintScaling(int effort, const Scaling &s) {
    // The wall-clock figure shows the scaling on free cores; on a machine shared with other work
    // the CPU-time figure (images per CPU second of the decoding threads) still shows whether the
    // decoders slow each other down.
    std::printf("Throughput (single-symbol rendered images, Varnix effort %d): %.0f images/s on 1 thread, "
                "%.0f images/s on %d threads: %.2f N; per CPU second of the decoding threads %.0f and %.0f "
                "images: %.2f\n",
                effort, s.one.wall_rate, s.many.wall_rate, s.threads, s.many.wall_rate / s.one.wall_rate / s.threads,
                s.one.cpu_rate, s.many.cpu_rate, s.many.cpu_rate / s.one.cpu_rate);
}

// For each reader, in category order, the strings RunCategory built for its misses, such as "busy
// page/3 (2/4, 1 wrong)".
void PrintFailures(const std::vector<Category> &cats, const std::vector<Reader> &readers, const ReaderRuns &runs) {
    for (size_t k = 0; k < readers.size(); ++k) {
        std::printf("\n%s missed or misread:\n", readers[k].name.c_str());
        for (size_t c = 0; c < cats.size(); ++c)
            for (const std::string &m : runs.results[k][c].missed)
                std::printf("  %s: %s\n", cats[c].name.c_str(), m.c_str());
    }
}

}  // namespace read_rate
