// Decoding for the sweep: a decoder per thread that grades one image quickly (mask 15) and in
// full (0xFFFF), and a loop that spreads numbered jobs over threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_end_to_end_support.h"

namespace sweep {

// The decode options besides the grading mask (the same for both decodes).
struct DecoderSettings {
    int max_symbols = 1;
    int effort = 0;
    int prefilter = 0;
    int small_module = 0;
    bool edge_centres = false;  // decoder option 1002: measured module centres in full grading

    // Flags of grading_sweep that set these again (max_symbols is the mode's own).
    std::string Flags() const;
};

struct Graded {
    varnix::test::Outcome quick, full;
    double ms_quick = 0.0, ms_full = 0.0;
};

// One decoder, grown to the largest image it has met, with an option record per grading mask.
class Grader {
public:
    explicit Grader(const DecoderSettings &settings) : settings_(settings) {}
    ~Grader();
    Grader(const Grader &) = delete;
    Grader &operator=(const Grader &) = delete;

    Graded Grade(std::vector<uint8_t> &pixels, int rows, int cols);

private:
    void Fit(int rows, int cols);

    DecoderSettings settings_;
    DM_Decoder *decoder_ = nullptr;
    DM_Options *quick_ = nullptr, *full_ = nullptr;
    int rows_ = 0, cols_ = 0;
};


// Calls job(grader, i) for every i in [0, n) on `threads` threads, each with its own grader;
// which thread runs which job is not fixed, so jobs write their results by index.
void RunParallel(long n, int threads, const DecoderSettings &settings,
                 const std::function<void(Grader &, long)> &job);

// The CPUs this process may run on (at least 1).
int AvailableCpus();

}  // namespace sweep
