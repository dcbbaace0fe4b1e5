/*
 * Runs every reader over every category, times it, scores what it reports against the expected
 * data, and saves the images it failed on. RunReaders goes reader by reader and, for each,
 * category by category through RunCategory. It also measures how much memory each reader's turn
 * adds, from the process's resident and peak figures. RunCategory keeps the fastest time per image
 * and scores the first run's output with ScoreImage. The indices of failed images are kept for
 * SaveFailures.
 */
#include "scoring.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "memory.h"
#include "support/corpus.h"
#include "support/renderer.h"

namespace read_rate {
namespace {

namespace fs = std::filesystem;

// Real corpus images are compared without control characters (Normalise, support/corpus.h).
using varnix::test::Normalise;
using Clock = std::chrono::steady_clock;

struct Score {
    int read = 0;   // expected symbols reported with exactly their data
    int wrong = 0;  // reported data that matches no symbol of the image
};

// Each reported string takes the first unmatched expected entry equal to it; a string equal only
// to entries already matched is neither read nor wrong, so a repeat costs nothing. Expected {A, A}
// and reported {A, A, B} give read 2, wrong 1.
Score ScoreImage(const Sample &s, const Reported &reported, bool normalise) {
    std::vector<std::string> want = s.expected;
    if (normalise)
        for (std::string &w : want) w = Normalise(w);
    std::vector<bool> matched(want.size(), false);
    Score score;
    for (const std::string &got0 : reported) {
        const std::string got = normalise ? Normalise(got0) : got0;
        bool known = false;
        for (size_t k = 0; k < want.size(); ++k) {
            if (want[k] != got) continue;
            known = true;
            if (!matched[k]) {
                matched[k] = true;
                ++score.read;
                break;
            }
        }
        if (!known) ++score.wrong;
    }
    return score;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an even count the two middle values are averaged: {1, 2, 4, 9} gives 3.
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Writes the images of `missed` to `dir` as binary PGM files named after the category and the
// image, each with its expected data beside it; false when a file cannot be written.
bool SaveCategoryFailures(const Category &cat, const std::vector<size_t> &missed, const fs::path &dir) {
    std::error_code ec;
    // The error code keeps a failure from throwing; an unwritable folder then shows as a failed
    // write below.
    fs::create_directories(dir, ec);
    for (size_t i : missed) {
        const Sample &s = cat.samples[i];
        std::string stem = s.name;
        // Slashes and spaces become dashes, so "busy page/3" is saved as busy-page-3.pgm directly
        // in dir.
        for (char &ch : stem)
            if (ch == '/' || ch == ' ') ch = '-';
        const fs::path base = dir / stem;
        if (!varnix::test::WritePgm(s.pixels, s.rows, s.cols, base.string() + ".pgm")) return false;
        FILE *txt = std::fopen((base.string() + ".txt").c_str(), "wb");
        if (txt == nullptr) return false;
        for (const std::string &e : s.expected) {
            std::fwrite(e.data(), 1, e.size(), txt);
            std::fputc('\n', txt);
        }
        std::fclose(txt);
    }
    return true;
}

}  // namespace

CategoryResult RunCategory(Category &cat, const Reader &reader, int repeat) {
    CategoryResult res;
    const ImageSize largest = LargestImage(cat.samples);
    // prepare is called once per category with the largest image's size, and release once after
    // its last image.
    if (reader.prepare) reader.prepare(largest.rows, largest.cols);
    std::vector<double> times;
    for (Sample &s : cat.samples) {
        const int32_t max_symbols = SymbolsToFind(s);
        // best starts far above any real time, so the first run replaces it.
        double best = 1e300, spent = 0.0;
        Reported reported;
        for (int run = 0; run < repeat; ++run) {
            Reported r;
            const auto t0 = Clock::now();
            reader.decode(s, max_symbols, cat.search_mode, &r);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            best = std::min(best, ms);
            // Only the first run's output is scored; later runs only add times.
            if (run == 0) reported = std::move(r);
            spent += ms;
            // Repeats stop once more than 300 ms are spent on one image: with repeat 10 and 120 ms
            // a run, three runs are made.
            if (spent > 300.0) break;
        }
        times.push_back(best);
        const Score score = ScoreImage(s, reported, cat.normalise);
        res.read += score.read;
        res.wrong += score.wrong;
        // An image counts as missed when any expected symbol went unread or anything wrong was
        // reported.
        if (score.read < static_cast<int>(s.expected.size()) || score.wrong > 0) {
            // The index comes from the sample's address within cat.samples, which s refers into.
            res.missed_samples.push_back(static_cast<size_t>(&s - cat.samples.data()));
            res.missed.push_back(s.name + " (" + std::to_string(score.read) + "/" + std::to_string(s.expected.size()) +
                                 (score.wrong > 0 ? ", " + std::to_string(score.wrong) + " wrong" : "") + ")");
        }
    }
    if (reader.release) reader.release();
    res.median_ms = Median(times);
    for (double t : times) res.total_ms += t;
    return res;
}

ReaderRuns RunReaders(std::vector<Category> &cats, const std::vector<Reader> &readers, int repeat) {
    ReaderRuns runs;
    runs.results.resize(readers.size());
    runs.added_mb.resize(readers.size());
    // Starts from the peak so far, which includes loading the images.
    runs.process_peak_mb = StatusMegabytes("VmHWM");
    for (size_t k = 0; k < readers.size(); ++k) {
        malloc_trim(0);  // freed heap returns to the system, so that what the reader takes shows
        const double before = StatusMegabytes("VmRSS");
        // After the reset, the VmHWM read below is taken as this reader's peak; the added figure
        // is that peak less the resident size before the turn.
        ResetPeakMemory();
        for (Category &c : cats) runs.results[k].push_back(RunCategory(c, readers[k], repeat));
        const double peak = StatusMegabytes("VmHWM");
        runs.added_mb[k] = peak - before;
        runs.process_peak_mb = std::max(runs.process_peak_mb, peak);
    }
    return runs;
}

// results are one reader's per-category results, in the order of cats; the first category that
// fails to save stops the rest.
bool SaveFailures(const std::vector<Category> &cats, const std::vector<CategoryResult> &results, const fs::path &dir) {
    for (size_t c = 0; c < cats.size(); ++c)
        if (!SaveCategoryFailures(cats[c], results[c].missed_samples, dir)) {
            std::fprintf(stderr, "cannot write the failures to %s\n", dir.c_str());
            return false;
        }
    return true;
}

}  // namespace read_rate
