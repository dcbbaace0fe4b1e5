// The report: a line on the machine and the options, what the run leaves out, the read table, the
// time table, the memory, the throughput, and the images each reader missed.
#pragma once

#include <vector>

#include "category.h"
#include "readers.h"
#include "scoring.h"
#include "settings.h"
#include "throughput.h"

namespace read_rate {

// The header, the read and time tables and the memory line; `corpus_mb` is the resident set with
// the images loaded.
void PrintReport(const Settings &st, const std::vector<Category> &cats, const std::vector<Reader> &readers,
                 const ReaderRuns &runs, double corpus_mb);

void PrintScaling(int effort, const Scaling &s);

// The images each reader missed or misread, per reader.
void PrintFailures(const std::vector<Category> &cats, const std::vector<Reader> &readers, const ReaderRuns &runs);

}  // namespace read_rate
