// The benchmark's settings and their command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace read_rate {

struct Settings {
    uint32_t seed = 1;
    int images = 30;             // images per single-symbol category
    int many_images = 8;         // images of the many-symbols category
    int pages = 3;               // busy pages
    int shaded_pages = 3;        // busy shaded pages
    int noise_pages = 2;         // noise pages (no symbol)
    int repeat = 3;              // runs per image, the fastest counts
    int effort = 0;
    int prefilter = 0;           // Varnix prefilter 0-6
    int small_module = 0;        // Varnix small-module cell rings (0 or 1)
    int pad = 0;                 // border added around every image, in pixels
    int pad_grey = 255;          // its grey
    int crop = -1;               // rendered one-symbol images cut to the symbol and this margin
    double dot_size = 0.0;       // dot diameter of the dot-peen category (0: 0.7-0.9 module)
    int threads = 0;             // 0: the CPUs this process may run on
    double dmtx_timeout_ms = 1000.0;
    bool render = true;
    bool use_corpus = true;
    bool zxing = true;
    bool dmtx = true;
    bool list_failures = false;
    bool hard = false;           // add the hard shading and hard light-on-dark categories
    int search_mode = -1;        // Varnix search mode for every category (-1: each its own)
    std::vector<std::string> corpus_dirs;
    std::vector<std::string> only;  // category names to keep (all when empty)
    std::string dump_path;          // where Varnix's records go (none when empty)
    std::string failures_dir;       // where the images Varnix missed go (none when empty)
    std::vector<std::string> left_out;  // what the run leaves out and why, for the report
};

// The CPUs this process may run on: its affinity mask, which taskset or a container may make
// smaller than the machine; the machine's count where the mask cannot be read.
int UsableCpus();

// Reads the command line into `s`, with the corpus folder and the thread count defaulted and
// what the run leaves out named; prints the usage and gives false on an unknown argument.
bool ParseSettings(int argc, char **argv, Settings *s);

}  // namespace read_rate
