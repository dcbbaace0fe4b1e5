/*
 * Measures how Varnix decoding scales with threads. MeasureScaling gathers the images and sizes
 * the passes. MeasureThroughput then gives each thread its own reader, prepared for the largest
 * image before any thread starts. It times wall clock from a common start signal and sums the CPU
 * time of each thread.
 */
#include "throughput.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace read_rate {
namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    timespec ts{};
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU time, so the figures of the
    // decoding threads do not mix.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

Throughput MeasureThroughput(const std::vector<const Sample *> &work, int threads, const VarnixOptions &options,
                             int passes) {
    const ImageSize largest = LargestImage(work);
    std::vector<VarnixReader> readers(static_cast<size_t>(threads));
    for (VarnixReader &r : readers) {
        r.options = options;
        r.Prepare(largest.rows, largest.cols);
    }
    std::vector<double> cpu_seconds(static_cast<size_t>(threads), 0.0);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    // Each thread reports ready, then spins on `go`, so the wall clock starts only once every
    // thread exists. The spinning also comes before cpu0, so it is not counted.
    const auto body = [&](int t) {
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        const double cpu0 = ThreadCpuSeconds();
        Reported r;
        for (int p = 0; p < passes; ++p)
            for (size_t i = 0; i < work.size(); ++i) {
                // Each thread starts at its own place in the list.
                Sample &s = *const_cast<Sample *>(work[(i + static_cast<size_t>(t) * 7) % work.size()]);
                r.clear();
                readers[static_cast<size_t>(t)].Decode(s, 1, 0, &r);
            }
        cpu_seconds[static_cast<size_t>(t)] = ThreadCpuSeconds() - cpu0;
    };
    for (int t = 0; t < threads; ++t) pool.emplace_back(body, t);
    while (ready.load() < threads) std::this_thread::yield();
    const auto t0 = Clock::now();
    go.store(true);
    for (std::thread &th : pool) th.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (VarnixReader &r : readers) r.Release();
    // For example, 100 images, 20 passes and 4 threads give 8,000 decodes.
    const double images = static_cast<double>(work.size()) * passes * threads;
    double cpu = 0.0;
    for (double c : cpu_seconds) cpu += c;
    return Throughput{images / seconds, images / cpu};
}

}  // namespace

bool MeasureScaling(const std::vector<Category> &cats, const VarnixOptions &options, int threads, Scaling *out) {
    std::vector<const Sample *> work;
    for (const Category &c : cats)
        if (c.single && !c.normalise)
            for (const Sample &s : c.samples) work.push_back(&s);
    if (work.empty()) return false;
    // With 150 images this gives 13 passes, or 1,950 decodes per thread; with more than 2,000
    // images it gives a single pass.
    const int passes = std::max(1, 2000 / static_cast<int>(work.size()));
    out->one = MeasureThroughput(work, 1, options, passes);
    out->many = MeasureThroughput(work, threads, options, passes);
    out->threads = threads;
    return true;
}

}  // namespace read_rate
