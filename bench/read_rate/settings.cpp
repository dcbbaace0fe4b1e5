/*
 * Turns the benchmark's command line into a Settings record. Each known flag sets one field, and a
 * few are clamped to a range; any unknown argument prints the usage and fails the parse. After the
 * arguments, defaults that depend on the machine or the checkout are filled in: the thread count
 * from the CPU affinity mask, and the corpus folder from VARNIX_CORPUS_DIR when that folder
 * exists. Each part of the run left out, whether by a flag or by how the benchmark was built, is
 * added to left_out with its reason, so the report can name it.
 */
#include "settings.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace read_rate {
namespace {

namespace fs = std::filesystem;

// The text goes through printf, so the "%%" in the --hard line prints a single percent sign.
void Usage() {
    std::printf(
        "read_rate [options]\n"
        "  --seed N          seed of the rendered corpus (default 1)\n"
        "  --images N        images per single-symbol category (default 30)\n"
        "  --many N          images of 4-40 symbols (default 8)\n"
        "  --pages N         busy 3000 x 2000 pages (default 3)\n"
        "  --shaded-pages N  busy pages under uneven light, 1-3 symbols each (default 3)\n"
        "  --noise-pages N   3000 x 3000 pages of 3 x 3-px noise blocks, no symbol (default 2)\n"
        "  --repeat N        runs per image, the fastest counts (default 3)\n"
        "  --effort N        Varnix effort 0-6 (default 0)\n"
        "  --prefilter N     Varnix prefilter 0-6 (default 0)\n"
        "  --small-module N  Varnix small_module 0 or 1 (default 0)\n"
        "  --crop N          cut every rendered one-symbol image down to the symbol's bounding box\n"
        "                    and N pixels around it (as far as the canvas reaches)\n"
        "  --pad N           add a border of N pixels around every image, as a caller pads a tight\n"
        "                    crop (after --crop); every reader gets the same images\n"
        "  --pad-grey G      the border's grey (default 255)\n"
        "  --threads N       threads of the throughput test (default: the CPUs this process\n"
        "                    may run on; 0 skips it)\n"
        "  --corpus DIR      a folder of images with expected data (may repeat; default\n"
        "                    ../shared/corpus beside the source tree when it exists)\n"
        "  --no-render       only the corpus folders\n"
        "  --no-corpus       only the rendered corpus\n"
        "  --only NAME       only the named category (may repeat)\n"
        "  --no-zxing, --no-dmtx   leave out a peer\n"
        "  --dmtx-timeout MS libdmtx's time limit per image (default 1000)\n"
        "  --failures        list the images each reader missed or misread\n"
        "  --save-failures DIR  write each image Varnix missed or misread to DIR as a PGM file,\n"
        "                    with its expected data (one symbol a line) in a .txt file beside it\n"
        "  --dot-size D      dot diameter of the dot-peen category, in modules (default 0.7-0.9)\n"
        "  --search-mode N   Varnix search mode 0-3 for every category (default: 3 for the\n"
        "                    dot-peen category, 0 for the others)\n"
        "  --hard            add two hard categories: light falling to 10-30 %% across the symbol\n"
        "                    with a deep shadow, and light-on-dark modules of 1.5-3.5 px under\n"
        "                    a blur of 0.25-0.4 module\n"
        "  --dump FILE       write every Varnix record of every image (with and without the\n"
        "                    quick grading) to FILE, to compare two builds byte for byte\n");
}

}  // namespace

int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 reads the calling process's own mask, so running under taskset -c 0-3 on a 16-CPU
    // machine gives 4. hardware_concurrency may return 0, so the fallback is never below 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool ParseSettings(int argc, char **argv, Settings *s) {
    bool threads_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing the loop index, so the value is not read again
        // as a flag. A flag given last without its value ends the process with exit code 2 instead
        // of returning false.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        // Numbers go through atoi or strtoul, so a value that is not a number becomes 0 without a
        // message. Only --repeat (at least 1), --pad and --crop (at least 0) and --pad-grey
        // (0-255, so 300 becomes 255) are clamped; the other values are kept as given.
        if (a == "--seed") s->seed = static_cast<uint32_t>(std::strtoul(value("--seed"), nullptr, 10));
        else if (a == "--images") s->images = std::atoi(value("--images"));
        else if (a == "--many") s->many_images = std::atoi(value("--many"));
        else if (a == "--pages") s->pages = std::atoi(value("--pages"));
        else if (a == "--shaded-pages") s->shaded_pages = std::atoi(value("--shaded-pages"));
        else if (a == "--noise-pages") s->noise_pages = std::atoi(value("--noise-pages"));
        else if (a == "--repeat") s->repeat = std::max(1, std::atoi(value("--repeat")));
        else if (a == "--effort") s->effort = std::atoi(value("--effort"));
        else if (a == "--prefilter") s->prefilter = std::atoi(value("--prefilter"));
        else if (a == "--small-module") s->small_module = std::atoi(value("--small-module"));
        else if (a == "--pad") s->pad = std::max(0, std::atoi(value("--pad")));
        else if (a == "--pad-grey") s->pad_grey = std::clamp(std::atoi(value("--pad-grey")), 0, 255);
        else if (a == "--dot-size") s->dot_size = std::atof(value("--dot-size"));
        else if (a == "--crop") s->crop = std::max(0, std::atoi(value("--crop")));
        else if (a == "--threads") { s->threads = std::atoi(value("--threads")); threads_given = true; }
        else if (a == "--corpus") s->corpus_dirs.push_back(value("--corpus"));
        else if (a == "--no-render") s->render = false;
        else if (a == "--no-corpus") s->use_corpus = false;
        else if (a == "--only") s->only.push_back(value("--only"));
        else if (a == "--dump") s->dump_path = value("--dump");
        else if (a == "--no-zxing") s->zxing = false;
        else if (a == "--no-dmtx") s->dmtx = false;
        else if (a == "--dmtx-timeout") s->dmtx_timeout_ms = std::atof(value("--dmtx-timeout"));
        else if (a == "--failures") s->list_failures = true;
        else if (a == "--save-failures") s->failures_dir = value("--save-failures");
        else if (a == "--hard") s->hard = true;
        else if (a == "--search-mode") s->search_mode = std::atoi(value("--search-mode"));
        else {
            // Fields set by the arguments before the unknown one stay set in `s`.
            Usage();
            return false;
        }
    }
    // threads_given keeps an explicit --threads 0, which skips the throughput test, apart from no
    // flag at all, which means every usable CPU.
    if (!threads_given) s->threads = UsableCpus();
    // Whatever the run leaves out is named above its tables: without the real images every
    // rendered row may read in full, which says nothing about photos.
    if (!s->render) s->left_out.push_back("the rendered images (--no-render)");
    // The default folder is only considered when no --corpus folder was named.
    if (s->corpus_dirs.empty()) {
        if (!s->use_corpus) {
            s->left_out.push_back("the real images (--no-corpus)");
        } else if (fs::is_directory(VARNIX_CORPUS_DIR)) {
            s->corpus_dirs.push_back(VARNIX_CORPUS_DIR);
        } else {
            s->left_out.push_back(std::string("the real images: there is no folder ") + VARNIX_CORPUS_DIR +
                                  " (the shared corpus beside the checkout; --corpus DIR names another)");
        }
    }
    // The note is added once, however many --only names were given.
    if (!s->only.empty()) s->left_out.push_back("every category that --only does not name");
    if (!s->zxing) s->left_out.push_back("zxing-cpp (--no-zxing)");
#ifdef VARNIX_HAVE_DMTX
    if (!s->dmtx) s->left_out.push_back("libdmtx (--no-dmtx)");
#else
    // The note is only added when --no-dmtx was not given, and dmtx is then forced off so no later
    // step tries the libdmtx reader.
    if (s->dmtx) s->left_out.push_back("libdmtx: libdmtx-dev was not installed when the benchmark was built");
    s->dmtx = false;
#endif
    return true;
}

}  // namespace read_rate
