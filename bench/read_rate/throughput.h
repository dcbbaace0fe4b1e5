// Throughput: N Varnix decoders on N threads against one, over the single-symbol rendered images.
#pragma once

#include <vector>

#include "category.h"
#include "readers.h"

namespace read_rate {

struct Throughput {
    double wall_rate = 0.0;  // images per second of wall-clock time, all threads together
    double cpu_rate = 0.0;   // images per second of CPU time of the decoding threads
};

struct Scaling {
    Throughput one;   // one decoder on one thread
    Throughput many;  // `threads` decoders, one per thread
    int threads = 0;
};

// Measures one thread, then `threads`, each decoding every single-symbol rendered image of `cats`
// so often that one thread decodes about 2,000; false when the run has no such image.
bool MeasureScaling(const std::vector<Category> &cats, const VarnixOptions &options, int threads, Scaling *out);

}  // namespace read_rate
