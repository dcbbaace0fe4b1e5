/*
 * Decodes rendered images for the sweep. A Grader owns one decoder connection, grown to the
 * largest image it has seen, and two option records that differ only in the grading mask. Grade
 * decodes the same pixels with each record and times both. RunParallel hands out job indices
 * through a shared atomic counter, and each thread works with its own Grader.
 */
#include "sweep_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace sweep {
namespace {

constexpr int kQuickMask = 15;
constexpr int kFullMask = 0xFFFF;
constexpr int kEdgeCentresOption = 1002;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string DecoderSettings::Flags() const {
    std::string out;
    if (effort != 0) out += " --effort " + std::to_string(effort);
    if (prefilter != 0) out += " --prefilter " + std::to_string(prefilter);
    if (small_module != 0) out += " --small-module " + std::to_string(small_module);
    if (edge_centres) out += " --edge-centres";
    return out;
}

Grader::~Grader() {
    if (decoder_ != nullptr) Disconnect_DM_Decoder(&decoder_);  // deletes both option records
}

void Grader::Fit(int rows, int cols) {
    // The decoder is kept while the image fits; otherwise it reconnects at the larger extent on
    // each axis, so 100 x 400 followed by 300 x 200 gives 300 x 400.
    if (decoder_ != nullptr && rows <= rows_ && cols <= cols_) return;
    if (decoder_ != nullptr) Disconnect_DM_Decoder(&decoder_);
    rows_ = std::max(rows, rows_);
    cols_ = std::max(cols, cols_);
    decoder_ = Connect_DM_Decoder(rows_, cols_);
    // This option is set before the option records are made, and set again on every reconnect.
    if (settings_.edge_centres) SetDM_DecoderOption(decoder_, kEdgeCentresOption, 1);
    varnix::test::Opts opts = {settings_.max_symbols, 3, 3, settings_.effort, kQuickMask, 0, 0, settings_.prefilter,
                               settings_.small_module};
    quick_ = Create_DM_Options(decoder_, opts.data());
    // Slot 4 is the grading mask; otherwise the second record is identical to the first.
    opts[4] = kFullMask;
    full_ = Create_DM_Options(decoder_, opts.data());
}

Graded Grader::Grade(std::vector<uint8_t> &pixels, int rows, int cols) {
    Fit(rows, cols);
    Graded g;
    auto start = std::chrono::steady_clock::now();
    g.quick = varnix::test::DecodeWith(quick_, pixels, rows, cols);
    g.ms_quick = MsSince(start);
    start = std::chrono::steady_clock::now();
    g.full = varnix::test::DecodeWith(full_, pixels, rows, cols);
    g.ms_full = MsSince(start);
    return g;
}

void RunParallel(long n, int threads, const DecoderSettings &settings,
                 const std::function<void(Grader &, long)> &job) {
    std::atomic<long> next{0};
    auto work = [&] {
        Grader grader(settings);
        // next++ is atomic, so each index runs exactly once across all threads.
        for (long i = next++; i < n; i = next++) job(grader, i);
    };
    std::vector<std::thread> pool;
    // This starts threads - 1 extra threads besides the calling one; a count of 0 or less runs
    // every job on the caller alone.
    for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
}

int AvailableCpus() {
    cpu_set_t set;
    // Uses the affinity mask when it can be read, and the hardware thread count otherwise.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace sweep
