// Running a reader over a category and scoring what it reports: a symbol counts as read only when
// the reader reports exactly its data; reported data that matches no symbol of the image counts
// as wrong.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "category.h"
#include "readers.h"

namespace read_rate {

struct CategoryResult {
    int read = 0;
    int wrong = 0;
    double median_ms = 0.0;
    double total_ms = 0.0;
    std::vector<std::string> missed;  // names of images not fully read or misread
    std::vector<size_t> missed_samples;  // their places in the category
};

// Runs the reader over every image of the category, `repeat` times each (fewer once the runs of
// the image took 300 ms together); the fastest run counts, the first one is scored.
CategoryResult RunCategory(Category &cat, const Reader &reader, int repeat);

// Each reader's turn over every category, in the readers' order, and the memory it took.
struct ReaderRuns {
    std::vector<std::vector<CategoryResult>> results;  // [reader][category]
    std::vector<double> added_mb;  // the peak of the resident set during the reader's turn over its start
    double process_peak_mb = 0.0;  // the peak of the resident set of the whole run so far
};

// Each reader runs over every category in turn, so that the peak of the resident set during its
// turn shows the memory it takes.
ReaderRuns RunReaders(std::vector<Category> &cats, const std::vector<Reader> &readers, int repeat);

// Writes every image that `results` (one per category) lists as missed to `dir` as a binary PGM
// file named after the category and the image, with its expected data (one symbol a line) in a
// .txt file beside it; false, with a message, when a file cannot be written.
bool SaveFailures(const std::vector<Category> &cats, const std::vector<CategoryResult> &results,
                  const std::filesystem::path &dir);

}  // namespace read_rate
